// What the scene and model loaders put on a visitor's blackboard (shared, under its own type) so
// that stored nodes and scripts can be made by their type UUIDs.
#pragma once

#include "scene/graph/node_registry.hpp"
#include "scene/script.hpp"

namespace tesmo {

struct SerializationContext {
  NodeTypeRegistry node_constructors;
  ScriptConstructorContainer script_constructors;
};

}  // namespace tesmo
