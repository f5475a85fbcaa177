/*
 * Each update walks the limb tree and copies one pose per limb, from body to bone while active and
 * from bone to body while inactive. update() fills a Walk with the context, the ragdoll's global
 * transform and any velocities to hand over, and walk_limbs passes it by reference through
 * sync_limb for the whole tree. The character body is handled after the walk, because its position
 * comes from the root bone that the walk has just moved.
 */
#include "scene/physics/ragdoll.hpp"

#include <array>

#include "core/log.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "scene/base_meta.hpp"
#include "scene/graph/graph.hpp"
#include "scene/physics/collider.hpp"
#include "scene/physics/node_support.hpp"
#include "scene/physics/physics_reflect.hpp"
#include "scene/physics/rigid_body.hpp"

// The path string is the same as TypePath<Limb>::value in the header, so the two must change
// together.
TESMO_DESCRIBE(tesmo::Limb, "tesmo_impl::scene::ragdoll::Limb", "tesmo-impl",
               " A part of ragdoll, that has a physical rigid body, a bone and zero or more children limbs. Multiple "
               "limbs together forms a ragdoll.",
               TESMO_FIELD(bone, .description = " A handle of a scene node, that is used as a bone in some other "
                                                "scene node (mesh)."),
               TESMO_FIELD(physical_bone, .description = " A handle to a rigid body scene node."),
               TESMO_FIELD(children, .description = " A set of children limbs."))

TESMO_DESCRIBE(tesmo::Ragdoll, "tesmo_impl::scene::ragdoll::Ragdoll", "tesmo-impl",
               " Ragdoll is a set of rigid bodies linked with various joints, which can control a set of bones of a "
               "mesh. Ragdolls are used mostly for body physics. While active the bodies move the bones; while "
               "inactive the bones move the bodies.",
               TESMO_FIELD(base),
               TESMO_FIELD(character_rigid_body,
                           .description = " A handle to a main rigid body of the character to which this ragdoll "
                                          "belongs to. If set, the ragdoll will take control over the collider and "
                                          "will move it together with the root limb."),
               TESMO_FIELD(is_active, .description = " A flag, that defines whether the ragdoll is active or not. "
                                                     "Active ragdoll enables limb rigid bodies and takes control "
                                                     "over `character_rigid_body` (if set)."),
               TESMO_FIELD(root_limb, .description = " Root limb of the ragdoll. Usually it is hips of the body and "
                                                     "rest of the limbs are forming the rest of the hierarchy."),
               TESMO_FIELD(deactivate_colliders,
                           .description = " A flag, that defines whether the ragdoll will deactivate colliders when "
                                          "it is not active or not. This option could be useful if you want to "
                                          "disable physics of limbs while the ragdoll is active."),
               TESMO_FIELD(prev_enabled, .hidden = true))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::Ragdoll)

namespace tesmo {

// Has to stand ahead of anything that instantiates InfoOf<Ragdoll>, since C++ forbids specialising
// a template after its first implicit instantiation.
TESMO_PHYSICS_NODE_INFO(Ragdoll)

struct Ragdoll::Walk {
  NodeUpdateContext& context;
  // Read only for an inactive ragdoll, where body poses are expressed relative to the ragdoll
  // node.
  const Matrix4& ragdoll_global;
  // Both velocities are set only on the update that switches the ragdoll on with a character body
  // present; empty, they leave the limbs' own velocities alone.
  std::optional<Vector3> lin_vel;
  std::optional<Vector3> ang_vel;
};

namespace {

// T is deduced from both arguments, so a value that is not exactly of the field's inner type fails
// to compile instead of being converted.
template <class T>
void set(InheritableVariable<T>& v, T value) {
  v.set_value_and_mark_modified(std::move(value));
}

const UnitQuaternion IDENTITY_ROTATION(1.0f, 0.0f, 0.0f, 0.0f);

// A bad handle comes back as the pool's error. The plain pointer carries no borrow with it, which
// is why sync_limb compares handles itself to catch a node used twice.
Result<NodeInterface*, PoolError> node_at(NodePool& nodes, Handle<Node> h) {
  auto found = TESMO_TRY(nodes.try_borrow_mut(h));
  return found->get();
}

// The body's colliders become sensors (inactive) or solid (active).
void set_sensors(NodePool& nodes, const Base& body, bool sensor) {
  // Only direct children are looked at; one that cannot be borrowed or is not a collider is passed
  // over without an error.
  for (Handle<Node> child : body.children()) {
    auto found = nodes.try_borrow_mut(child);
    if (found.is_err()) continue;
    if (Collider* c = (*found.value())->component_mut<Collider>()) set(c->is_sensor, sensor);
  }
}

}  // namespace

Ragdoll::Ragdoll()
    : character_rigid_body(modified(Handle<RigidBody>::none())),
      is_active(modified(false)),
      root_limb(modified(Limb{})),
      deactivate_colliders(modified(false)) {}

// Visiting the children reaches this function again for nested limbs, and the recursion ends at a
// limb with none. The first field that fails stops the visit.
VisitResult Limb::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(tesmo::visit(bone, "Bone", visitor));
  TESMO_TRY_VOID(tesmo::visit(physical_bone, "PhysicalBone", visitor));
  return tesmo::visit(children, "Children", visitor);
}

