// A named ready-made node of a kind, as the node-type registry lists it beside the kind's default
// constructor: each call of the constructor makes a new, independent node.
#pragma once

#include <string_view>

namespace tesmo {

class Node;

struct NodeKindVariant {
  std::string_view name;  // the display name, which is not always the built node's name
  Node (*constructor)();
};

}  // namespace tesmo
