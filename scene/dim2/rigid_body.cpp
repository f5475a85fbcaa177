/*
 * Connects a 2D rigid body node with its native body. BodyTraits2D gives the shared physics
 * templates the planar parts: the pose, the description of a new body, the pushing of mass and
 * locks, and the impulse at a point. Data flows both ways: changed fields go to the native body,
 * and update brings its pose and motion back into the node. The native pose is in world space, so
 * it passes through the parent's inverse before it becomes the local transform.
 */
#include "scene/dim2/rigid_body.hpp"

#include <array>
#include <cmath>

#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "scene/dim2/collider.hpp"
#include "scene/graph/graph.hpp"
#include "scene/physics/body_sync.hpp"
#include "scene/physics/physics_kind_impl.hpp"
#include "scene/physics/physics_meta.hpp"
#include "scene/physics/physics_reflect.hpp"
#include "scene/dim2/world2d.hpp"

TESMO_DESCRIBE(tesmo::RigidBody2D, "tesmo_impl::scene::dim2::rigidbody::RigidBody", "tesmo-impl",
               " Rigid body is a physics entity that responsible for the dynamics and kinematics of the solid. Use "
               "this node when you need to simulate real-world physics in your game.\n\n # Sleeping\n\n Rigid body "
               "that does not move for some time will go asleep. This means that the body will not move unless it "
               "is woken up by some other moving body. This feature allows to save CPU resources.",
               TESMO_FIELD(base), TESMO_FIELD(lin_vel), TESMO_FIELD(ang_vel), TESMO_FIELD(lin_damping),
               TESMO_FIELD(ang_damping), TESMO_FIELD(body_type), TESMO_FIELD(mass, .min = 0.0, .step = 0.05),
               TESMO_FIELD(rotation_locked), TESMO_FIELD(translation_locked), TESMO_FIELD(ccd_enabled),
               TESMO_FIELD(can_sleep), TESMO_FIELD(dominance), TESMO_FIELD(gravity_scale))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::RigidBody2D)

