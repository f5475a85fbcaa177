// What the scene and model loaders put on a visitor's blackboard (shared, under its own type) so
// that stored nodes and scripts can be made by their type UUIDs.
#pragma once

#include "core/uuid_constructors.hpp"
#include "scene/graph/node_registry.hpp"
#include "scene/script.hpp"

namespace tesmo {

// Script types by type UUID (the loaders read scenes on worker threads, so it is locked).
class ScriptConstructorContainer : public UuidConstructors<ScriptTrait> {};

struct SerializationContext {
  NodeTypeRegistry node_constructors;
  ScriptConstructorContainer script_constructors;
};

}  // namespace tesmo
