/*
 * Drives an animation player from a blending machine held on a node of its own. Each update
 * resolves the stored handle to a player in the node pool, switches off that player's own playback
 * and hands its animations to the machine together with the nodes to write. The handle is looked
 * up afresh each time, so no pointer to the player is kept between frames. Two setup checks report
 * a handle that cannot work.
 */
#include "animation/nodes/blending_state_machine.hpp"

#include <array>

#include "animation/nodes/animation_player.hpp"
#include "animation/record_meta.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/pool_reflect.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/variable_visit.hpp"
#include "core/visitor/visit.hpp"
#include "scene/graph/graph.hpp"

TESMO_DESCRIBE(tesmo::AnimationBlendingStateMachine,
               "tesmo_impl::scene::animation::absm::AnimationBlendingStateMachine", "tesmo-impl",
               " Animation blending state machine is a node that runs a blending state machine over the "
               "animations of an animation player of the same graph and writes the blended pose into "
               "the animated nodes every frame.\n\n # How to use\n\n Build the machine (its "
               "parameters, layers, states, transitions and pose nodes), set the handle of the "
               "animation player whose animations it plays, and steer it at run time through its "
               "parameters. While the machine runs, the player no longer applies its animations by "
               "itself.",
               TESMO_FIELD(base), TESMO_FIELD(machine), TESMO_FIELD(animation_player))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::AnimationBlendingStateMachine)

namespace tesmo {

AnimationBlendingStateMachine::AnimationBlendingStateMachine()
    : AnimationBlendingStateMachine(Base::new_default()) {}

AnimationBlendingStateMachine::AnimationBlendingStateMachine(Base b)
    : base(std::move(b)),
      machine(InheritableVariable<Machine>::new_modified({})),
      animation_player(InheritableVariable<Handle<AnimationPlayer>>::new_modified({})) {}

namespace {
// Gives null for a failed borrow, an empty slot and a node without an AnimationPlayer component,
// so the caller needs a single test.
AnimationPlayer* player_in(Pool<Node>& nodes, Handle<Node> handle) {
  auto node = nodes.try_borrow_mut(handle);
  if (node.is_err() || node.value()->is_empty()) return nullptr;
  return (*node.value())->component_mut<AnimationPlayer>();
}
}  // namespace

// A missing player ends the update before the machine is touched, so the machine is not evaluated
// until the handle resolves.
void AnimationBlendingStateMachine::update(NodeUpdateContext& context) {
  AnimationPlayer* player = player_in(context.nodes, Handle<Node>(*animation_player));
  if (!player) return;
  // Written on every update: if the flag were set again elsewhere, the player would go back to
  // ticking the same animations and writing unblended poses. A player updated earlier in the frame
  // with its flag still set has already applied its own.
  player->auto_apply = false;
  machine.get_value_mut_silent().evaluate(player->animations.get_value_mut_silent(), context.nodes, context.dt);
}

// Catches just the none handle; one that names a dead node or a node of another kind passes here
// and is caught by check_setup_in.
Result<void, std::string> AnimationBlendingStateMachine::check_setup(const Graph& graph) const {
  (void)graph;
  if (animation_player->is_none()) return Err{std::string(ANIMATION_PLAYER_NOT_SET)};
  return {};
}

// Mirrors the tests of player_in with a read-only borrow; keep the two in step, or a setup could
// pass that update then ignores.
Result<void, std::string> AnimationBlendingStateMachine::check_setup_in(const Pool<Node>& nodes) const {
  auto node = nodes.try_borrow(Handle<Node>(*animation_player));
  if (node.is_err() || node.value()->is_empty() || !(*node.value())->component<AnimationPlayer>())
    return Err{std::string(ANIMATION_PLAYER_NOT_SET)};
  return {};
}

const void* AnimationBlendingStateMachine::find_component(TypeId id) const {
  if (id == type_id_of<Machine>()) return &machine.get();
  if (id == type_id_of<Handle<AnimationPlayer>>()) return &animation_player.get();
  return NodeKind::find_component(id);
}

void* AnimationBlendingStateMachine::find_component_mut(TypeId id) {
  if (id == type_id_of<Machine>()) return &machine.get_value_mut_silent();
  if (id == type_id_of<Handle<AnimationPlayer>>()) return &animation_player.get_value_mut_silent();
  return NodeKind::find_component_mut(id);
}

VisitResult AnimationBlendingStateMachine::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(base.visit("Base", *region));
  TESMO_TRY_VOID(tesmo::visit(machine, "Machine", *region));
  return tesmo::visit(animation_player, "AnimationPlayer", *region);
}

Node AnimationBlendingStateMachineBuilder::build_node() && {
  AnimationBlendingStateMachine node(std::move(base_builder_).build_base());
  node.machine = InheritableVariable<Machine>::new_modified(std::move(machine_));
  // No graph is at hand, so the handle changes type without a look at the node it names. A handle
  // to another kind of node shows up later, in check_setup_in or as an update that does nothing.
  node.animation_player = InheritableVariable<Handle<AnimationPlayer>>::new_modified(Handle<AnimationPlayer>(animation_player_));
  return Node::make(std::move(node));
}

Handle<Node> AnimationBlendingStateMachineBuilder::build(Graph& graph) && {
  return graph.add_node(std::move(*this).build_node());
}

namespace {
// Unlike the default-made node, this one starts with a layer in its machine. No player is given,
// so update returns early until a handle is set.
Node make_machine_variant() {
  Machine machine;
  machine.add_layer(MachineLayer("Base Layer"));
  AnimationBlendingStateMachineBuilder builder(BaseBuilder().with_name("Animation Blending State Machine"));
  builder.with_machine(std::move(machine));
  return std::move(builder).build_node();
}

constexpr std::array<NodeKindVariant, 1> MACHINE_VARIANTS = {{
    {"Animation Blending State Machine", &make_machine_variant},
}};
}  // namespace

Node new_default_animation_blending_state_machine() { return Node::make(AnimationBlendingStateMachine()); }

std::span<const NodeKindVariant> animation_blending_state_machine_variants() { return MACHINE_VARIANTS; }

}  // namespace tesmo

TESMO_REFLECT(tesmo::InheritableVariable<tesmo::Machine>)
TESMO_REFLECT(tesmo::InheritableVariable<tesmo::Handle<tesmo::Node>>)
TESMO_REFLECT(tesmo::AnimationBlendingStateMachine)
