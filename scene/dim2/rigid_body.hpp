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
#include "scene/physics/builder_parts.hpp"
#include "scene/physics/node_parts.hpp"
#include "scene/physics/node_support.hpp"
#include "scene/physics/physics_kind.hpp"
#include "scene/physics/values.hpp"

namespace tesmo {

using RigidBodyActions2D = RigidBodyActions<Vector2, float, UnitComplex>;
namespace rigid_body_action_2d {
TESMO_RIGID_BODY_ACTION_NAMES(RigidBodyActions2D)
}  // namespace rigid_body_action_2d
using RigidBodyAction2D = RigidBodyActions2D::Action;

struct BodyTraits2D;

class RigidBody2D final : public PhysicsKind<RigidBody2D, BodyTraits2D>,
                          public RigidBodyNodeParts<Vector2, float, UnitComplex> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x0b24233575a44c65ull, 0x96853e82a8979047ull);
  static constexpr std::string_view KIND_GROUP = "Physics 2D";

  RigidBody2D();

  Base base;
  InheritableVariable<bool> rotation_locked = modified(false);

  // ---- Node interface, beside PhysicsKind's.
  void notify_world_transform(const Matrix4& new_global_transform, BackendSyncContext& context) override;
  void update(NodeUpdateContext& context) override;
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

extern template class tesmo::PhysicsKind<tesmo::RigidBody2D, tesmo::BodyTraits2D>;
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::RigidBody2D>();
