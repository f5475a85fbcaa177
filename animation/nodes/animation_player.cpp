/*
 * Implements a scene node that advances its animations and writes their poses into the graph's
 * nodes, as long as its flag lets it. Default constructor, builder and variant all fill the same
 * two fields beside the base, and the per-frame update and the component lookups work on those
 * fields. Clearing the flag from outside stops both the ticking and the writing, which leaves the
 * animations to whoever cleared it.
 */
#include "animation/nodes/animation_player.hpp"

#include <array>

#include "animation/record_meta.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/pool_reflect.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/variable_visit.hpp"
#include "core/visitor/visit.hpp"
#include "scene/graph/graph.hpp"

TESMO_DESCRIBE(tesmo::AnimationPlayer, "tesmo_impl::scene::animation::AnimationPlayer", "tesmo-impl",
               " Animation player is a node that contains multiple animations. It updates and plays all "
               "the animations. The node could be a source of animations for animation blending state "
               "machines.\n\n # How to use\n\n Model import makes a player for the animations of a "
               "model and adds it to the imported scene, so an instance of the model plays them by "
               "itself. A player built in code takes an animation container filled with animations "
               "whose track bindings name nodes of the same graph.\n\n # Blending\n\n An animation "
               "blending state machine that names the player takes its animations over: the player "
               "then stops applying them itself (its `auto_apply` flag is cleared) and the machine "
               "writes the blend of its states into the nodes instead.",
               TESMO_FIELD(base), TESMO_FIELD(animations), TESMO_FIELD(auto_apply))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::AnimationPlayer)

namespace tesmo {

AnimationPlayer::AnimationPlayer() : AnimationPlayer(Base::new_default()) {}

AnimationPlayer::AnimationPlayer(Base b)
    : base(std::move(b)), animations(InheritableVariable<AnimationContainer>::new_modified({})) {}

// With the flag cleared nothing runs here: time positions stand still, no signals are queued and
// no node is written by this call.
void AnimationPlayer::update(NodeUpdateContext& context) {
  if (auto_apply) animations.get_value_mut_silent().update_animations(context.nodes, context.dt);
}

// Matching is by exact type, so a lookup of bool yields the auto_apply flag. Types not listed go
// on to NodeKind.
const void* AnimationPlayer::find_component(TypeId id) const {
  if (id == type_id_of<AnimationContainer>()) return &animations.get();
  if (id == type_id_of<bool>()) return &auto_apply;
  return NodeKind::find_component(id);
}

void* AnimationPlayer::find_component_mut(TypeId id) {
  if (id == type_id_of<AnimationContainer>()) return &animations.get_value_mut_silent();
  if (id == type_id_of<bool>()) return &auto_apply;
  return NodeKind::find_component_mut(id);
}

// An error in an earlier part returns at once, so a failed Base leaves the animations and the flag
// unvisited.
VisitResult AnimationPlayer::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(base.visit("Base", *region));
  TESMO_TRY_VOID(tesmo::visit(animations, "Animations", *region));
  return tesmo::visit(auto_apply, "AutoApply", *region);
}

// Empties the builder: the base builder and the container are moved out, so a builder is good for
// one node.
Node AnimationPlayerBuilder::build_node() && {
  AnimationPlayer player(std::move(base_builder_).build_base());
  player.animations = InheritableVariable<AnimationContainer>::new_modified(std::move(animations_));
  player.auto_apply = auto_apply_;
  return Node::make(std::move(player));
}

Handle<Node> AnimationPlayerBuilder::build(Graph& graph) && { return graph.add_node(std::move(*this).build_node()); }

namespace {
constexpr std::array<NodeKindVariant, 1> ANIMATION_PLAYER_VARIANTS = {{
    {"Animation Player",
     [] { return AnimationPlayerBuilder(BaseBuilder().with_name("Animation Player")).build_node(); }},
}};
}  // namespace

// Differs from the listed variant in its base, which is the plain default one here and is named
// "Animation Player" there.
Node new_default_animation_player() { return Node::make(AnimationPlayer()); }

std::span<const NodeKindVariant> animation_player_variants() { return ANIMATION_PLAYER_VARIANTS; }

}  // namespace tesmo

TESMO_REFLECT(tesmo::InheritableVariable<tesmo::AnimationContainer>)
TESMO_REFLECT(tesmo::AnimationPlayer)
