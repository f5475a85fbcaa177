// Joint2D: a constraint of the graph's 2D physics world between two 2D rigid-body nodes. The
// node's planar pose is the joint's anchor: when the native joint is made it is expressed in
// each body's space (the two local frames). Unlike the 3D joint it always takes new frames when
// its node moves.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

#include "core/math/types.hpp"
#include "core/range.hpp"
#include "core/variable.hpp"
#include "core/visitor/field_kind.hpp"
#include "scene/base.hpp"
#include "scene/physics/builder_parts.hpp"
#include "scene/physics/description.hpp"
#include "scene/physics/node_parts.hpp"
#include "scene/physics/node_support.hpp"
#include "scene/physics/physics_kind.hpp"
#include "scene/physics/values.hpp"

namespace tesmo {

inline constexpr float JOINT_2D_PI = 3.14159265358979323846f;

struct BallJoint2D {
  bool limits_enabled = false;
  Range<float> limits_angles{-JOINT_2D_PI, JOINT_2D_PI};
  friend bool operator==(const BallJoint2D&, const BallJoint2D&) = default;
};
struct FixedJoint2D {
  friend bool operator==(const FixedJoint2D&, const FixedJoint2D&) = default;
};
struct PrismaticJoint2D {
  bool limits_enabled = false;
  Range<float> limits{-JOINT_2D_PI, JOINT_2D_PI};
  friend bool operator==(const PrismaticJoint2D&, const PrismaticJoint2D&) = default;
};

namespace joint_params_2d {
template <class Record>
using Of = VariantRecord<Record>;
struct Ball : Of<BallJoint2D> {};
struct Fixed : Of<FixedJoint2D> {};
struct Prismatic : Of<PrismaticJoint2D> {};
}  // namespace joint_params_2d

// The stored "Id" of each variant is its position: never reorder.
using JointParams2D = std::variant<joint_params_2d::Ball, joint_params_2d::Fixed, joint_params_2d::Prismatic>;

struct JointMotorParams2D {
  float target_vel = 0.0f;
  float target_pos = 0.0f;
  float stiffness = 0.0f;
  float damping = 0.0f;
  float max_force = 0.0f;
  friend bool operator==(const JointMotorParams2D&, const JointMotorParams2D&) = default;
};

struct LocalFrame2D {
  Vector2 position{0.0f};
  UnitComplex rotation;
  friend bool operator==(const LocalFrame2D&, const LocalFrame2D&) = default;
};
struct JointLocalFrames2D {
  LocalFrame2D body1;
  LocalFrame2D body2;
  friend bool operator==(const JointLocalFrames2D&, const JointLocalFrames2D&) = default;
};

JointDescription2D joint_params_2d_to_native(const JointParams2D& params, const Isometry2& frame1,
                                             const Isometry2& frame2);
// The joint's planar pose in each body's space: the inverse of the body's pose, then the
// joint's, as in 3D.
JointLocalFrames2D compute_joint_local_frames_2d(const Matrix4& joint, const Matrix4& body1, const Matrix4& body2);

class RigidBody2D;
struct JointTraits2D;

class Joint2D final : public PhysicsKind<Joint2D, JointTraits2D>,
                      public JointNodeParts<JointParams2D, JointMotorParams2D, JointLocalFrames2D, RigidBody2D> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0xb8d66edab69f4c57ull, 0x80bad76665573565ull);
  static constexpr std::string_view KIND_GROUP = "Physics 2D";

  Joint2D();

  Base base;

  // ---- Node interface, beside PhysicsKind's.
  void notify_world_transform(const Matrix4& new_global_transform, BackendSyncContext& context) override;
};

class Joint2DBuilder
    : public JointBuilderParts<Joint2DBuilder, Joint2D, JointParams2D, JointMotorParams2D, JointLocalFrames2D> {
 public:
  using JointBuilderParts::JointBuilderParts;

  Joint2D build_joint();
};

// The registry's default constructor and the ready-made "Ball Joint 2D", "Prismatic Joint 2D"
// and "Fixed Joint 2D".
Node new_default_joint_2d();
std::span<const NodeKindVariant> joint_2d_variants();

template <>
struct TypePath<Joint2D> {
  static constexpr std::string_view value = "tesmo_impl::scene::dim2::joint::Joint";
};

}  // namespace tesmo

extern template class tesmo::PhysicsKind<tesmo::Joint2D, tesmo::JointTraits2D>;
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Joint2D>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::JointParams2D>();