namespace tesmo {

void debug_form(DebugFormatter& f, const RigidBody2D&) { f.write("RigidBody"); }

TESMO_PHYSICS_NODE_INFO(RigidBody2D)

namespace {

// The Z component of the 3D cross product, positive for a counter-clockwise turn: r = (1, 0) and f
// = (0, 1) give 1.
float cross2(const Vector2& r, const Vector2& f) { return r.x * f.y - r.y * f.x; }

}  // namespace

struct BodyTraits2D : NodeWorld2D, BodyKindOps<BodyTraits2D> {
  using Collider = Collider2D;
  using Description = RigidBodyDescription2D;
  using Actions = RigidBodyActions2D;
  // The impulse at the centre of mass and its moment, each only when not zero.
  static void impulse_at_point(NativeRigidBody2D& body, const Actions::ImpulseAtPoint& a) {
    // A zero impulse has no moment either, so returning here loses nothing. Bodies that are not
    // dynamic ignore the action.
    if (!nonzero(a.impulse) || body.body_type() != RigidBodyType::Dynamic) return;
    body.apply_impulse(a.impulse, false);
    // The lever arm is measured from the world centre of mass, not from the node's origin. An
    // impulse (0, 3) applied 2 units to the right of it gives 2 * 3 = 6; one whose line runs
    // through the centre gives 0 and no torque.
    const float angular = cross2(a.point - body.world_center_of_mass(), a.impulse);
    if (nonzero(angular)) body.apply_torque_impulse(angular, false);
  }
  static constexpr std::string_view DIMENSION = "2D";
  static Isometry2 pose(const Matrix4& m) { return planar_pose_of(m); }
  static void describe(const RigidBody2D& b, RigidBodyDescription2D& d) {
    d.translation_locked = *b.translation_locked;
    d.rotation_locked = *b.rotation_locked;
    d.additional_mass = *b.mass;
  }
  // Asks only about the field that RigidBody2D declares itself; mass and translation_locked are
  // inherited.
  static bool pending(const RigidBody2D& b) { return b.rotation_locked.need_sync(); }
  // The mark is taken first, whatever the values are. A mass equal to the native one is not set
  // again, so writing the same number leaves a sleeping body asleep.
  static void push_mass(RigidBody2D& b, NativeRigidBody2D& body) {
    if (take_need_sync(b.mass) && body.additional_mass() != *b.mass)
      body.set_additional_mass(*b.mass, body.body_type() != RigidBodyType::Static);
  }
  static void push_locks(RigidBody2D& b, NativeRigidBody2D& body) {
    if (take_need_sync(b.translation_locked) && body.is_translation_locked() != *b.translation_locked)
      body.lock_translations(*b.translation_locked, false);
    if (take_need_sync(b.rotation_locked) && body.is_rotation_locked() != *b.rotation_locked)
      body.lock_rotations(*b.rotation_locked, false);
  }
  // Picks the shapes that the setup check rejects under a dynamic body. A tile map shape is not
  // among them.
  static bool static_only(const ColliderShape2D& shape) {
    return std::holds_alternative<collider_shape_2d::Trimesh>(shape) ||
           std::holds_alternative<collider_shape_2d::Heightfield>(shape);
  }
};

// Matches the extern template in the header and must follow the full definition of BodyTraits2D.
template class PhysicsKind<RigidBody2D, BodyTraits2D>;

RigidBody2D::RigidBody2D() = default;

void RigidBody2D::notify_world_transform(const Matrix4& new_global_transform, BackendSyncContext& context) {
  follow_node_move<BodyTraits2D>(*this, new_global_transform, context);
}

void RigidBody2D::update(NodeUpdateContext& context) {
  const NativeRigidBody2D* body = body_to_read_back<BodyTraits2D>(*this, context);
  // Without a native body to read, the node keeps its transform and velocities.
  if (!body) return;

  const Isometry2 pose = body->position();
  // Lifts the planar pose into 3D as a turn about Z with the translation at z = 0, so that it can
  // be multiplied with the parent's matrix.
  Matrix4 native_matrix = glm::rotate(Matrix4(1.0f), pose.angle(), Vector3(0, 0, 1));
  native_matrix[3] = Vector4(pose.translation, 0.0f, 1.0f);
  const Matrix4 local = parent_inverse(context.nodes, base.parent()) * native_matrix;
  const UnitQuaternion rotation = rotation_of(local);
  const Transform& current = base.local_transform();
  const Vector3 old = *current.position();
  // The transform is opened for writing only on a difference, so a resting body leaves it
  // untouched. The old local z is written back because the simulation knows nothing of it.
  if (local[3].x != old.x || local[3].y != old.y || !same_rotation(rotation, *current.rotation())) {
    base.local_transform_mut().set_position(Vector3(local[3].x, local[3].y, old.z)).set_rotation(rotation);
  }
  // Stands outside the condition: velocities can change while the pose does not.
  read_back_motion(*this, *body);
}

RigidBody2D RigidBody2DBuilder::build_rigid_body() {
  RigidBody2D b = build_common();
  // build_common fills the shared fields; the rotation lock is this builder's own and has to be
  // copied here.
  b.rotation_locked = modified(rotation_locked_);
  return b;
}

template class RigidBodyBuilderParts<RigidBody2DBuilder, RigidBody2D, Vector2, float>;
template class KindBuilderParts<RigidBody2DBuilder, RigidBody2D>;

namespace {
constexpr std::array<NodeKindVariant, 1> DIM2_RIGID_BODY_VARIANTS = {{
    {"Rigid Body", [] { return RigidBody2DBuilder(BaseBuilder().with_name("Rigid Body 2D")).build_node(); }},
}};
}  // namespace

std::span<const NodeKindVariant> rigid_body_2d_variants() { return DIM2_RIGID_BODY_VARIANTS; }
Node new_default_rigid_body_2d() { return Node::make(RigidBody2D()); }

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::RigidBody2D)
