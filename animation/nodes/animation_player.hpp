// AnimationPlayer: the node kind that owns a container of animations. While its auto_apply flag is
// set it ticks every enabled animation each frame and writes their poses into the nodes of its
// graph; a blending state machine that drives it clears the flag and applies the blend instead.
#pragma once

#include <span>

#include "animation/record.hpp"
#include "core/variable.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_kind.hpp"

namespace tesmo {

class AnimationPlayer final : public NodeKind<AnimationPlayer> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x44d1c94e354f4f9aull, 0xb9189d31c28aa16aull);
  static constexpr std::string_view KIND_GROUP = "Animation";

  // The default-made node: a new base, no animations (marked modified), auto_apply set.
  AnimationPlayer();
  explicit AnimationPlayer(Base b);

  void update(NodeUpdateContext& context) override;
  // The node itself, its container of animations, or its auto_apply flag, by type.
  const void* find_component(TypeId id) const override;
  void* find_component_mut(TypeId id) override;
  // "Base", "Animations" (an inheritable value) and "AutoApply".
  VisitResult visit(std::string_view name, Visitor& visitor) override;

  Base base;
  InheritableVariable<AnimationContainer> animations;
  bool auto_apply = true;
};

class AnimationPlayerBuilder {
 public:
  explicit AnimationPlayerBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

  // Drops the container held so far.
  AnimationPlayerBuilder& with_animations(AnimationContainer animations) {
    animations_ = std::move(animations);
    return *this;
  }
  AnimationPlayerBuilder& with_auto_apply(bool auto_apply) {
    auto_apply_ = auto_apply;
    return *this;
  }

  Node build_node() &&;
  // Adds the player to the graph at its next free handle.
  Handle<Node> build(Graph& graph) &&;

 private:
  BaseBuilder base_builder_;
  AnimationContainer animations_;
  bool auto_apply_ = true;
};

// The node-type registry's entry: the default constructor and the named ready-made players.
Node new_default_animation_player();
std::span<const NodeKindVariant> animation_player_variants();

template <>
struct TypePath<AnimationPlayer> {
  static constexpr std::string_view value = "tesmo_impl::scene::animation::AnimationPlayer";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::AnimationPlayer>();
