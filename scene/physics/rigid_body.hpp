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
#include "scene/physics/builder_parts.hpp"
#include "scene/physics/node_parts.hpp"
#include "scene/physics/node_support.hpp"
#include "scene/physics/physics_kind.hpp"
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
using RigidBodyActions3D = RigidBodyActions<Vector3, Vector3, UnitQuaternion>;
namespace rigid_body_action {
TESMO_RIGID_BODY_ACTION_NAMES(RigidBodyActions3D)
}  // namespace rigid_body_action
using RigidBodyAction = RigidBodyActions3D::Action;

struct BodyTraits3D;

class RigidBody final : public PhysicsKind<RigidBody, BodyTraits3D>,
                        public RigidBodyNodeParts<Vector3, Vector3, UnitQuaternion> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x4be15a7c356649c4ull, 0xbba82f4ccc57ffedull);
  static constexpr std::string_view KIND_GROUP = "Physics";

  // The defaults, every field MODIFIED only, no native body, an empty queue.
  RigidBody();

  // Before the base, beside the other fields whose marks the synchronisation tests: a body with
  // nothing to push is passed by a read of a few neighbouring lines.
  InheritableVariable<bool> x_rotation_locked = modified(false);
  InheritableVariable<bool> y_rotation_locked = modified(false);
  InheritableVariable<bool> z_rotation_locked = modified(false);
  InheritableVariable<RigidBodyMassPropertiesType> mass_properties_type = modified(RigidBodyMassPropertiesType{});
  Base base;

  // ---- Node interface, beside PhysicsKind's.
  void notify_world_transform(const Matrix4& new_global_transform, BackendSyncContext& context) override;
  void update(NodeUpdateContext& context) override;

 private:
  // What the read-back leaves for the next pass of the graph's hierarchy: the global transform
  // that the local transform it wrote gives (while the graph hands back that very matrix, the
  // node did not move, and its native body stays as the step left it), and the inverse of the
  // parent's global transform, kept while the parent stays where it is. A copy of the node
  // starts without either.
  struct ReadBack {
    Matrix4 global{1.0f};
    Matrix4 parent_global{1.0f};
    Matrix4 parent_inverse{1.0f};
    bool has_global = false;
    bool has_parent = false;
    ReadBack() = default;
    ReadBack(const ReadBack&) {}
    ReadBack& operator=(const ReadBack&) { return *this = ReadBack(); }
    ReadBack(ReadBack&&) noexcept = default;
    ReadBack& operator=(ReadBack&&) noexcept = default;
  };
  ReadBack read_back_;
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

extern template class tesmo::PhysicsKind<tesmo::RigidBody, tesmo::BodyTraits3D>;
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::RigidBody>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::RigidBodyMassPropertiesType>();
