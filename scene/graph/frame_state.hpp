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
  struct Pending {
    Handle<Node> node;
    const Matrix4* parent_global;
  };
  std::vector<Pending> queue;

  void forget(uint32_t index) {
    if (index < kind_bits.size()) kind_bits[index] = 0;
    if (index < owners.size()) owners[index] = nullptr;
  }
};

}  // namespace tesmo
