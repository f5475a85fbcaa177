/*
 * Describes the 3D joint and its parameters to reflection, and turns them into the plain joint
 * description that a physics world consumes. JointTraits3D is the link: PhysicsKind is
 * instantiated with it and reaches the conversions through its static functions. Parameters and a
 * pair of local frames go into joint_params_to_native, which decides the locked and limited axes.
 * The frames come from the node, from an existing native joint, or from the global transforms of
 * the joint and its bodies. When auto_rebind is on, moving the joint far enough drops the stored
 * frames so that they are computed again.
 */
#include "scene/physics/joint.hpp"

#include <array>
#include <cmath>

#include "core/range_meta.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "scene/graph/graph.hpp"
#include "scene/physics/physics_kind_impl.hpp"
#include "scene/physics/physics_meta.hpp"
#include "scene/physics/joint_sync.hpp"
#include "scene/physics/physics_reflect.hpp"
#include "scene/physics/rigid_body.hpp"
#include "scene/physics/world3d.hpp"

// The four payload structs are described first, then their joint_params wrappers, whose value goes
// by the name "0", and then the variant that lists the kinds. A fixed joint has no fields, since
// it has nothing to limit. Angular limits are in radians, whereas the prismatic limits are
// positions along the local X axis.
TESMO_DESCRIBE(tesmo::BallJoint, "tesmo_impl::scene::joint::BallJoint", "tesmo-impl",
               " Ball joint locks any translational moves between two objects on the axis between objects, but "
               "allows rigid bodies to perform relative rotations. The real world example is a human shoulder, "
               "pendulum, etc.",
               TESMO_FIELD(x_limits_enabled, .description = " Whether X angular limits are enabled or not. Default is `false`"),
               TESMO_FIELD(x_limits_angles,
                           .description = " Allowed angle range around local X axis of the joint (in radians)."),
               TESMO_FIELD(y_limits_enabled, .description = " Whether Y angular limits are enabled or not. Default is `false`"),
               TESMO_FIELD(y_limits_angles,
                           .description = " Allowed angle range around local Y axis of the joint (in radians)."),
               TESMO_FIELD(z_limits_enabled, .description = " Whether Z angular limits are enabled or not. Default is `false`"),
               TESMO_FIELD(z_limits_angles,
                           .description = " Allowed angle range around local Z axis of the joint (in radians)."))
TESMO_DESCRIBE(tesmo::FixedJoint, "tesmo_impl::scene::joint::FixedJoint", "tesmo-impl",
               " A fixed joint ensures that two rigid bodies does not move relative to each other. There is no "
               "straightforward real-world example, but it can be thought as two bodies were \"welded\" together.")
TESMO_DESCRIBE(tesmo::PrismaticJoint, "tesmo_impl::scene::joint::PrismaticJoint", "tesmo-impl",
               " Prismatic joint prevents any relative movement between two rigid-bodies, except for relative "
               "translations along one axis. The real world example is a sliders that used to support drawers.",
               TESMO_FIELD(limits_enabled,
                           .description = " Whether linear limits along local joint X axis are enabled or not. "
                                          "Default is `false`"),
               TESMO_FIELD(limits, .description = " The min and max relative position of the attached bodies along "
                                                  "local X axis of the joint."))
TESMO_DESCRIBE(tesmo::RevoluteJoint, "tesmo_impl::scene::joint::RevoluteJoint", "tesmo-impl",
               " Revolute joint prevents any relative movement between two rigid bodies, except relative rotation "
               "along one axis. The real world example is wheels, fans, etc. It can also be used to simulate door "
               "hinge.",
               TESMO_FIELD(limits_enabled, .description = " Whether angular limits around local X axis of the joint "
                                                          "are enabled or not. Default is `false`"),
               TESMO_FIELD(limits,
                           .description = " Allowed angle range around local X axis of the joint (in radians)."))

