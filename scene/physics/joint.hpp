// Joint: a constraint of the graph's 3D physics world between two rigid-body nodes. The node's
// own global pose is the joint's anchor and axes: when the native joint is made, that pose is
// expressed in the space of each body (the two local frames), and the constraint keeps the two
// frames together on every locked axis. The free axis of a prismatic or revolute joint is the
// frames' X axis.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

#include "core/math/types.hpp"
#include "core/range.hpp"
#include "core/variable.hpp"
#include "scene/base.hpp"
#include "scene/physics/builder_parts.hpp"
#include "scene/physics/description.hpp"
#include "scene/physics/node_parts.hpp"
#include "scene/physics/node_support.hpp"
#include "scene/physics/physics_kind.hpp"
#include "scene/physics/values.hpp"

namespace tesmo {

inline constexpr float JOINT_PI = 3.14159265358979323846f;

struct BallJoint {
  bool x_limits_enabled = false;
  Range<float> x_limits_angles{-JOINT_PI, JOINT_PI};
  bool y_limits_enabled = false;
  Range<float> y_limits_angles{-JOINT_PI, JOINT_PI};
  bool z_limits_enabled = false;
  Range<float> z_limits_angles{-JOINT_PI, JOINT_PI};
  friend bool operator==(const BallJoint&, const BallJoint&) = default;
};
struct FixedJoint {
  friend bool operator==(const FixedJoint&, const FixedJoint&) = default;
};
struct PrismaticJoint {
  bool limits_enabled = false;
  Range<float> limits{-JOINT_PI, JOINT_PI};
  friend bool operator==(const PrismaticJoint&, const PrismaticJoint&) = default;
};
struct RevoluteJoint {
  bool limits_enabled = false;
  Range<float> limits{-JOINT_PI, JOINT_PI};
  friend bool operator==(const RevoluteJoint&, const RevoluteJoint&) = default;
};

// The variants, each holding its record as the one positional field "0".
namespace joint_params {
template <class Record>
using Of = VariantRecord<Record>;
struct Ball : Of<BallJoint> {};
struct Fixed : Of<FixedJoint> {};
struct Prismatic : Of<PrismaticJoint> {};
struct Revolute : Of<RevoluteJoint> {};
}  // namespace joint_params

// The stored "Id" of each variant is its position: never reorder.
using JointParams = std::variant<joint_params::Ball, joint_params::Fixed, joint_params::Prismatic, joint_params::Revolute>;

struct JointMotorParams {
  float target_vel = 0.0f;
  float target_pos = 0.0f;
  float stiffness = 0.0f;
  float damping = 0.0f;
  float max_force = 0.0f;
  friend bool operator==(const JointMotorParams&, const JointMotorParams&) = default;
};

struct LocalFrame {
  Vector3 position{0.0f};
  UnitQuaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
  friend bool operator==(const LocalFrame&, const LocalFrame&) = default;
};
struct JointLocalFrames {
  LocalFrame body1;
  LocalFrame body2;
  friend bool operator==(const JointLocalFrames&, const JointLocalFrames&) = default;
};

// The native description: the kind's locked and limited axes over the two frames; no motors,
// contacts enabled.
JointDescription3D joint_params_to_native(const JointParams& params, const Isometry3& frame1, const Isometry3& frame2);
// The joint's pose in each body's space, from the three global transforms (scale dropped).
JointLocalFrames compute_joint_local_frames(const Matrix4& joint, const Matrix4& body1, const Matrix4& body2);

class RigidBody;
struct JointTraits3D;

class Joint final : public PhysicsKind<Joint, JointTraits3D>,
                    public JointNodeParts<JointParams, JointMotorParams, JointLocalFrames, RigidBody> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x439d48f5e3a34255ull, 0xaa08353c1ca42e3bull);
  static constexpr std::string_view KIND_GROUP = "Physics";

  // A ball joint without limits, a zero motor, no bodies, contacts and rebinding on; every field
  // MODIFIED only; no frames, no native joint.
  Joint();

  Base base;
  InheritableVariable<bool> auto_rebind = modified(true);

  // ---- Node interface, beside PhysicsKind's.
  void notify_world_transform(const Matrix4& new_global_transform, BackendSyncContext& context) override;
};

class JointBuilder : public JointBuilderParts<JointBuilder, Joint, JointParams, JointMotorParams, JointLocalFrames> {
 public:
  using JointBuilderParts::JointBuilderParts;

  JointBuilder& with_auto_rebind(bool v) { auto_rebind_ = v; return *this; }

  Joint build_joint();

 private:
  bool auto_rebind_ = true;
};

// The registry's default constructor and the ready-made joints "Revolute Joint", "Ball Joint",
// "Prismatic Joint" and "Fixed Joint" (nodes named so).
Node new_default_joint();
std::span<const NodeKindVariant> joint_variants();

template <>
struct TypePath<Joint> {
  static constexpr std::string_view value = "tesmo_impl::scene::joint::Joint";
};

}  // namespace tesmo

extern template class tesmo::PhysicsKind<tesmo::Joint, tesmo::JointTraits3D>;
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Joint>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::JointParams>();
