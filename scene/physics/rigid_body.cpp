#include "scene/physics/rigid_body.hpp"

#include <array>
#include <cmath>

#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "scene/graph/graph.hpp"
#include "scene/physics/collider.hpp"
#include "scene/physics/physics_meta.hpp"
#include "scene/physics/physics_reflect.hpp"
#include "scene/physics/world3d.hpp"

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

uint8_t locked_bits(const RigidBody& b) {
  uint8_t bits = 0;
  if (*b.translation_locked) bits |= locked_axes::TRANSLATIONS;
  if (*b.x_rotation_locked) bits |= locked_axes::ROTATION_X;
  if (*b.y_rotation_locked) bits |= locked_axes::ROTATION_Y;
  if (*b.z_rotation_locked) bits |= locked_axes::ROTATION_Z;
  return bits;
}

void push_mass(const RigidBody& b, NativeRigidBody3D& native) {
  if (const auto* extra = std::get_if<AdditionalMassProperties>(&*b.mass_properties_type)) {
    native.set_additional_mass_properties(
        MassProperties3D::from_mass(extra->center_of_mass, *b.mass, extra->principal_inertia), false);
  } else {
    native.set_additional_mass(*b.mass, false);
  }
}

// A component not a number counts as not zero.
bool nonzero(const Vector3& v) { return !(v.x == 0.0f && v.y == 0.0f && v.z == 0.0f); }

bool differs(const Vector3& a, const Vector3& b) { return !(a.x == b.x && a.y == b.y && a.z == b.z); }

struct ApplyAction {
  NativeRigidBody3D& body;
  bool& forces_applied;
  bool dynamic() const { return body.body_type() == RigidBodyType::Dynamic; }

  void operator()(const rigid_body_action::Force& a) {
    if (!nonzero(a.force) || !dynamic()) return;
    body.add_force(a.force, true);
    forces_applied = true;
  }
  void operator()(const rigid_body_action::Torque& a) {
    if (!nonzero(a.torque) || !dynamic()) return;
    body.add_torque(a.torque, true);
    forces_applied = true;
  }
  void operator()(const rigid_body_action::ForceAtPoint& a) {
    if (!nonzero(a.force) || !dynamic()) return;
    body.add_force_at_point(a.force, a.point, true);
    forces_applied = true;
  }
  void operator()(const rigid_body_action::Impulse& a) {
    if (nonzero(a.impulse) && dynamic()) body.apply_impulse(a.impulse, false);
  }
  void operator()(const rigid_body_action::TorqueImpulse& a) {
    if (nonzero(a.impulse) && dynamic()) body.apply_torque_impulse(a.impulse, false);
  }
  void operator()(const rigid_body_action::ImpulseAtPoint& a) { body.apply_impulse_at_point(a.impulse, a.point, false); }
  void operator()(const rigid_body_action::WakeUp&) { body.wake_up(true); }
  void operator()(const rigid_body_action::NextTranslation& a) {
    if (!is_kinematic(body.body_type())) return;
    if (differs(a.translation, body.position().translation)) body.wake_up(true);
    body.set_next_kinematic_translation(a.translation);
  }
  void operator()(const rigid_body_action::NextRotation& a) {
    if (!is_kinematic(body.body_type())) return;
    if (a.rotation != body.position().rotation) body.wake_up(true);
    body.set_next_kinematic_rotation(a.rotation);
  }
  void operator()(const rigid_body_action::NextPosition& a) {
    if (!is_kinematic(body.body_type())) return;
    const Isometry3 now = body.position();
    if (differs(a.translation, now.translation) || a.rotation != now.rotation) body.wake_up(true);
    body.set_next_kinematic_position(Isometry3{a.translation, a.rotation});
  }
};

}  // namespace

RigidBody::RigidBody()
    : lin_vel(modified(Vector3(0.0f))),
      ang_vel(modified(Vector3(0.0f))),
      lin_damping(modified(0.0f)),
      ang_damping(modified(0.0f)),
      body_type(modified(RigidBodyType::Dynamic)),
      mass(modified(1.0f)),
      x_rotation_locked(modified(false)),
      y_rotation_locked(modified(false)),
      z_rotation_locked(modified(false)),
      translation_locked(modified(false)),
      ccd_enabled(modified(false)),
      can_sleep(modified(true)),
      dominance(modified<int8_t>(0)),
      gravity_scale(modified(1.0f)),
      mass_properties_type(modified(RigidBodyMassPropertiesType{})) {}