TESMO_DESCRIBE(tesmo::joint_params::Ball, "tesmo_impl::scene::joint::JointParams::BallJoint", "tesmo-impl", "",
               TESMO_FIELD(value, .name = "0"))
TESMO_DESCRIBE(tesmo::joint_params::Fixed, "tesmo_impl::scene::joint::JointParams::FixedJoint", "tesmo-impl", "",
               TESMO_FIELD(value, .name = "0"))
TESMO_DESCRIBE(tesmo::joint_params::Prismatic, "tesmo_impl::scene::joint::JointParams::PrismaticJoint", "tesmo-impl",
               "", TESMO_FIELD(value, .name = "0"))
TESMO_DESCRIBE(tesmo::joint_params::Revolute, "tesmo_impl::scene::joint::JointParams::RevoluteJoint", "tesmo-impl",
               "", TESMO_FIELD(value, .name = "0"))
TESMO_DESCRIBE_VARIANT(tesmo::JointParams, "tesmo_impl::scene::joint::JointParams", "tesmo-impl",
                       " The exact kind of the joint.", "BallJoint", "FixedJoint", "PrismaticJoint", "RevoluteJoint")

TESMO_DESCRIBE(tesmo::JointMotorParams, "tesmo_impl::scene::joint::JointMotorParams", "tesmo-impl",
               " Parameters that define how the joint motor will behave.",
               TESMO_FIELD(target_vel, .description = " The target velocity of the motor."),
               TESMO_FIELD(target_pos, .description = " The target position of the motor."),
               TESMO_FIELD(stiffness, .description = " The stiffness coefficient of the motor\u2019s spring-like equation."),
               TESMO_FIELD(damping, .description = " The damping coefficient of the motor\u2019s spring-like equation."),
               TESMO_FIELD(max_force, .description = " The maximum force this motor can deliver."))

TESMO_DESCRIBE(tesmo::LocalFrame, "tesmo_impl::scene::joint::LocalFrame", "tesmo-impl", "", TESMO_FIELD(position),
               TESMO_FIELD(rotation))
TESMO_DESCRIBE(tesmo::JointLocalFrames, "tesmo_impl::scene::joint::JointLocalFrames", "tesmo-impl", "",
               TESMO_FIELD(body1), TESMO_FIELD(body2))

TESMO_DESCRIBE(tesmo::Joint, "tesmo_impl::scene::joint::Joint", "tesmo-impl",
               " Joint is used to restrict motion of two rigid bodies. There are numerous examples of joints in real "
               "life: door hinge, ball joints in human arms, etc.",
               TESMO_FIELD(base),
               TESMO_FIELD(params), TESMO_FIELD(motor_params), TESMO_FIELD(body1), TESMO_FIELD(body2),
               TESMO_FIELD(contacts_enabled), TESMO_FIELD(auto_rebind),
               // A file without frames, or with broken ones, loads: the next pass takes new ones.
               TESMO_FIELD(local_frames, .hidden = true, .optional = true),
               TESMO_FIELD(native, .hidden = true, .skip_visit = true))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::Joint)

