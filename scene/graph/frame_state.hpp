// What a graph's per-frame step keeps about its records from one update to the next, and the
// working lists of one update. Private to the graph's own sources.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/graph/graph.hpp"

namespace tesmo {

struct Graph::FrameState {
  // Per record, bits of what the node's kind needs (set when the graph drains a message of the
  // node; 0 or missing means "ask the node").
  static constexpr uint8_t QUIET = 1;             // no sync, update or lifetime: nothing per frame
  static constexpr uint8_t IGNORES_TRANSFORM = 2;  // keeps the default notify_world_transform
  std::vector<uint8_t> kind_bits;
  // Per record, the node last seen in it and its Base, so the transform walk reaches the Base
  // without calling into the node. Valid only while the record holds that very node.
  std::vector<NodeInterface*> owners;
  std::vector<Base*> bases;

  // The working lists of one update, kept so an update allocates nothing: per record the change
  // bits, the answers about ancestors and whether the node is on the list of changed ones.
  std::vector<uint8_t> flags, above, listed;
  std::vector<Handle<Node>> changed, scratch;
  std::vector<uint32_t> marked;

  // A walk below a changed node in the order it reaches the nodes (level by level, children in
  // list order), each with the place of its parent in the walk. While no link and no record has
  // changed since, the same top walks the same nodes again: a large walk is kept and replayed,
  // so the update reads no child lists, only the transforms it recomputes.
  static constexpr uint32_t NO_PARENT = UINT32_MAX;
  struct Step {
    Handle<Node> node;
    uint32_t parent;
  };
  struct Walk {
    Handle<Node> top;
    uint64_t links = 0;
    std::vector<Step> steps;
  };
  // Below this many nodes a walk costs little enough to be made afresh each time.
  static constexpr size_t KEPT_WALK_MIN = 256;
  static constexpr size_t KEPT_WALKS = 4;
  // Raised by every change of links or of what a record holds: kept walks made before are stale.
  uint64_t links = 0;
  std::vector<Walk> walks;
  size_t next_walk = 0;
  std::vector<Step> steps;
  // Per step of the walk under way, where its node's global is stored (null: the node was passed).
  std::vector<const Matrix4*> stored;

  void forget(uint32_t index) {
    ++links;
    if (index < kind_bits.size()) kind_bits[index] = 0;
    if (index < owners.size()) owners[index] = nullptr;
  }
};

}  // namespace tesmo
