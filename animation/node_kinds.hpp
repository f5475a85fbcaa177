// The registration of the node kinds the animation module defines. The module sits above the
// scene, so whoever builds the engine's registry calls this after NodeTypeRegistry::build().
#pragma once

namespace tesmo {

class NodeTypeRegistry;

// Adds the animation player and the blending state machine, in the engine's listing order.
void register_animation_node_kinds(NodeTypeRegistry& registry);

}  // namespace tesmo
