// What a graph's per-frame step keeps about its records from one update to the next, and the
// working lists of one update. Private to the graph's own sources.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/graph/graph.hpp"

namespace tesmo {

// One node of a transform walk: its handle, the place of its parent's global among those the walk
// keeps, where its own global is kept for its children (only nodes with children have one: most
// nodes of a scene are leaves), and the count of its drained transform changes its kept local
// matrix is made under (UNCACHED: none held yet).
struct Graph::TransformStep {
  static constexpr uint32_t NO_PARENT = UINT32_MAX;
  static constexpr uint32_t NO_SLOT = UINT32_MAX;
  static constexpr uint32_t UNCACHED = UINT32_MAX;
  Handle<Node> node;
  uint32_t parent;
  uint32_t slot = NO_SLOT;
  uint32_t local_epoch = UNCACHED;
};

struct Graph::FrameState {
  // Per record, bits of what the node's kind needs (set when the graph drains a message of the
  // node; without KNOWN, or missing, they mean "ask the node").
  static constexpr uint8_t QUIET = 1;             // no sync, update or lifetime: nothing per frame
  static constexpr uint8_t IGNORES_TRANSFORM = 2;  // keeps the default notify_world_transform
  static constexpr uint8_t NO_UPDATE = 4;          // no update or lifetime (QUIET ones neither)
  static constexpr uint8_t IGNORES_LOCAL = 8;      // keeps the default notify_local_transform
  static constexpr uint8_t KNOWN = 16;             // the bits above are the node's
  std::vector<uint8_t> kind_bits;
  // Per record, the node last seen in it and its Base, so the transform walk reaches the Base
  // without calling into the node. Valid only while the record holds that very node.
  std::vector<NodeInterface*> owners;
  std::vector<Base*> bases;

  // Per record, the parent its node had under the links noted beside it: while they are the
  // graph's, the walks up from changed nodes and the tops of the transform walks read no node
  // for it.
  struct Parent {
    Handle<Node> handle;
    uint64_t links = UINT64_MAX;
  };
  std::vector<Parent> parents;
  Handle<Node> parent_of(uint32_t index, const NodeInterface& node);

  // The working lists of one update, kept so an update allocates nothing: per record the change
  // bits, the answers about ancestors and whether the node is on the list of changed ones.
  std::vector<uint8_t> flags, above, listed;
  std::vector<Handle<Node>> changed, scratch;
  std::vector<uint32_t> marked;

  // A walk below a changed node in the order it reaches the nodes (level by level, children in
  // list order). While no link and no record has changed since, the same top walks the same nodes
  // again: the walk is kept and replayed, so the update reads no child lists and, beside the
  // walk's own arrays, touches of each node only the global it writes.
  using Step = TransformStep;
  static constexpr uint32_t NO_PARENT = Step::NO_PARENT;
  static constexpr uint32_t NO_SLOT = Step::NO_SLOT;
  // The local matrix a step holds is the node's as of this count of its drained transform
  // changes; UNCACHED: none held yet.
  static constexpr uint32_t UNCACHED = Step::UNCACHED;
  struct Walk {
    Handle<Node> top;
    uint64_t links = 0;
    std::vector<Step> steps;
    // Per step, a copy of the node's local matrix (valid while its epoch is the node's).
    std::vector<Matrix4> locals;
  };
  // Walks of this many nodes or more are kept whole, a few of them; smaller ones (a body with its
  // colliders, a character's limb) are kept one after another in `small`, one per top.
  static constexpr size_t KEPT_WALK_MIN = 256;
  static constexpr size_t KEPT_WALKS = 4;
  // Raised by every change of links or of what a record holds: kept walks made before are stale.
  uint64_t links = 0;
  std::vector<Walk> walks;
  size_t next_walk = 0;
  Walk fresh;
  // The small walks made under the links `links`, each at its top's entry. A change of links
  // drops them all, and so does a store grown past a few steps per record (tops that keep
  // changing): `stamp` then moves on, which every entry made before no longer carries.
  struct SmallWalks {
    struct Entry {
      uint64_t stamp = 0;
      uint32_t offset = 0;
      uint32_t count = 0;
    };
    uint64_t links = UINT64_MAX;
    uint64_t stamp = 1;
    std::vector<Step> steps;
    std::vector<Matrix4> locals;
    std::vector<Entry> by_top;
  };
  SmallWalks small;
  // Per record, how many transform changes of its node the updates have drained: a step's copy
  // of the local matrix made under an older count is out of date. A kept walk so sees a local
  // change once its report is drained (one made by a hook during a walk, at the next update).
  std::vector<uint32_t> local_epochs;
  void local_changed(uint32_t index) {
    if (index >= local_epochs.size()) return;
    uint32_t& epoch = local_epochs[index];
    epoch = epoch + 1 == UNCACHED ? 0 : epoch + 1;
  }
  // Per slot of the walk under way, the global computed for it and whether the node was reached.
  std::vector<Matrix4> globals;
  std::vector<uint8_t> reached;

  void forget(uint32_t index) {
    ++links;
    local_changed(index);
    if (index < kind_bits.size()) kind_bits[index] = 0;
    if (index < owners.size()) owners[index] = nullptr;
  }
};

}  // namespace tesmo
