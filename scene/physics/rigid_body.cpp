/*
 * Supplies the 3D half of the rigid body node: BodyTraits3D turns node fields into the engine's
 * description and into pushes for the shared PhysicsKind template, and RigidBody::update brings
 * the simulated pose back. The two directions meet in read_back_: update() stores the global
 * matrix its own write should lead to, and notify_world_transform compares the incoming matrix
 * with it, so that a read-back is not mistaken for a move of the node.
 */
#include "scene/physics/rigid_body.hpp"

#include <array>
#include <cmath>

#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "scene/graph/graph.hpp"
#include "scene/physics/body_sync.hpp"
#include "scene/physics/collider.hpp"
#include "scene/physics/physics_kind_impl.hpp"
#include "scene/physics/physics_meta.hpp"
#include "scene/physics/physics_reflect.hpp"
#include "scene/physics/world3d.hpp"

// The variant names further down follow the order of the alternatives in
// RigidBodyMassPropertiesType, so a new alternative needs its name at the same position.
TESMO_DESCRIBE(tesmo::DefaultMassProperties, "tesmo_impl::scene::rigidbody::RigidBodyMassPropertiesType::Default",
               "tesmo-impl", "")
TESMO_DESCRIBE(tesmo::AdditionalMassProperties,
               "tesmo_impl::scene::rigidbody::RigidBodyMassPropertiesType::Additional", "tesmo-impl", "",
               TESMO_FIELD(center_of_mass, .description = " Local to rigidbody center of mass"),
               TESMO_FIELD(principal_inertia, .description = " Resistance of the rigid-body wrt. the angular movements"))
TESMO_DESCRIBE_VARIANT(tesmo::RigidBodyMassPropertiesType, "tesmo_impl::scene::rigidbody::RigidBodyMassPropertiesType",
                       "tesmo-impl", " Possible types of rigidbody mass properties", "Default", "Additional")

TESMO_DESCRIBE(tesmo::RigidBody, "tesmo_impl::scene::rigidbody::RigidBody", "tesmo-impl",
               " Rigid body is a physics entity that responsible for the dynamics and kinematics of the solid. Use "
               "this node when you need to simulate real-world physics in your game.\n\n # Sleeping\n\n Rigid body "
               "that does not move for some time will go asleep. This means that the body will not move unless it "
               "is woken up by some other moving body. This feature allows to save CPU resources.",
               TESMO_FIELD(base), TESMO_FIELD(lin_vel), TESMO_FIELD(ang_vel), TESMO_FIELD(lin_damping),
               TESMO_FIELD(ang_damping), TESMO_FIELD(body_type), TESMO_FIELD(mass, .min = 0.0, .step = 0.05),
               TESMO_FIELD(x_rotation_locked), TESMO_FIELD(y_rotation_locked), TESMO_FIELD(z_rotation_locked),
               TESMO_FIELD(translation_locked), TESMO_FIELD(ccd_enabled), TESMO_FIELD(can_sleep),
               TESMO_FIELD(dominance), TESMO_FIELD(gravity_scale),
               // An older file without it keeps the body's mass-properties type.
               TESMO_FIELD(mass_properties_type, .optional = true))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::RigidBody)

