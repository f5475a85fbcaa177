/*
 * Describes 2D joints to the reflection system and translates a joint's settings into the
 * description that the physics engine takes. Two things go into it: the joint kind with its
 * limits, and a pair of local frames, one for each body. The shared physics templates work through
 * JointTraits2D, which builds a description either from the frames stored in the node or from
 * those of an existing native joint. When the joint node is moved, its stored frames are dropped
 * and have to be computed again from the global transforms.
 */
#include "scene/dim2/joint.hpp"

#include <array>
#include <cmath>

#include "core/range_meta.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "scene/dim2/rigid_body.hpp"
#include "scene/graph/graph.hpp"
#include "scene/physics/physics_kind_impl.hpp"
#include "scene/physics/physics_meta.hpp"
#include "scene/physics/joint_sync.hpp"
#include "scene/physics/physics_reflect.hpp"
#include "scene/dim2/world2d.hpp"

TESMO_DESCRIBE(tesmo::BallJoint2D, "tesmo_impl::scene::dim2::joint::BallJoint", "tesmo-impl",
               " Ball joint locks any translational moves between two objects on the axis between objects, but "
               "allows rigid bodies to perform relative rotations. The real world example is a human shoulder, "
               "pendulum, etc.",
               TESMO_FIELD(limits_enabled, .description = " Whether angular limits are enabled or not. Default is `false`"),
               TESMO_FIELD(limits_angles, .description = " Allowed angles range for the joint (in radians)."))
TESMO_DESCRIBE(tesmo::FixedJoint2D, "tesmo_impl::scene::dim2::joint::FixedJoint", "tesmo-impl",
               " A fixed joint ensures that two rigid bodies does not move relative to each other. There is no "
               "straightforward real-world example, but it can be thought as two bodies were \"welded\" together.")
TESMO_DESCRIBE(tesmo::PrismaticJoint2D, "tesmo_impl::scene::dim2::joint::PrismaticJoint", "tesmo-impl",
               " Prismatic joint prevents any relative movement between two rigid-bodies, except for relative "
               "translations along one axis. The real world example is a sliders that used to support drawers.",
               TESMO_FIELD(limits_enabled, .description = " Whether linear limits along local X axis of the joint are "
                                                          "enabled or not. Default is `false`"),
               TESMO_FIELD(limits, .description = " Allowed linear distance range along local X axis of the joint."))

TESMO_DESCRIBE(tesmo::joint_params_2d::Ball, "tesmo_impl::scene::dim2::joint::JointParams::BallJoint", "tesmo-impl",
               "", TESMO_FIELD(value, .name = "0"))
TESMO_DESCRIBE(tesmo::joint_params_2d::Fixed, "tesmo_impl::scene::dim2::joint::JointParams::FixedJoint", "tesmo-impl",
               "", TESMO_FIELD(value, .name = "0"))
TESMO_DESCRIBE(tesmo::joint_params_2d::Prismatic, "tesmo_impl::scene::dim2::joint::JointParams::PrismaticJoint",
               "tesmo-impl", "", TESMO_FIELD(value, .name = "0"))
TESMO_DESCRIBE_VARIANT(tesmo::JointParams2D, "tesmo_impl::scene::dim2::joint::JointParams", "tesmo-impl",
                       " The exact kind of the joint.", "BallJoint", "FixedJoint", "PrismaticJoint")

TESMO_DESCRIBE(tesmo::JointMotorParams2D, "tesmo_impl::scene::dim2::joint::JointMotorParams", "tesmo-impl",
               " Parameters that define how the joint motor will behave.",
               TESMO_FIELD(target_vel, .description = " The target velocity of the motor."),
               TESMO_FIELD(target_pos, .description = " The target position of the motor."),
               TESMO_FIELD(stiffness, .description = " The stiffness coefficient of the motor\u2019s spring-like equation."),
               TESMO_FIELD(damping, .description = " The damping coefficient of the motor\u2019s spring-like equation."),
               TESMO_FIELD(max_force, .description = " The maximum force this motor can deliver."))

