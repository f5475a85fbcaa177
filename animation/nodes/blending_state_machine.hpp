// AnimationBlendingStateMachine: the node kind that owns a blending state machine and names an
// animation player of its graph. Every frame it takes the player's animations over (clearing the
// player's auto_apply), runs the machine and writes the blended pose into the nodes.
#pragma once

#include <span>
#include <string>

#include "animation/fwd.hpp"
#include "animation/machine/machine.hpp"
#include "core/variable.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_kind.hpp"

namespace tesmo {

class AnimationBlendingStateMachine final : public NodeKind<AnimationBlendingStateMachine> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x4b08c7532a1041e3ull, 0x8fb24fd0517e86bcull);
  static constexpr std::string_view KIND_GROUP = "Animation";

  // The default-made node: a new base, an empty machine, no player; both fields marked modified.
  AnimationBlendingStateMachine();
  explicit AnimationBlendingStateMachine(Base b);

  void update(NodeUpdateContext& context) override;
  // What the node can tell without its graph: a player handle that is not set.
  Result<void, std::string> check_setup(const Graph& graph) const override;
  // The whole check: the player handle must name a live animation player among the nodes.
  Result<void, std::string> check_setup_in(const Pool<Node>& nodes) const;
  // The node itself, its machine, or its player handle, by type.
  const void* find_component(TypeId id) const override;
  void* find_component_mut(TypeId id) override;
  // "Base", "Machine" and "AnimationPlayer" (both inheritable values).
  VisitResult visit(std::string_view name, Visitor& visitor) override;

  Base base;
  InheritableVariable<Machine> machine;
  InheritableVariable<Handle<AnimationPlayer>> animation_player;
};

// The text of a failed setup check.
inline constexpr std::string_view ANIMATION_PLAYER_NOT_SET =
    "Animation player is not set or invalid! Animation blending state machine won't operate! Set the "
    "animation player handle in the Inspector.";

class AnimationBlendingStateMachineBuilder {
 public:
  explicit AnimationBlendingStateMachineBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

  AnimationBlendingStateMachineBuilder& with_machine(Machine machine) {
    machine_ = std::move(machine);
    return *this;
  }
  AnimationBlendingStateMachineBuilder& with_animation_player(Handle<Node> player) {
    animation_player_ = player;
    return *this;
  }

  Node build_node() &&;
  Handle<Node> build(Graph& graph) &&;

 private:
  BaseBuilder base_builder_;
  Machine machine_;
  Handle<Node> animation_player_;
};

Node new_default_animation_blending_state_machine();
std::span<const NodeKindVariant> animation_blending_state_machine_variants();

template <>
struct TypePath<AnimationBlendingStateMachine> {
  static constexpr std::string_view value = "tesmo_impl::scene::animation::absm::AnimationBlendingStateMachine";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::AnimationBlendingStateMachine>();