VisitResult RigidBody::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(*this, visitor);
}

void RigidBody::sync_with_backend(Handle<Node> self, BackendSyncContext& context) {
  if (!base.global_enabled()) {
    if (NativeWorld3D* world = context.physics.native_if_created()) world->remove_body(native.value);
    native.value = RigidBodyHandle::none();
    return;
  }
  NativeWorld3D& world = context.physics.native();
  if (native.value.is_none()) {
    RigidBodyDescription3D d;
    d.body_type = *body_type;
    d.position = pose_of(base.global_transform());
    d.linvel = *lin_vel;
    d.angvel = *ang_vel;
    d.linear_damping = *lin_damping;
    d.angular_damping = *ang_damping;
    d.gravity_scale = *gravity_scale;
    d.can_sleep = *can_sleep;
    d.ccd_enabled = *ccd_enabled;
    d.dominance = *dominance;
    d.locked_axes = locked_bits(*this);
    if (const auto* extra = std::get_if<AdditionalMassProperties>(&*mass_properties_type)) {
      d.additional_mass = MassProperties3D::from_mass(extra->center_of_mass, *mass, extra->principal_inertia);
    } else {
      d.additional_mass = *mass;
    }
    d.user_data = NativeUserData::of(self);
    native.value = world.insert_body(d);
    log_node_line("Native rigid body was created for node ", base.name_view());
    return;
  }

  auto queue = actions_.lock();
  const bool pending = lin_vel.need_sync() || ang_vel.need_sync() || lin_damping.need_sync() ||
                       ang_damping.need_sync() || body_type.need_sync() || mass.need_sync() ||
                       x_rotation_locked.need_sync() || y_rotation_locked.need_sync() ||
                       z_rotation_locked.need_sync() || translation_locked.need_sync() || ccd_enabled.need_sync() ||
                       can_sleep.need_sync() || dominance.need_sync() || gravity_scale.need_sync() ||
                       mass_properties_type.need_sync();
  if (!pending && !forces_applied && queue->empty()) return;
  NativeRigidBody3D* body = world.body(native.value);
  if (!body) return;

  if (take_need_sync(body_type) && body->body_type() != *body_type) body->set_body_type(*body_type, false);
  const bool moves = body->body_type() == RigidBodyType::Dynamic ||
                     body->body_type() == RigidBodyType::KinematicVelocityBased;
  if (take_need_sync(lin_vel) && moves && differs(*lin_vel, body->linvel())) body->set_linvel(*lin_vel, true);
  if (take_need_sync(ang_vel) && moves && differs(*ang_vel, body->angvel())) body->set_angvel(*ang_vel, true);
  if (take_need_sync(mass)) push_mass(*this, *body);
  if (take_need_sync(mass_properties_type)) push_mass(*this, *body);
  if (take_need_sync(lin_damping)) body->set_linear_damping(*lin_damping);
  if (take_need_sync(ang_damping)) body->set_angular_damping(*ang_damping);
  if (take_need_sync(ccd_enabled)) body->enable_ccd(*ccd_enabled);
  if (take_need_sync(can_sleep)) body->set_can_sleep(*can_sleep);
  auto push_lock = [&](InheritableVariable<bool>& flag, uint8_t bits) {
    if (!take_need_sync(flag)) return;
    const uint8_t now = body->locked_axes();
    const uint8_t wanted = *flag ? static_cast<uint8_t>(now | bits) : static_cast<uint8_t>(now & ~bits);
    if (wanted != now) body->set_locked_axes(wanted, false);
  };
  push_lock(translation_locked, locked_axes::TRANSLATIONS);
  push_lock(x_rotation_locked, locked_axes::ROTATION_X);
  push_lock(y_rotation_locked, locked_axes::ROTATION_Y);
  push_lock(z_rotation_locked, locked_axes::ROTATION_Z);
  if (take_need_sync(dominance) && body->dominance_group() != *dominance) body->set_dominance_group(*dominance);
  if (take_need_sync(gravity_scale) && body->gravity_scale() != *gravity_scale)
    body->set_gravity_scale(*gravity_scale, false);

  apply_queued_actions(*queue, *body, forces_applied, ApplyAction{*body, forces_applied});
}