TESMO_DESCRIBE(tesmo::LocalFrame2D, "tesmo_impl::scene::dim2::joint::LocalFrame", "tesmo-impl", "",
               TESMO_FIELD(position), TESMO_FIELD(rotation))
TESMO_DESCRIBE(tesmo::JointLocalFrames2D, "tesmo_impl::scene::dim2::joint::JointLocalFrames", "tesmo-impl", "",
               TESMO_FIELD(body1), TESMO_FIELD(body2))

TESMO_DESCRIBE(tesmo::Joint2D, "tesmo_impl::scene::dim2::joint::Joint", "tesmo-impl",
               " Joint is used to restrict motion of two rigid bodies. There are numerous examples of joints in real "
               "life: door hinge, ball joints in human arms, etc.",
               TESMO_FIELD(base), TESMO_FIELD(params), TESMO_FIELD(motor_params), TESMO_FIELD(body1),
               TESMO_FIELD(body2), TESMO_FIELD(contacts_enabled),
               // A file without frames, or with broken ones, loads: the next pass takes new ones.
               TESMO_FIELD(local_frames, .hidden = true, .optional = true),
               TESMO_FIELD(native, .hidden = true, .skip_visit = true))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::Joint2D)

namespace tesmo {

TESMO_PHYSICS_NODE_INFO(Joint2D)

namespace {

// Binary 111, one bit for each degree of freedom that a body has in the plane: two translations
// and one rotation.
constexpr uint8_t ALL_AXES_2D = 0x07;

// LocalFrame2D is the form that the node stores and reflection visits, Isometry2 the form that the
// engine's description takes. Both carry the same two values, so a round trip loses nothing.
Isometry2 to_isometry(const LocalFrame2D& f) { return Isometry2{f.position, f.rotation}; }
LocalFrame2D to_frame(const Isometry2& i) { return LocalFrame2D{i.translation, i.rotation}; }

}  // namespace

struct JointTraits2D : NodeWorld2D, JointKindOps<JointTraits2D> {
  using Body = RigidBody2D;
  static constexpr std::string_view DIMENSION = "2D";
  static constexpr std::string_view REMOVED_LINE = "Native joint 2D was removed for node: ";
  static JointDescription2D native_from(const JointParams2D& params, const JointLocalFrames2D& frames) {
    return joint_params_2d_to_native(params, to_isometry(frames.body1), to_isometry(frames.body2));
  }
  // Takes the frames from the native joint instead of the node, so a change of kind or limits
  // keeps the joint's anchors where they are. Nothing else of the old description is carried over
  // here.
  static JointDescription2D rebuilt(const JointParams2D& params, const NativeJoint2D& joint) {
    return joint_params_2d_to_native(params, joint.data().local_frame1, joint.data().local_frame2);
  }
  static JointLocalFrames2D frames_of(const Matrix4& joint, const Matrix4& body1, const Matrix4& body2) {
    return compute_joint_local_frames_2d(joint, body1, body2);
  }
  // The kind's one driven axis; none for a fixed joint.
  static uint8_t driven_axes(const JointParams2D& params) {
    // The driven axis has to be one that joint_params_2d_to_native leaves unlocked: the rotation
    // for a ball joint, the local X axis for a prismatic one. Change the two functions together.
    if (std::holds_alternative<joint_params_2d::Ball>(params)) return axis_bit(joint_axis::ANG_2D);
    if (std::holds_alternative<joint_params_2d::Prismatic>(params)) return axis_bit(joint_axis::LIN_X);
    return 0;
  }
};

// A locked axis is a direction in which the two bodies cannot move relative to each other. A ball
// joint locks both translations and leaves the rotation, a prismatic joint locks Y and the
// rotation and leaves sliding along X, and a fixed joint locks all three. Limits are set only on
// the axis left free.
JointDescription2D joint_params_2d_to_native(const JointParams2D& params, const Isometry2& frame1,
                                             const Isometry2& frame2) {
  JointDescription2D d;
  d.local_frame1 = frame1;
  d.local_frame2 = frame2;
  if (const auto* ball = std::get_if<joint_params_2d::Ball>(&params)) {
    d.locked_axes = axis_bit(joint_axis::LIN_X) | axis_bit(joint_axis::LIN_Y);
    // The flag is passed along with the range, so a node can keep its angles, in radians, while
    // the limits are switched off.
    limit_axis(d, joint_axis::ANG_2D, ball->value.limits_enabled, ball->value.limits_angles);
  } else if (std::holds_alternative<joint_params_2d::Fixed>(params)) {
    d.locked_axes = ALL_AXES_2D;
  } else if (const auto* prismatic = std::get_if<joint_params_2d::Prismatic>(&params)) {
    d.locked_axes = axis_bit(joint_axis::LIN_Y) | axis_bit(joint_axis::ANG_2D);
    limit_axis(d, joint_axis::LIN_X, prismatic->value.limits_enabled, prismatic->value.limits);
  }
  return d;
}

// Hands the shared template its two planar steps: planar_pose_of for the matrices, and to_frame,
// which packs a pose into the stored form.
JointLocalFrames2D compute_joint_local_frames_2d(const Matrix4& joint, const Matrix4& body1, const Matrix4& body2) {
  return joint_local_frames<JointLocalFrames2D>(joint, body1, body2, planar_pose_of, to_frame);
}

// JointTraits2D must be complete at this point, since the instantiated members call its functions.
template class PhysicsKind<Joint2D, JointTraits2D>;

Joint2D::Joint2D() = default;

void Joint2D::notify_world_transform(const Matrix4& new_global_transform, BackendSyncContext&) {
  // The test works only while `base` still holds the previous global transform; once the new one
  // is stored there, the two would be equal and the frames would never be dropped. A change within
  // the tolerance keeps the frames, so rounding noise does not shift the joint's anchors.
  if (moved_beyond_tolerance(new_global_transform, base.global_transform())) local_frames.reset();
}

Joint2D Joint2DBuilder::build_joint() { return build_common(); }

template class JointBuilderParts<Joint2DBuilder, Joint2D, JointParams2D, JointMotorParams2D, JointLocalFrames2D>;
template class KindBuilderParts<Joint2DBuilder, Joint2D>;

namespace {
// Each text is given twice: first as the label of the variant, then as the name for the node that
// its factory makes.
constexpr std::array<NodeKindVariant, 3> DIM2_JOINT_VARIANTS = {{
    {"Ball Joint 2D", [] { return named_joint<Joint2DBuilder, joint_params_2d::Ball>("Ball Joint 2D"); }},
    {"Prismatic Joint 2D",
     [] { return named_joint<Joint2DBuilder, joint_params_2d::Prismatic>("Prismatic Joint 2D"); }},
    {"Fixed Joint 2D", [] { return named_joint<Joint2DBuilder, joint_params_2d::Fixed>("Fixed Joint 2D"); }},
}};
}  // namespace

std::span<const NodeKindVariant> joint_2d_variants() { return DIM2_JOINT_VARIANTS; }
// Made without the builder, so the node has Joint2D's own defaults and none of the names from the
// table above.
Node new_default_joint_2d() { return Node::make(Joint2D()); }

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::BallJoint2D)
TESMO_REFLECT_VISIT(tesmo::FixedJoint2D)
TESMO_REFLECT_VISIT(tesmo::PrismaticJoint2D)
TESMO_REFLECT_VISIT(tesmo::joint_params_2d::Ball)
TESMO_REFLECT_VISIT(tesmo::joint_params_2d::Fixed)
TESMO_REFLECT_VISIT(tesmo::joint_params_2d::Prismatic)
TESMO_REFLECT_VISIT(tesmo::JointParams2D)
TESMO_REFLECT_VISIT(tesmo::JointMotorParams2D)
TESMO_REFLECT_VISIT(tesmo::LocalFrame2D)
TESMO_REFLECT_VISIT(tesmo::JointLocalFrames2D)
TESMO_REFLECT_VISIT(tesmo::Joint2D)
