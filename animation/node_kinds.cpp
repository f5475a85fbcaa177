/*
 * Enters the two animation node kinds into a node-type registry, each as a default constructor
 * paired with its list of ready-made variants, the player before the machine.
 */
#include "animation/node_kinds.hpp"

#include "animation/nodes/animation_player.hpp"
#include "animation/nodes/blending_state_machine.hpp"
#include "scene/graph/node_registry.hpp"

namespace tesmo {

void register_animation_node_kinds(NodeTypeRegistry& registry) {
  registry.add_engine_kind<AnimationPlayer>(new_default_animation_player, animation_player_variants());
  registry.add_engine_kind<AnimationBlendingStateMachine>(new_default_animation_blending_state_machine,
                                                          animation_blending_state_machine_variants());
}

}  // namespace tesmo
