// The synchronisation of a rigid-body node with its world, the same for both dimensions: make the
// native body on the first pass, then push the fields whose NEED_SYNC is set and the queued
// actions; after the step read the velocities back; let go of the native body on removal.
// Private to the rigid-body kinds' .cpp files.
//
// Traits: Collider (the collider kind), Description (the native body description), Actions (the
// kind's action records), physics(context) (the graph's world of the dimension, from either
// context), pose(matrix), describe(body, description) (what only the dimension has: locked axes
// and mass), pending(body) (whether one of those needs a push), push_mass(body, native) and
// push_locks(body, native) (their pushes), impulse_at_point(native, action), static_only(shape)
// (a shape no dynamic body takes) and DIMENSION ("2D" or "3D").
#pragma once

#include <string>

#include "scene/graph/graph.hpp"
#include "scene/physics/builder_parts.hpp"
#include "scene/physics/node_support.hpp"
#include "scene/physics/node_worlds.hpp"

namespace tesmo {

// Components not a number always differ.
inline bool differs(float a, float b) { return !(a == b); }
template <glm::length_t N>
bool differs(const glm::vec<N, float>& a, const glm::vec<N, float>& b) {
  for (glm::length_t i = 0; i < N; ++i)
    if (!(a[i] == b[i])) return true;
  return false;
}
// A component not a number counts as not zero.
template <class V>
bool nonzero(const V& v) {
  return differs(v, V(0.0f));
}

// The queued actions in the native body's terms; an impulse at a point is the dimension's own
// (`Traits::impulse_at_point`).
template <class Traits, class NativeBody>
struct ApplyBodyAction {
  using Actions = typename Traits::Actions;
  NativeBody& body;
  bool& forces_applied;
  bool dynamic() const { return body.body_type() == RigidBodyType::Dynamic; }

