// The registration of the node kinds the scene module defines.
#pragma once

namespace tesmo {

class NodeTypeRegistry;

// Adds every engine node kind of the scene module, in the order of engine_node_kinds(). A kind
// that lands in the module adds its one line here.
void register_scene_node_kinds(NodeTypeRegistry& registry);

}  // namespace tesmo
