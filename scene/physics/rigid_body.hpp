// RigidBody: a simulated solid of the graph's 3D physics world. Its direct collider children give
// it shape and mass; joints link two bodies. Every graph update, before the step, the body makes
// its native body or pushes the fields whose NEED_SYNC is set and the queued actions; after the
// step it reads the pose and velocities back (values read back carry exactly MODIFIED, so they
// are not pushed again). Moving the node moves the native body.
#pragma once

#include <deque>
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

// The colliders give the mass properties and `mass` is added (Default), or `mass` with this
// centre of mass and principal inertia is added as a whole set (Additional).
struct DefaultMassProperties {
  friend bool operator==(const DefaultMassProperties&, const DefaultMassProperties&) = default;
};
struct AdditionalMassProperties {
  Vector3 center_of_mass{0.0f};
  Vector3 principal_inertia{0.0f};
  friend bool operator==(const AdditionalMassProperties&, const AdditionalMassProperties&) = default;
};
using RigidBodyMassPropertiesType = std::variant<DefaultMassProperties, AdditionalMassProperties>;

// What waits in a body's queue for the next synchronisation.
namespace rigid_body_action {
struct Force {
  Vector3 force;
};
struct Torque {
  Vector3 torque;
};
struct ForceAtPoint {
  Vector3 force;
  Vector3 point;
};
struct Impulse {
  Vector3 impulse;
};
struct TorqueImpulse {
  Vector3 impulse;
};
struct ImpulseAtPoint {
  Vector3 impulse;
  Vector3 point;
};
struct WakeUp {};
struct NextTranslation {
  Vector3 translation;
};
struct NextRotation {
  UnitQuaternion rotation;
};
struct NextPosition {
  UnitQuaternion rotation;
  Vector3 translation;
};
}  // namespace rigid_body_action
using RigidBodyAction =
    std::variant<rigid_body_action::Force, rigid_body_action::Torque, rigid_body_action::ForceAtPoint,
                 rigid_body_action::Impulse, rigid_body_action::TorqueImpulse, rigid_body_action::ImpulseAtPoint,
                 rigid_body_action::WakeUp, rigid_body_action::NextTranslation, rigid_body_action::NextRotation,
                 rigid_body_action::NextPosition>;

class RigidBody final : public NodeKind<RigidBody> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x4be15a7c356649c4ull, 0xbba82f4ccc57ffedull);

  // The defaults, every field MODIFIED only, no native body, an empty queue.
  RigidBody();

  Base base;
  InheritableVariable<Vector3> lin_vel;
  InheritableVariable<Vector3> ang_vel;
  InheritableVariable<float> lin_damping;
  InheritableVariable<float> ang_damping;
  InheritableVariable<RigidBodyType> body_type;
  InheritableVariable<float> mass;
  InheritableVariable<bool> x_rotation_locked;
  InheritableVariable<bool> y_rotation_locked;
  InheritableVariable<bool> z_rotation_locked;
  InheritableVariable<bool> translation_locked;
  InheritableVariable<bool> ccd_enabled;
  InheritableVariable<bool> can_sleep;
  InheritableVariable<int8_t> dominance;
  InheritableVariable<float> gravity_scale;
  InheritableVariable<RigidBodyMassPropertiesType> mass_properties_type;
  // None until the first synchronisation, and again after removal or while disabled.
  NativeSlot<RigidBodyHandle> native;
  bool sleeping = false;
  bool forces_applied = false;

  // ---- Actions, applied at the next synchronisation.
  void add_force(const Vector3& force) { actions_.push(rigid_body_action::Force{force}); }
  void add_torque(const Vector3& torque) { actions_.push(rigid_body_action::Torque{torque}); }
  void add_force_at_point(const Vector3& force, const Vector3& point) {
    actions_.push(rigid_body_action::ForceAtPoint{force, point});
  }
  void apply_impulse(const Vector3& impulse) { actions_.push(rigid_body_action::Impulse{impulse}); }
  void apply_torque_impulse(const Vector3& impulse) { actions_.push(rigid_body_action::TorqueImpulse{impulse}); }
  void apply_impulse_at_point(const Vector3& impulse, const Vector3& point) {
    actions_.push(rigid_body_action::ImpulseAtPoint{impulse, point});
  }
  void wake_up() { actions_.push(rigid_body_action::WakeUp{}); }
  void set_next_kinematic_translation(const Vector3& t) { actions_.push(rigid_body_action::NextTranslation{t}); }
  void set_next_kinematic_rotation(const UnitQuaternion& r) { actions_.push(rigid_body_action::NextRotation{r}); }
  void set_next_kinematic_position(const UnitQuaternion& r, const Vector3& t) {
    actions_.push(rigid_body_action::NextPosition{r, t});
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
  friend class RigidBodyBuilder;
  ActionQueue<RigidBodyAction> actions_;
};

class RigidBodyBuilder : public RigidBodyBuilderParts<RigidBodyBuilder, RigidBody, Vector3, Vector3> {
 public:
  using RigidBodyBuilderParts::RigidBodyBuilderParts;

  RigidBodyBuilder& with_x_rotation_locked(bool v) { x_rotation_locked_ = v; return *this; }
  RigidBodyBuilder& with_y_rotation_locked(bool v) { y_rotation_locked_ = v; return *this; }
  RigidBodyBuilder& with_z_rotation_locked(bool v) { z_rotation_locked_ = v; return *this; }
  RigidBodyBuilder& with_mass_properties_type(RigidBodyMassPropertiesType v) { mass_properties_type_ = v; return *this; }

  RigidBody build_rigid_body();

 private:
  bool x_rotation_locked_ = false;
  bool y_rotation_locked_ = false;
  bool z_rotation_locked_ = false;
  RigidBodyMassPropertiesType mass_properties_type_;
};

// The registry's default constructor and ready-made bodies: "Rigid Body" (a node named so, with
// the builder's defaults).
Node new_default_rigid_body();
std::span<const NodeKindVariant> rigid_body_variants();

template <>
struct TypePath<RigidBody> {
  static constexpr std::string_view value = "tesmo_impl::scene::rigidbody::RigidBody";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::RigidBody>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::RigidBodyMassPropertiesType>();