namespace tesmo {

// The node prints its kind alone: its fields are reflected, its native body is the engine's.
void debug_form(DebugFormatter& f, const RigidBody&) { f.write("RigidBody"); }

TESMO_PHYSICS_NODE_INFO(RigidBody)

namespace {

// Builds the mask from nothing, for a body being described; push_locks edits the mask of an
// existing one instead.
uint8_t locked_bits(const RigidBody& b) {
  uint8_t bits = 0;
  if (*b.translation_locked) bits |= locked_axes::TRANSLATIONS;
  if (*b.x_rotation_locked) bits |= locked_axes::ROTATION_X;
  if (*b.y_rotation_locked) bits |= locked_axes::ROTATION_Y;
  if (*b.z_rotation_locked) bits |= locked_axes::ROTATION_Z;
  return bits;
}

// The additional set is built from the mass as well as from the centre and inertia, so a change to
// either field means pushing the whole set again.
void push_mass(const RigidBody& b, NativeRigidBody3D& native) {
  if (const auto* extra = std::get_if<AdditionalMassProperties>(&*b.mass_properties_type)) {
    native.set_additional_mass_properties(
        MassProperties3D::from_mass(extra->center_of_mass, *b.mass, extra->principal_inertia), false);
  } else {
    native.set_additional_mass(*b.mass, false);
  }
}

}  // namespace

struct BodyTraits3D : NodeWorld3D, BodyKindOps<BodyTraits3D> {
  using Collider = tesmo::Collider;
  using Description = RigidBodyDescription3D;
  using Actions = RigidBodyActions3D;
  static void impulse_at_point(NativeRigidBody3D& body, const Actions::ImpulseAtPoint& a) {
    body.apply_impulse_at_point(a.impulse, a.point, false);
  }
  static constexpr std::string_view DIMENSION = "3D";
  static Isometry3 pose(const Matrix4& m) { return pose_of(m); }
  // Chooses between the full set and the bare mass just as push_mass does; if the two disagreed, a
  // body's mass would change at its first push after creation.
  static void describe(const RigidBody& b, RigidBodyDescription3D& d) {
    d.locked_axes = locked_bits(b);
    if (const auto* extra = std::get_if<AdditionalMassProperties>(&*b.mass_properties_type)) {
      d.additional_mass = MassProperties3D::from_mass(extra->center_of_mass, *b.mass, extra->principal_inertia);
    } else {
      d.additional_mass = *b.mass;
    }
  }
  // Covers the fields declared in RigidBody itself and only looks at their marks. A field added
  // there needs its test here as well as its push.
  static bool pending(const RigidBody& b) {
    return b.x_rotation_locked.need_sync() || b.y_rotation_locked.need_sync() || b.z_rotation_locked.need_sync() ||
           b.mass_properties_type.need_sync();
  }
  // Each mark is taken by its own statement. Joined with ||, a set mass mark would skip the second
  // take and leave that mark for the next synchronisation.
  static void push_mass(RigidBody& b, NativeRigidBody3D& body) {
    if (take_need_sync(b.mass)) tesmo::push_mass(b, body);
    if (take_need_sync(b.mass_properties_type)) tesmo::push_mass(b, body);
  }
  static void push_locks(RigidBody& b, NativeRigidBody3D& body) {
    auto push_lock = [&](InheritableVariable<bool>& flag, uint8_t bits) {
      if (!take_need_sync(flag)) return;
      // Starts from the body's present mask so the other locks survive. With now 0b101 and bits
      // 0b001, a cleared flag gives 0b100, while a set one gives 0b101 again and makes no call.
      const uint8_t now = body.locked_axes();
      const uint8_t wanted = *flag ? static_cast<uint8_t>(now | bits) : static_cast<uint8_t>(now & ~bits);
      if (wanted != now) body.set_locked_axes(wanted, false);
    };
    // Each call reads the mask afresh, so several flags changed together add up and their order
    // does not matter.
    push_lock(b.translation_locked, locked_axes::TRANSLATIONS);
    push_lock(b.x_rotation_locked, locked_axes::ROTATION_X);
    push_lock(b.y_rotation_locked, locked_axes::ROTATION_Y);
    push_lock(b.z_rotation_locked, locked_axes::ROTATION_Z);
  }
  // Picks out the two shapes that are surfaces and enclose no volume.
  static bool static_only(const ColliderShape& shape) {
    return std::holds_alternative<collider_shape::Trimesh>(shape) ||
           std::holds_alternative<collider_shape::Heightfield>(shape);
  }
};

// Stands after BodyTraits3D because the instantiation needs the complete type; it provides what
// the header's extern template declaration promises.
template class PhysicsKind<RigidBody, BodyTraits3D>;

RigidBody::RigidBody() = default;

// The comparison is exact, with no tolerance. If update() left x=3 and the graph hands back x=3,
// nothing happens; a move to x=5 is passed on to the native body.
void RigidBody::notify_world_transform(const Matrix4& new_global_transform, BackendSyncContext& context) {
  if (read_back_.has_global) {
    if (new_global_transform == read_back_.global) return;
    // Dropped at the first real move, so a later return to the remembered matrix counts as a move
    // too instead of being ignored.
    read_back_.has_global = false;
  }
  follow_node_move<BodyTraits3D>(*this, new_global_transform, context);
}

namespace {
bool is_identity(const Matrix4& m) { return m == Matrix4(1.0f); }
}  // namespace

void RigidBody::update(NodeUpdateContext& context) {
  // On null the transform, the velocities and the remembered matrices all stay as they are.
  const NativeRigidBody3D* body = body_to_read_back<BodyTraits3D>(*this, context);
  if (!body) return;

  const Isometry3 pose = body->position();
  const Matrix4* parent = nullptr;
  // A parent that cannot be borrowed leaves the pointer null, and the pose is then used as the
  // local transform.
  if (auto found = context.nodes.try_borrow(base.parent()); found.is_ok())
    parent = &(*found.value())->base().global_transform();
  Vector3 position = pose.translation;
  UnitQuaternion rotation = pose.rotation;
  // Under a parent at the origin the pose is the local transform itself: no matrix to build and
  // take apart again. Elsewhere the pose is expressed against the parent's inverse, computed
  // once while the parent stays where it is.
  const bool at_origin = !parent || is_identity(*parent);
  if (!at_origin) {
    // The parent is compared by its whole matrix, so a change of rotation or scale also renews the
    // inverse. A matrix that cannot be inverted gives the identity, which leaves the pose
    // unchanged.
    if (!read_back_.has_parent || !(read_back_.parent_global == *parent)) {
      read_back_.parent_global = *parent;
      read_back_.parent_inverse = inverse_of(*parent).value_or(Matrix4(1.0f));
      read_back_.has_parent = true;
    }
    // With an unrotated parent at x=4 and the body at x=10, the local position is x=6.
    const Matrix4 local = read_back_.parent_inverse * to_matrix(pose);
    position = Vector3(local[3]);
    rotation = rotation_of(local);
  }
  // This refers to the node's own transform, so the position and the dirty flag must be tested
  // before anything is written.
  const Transform& current = base.local_transform();
  const bool position_differs = differs(position, *current.position());
  bool written = true;
  // A transform already dirty is written in full even at the same position. A body that only
  // turned gets its rotation alone, and one at rest gets no write, so its transform is not
  // touched.
  if (position_differs || current.is_dirty()) {
    base.local_transform_mut().set_position(position).set_rotation(rotation);
  } else if (!same_rotation(rotation, *current.rotation())) {
    base.local_transform_mut().set_rotation(rotation);
  } else {
    written = false;
  }
  // Without a write the earlier matrix and its flag remain, so a resting body is still recognised
  // in notify_world_transform.
  if (written) {
    // The matrix is built here rather than in the hierarchy pass, which finds it made.
    const Matrix4 local = base.local_transform().matrix();
    // Must equal the graph's own result exactly, or notify_world_transform would take the
    // read-back for a move. In the example above, 4 + 6 gives back x=10.
    read_back_.global = at_origin ? local : *parent * local;
    read_back_.has_global = true;
  }
  // Runs even when the pose did not change, since velocities can change without it.
  read_back_motion(*this, *body);
}

// build_common() fills the fields shared with other body kinds; the four set here exist only on
// this one, and modified() gives them the same state as the constructor's defaults.
RigidBody RigidBodyBuilder::build_rigid_body() {
  RigidBody b = build_common();
  b.x_rotation_locked = modified(x_rotation_locked_);
  b.y_rotation_locked = modified(y_rotation_locked_);
  b.z_rotation_locked = modified(z_rotation_locked_);
  b.mass_properties_type = modified(mass_properties_type_);
  return b;
}

template class RigidBodyBuilderParts<RigidBodyBuilder, RigidBody, Vector3, Vector3>;
template class KindBuilderParts<RigidBodyBuilder, RigidBody>;

namespace {
constexpr std::array<NodeKindVariant, 1> PHYSICS_RIGID_BODY_VARIANTS = {{
    {"Rigid Body", [] { return RigidBodyBuilder(BaseBuilder().with_name("Rigid Body")).build_node(); }},
}};
}  // namespace

std::span<const NodeKindVariant> rigid_body_variants() { return PHYSICS_RIGID_BODY_VARIANTS; }
// Uses the bare constructor, so this node does not get the "Rigid Body" name that the ready-made
// variant sets through its builder.
Node new_default_rigid_body() { return Node::make(RigidBody()); }

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::DefaultMassProperties)
TESMO_REFLECT_VISIT(tesmo::AdditionalMassProperties)
TESMO_REFLECT_VISIT(tesmo::RigidBodyMassPropertiesType)
TESMO_REFLECT_VISIT(tesmo::RigidBody)
