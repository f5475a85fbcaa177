#include "scene/dim2/rigid_body.hpp"

#include <array>
#include <cmath>

#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "scene/dim2/collider.hpp"
#include "scene/graph/graph.hpp"
#include "scene/physics/physics_meta.hpp"
#include "scene/physics/physics_reflect.hpp"
#include "scene/physics/world2d.hpp"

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

// A component not a number counts as not zero.
bool nonzero(const Vector2& v) { return !(v.x == 0.0f && v.y == 0.0f); }
bool nonzero(float v) { return !(v == 0.0f); }
bool differs(const Vector2& a, const Vector2& b) { return !(a.x == b.x && a.y == b.y); }

float cross(const Vector2& r, const Vector2& f) { return r.x * f.y - r.y * f.x; }

struct ApplyAction2D {
  NativeRigidBody2D& body;
  bool& forces_applied;
  bool dynamic() const { return body.body_type() == RigidBodyType::Dynamic; }

  void operator()(const rigid_body_action_2d::Force& a) {
    if (!nonzero(a.force) || !dynamic()) return;
    body.add_force(a.force, true);
    forces_applied = true;
  }
  void operator()(const rigid_body_action_2d::Torque& a) {
    if (!nonzero(a.torque) || !dynamic()) return;
    body.add_torque(a.torque, true);
    forces_applied = true;
  }
  void operator()(const rigid_body_action_2d::ForceAtPoint& a) {
    if (!nonzero(a.force) || !dynamic()) return;
    body.add_force_at_point(a.force, a.point, true);
    forces_applied = true;
  }
  void operator()(const rigid_body_action_2d::Impulse& a) {
    if (nonzero(a.impulse) && dynamic()) body.apply_impulse(a.impulse, false);
  }
  void operator()(const rigid_body_action_2d::TorqueImpulse& a) {
    if (nonzero(a.impulse) && dynamic()) body.apply_torque_impulse(a.impulse, false);
  }
  void operator()(const rigid_body_action_2d::ImpulseAtPoint& a) {
    if (!nonzero(a.impulse) || !dynamic()) return;
    body.apply_impulse(a.impulse, false);
    const float angular = cross(a.point - body.world_center_of_mass(), a.impulse);
    if (nonzero(angular)) body.apply_torque_impulse(angular, false);
  }
  void operator()(const rigid_body_action_2d::WakeUp&) { body.wake_up(true); }
  void operator()(const rigid_body_action_2d::NextTranslation& a) {
    if (!is_kinematic(body.body_type())) return;
    if (differs(a.translation, body.position().translation)) body.wake_up(true);
    body.set_next_kinematic_translation(a.translation);
  }
  void operator()(const rigid_body_action_2d::NextRotation& a) {
    if (!is_kinematic(body.body_type())) return;
    if (!(a.rotation == body.position().rotation)) body.wake_up(true);
    body.set_next_kinematic_rotation(a.rotation);
  }
  void operator()(const rigid_body_action_2d::NextPosition& a) {
    if (!is_kinematic(body.body_type())) return;
    const Isometry2 now = body.position();
    if (differs(a.translation, now.translation) || !(a.rotation == now.rotation)) body.wake_up(true);
    body.set_next_kinematic_position(Isometry2{a.translation, a.rotation});
  }
};

}  // namespace

RigidBody2D::RigidBody2D()
    : lin_vel(modified(Vector2(0.0f))),
      ang_vel(modified(0.0f)),
      lin_damping(modified(0.0f)),
      ang_damping(modified(0.0f)),
      body_type(modified(RigidBodyType::Dynamic)),
      mass(modified(1.0f)),
      rotation_locked(modified(false)),
      translation_locked(modified(false)),
      ccd_enabled(modified(false)),
      can_sleep(modified(true)),
      dominance(modified<int8_t>(0)),
      gravity_scale(modified(1.0f)) {}

VisitResult RigidBody2D::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(*this, visitor);
}