namespace tesmo {

TESMO_PHYSICS_NODE_INFO(Joint)

namespace {

// One bit for each of the six axes, LIN_X to ANG_Z: translations 7 plus rotations 56 make 63. The
// bits of axis_bit and of locked_axes agree, for example axis_bit(ANG_X) = 1 << 3 = 8 =
// ROTATION_X, which is why the two can be mixed in one mask.
constexpr uint8_t ALL_AXES = 0x3F;

// The rotation is normalised because stored or edited frames may have drifted from unit length,
// and the placement arithmetic holds only for unit rotations.
Isometry3 to_isometry(const LocalFrame& f) { return Isometry3{f.position, glm::normalize(f.rotation)}; }
// Copies the rotation as it stands; to_isometry normalises it when the frame is next used.
LocalFrame to_frame(const Isometry3& i) { return LocalFrame{i.translation, i.rotation}; }

}  // namespace

// Supplies the 3D side of the joint code. It passes itself to its base JointKindOps, so that base
// can use these members only inside function bodies, where this struct is already complete.
struct JointTraits3D : NodeWorld3D, JointKindOps<JointTraits3D> {
  using Body = RigidBody;
  static constexpr std::string_view DIMENSION = "3D";
  static constexpr std::string_view REMOVED_LINE = "Native joint was removed for node: ";
  // Starts from the frames kept on the node, for which both bodies' frames must already be known.
  static JointDescription3D native_from(const JointParams& params, const JointLocalFrames& frames) {
    return joint_params_to_native(params, to_isometry(frames.body1), to_isometry(frames.body2));
  }
  // Takes the frames from the native joint rather than from the node, so a change of parameters
  // keeps the current anchors and replaces only the axis locks and limits. Motor settings and
  // contacts_enabled are not carried over from the old joint.
  static JointDescription3D rebuilt(const JointParams& params, const NativeJoint3D& joint) {
    Isometry3 f1 = joint.data().local_frame1;
    Isometry3 f2 = joint.data().local_frame2;
    f1.rotation = glm::normalize(f1.rotation);
    f2.rotation = glm::normalize(f2.rotation);
    return joint_params_to_native(params, f1, f2);
  }
  static JointLocalFrames frames_of(const Matrix4& joint, const Matrix4& body1, const Matrix4& body2) {
    return compute_joint_local_frames(joint, body1, body2);
  }
  // The driven axes of the kind; none for a fixed joint.
  static uint8_t driven_axes(const JointParams& params) {
    // The cases are positions in JointParams: 0 ball, 2 prismatic, 3 revolute, with 1, the fixed
    // joint, falling to the default. Reordering the variant would still compile but drive the
    // wrong axes.
    switch (params.index()) {
      case 0:
        // All three rotations are driven: 8 | 16 | 32 = 56.
        return axis_bit(joint_axis::ANG_X) | axis_bit(joint_axis::ANG_Y) | axis_bit(joint_axis::ANG_Z);
      case 2:
        return axis_bit(joint_axis::LIN_X);
      case 3:
        return axis_bit(joint_axis::ANG_X);
      default:
        return 0;
    }
  }
};

// Builds a fresh description from the kind of joint. Both frames are stored as given, so callers
// pass unit rotations. Motor fields and contacts_enabled are not assigned here, and a caller that
// needs other values sets them on the result.
JointDescription3D joint_params_to_native(const JointParams& params, const Isometry3& frame1,
                                          const Isometry3& frame2) {
  JointDescription3D d;
  d.local_frame1 = frame1;
  d.local_frame2 = frame2;
  if (const auto* ball = std::get_if<joint_params::Ball>(&params)) {
    // Only the translations are locked (mask 7); the rotations stay free apart from the limits
    // below, each with its own switch.
    d.locked_axes = locked_axes::TRANSLATIONS;
    limit_axis(d, joint_axis::ANG_X, ball->value.x_limits_enabled, ball->value.x_limits_angles);
    limit_axis(d, joint_axis::ANG_Y, ball->value.y_limits_enabled, ball->value.y_limits_angles);
    limit_axis(d, joint_axis::ANG_Z, ball->value.z_limits_enabled, ball->value.z_limits_angles);
  } else if (std::holds_alternative<joint_params::Fixed>(params)) {
    d.locked_axes = ALL_AXES;
  } else if (const auto* prismatic = std::get_if<joint_params::Prismatic>(&params)) {
    // Everything but sliding along X is locked: 63 & ~1 = 62. Masking with ALL_AXES also clears
    // the high bits that ~ sets after promotion to int.
    d.locked_axes = ALL_AXES & ~axis_bit(joint_axis::LIN_X);
    limit_axis(d, joint_axis::LIN_X, prismatic->value.limits_enabled, prismatic->value.limits);
  } else if (const auto* revolute = std::get_if<joint_params::Revolute>(&params)) {
    // Everything but turning about X is locked: 63 & ~8 = 55.
    d.locked_axes = ALL_AXES & ~axis_bit(joint_axis::ANG_X);
    limit_axis(d, joint_axis::ANG_X, revolute->value.limits_enabled, revolute->value.limits);
  }
  return d;
}

// The work is done by a template that knows neither frame type nor dimension; pose_of and to_frame
// are handed in as the 3D conversions.
JointLocalFrames compute_joint_local_frames(const Matrix4& joint, const Matrix4& body1, const Matrix4& body2) {
  return joint_local_frames<JointLocalFrames>(joint, body1, body2, pose_of, to_frame);
}

// Emits the members of this kind in this translation unit. It has to follow the full definition of
// JointTraits3D, whose functions those members call.
template class PhysicsKind<Joint, JointTraits3D>;

Joint::Joint() = default;

void Joint::notify_world_transform(const Matrix4& new_global_transform, BackendSyncContext&) {
  // Compares the incoming transform with the one the base still holds, so this must run before the
  // base takes the new value; afterwards both would be equal and no move would be seen. Moves
  // within the tolerance keep the frames, and so does a joint with auto_rebind off.
  if (*auto_rebind && moved_beyond_tolerance(new_global_transform, base.global_transform())) local_frames.reset();
}

// The shared parts fill the common fields; auto_rebind is the one added here.
Joint JointBuilder::build_joint() {
  Joint j = build_common();
  j.auto_rebind = modified(auto_rebind_);
  return j;
}

// The two explicit instantiations emit the builder's inherited members here. Their template
// arguments must match the bases of JointBuilder, or the emitted code belongs to other types.
template class JointBuilderParts<JointBuilder, Joint, JointParams, JointMotorParams, JointLocalFrames>;
template class KindBuilderParts<JointBuilder, Joint>;

namespace {
// Each entry pairs a label with a function that builds a new joint, so nothing is constructed
// until an entry is called. The lambdas capture nothing, which lets the table be a compile-time
// constant.
constexpr std::array<NodeKindVariant, 4> PHYSICS_JOINT_VARIANTS = {{
    {"Revolute Joint", [] { return named_joint<JointBuilder, joint_params::Revolute>("Revolute Joint"); }},
    {"Ball Joint", [] { return named_joint<JointBuilder, joint_params::Ball>("Ball Joint"); }},
    {"Prismatic Joint", [] { return named_joint<JointBuilder, joint_params::Prismatic>("Prismatic Joint"); }},
    {"Fixed Joint", [] { return named_joint<JointBuilder, joint_params::Fixed>("Fixed Joint"); }},
}};
}  // namespace

// The span views the static table, so it stays valid for the whole run and callers need not copy
// it.
std::span<const NodeKindVariant> joint_variants() { return PHYSICS_JOINT_VARIANTS; }
Node new_default_joint() { return Node::make(Joint()); }

}  // namespace tesmo

// One line for each type described at the top, payloads, wrappers and frames included. A new
// parameter type needs both its description and its line here.
TESMO_REFLECT_VISIT(tesmo::BallJoint)
TESMO_REFLECT_VISIT(tesmo::FixedJoint)
TESMO_REFLECT_VISIT(tesmo::PrismaticJoint)
TESMO_REFLECT_VISIT(tesmo::RevoluteJoint)
TESMO_REFLECT_VISIT(tesmo::joint_params::Ball)
TESMO_REFLECT_VISIT(tesmo::joint_params::Fixed)
TESMO_REFLECT_VISIT(tesmo::joint_params::Prismatic)
TESMO_REFLECT_VISIT(tesmo::joint_params::Revolute)
TESMO_REFLECT_VISIT(tesmo::JointParams)
TESMO_REFLECT_VISIT(tesmo::JointMotorParams)
TESMO_REFLECT_VISIT(tesmo::LocalFrame)
TESMO_REFLECT_VISIT(tesmo::JointLocalFrames)
TESMO_REFLECT_VISIT(tesmo::Joint)