VisitResult Ragdoll::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(*this, visitor);
}

// Parents go before children: a child bone's local transform is computed against its parent's
// global one, which must already be this update's. The first error ends the whole walk, so limbs
// not yet reached keep their poses.
Result<void, PoolError> Ragdoll::walk_limbs(const Limb& limb, Walk& walk) const {
  TESMO_TRY_VOID(sync_limb(limb, walk));
  for (const Limb& child : limb.children) TESMO_TRY_VOID(walk_limbs(child, walk));
  return {};
}

Result<void, PoolError> Ragdoll::sync_limb(const Limb& limb, Walk& walk) const {
  NodePool& nodes = walk.context.nodes;
  NodeInterface* body_node = TESMO_TRY(node_at(nodes, limb.physical_bone));
  // The handle is untyped, so a node of another kind is only detected here and reported as
  // WrongType.
  RigidBody* body = body_node->component_mut<RigidBody>();
  if (!body) return Err{PoolError::of(PoolErrorKind::WrongType, limb.physical_bone.erased())};
  // The body is taken for the whole step: a bone, or a bone's parent, that is the body itself
  // is a conflicting use.
  auto shared = [&](Handle<Node> h) -> Result<NodeInterface*, PoolError> {
    if (h == limb.physical_bone) return Err{PoolError::of(PoolErrorKind::AlreadyBorrowedMutably, h.erased())};
    return node_at(nodes, h);
  };

  if (*is_active) {
    if (walk.lin_vel) set(body->lin_vel, *walk.lin_vel);
    if (walk.ang_vel) set(body->ang_vel, *walk.ang_vel);
    // Compared first, so a body that is already dynamic is not marked modified again on every
    // active update.
    if (*body->body_type != RigidBodyType::Dynamic) set(body->body_type, RigidBodyType::Dynamic);
    if (*deactivate_colliders) set_sensors(nodes, body->base, false);
    const Matrix4 body_global = body->base.global_transform();
    NodeInterface* bone = TESMO_TRY(shared(limb.bone));
    NodeInterface* parent = TESMO_TRY(shared(bone->base().parent()));
    // With an unrotated parent at x=2 and the body at x=5, the bone gets local x=3. A parent
    // matrix without an inverse counts as the identity, so the body's global pose is used as it
    // is.
    const Matrix4 local =
        inverse_of(parent->base().global_transform()).value_or(Matrix4(1.0f)) * body_global;
    // The rotation taken from the matrix is the complete one, so the pre- and post-rotations are
    // reset; left in place they would turn the bone a second time. Scale is not touched.
    bone->base_mut()
        .local_transform_mut()
        .set_position(Vector3(local[3]))
        .set_pre_rotation(IDENTITY_ROTATION)
        .set_post_rotation(IDENTITY_ROTATION)
        .set_rotation(rotation_of(local));
    // Recomputed at once, because the child limbs later in this walk and the character step in
    // update() read global transforms.
    Graph::update_global_transform(nodes, walk.context.sound_context, walk.context.physics, walk.context.physics2d,
                                   limb.bone);
    Graph::update_global_enabled(nodes, limb.bone);
    Graph::update_global_visibility(nodes, limb.bone);
  } else {
    set(body->body_type, RigidBodyType::KinematicPositionBased);
    set(body->lin_vel, Vector3(0.0f));
    set(body->ang_vel, Vector3(0.0f));
    if (*deactivate_colliders) set_sensors(nodes, body->base, true);
    // The result is written as the body's local transform, so it lands on the bone when the body's
    // parent has the ragdoll's global transform. With the ragdoll at x=10 and the bone at x=12,
    // both unrotated, the body gets local x=2.
    const Matrix4 inverse = inverse_of(walk.ragdoll_global).value_or(Matrix4(0.0f));
    NodeInterface* bone = TESMO_TRY(shared(limb.bone));
    const Matrix4 local = inverse * bone->base().global_transform();
    body->base.local_transform_mut().set_position(Vector3(local[3])).set_rotation(rotation_of(local));
  }
  return {};
}

