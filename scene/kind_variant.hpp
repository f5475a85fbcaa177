// A ready-made node of a kind: the display name the node-type registry lists it under and the
// function that makes a new node of it on every call.
#pragma once

#include <string_view>

#include "scene/graph/node_interface.hpp"

namespace tesmo {

struct KindVariant {
  std::string_view name;
  Node (*constructor)();
};

}  // namespace tesmo