void RigidBody::notify_world_transform(const Matrix4& new_global_transform, BackendSyncContext& context) {
  move_native_body(context.physics.native_if_created(), native.value, new_global_transform, base.global_transform(),
                   [](const Matrix4& m) { return pose_of(m); });
}

void RigidBody::update(NodeUpdateContext& context) {
  if (!*context.physics.enabled) return;
  NativeWorld3D* world = context.physics.native_if_created();
  const NativeRigidBody3D* body = world ? world->body(native.value) : nullptr;
  if (!body || body->body_type() == RigidBodyType::Static) return;

  const Matrix4 local = parent_inverse(context.nodes, base.parent()) * to_matrix(body->position());
  const Vector3 position(local[3]);
  const UnitQuaternion rotation = rotation_of(local);
  const Transform& current = base.local_transform();
  const bool position_differs = differs(position, *current.position());
  if (position_differs || current.is_dirty()) {
    base.local_transform_mut().set_position(position).set_rotation(rotation);
  } else if (!same_rotation(rotation, *current.rotation())) {
    base.local_transform_mut().set_rotation(rotation);
  }
  store_read_back(lin_vel, body->linvel());
  store_read_back(ang_vel, body->angvel());
  sleeping = body->is_sleeping();
}

void RigidBody::on_removed(Graph& graph) {
  if (NativeWorld3D* world = existing_native(graph)) world->remove_body(native.value);
  native.value = RigidBodyHandle::none();
  log_node_line("Native rigid body was removed for node: ", base.name_view());
}

Result<void, std::string> RigidBody::check_setup(const Graph& graph) const {
  for (Handle<Node> child : base.children()) {
    const Collider* collider = graph.typed_component<Collider>(child);
    if (!collider) continue;
    const bool static_only = std::holds_alternative<collider_shape::Trimesh>(*collider->shape) ||
                             std::holds_alternative<collider_shape::Heightfield>(*collider->shape);
    if (static_only && *body_type == RigidBodyType::Dynamic)
      return Err{std::string("The 3D rigid body is marked as dynamic, but uses the collider that cannot be dynamic. "
                             "Consider making the rigid body static.")};
    return {};
  }
  return Err{std::string("The 3D rigid body must have at least one 3D collider as a direct child node to work correctly!")};
}

RigidBody RigidBodyBuilder::build_rigid_body() {
  RigidBody b;
  b.base = std::move(base_builder_).build_base();
  b.lin_vel = modified(lin_vel_);
  b.ang_vel = modified(ang_vel_);
  b.lin_damping = modified(lin_damping_);
  b.ang_damping = modified(ang_damping_);
  b.body_type = modified(body_type_);
  b.mass = modified(mass_);
  b.x_rotation_locked = modified(x_rotation_locked_);
  b.y_rotation_locked = modified(y_rotation_locked_);
  b.z_rotation_locked = modified(z_rotation_locked_);
  b.translation_locked = modified(translation_locked_);
  b.ccd_enabled = modified(ccd_enabled_);
  b.can_sleep = modified(can_sleep_);
  b.dominance = modified(dominance_);
  b.gravity_scale = modified(gravity_scale_);
  b.mass_properties_type = modified(mass_properties_type_);
  b.sleeping = sleeping_;
  return b;
}

Handle<Node> RigidBodyBuilder::build(Graph& graph) { return graph.add_node(build_node()); }

namespace {
constexpr std::array<NodeKindVariant, 1> VARIANTS = {{
    {"Rigid Body", [] { return RigidBodyBuilder(BaseBuilder().with_name("Rigid Body")).build_node(); }},
}};
}  // namespace

std::span<const NodeKindVariant> rigid_body_variants() { return VARIANTS; }
Node new_default_rigid_body() { return Node::make(RigidBody()); }

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::DefaultMassProperties)
TESMO_REFLECT_VISIT(tesmo::AdditionalMassProperties)
TESMO_REFLECT_VISIT(tesmo::RigidBodyMassPropertiesType)
TESMO_REFLECT_VISIT(tesmo::RigidBody)