void Ragdoll::update(NodeUpdateContext& context) {
  NodePool& nodes = context.nodes;
  // Gives null both for a handle that cannot be borrowed and for a node that is not a rigid body,
  // so an unset character simply turns its steps off.
  auto rigid_body = [&](Handle<Node> h) -> RigidBody* {
    auto found = nodes.try_borrow_mut(h);
    return found.is_ok() ? (*found.value())->component_mut<RigidBody>() : nullptr;
  };
  Walk walk{context, base.global_transform(), std::nullopt, std::nullopt};
  if (*is_active && !prev_enabled) {
    if (const RigidBody* character = rigid_body(Handle<Node>(*character_rigid_body))) {
      walk.lin_vel = *character->lin_vel;
      walk.ang_vel = *character->ang_vel;
    }
  }
  // Recorded before the walk and whatever its outcome, so a failed walk does not hand the
  // velocities over again on the next update.
  prev_enabled = *is_active;

  // A failure is logged and the update goes on, so the character body is still handled.
  if (auto walked = walk_limbs(*root_limb, walk); walked.is_err())
    Log::err("Operation failed! Reason: " + walked.error().message());

  auto root_bone = nodes.try_borrow(root_limb->bone);
  RigidBody* character = rigid_body(Handle<Node>(*character_rigid_body));
  if (root_bone.is_err() || !character) return;
  // The character's velocities were copied into the walk before being zeroed here; the other order
  // would hand zeros to the limbs. While inactive its type is set back to Dynamic on every update,
  // replacing any other type given to it.
  if (*is_active) {
    const Vector3 at((*root_bone.value())->base().global_transform()[3]);
    set(character->lin_vel, Vector3(0.0f));
    set(character->ang_vel, Vector3(0.0f));
    character->base.local_transform_mut().set_position(at);
    set(character->body_type, RigidBodyType::KinematicPositionBased);
  } else {
    set(character->body_type, RigidBodyType::Dynamic);
  }
}

// The base builder and the root limb are moved out, so a builder is good for one ragdoll only.
Ragdoll RagdollBuilder::build_ragdoll() {
  Ragdoll r;
  r.base = std::move(base_builder_).build_base();
  r.root_limb = modified(std::move(root_limb_));
  // The handle is retyped without a look at the node; update() finds out whether it really is a
  // rigid body.
  r.character_rigid_body = modified(Handle<RigidBody>(character_rigid_body_));
  r.is_active = modified(is_active_);
  r.deactivate_colliders = modified(deactivate_colliders_);
  r.prev_enabled = is_active_;
  return r;
}

Handle<Node> RagdollBuilder::build(Graph& graph) { return graph.add_node(build_node()); }

namespace {
constexpr std::array<NodeKindVariant, 1> RAGDOLL_VARIANTS = {{
    {"Ragdoll", [] { return RagdollBuilder(BaseBuilder().with_name("Ragdoll")).build_node(); }},
}};
}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run.
std::span<const NodeKindVariant> ragdoll_variants() { return RAGDOLL_VARIANTS; }
Node new_default_ragdoll() { return Node::make(Ragdoll()); }

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::Limb)
TESMO_REFLECT_VISIT(tesmo::Ragdoll)