void RigidBody2D::sync_with_backend(Handle<Node> self, BackendSyncContext& context) {
  if (!base.global_enabled()) {
    if (NativeWorld2D* world = context.physics2d.native_if_created()) world->remove_body(native.value);
    native.value = RigidBodyHandle::none();
    return;
  }
  NativeWorld2D& world = context.physics2d.native();
  if (native.value.is_none()) {
    RigidBodyDescription2D d;
    d.body_type = *body_type;
    d.position = planar_pose_of(base.global_transform());
    d.linvel = *lin_vel;
    d.angvel = *ang_vel;
    d.linear_damping = *lin_damping;
    d.angular_damping = *ang_damping;
    d.gravity_scale = *gravity_scale;
    d.can_sleep = *can_sleep;
    d.ccd_enabled = *ccd_enabled;
    d.dominance = *dominance;
    d.translation_locked = *translation_locked;
    d.rotation_locked = *rotation_locked;
    d.additional_mass = *mass;
    d.user_data = NativeUserData::of(self);
    native.value = world.insert_body(d);
    log_node_line("Native rigid body was created for node ", base.name_view());
    return;
  }

  auto queue = actions_.lock();
  const bool pending = lin_vel.need_sync() || ang_vel.need_sync() || lin_damping.need_sync() ||
                       ang_damping.need_sync() || body_type.need_sync() || mass.need_sync() ||
                       rotation_locked.need_sync() || translation_locked.need_sync() || ccd_enabled.need_sync() ||
                       can_sleep.need_sync() || dominance.need_sync() || gravity_scale.need_sync();
  if (!pending && !forces_applied && queue->empty()) return;
  NativeRigidBody2D* body = world.body(native.value);
  if (!body) return;

  if (take_need_sync(body_type) && body->body_type() != *body_type) body->set_body_type(*body_type, false);
  const bool moves = body->body_type() == RigidBodyType::Dynamic ||
                     body->body_type() == RigidBodyType::KinematicVelocityBased;
  if (take_need_sync(lin_vel) && moves && differs(*lin_vel, body->linvel())) body->set_linvel(*lin_vel, true);
  if (take_need_sync(ang_vel) && moves && *ang_vel != body->angvel()) body->set_angvel(*ang_vel, true);
  if (take_need_sync(mass) && body->additional_mass() != *mass)
    body->set_additional_mass(*mass, body->body_type() != RigidBodyType::Static);
  if (take_need_sync(lin_damping)) body->set_linear_damping(*lin_damping);
  if (take_need_sync(ang_damping)) body->set_angular_damping(*ang_damping);
  if (take_need_sync(ccd_enabled)) body->enable_ccd(*ccd_enabled);
  if (take_need_sync(can_sleep)) body->set_can_sleep(*can_sleep);
  if (take_need_sync(translation_locked) && body->is_translation_locked() != *translation_locked)
    body->lock_translations(*translation_locked, false);
  if (take_need_sync(rotation_locked) && body->is_rotation_locked() != *rotation_locked)
    body->lock_rotations(*rotation_locked, false);
  if (take_need_sync(dominance) && body->dominance_group() != *dominance) body->set_dominance_group(*dominance);
  if (take_need_sync(gravity_scale) && body->gravity_scale() != *gravity_scale)
    body->set_gravity_scale(*gravity_scale, false);

  apply_queued_actions(*queue, *body, forces_applied, ApplyAction2D{*body, forces_applied});
}

void RigidBody2D::notify_world_transform(const Matrix4& new_global_transform, BackendSyncContext& context) {
  move_native_body(context.physics2d.native_if_created(), native.value, new_global_transform, base.global_transform(),
                   [](const Matrix4& m) { return planar_pose_of(m); });
}

void RigidBody2D::update(NodeUpdateContext& context) {
  if (!*context.physics2d.enabled) return;
  NativeWorld2D* world = context.physics2d.native_if_created();
  const NativeRigidBody2D* body = world ? world->body(native.value) : nullptr;
  if (!body || body->body_type() == RigidBodyType::Static) return;

  const Isometry2 pose = body->position();
  Matrix4 native_matrix = glm::rotate(Matrix4(1.0f), pose.angle(), Vector3(0, 0, 1));
  native_matrix[3] = Vector4(pose.translation, 0.0f, 1.0f);
  const Matrix4 local = parent_inverse(context.nodes, base.parent()) * native_matrix;
  const UnitQuaternion rotation = rotation_of(local);
  const Transform& current = base.local_transform();
  const Vector3 old = *current.position();
  if (local[3].x != old.x || local[3].y != old.y || !same_rotation(rotation, *current.rotation())) {
    base.local_transform_mut().set_position(Vector3(local[3].x, local[3].y, old.z)).set_rotation(rotation);
  }
  store_read_back(lin_vel, body->linvel());
  store_read_back(ang_vel, body->angvel());
  sleeping = body->is_sleeping();
}

void RigidBody2D::on_removed(Graph& graph) {
  if (NativeWorld2D* world = existing_native_2d(graph)) world->remove_body(native.value);
  native.value = RigidBodyHandle::none();
  log_node_line("Native rigid body was removed for node: ", base.name_view());
}

Result<void, std::string> RigidBody2D::check_setup(const Graph& graph) const {
  for (Handle<Node> child : base.children()) {
    const Collider2D* collider = graph.typed_component<Collider2D>(child);
    if (!collider) continue;
    const bool static_only = std::holds_alternative<collider_shape_2d::Trimesh>(*collider->shape) ||
                             std::holds_alternative<collider_shape_2d::Heightfield>(*collider->shape);
    if (static_only && *body_type == RigidBodyType::Dynamic)
      return Err{std::string("The 2D rigid body is marked as dynamic, but uses the collider that cannot be dynamic. "
                             "Consider making the rigid body static.")};
    return {};
  }
  return Err{std::string("The 2D rigid body must have at least one 2D collider as a direct child node to work correctly!")};
}

RigidBody2D RigidBody2DBuilder::build_rigid_body() {
  RigidBody2D b;
  b.base = std::move(base_builder_).build_base();
  b.lin_vel = modified(lin_vel_);
  b.ang_vel = modified(ang_vel_);
  b.lin_damping = modified(lin_damping_);
  b.ang_damping = modified(ang_damping_);
  b.body_type = modified(body_type_);
  b.mass = modified(mass_);
  b.rotation_locked = modified(rotation_locked_);
  b.translation_locked = modified(translation_locked_);
  b.ccd_enabled = modified(ccd_enabled_);
  b.can_sleep = modified(can_sleep_);
  b.dominance = modified(dominance_);
  b.gravity_scale = modified(gravity_scale_);
  b.sleeping = sleeping_;
  return b;
}

Handle<Node> RigidBody2DBuilder::build(Graph& graph) { return graph.add_node(build_node()); }

namespace {
constexpr std::array<NodeKindVariant, 1> VARIANTS = {{
    {"Rigid Body", [] { return RigidBody2DBuilder(BaseBuilder().with_name("Rigid Body 2D")).build_node(); }},
}};
}  // namespace

std::span<const NodeKindVariant> rigid_body_2d_variants() { return VARIANTS; }
Node new_default_rigid_body_2d() { return Node::make(RigidBody2D()); }

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::RigidBody2D)
