// The registration of the node kinds the scene module defines.
#pragma once

namespace tesmo {

class NodeTypeRegistry;

// Adds every engine node kind of the scene module, in the engine's listing order. A kind that
// lands in the module adds its one line here.
void register_scene_node_kinds(NodeTypeRegistry& registry);

}  // namespace tesmo
