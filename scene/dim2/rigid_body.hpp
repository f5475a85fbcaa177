// RigidBody2D: a simulated solid of the graph's 2D physics world, which is the world XY plane: a
// body's planar pose is the X and Y of its node's global translation and the node's rotation
// about Z (Z and any tilt are not simulated). Works as the 3D body does: its direct 2D collider
// children give it shape and mass; every update it makes its native body or pushes the changed
// fields and queued actions, and after the step it reads the pose and velocities back.
#pragma once

#include <span>
#include <variant>

#include "core/math/types.hpp"
#include "core/variable.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_kind.hpp"
#include "scene/physics/builder_parts.hpp"
#include "scene/physics/node_support.hpp"
#include "scene/physics/values.hpp"

namespace tesmo {

namespace rigid_body_action_2d {
struct Force {
  Vector2 force;
};
struct Torque {
  float torque;
};
struct ForceAtPoint {
  Vector2 force;
  Vector2 point;
};
struct Impulse {
  Vector2 impulse;
};
struct TorqueImpulse {
  float impulse;
};
struct ImpulseAtPoint {
  Vector2 impulse;
  Vector2 point;
};
struct WakeUp {};
struct NextTranslation {
  Vector2 translation;
};
struct NextRotation {
  UnitComplex rotation;
};
struct NextPosition {
  UnitComplex rotation;
  Vector2 translation;
};
}  // namespace rigid_body_action_2d
using RigidBodyAction2D =
    std::variant<rigid_body_action_2d::Force, rigid_body_action_2d::Torque, rigid_body_action_2d::ForceAtPoint,
                 rigid_body_action_2d::Impulse, rigid_body_action_2d::TorqueImpulse,
                 rigid_body_action_2d::ImpulseAtPoint, rigid_body_action_2d::WakeUp,
                 rigid_body_action_2d::NextTranslation, rigid_body_action_2d::NextRotation,
                 rigid_body_action_2d::NextPosition>;

class RigidBody2D final : public NodeKind<RigidBody2D> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x0b24233575a44c65ull, 0x96853e82a8979047ull);

  RigidBody2D();

  Base base;
  InheritableVariable<Vector2> lin_vel;
  InheritableVariable<float> ang_vel;
  InheritableVariable<float> lin_damping;
  InheritableVariable<float> ang_damping;
  InheritableVariable<RigidBodyType> body_type;
  InheritableVariable<float> mass;
  InheritableVariable<bool> rotation_locked;
  InheritableVariable<bool> translation_locked;
  InheritableVariable<bool> ccd_enabled;
  InheritableVariable<bool> can_sleep;
  InheritableVariable<int8_t> dominance;
  InheritableVariable<float> gravity_scale;
  NativeSlot<RigidBodyHandle> native;
  bool sleeping = false;
  bool forces_applied = false;

  // ---- Actions, applied at the next synchronisation.
  void add_force(const Vector2& force) { actions_.push(rigid_body_action_2d::Force{force}); }
  void add_torque(float torque) { actions_.push(rigid_body_action_2d::Torque{torque}); }
  void add_force_at_point(const Vector2& force, const Vector2& point) {
    actions_.push(rigid_body_action_2d::ForceAtPoint{force, point});
  }
  void apply_impulse(const Vector2& impulse) { actions_.push(rigid_body_action_2d::Impulse{impulse}); }
  void apply_torque_impulse(float impulse) { actions_.push(rigid_body_action_2d::TorqueImpulse{impulse}); }
  void apply_impulse_at_point(const Vector2& impulse, const Vector2& point) {
    actions_.push(rigid_body_action_2d::ImpulseAtPoint{impulse, point});
  }
  void wake_up() { actions_.push(rigid_body_action_2d::WakeUp{}); }
  void set_next_kinematic_translation(const Vector2& t) { actions_.push(rigid_body_action_2d::NextTranslation{t}); }
  void set_next_kinematic_rotation(const UnitComplex& r) { actions_.push(rigid_body_action_2d::NextRotation{r}); }
  void set_next_kinematic_position(const UnitComplex& r, const Vector2& t) {
    actions_.push(rigid_body_action_2d::NextPosition{r, t});
  }
  size_t queued_actions() { return actions_.size(); }

  // ---- Node interface.
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  void sync_with_backend(Handle<Node> self, BackendSyncContext& context) override;
  void notify_world_transform(const Matrix4& new_global_transform, BackendSyncContext& context) override;
  void update(NodeUpdateContext& context) override;
  void on_removed(Graph& graph) override;
  Result<void, std::string> check_setup(const Graph& graph) const override;

 private:
  ActionQueue<RigidBodyAction2D> actions_;
};

class RigidBody2DBuilder : public RigidBodyBuilderParts<RigidBody2DBuilder, RigidBody2D, Vector2, float> {
 public:
  using RigidBodyBuilderParts::RigidBodyBuilderParts;

  RigidBody2DBuilder& with_rotation_locked(bool v) { rotation_locked_ = v; return *this; }

  RigidBody2D build_rigid_body();

 private:
  bool rotation_locked_ = false;
};

// The registry's default constructor and the ready-made "Rigid Body" (a node named "Rigid Body 2D").
Node new_default_rigid_body_2d();
std::span<const NodeKindVariant> rigid_body_2d_variants();

template <>
struct TypePath<RigidBody2D> {
  static constexpr std::string_view value = "tesmo_impl::scene::dim2::rigidbody::RigidBody";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::RigidBody2D>();