  void operator()(const typename Actions::Force& a) {
    if (!nonzero(a.force) || !dynamic()) return;
    body.add_force(a.force, true);
    forces_applied = true;
  }
  void operator()(const typename Actions::Torque& a) {
    if (!nonzero(a.torque) || !dynamic()) return;
    body.add_torque(a.torque, true);
    forces_applied = true;
  }
  void operator()(const typename Actions::ForceAtPoint& a) {
    if (!nonzero(a.force) || !dynamic()) return;
    body.add_force_at_point(a.force, a.point, true);
    forces_applied = true;
  }
  void operator()(const typename Actions::Impulse& a) {
    if (nonzero(a.impulse) && dynamic()) body.apply_impulse(a.impulse, false);
  }
  void operator()(const typename Actions::TorqueImpulse& a) {
    if (nonzero(a.impulse) && dynamic()) body.apply_torque_impulse(a.impulse, false);
  }
  void operator()(const typename Actions::ImpulseAtPoint& a) { Traits::impulse_at_point(body, a); }
  void operator()(const typename Actions::WakeUp&) { body.wake_up(true); }
  void operator()(const typename Actions::NextTranslation& a) {
    if (!is_kinematic(body.body_type())) return;
    if (differs(a.translation, body.position().translation)) body.wake_up(true);
    body.set_next_kinematic_translation(a.translation);
  }
  void operator()(const typename Actions::NextRotation& a) {
    if (!is_kinematic(body.body_type())) return;
    if (!(a.rotation == body.position().rotation)) body.wake_up(true);
    body.set_next_kinematic_rotation(a.rotation);
  }
  void operator()(const typename Actions::NextPosition& a) {
    if (!is_kinematic(body.body_type())) return;
    const auto now = body.position();
    if (differs(a.translation, now.translation) || !(a.rotation == now.rotation)) body.wake_up(true);
    body.set_next_kinematic_position({a.translation, a.rotation});
  }
};

template <class Traits, class BodyNode, class Action>
void sync_body(BodyNode& b, ActionQueue<Action>& actions, Handle<Node> self, BackendSyncContext& context) {
  if (!b.base.global_enabled()) {
    if (auto* world = Traits::physics(context).native_if_created()) world->remove_body(b.native.value);
    b.native.value = RigidBodyHandle::none();
    return;
  }
  auto& world = Traits::physics(context).native();
  if (b.native.value.is_none()) {
    typename Traits::Description d;
    d.body_type = *b.body_type;
    d.position = Traits::pose(b.base.global_transform());
    d.linvel = *b.lin_vel;
    d.angvel = *b.ang_vel;
    d.linear_damping = *b.lin_damping;
    d.angular_damping = *b.ang_damping;
    d.gravity_scale = *b.gravity_scale;
    d.can_sleep = *b.can_sleep;
    d.ccd_enabled = *b.ccd_enabled;
    d.dominance = *b.dominance;
    Traits::describe(b, d);
    d.user_data = NativeUserData::of(self);
    b.native.value = world.insert_body(d);
    log_node_line("Native rigid body was created for node ", b.base.name_view());
    return;
  }

  const bool pending = b.lin_vel.need_sync() || b.ang_vel.need_sync() || b.lin_damping.need_sync() ||
                       b.ang_damping.need_sync() || b.body_type.need_sync() || b.mass.need_sync() ||
                       Traits::pending(b) || b.translation_locked.need_sync() || b.ccd_enabled.need_sync() ||
                       b.can_sleep.need_sync() || b.dominance.need_sync() || b.gravity_scale.need_sync();
  // A body with nothing to push, the common case, does not touch the lock.
  if (!pending && !b.forces_applied && !actions.maybe_queued()) return;
  auto queue = actions.lock();
  if (queue->empty()) actions.emptied();
  if (!pending && !b.forces_applied && queue->empty()) return;
  auto* body = world.body(b.native.value);
  if (!body) return;

  if (take_need_sync(b.body_type) && body->body_type() != *b.body_type) body->set_body_type(*b.body_type, false);
  const bool moves = body->body_type() == RigidBodyType::Dynamic ||
                     body->body_type() == RigidBodyType::KinematicVelocityBased;
  if (take_need_sync(b.lin_vel) && moves && differs(*b.lin_vel, body->linvel())) body->set_linvel(*b.lin_vel, true);
  if (take_need_sync(b.ang_vel) && moves && differs(*b.ang_vel, body->angvel())) body->set_angvel(*b.ang_vel, true);
  Traits::push_mass(b, *body);
  if (take_need_sync(b.lin_damping)) body->set_linear_damping(*b.lin_damping);
  if (take_need_sync(b.ang_damping)) body->set_angular_damping(*b.ang_damping);
  if (take_need_sync(b.ccd_enabled)) body->enable_ccd(*b.ccd_enabled);
  if (take_need_sync(b.can_sleep)) body->set_can_sleep(*b.can_sleep);
  Traits::push_locks(b, *body);
  if (take_need_sync(b.dominance) && body->dominance_group() != *b.dominance) body->set_dominance_group(*b.dominance);
  if (take_need_sync(b.gravity_scale) && body->gravity_scale() != *b.gravity_scale)
    body->set_gravity_scale(*b.gravity_scale, false);

  apply_queued_actions(*queue, *body, b.forces_applied,
                       ApplyBodyAction<Traits, std::remove_reference_t<decltype(*body)>>{*body, b.forces_applied});
  actions.emptied();
}

// A node moved by more than the tolerance moves its native body.
template <class Traits, class BodyNode>
void follow_node_move(BodyNode& b, const Matrix4& new_global_transform, BackendSyncContext& context) {
  move_native_body(Traits::physics(context).native_if_created(), b.native.value, new_global_transform,
                   b.base.global_transform(), [](const Matrix4& m) { return Traits::pose(m); });
}

// The native body after the step, or none when there is nothing to read back (no world, no
// body, or a static one).
template <class Traits, class BodyNode>
const auto* body_to_read_back(const BodyNode& b, NodeUpdateContext& context) {
  auto& physics = Traits::physics(context);
  auto* world = *physics.enabled ? physics.native_if_created() : nullptr;
  const auto* body = world ? world->body(b.native.value) : nullptr;
  return body && body->body_type() != RigidBodyType::Static ? body : nullptr;
}

template <class BodyNode, class NativeBody>
void read_back_motion(BodyNode& b, const NativeBody& body) {
  store_read_back(b.lin_vel, body.linvel());
  store_read_back(b.ang_vel, body.angvel());
  b.sleeping = body.is_sleeping();
}

template <class Traits, class BodyNode>
void remove_body_node(BodyNode& b, Graph& graph) {
  if (auto* world = Traits::physics(graph).native_if_created()) world->remove_body(b.native.value);
  b.native.value = RigidBodyHandle::none();
  log_node_line("Native rigid body was removed for node: ", b.base.name_view());
}

// The first collider child decides: a dynamic body takes no static-only shape.
template <class Traits, class BodyNode>
Result<void, std::string> check_body_setup(const BodyNode& b, const Graph& graph) {
  const std::string dimension(Traits::DIMENSION);
  for (Handle<Node> child : b.base.children()) {
    const auto* collider = graph.typed_component<typename Traits::Collider>(child);
    if (!collider) continue;
    if (Traits::static_only(*collider->shape) && *b.body_type == RigidBodyType::Dynamic)
      return Err{"The " + dimension +
                 " rigid body is marked as dynamic, but uses the collider that cannot be dynamic. Consider making "
                 "the rigid body static."};
    return {};
  }
  return Err{"The " + dimension + " rigid body must have at least one " + dimension +
             " collider as a direct child node to work correctly!"};
}

// What PhysicsKind hands to a rigid-body kind: its traits derive from BodyKindOps<Traits>.
template <class Traits>
struct BodyKindOps {
  template <class BodyNode>
  static void sync(BodyNode& b, Handle<Node> self, BackendSyncContext& context) {
    sync_body<Traits>(b, b.actions_, self, context);
  }
  template <class BodyNode>
  static void remove(BodyNode& b, Graph& graph) {
    remove_body_node<Traits>(b, graph);
  }
  template <class BodyNode>
  static Result<void, std::string> check(const BodyNode& b, const Graph& graph) {
    return check_body_setup<Traits>(b, graph);
  }
};

template <class Builder, class Kind, class Vector, class Angular>
Kind RigidBodyBuilderParts<Builder, Kind, Vector, Angular>::build_common() {
  Kind b;
  b.base = std::move(this->base_builder_).build_base();
  b.lin_vel = modified(lin_vel_);
  b.ang_vel = modified(ang_vel_);
  b.lin_damping = modified(lin_damping_);
  b.ang_damping = modified(ang_damping_);
  b.body_type = modified(body_type_);
  b.mass = modified(mass_);
  b.translation_locked = modified(translation_locked_);
  b.ccd_enabled = modified(ccd_enabled_);
  b.can_sleep = modified(can_sleep_);
  b.dominance = modified(dominance_);
  b.gravity_scale = modified(gravity_scale_);
  b.sleeping = sleeping_;
  return b;
}

}  // namespace tesmo
