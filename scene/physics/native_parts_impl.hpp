// The bodies of native_parts.hpp. Include it only in world2d.cpp and world3d.cpp, after the
// engine-specific classes are complete; each instantiates the parts for its dimension.
#pragma once

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "core/fatal.hpp"
#include "core/pool/pool.hpp"
#include "scene/physics/native_parts.hpp"
#include "scene/physics/sanitize.hpp"

namespace tesmo {

namespace native_parts {

// Implements what the 2D and 3D native physics worlds have alike, over three pools of bodies,
// colliders and joints. Handles are looked up in the pools and give nullptr when they no longer
// resolve, so callers test the pointer first. Body methods limit their input, then either
// accumulate forces or change velocities at once; collider setters write the info record and
// report the change; joint setters edit the joint's data and rebuild it. A joint's handle stands
// in its bodies' lists, in its own record and in the joint map, and insertion, relinking and
// removal must keep these in step.
template <class Out, class Tag>
Handle<Out> pool_handle(NativeHandle<Tag> h) {
  return h.is_none() ? Handle<Out>::none() : Handle<Out>(h.index, h.generation);
}
template <class Tag, class T>
NativeHandle<Tag> native_handle(Handle<T> h) {
  return NativeHandle<Tag>{h.index, h.generation};
}
template <class T, class P, class Tag>
T* find(Pool<T, P>& pool, NativeHandle<Tag> h) {
  if (h.is_none()) return nullptr;
  // A failed borrow becomes nullptr rather than an error; remove_body_with and remove_joint rely
  // on this to ignore a handle whose object is already gone.
  auto found = pool.try_borrow_mut(pool_handle<T>(h));
  return found.is_ok() ? found.value() : nullptr;
}
// Erases every entry equal to h and keeps the order of the rest. A list without h stays as it is,
// so a joint with one body at both ends may be unlinked from it twice.
inline void unlink(std::vector<ImpulseJointHandle>& list, ImpulseJointHandle h) {
  list.erase(std::remove(list.begin(), list.end(), h), list.end());
}
// Keeps a handle at most once per list, so callers can link both ends of a joint without comparing
// them first.
inline void link(std::vector<ImpulseJointHandle>& list, ImpulseJointHandle h) {
  if (std::find(list.begin(), list.end(), h) == list.end()) list.push_back(h);
}

// Each component into [-limit, limit], a non-finite one 0.
inline float bounded(float v, float limit) { return sanitize::clamp_or(v, -limit, limit, 0.0f); }
template <glm::length_t N>
glm::vec<N, float> bounded(const glm::vec<N, float>& v, float limit) {
  return sanitize::clamp_or(v, limit);
}

// The moment of `f` applied at `r` from the centre of mass.
inline float moment(const Vector2& r, const Vector2& f) { return r.x * f.y - r.y * f.x; }
// The order r, then f sets the sign: (2, 0, 0) and (0, 3, 0) give (0, 0, 6), as the planar form
// gives 6 for (2, 0) and (0, 3).
inline Vector3 moment(const Vector3& r, const Vector3& f) { return glm::cross(r, f); }

inline UnitComplex unit_or_identity(const UnitComplex& r) {
  const float length = std::sqrt(r.re * r.re + r.im * r.im);
  // The squares can overflow, so a component of 1e30 ends here with an infinite length, as do a
  // NaN and a pair too short to divide by. A usable pair such as (3, 4) has length 5 and becomes
  // (0.6, 0.8).
  if (!std::isfinite(length) || length < 1.0e-12f) return UnitComplex{};
  return UnitComplex{r.re / length, r.im / length};
}
inline UnitQuaternion unit_or_identity(const UnitQuaternion& q) { return sanitize::unit_or_identity(q); }

template <glm::length_t N>
glm::vec<N, float> sanitized(const glm::vec<N, float>& v) {
  return sanitize::clamp_or(v, sanitize::MAX_MAGNITUDE);
}
// Limits the translation by MAX_MAGNITUDE, not by the MAX_QUANTITY that bounds forces and
// impulses, and brings the rotation to unit length.
template <class Iso>
Iso sanitized(const Iso& a) {
  return Iso{sanitized(a.translation), unit_or_identity(a.rotation)};
}

}  // namespace native_parts

// ---- Bodies.

template <class D>
typename D::Isometry NativeRigidBodyParts<D>::next_position() const {
  return next_position_ ? *next_position_ : self().position();
}

template <class D>
void NativeRigidBodyParts<D>::set_next_kinematic_position(const Isometry& position) {
  if (is_kinematic(type_)) next_position_ = native_parts::sanitized(position);
}
template <class D>
void NativeRigidBodyParts<D>::set_next_kinematic_translation(const Vector& translation) {
  if (!is_kinematic(type_)) return;
  // Starts from the pending pose when there is one, so a translation and a rotation set one after
  // the other both survive; otherwise the part not set comes from the current position.
  Isometry next = next_position();
  next.translation = native_parts::sanitized(translation);
  next_position_ = next;
}
template <class D>
void NativeRigidBodyParts<D>::set_next_kinematic_rotation(const typename D::Rotation& rotation) {
  if (!is_kinematic(type_)) return;
  Isometry next = next_position();
  next.rotation = native_parts::unit_or_identity(rotation);
  next_position_ = next;
}

// Has no test of the body type, unlike add_force, so a force left from the time a body was dynamic
// can still be cleared.
template <class D>
void NativeRigidBodyParts<D>::reset_forces(bool wake) {
  user_force_ = Vector(0.0f);
  if (wake) self().wake_up(true);
}
template <class D>
void NativeRigidBodyParts<D>::reset_torques(bool wake) {
  user_torque_ = Angular(0.0f);
  if (wake) self().wake_up(true);
}
template <class D>
void NativeRigidBodyParts<D>::add_force(const Vector& force, bool wake) {
  if (type_ != RigidBodyType::Dynamic) return;
  // Bounded twice: the new force, so that a non-finite component adds 0, and then the sum, so that
  // repeated calls cannot grow past the limit.
  user_force_ = native_parts::bounded(user_force_ + native_parts::bounded(force, sanitize::MAX_QUANTITY),
                                      sanitize::MAX_QUANTITY);
  if (wake) self().wake_up(true);
}
template <class D>
void NativeRigidBodyParts<D>::add_torque(const Angular& torque, bool wake) {
  if (type_ != RigidBodyType::Dynamic) return;
  user_torque_ = native_parts::bounded(user_torque_ + native_parts::bounded(torque, sanitize::MAX_QUANTITY),
                                       sanitize::MAX_QUANTITY);
  if (wake) self().wake_up(true);
}
// Splits the force into a push through the centre of mass and the moment about it. The point is in
// world space, like the centre it is measured from.
template <class D>
void NativeRigidBodyParts<D>::add_force_at_point(const Vector& force, const Vector& point, bool wake) {
  if (type_ != RigidBodyType::Dynamic) return;
  const Vector f = native_parts::bounded(force, sanitize::MAX_QUANTITY);
  const Vector r = native_parts::sanitized(point) - self().world_center_of_mass();
  // Both halves pass false, leaving the one wake-up to the end.
  add_force(f, false);
  add_torque(native_parts::moment(r, f), false);
  if (wake) self().wake_up(true);
}
// Changes the velocity at once instead of accumulating as add_force does: an impulse of 10 with an
// inverse mass of 0.5 adds 5.
template <class D>
void NativeRigidBodyParts<D>::apply_impulse(const Vector& impulse, bool wake) {
  if (type_ != RigidBodyType::Dynamic) return;
  const Vector i = native_parts::bounded(impulse, sanitize::MAX_QUANTITY);
  self().set_linvel(self().linvel() + i * self().effective_inv_mass(), false);
  if (wake) self().wake_up(true);
}
template <class D>
void NativeRigidBodyParts<D>::apply_torque_impulse(const Angular& impulse, bool wake) {
  if (type_ != RigidBodyType::Dynamic) return;
  const Angular i = native_parts::bounded(impulse, sanitize::MAX_QUANTITY);
  // A planar body has a scalar inverse inertia. In 3D it is the world-space one, and it must stand
  // left of the impulse it transforms.
  if constexpr (std::is_same_v<Angular, float>) {
    self().set_angvel(self().angvel() + self().effective_inv_inertia() * i, false);
  } else {
    self().set_angvel(self().angvel() + self().effective_world_inv_inertia() * i, false);
  }
  if (wake) self().wake_up(true);
}
template <class D>
void NativeRigidBodyParts<D>::apply_impulse_at_point(const Vector& impulse, const Vector& point, bool wake) {
  if (type_ != RigidBodyType::Dynamic) return;
  const Vector i = native_parts::bounded(impulse, sanitize::MAX_QUANTITY);
  const Vector r = native_parts::sanitized(point) - self().world_center_of_mass();
  apply_impulse(i, false);
  apply_torque_impulse(native_parts::moment(r, i), false);
  if (wake) self().wake_up(true);
}

// ---- Colliders.

template <class D>
void NativeColliderParts<D>::set_friction(float friction) {
  // A negative or non-finite coefficient becomes 0, so -0.5 and NaN both mean no friction.
  info_->material.friction = sanitize::clamp_or(friction, 0.0f, sanitize::MAX_QUANTITY, 0.0f);
  static_cast<typename D::Collider&>(*this).info_changed();
}
template <class D>
void NativeColliderParts<D>::set_restitution(float restitution) {
  info_->material.restitution = sanitize::clamp_or(restitution, 0.0f, sanitize::MAX_QUANTITY, 0.0f);
  static_cast<typename D::Collider&>(*this).info_changed();
}
template <class D>
void NativeColliderParts<D>::set_friction_combine_rule(CoefficientCombineRule rule) {
  info_->material.friction_combine_rule = rule;
  static_cast<typename D::Collider&>(*this).info_changed();
}
template <class D>
void NativeColliderParts<D>::set_restitution_combine_rule(CoefficientCombineRule rule) {
  info_->material.restitution_combine_rule = rule;
  static_cast<typename D::Collider&>(*this).info_changed();
}

template <class D>
void NativeColliderParts<D>::describe(typename D::World& world, RigidBodyHandle parent,
                                      const typename D::ColliderDescription& d) {
  world_ = &world;
  parent_ = parent;
  position_ = native_parts::sanitized(d.position);
  // Must come before set_friction and set_restitution below, which write through info_.
  info_ = std::make_unique<NativeColliderInfo>();
  info_->collision_groups = d.collision_groups;
  info_->solver_groups = d.solver_groups;
  info_->sensor = d.sensor;
  density_ = sanitize::clamp_or(d.density, 0.0f, sanitize::MAX_QUANTITY, 0.0f);
  user_data_ = d.user_data;
  set_friction(d.material.friction);
  set_restitution(d.material.restitution);
  info_->material.friction_combine_rule = d.material.friction_combine_rule;
  info_->material.restitution_combine_rule = d.material.restitution_combine_rule;
}

// ---- Joints.

template <class D>
void NativeJointParts<D>::relink(RigidBodyHandle& slot, RigidBodyHandle body) {
  // The joint leaves the old body's list while the slot still names that body; after the
  // assignment the old handle is lost.
  if (typename D::Body* old = world_->body(slot)) native_parts::unlink(old->joints_, self_);
  slot = body;
  // The other body may be the old one too: it keeps the joint in its list.
  for (RigidBodyHandle h : {body1_, body2_})
    if (typename D::Body* rb = world_->body(h)) native_parts::link(rb->joints_, self_);
  self().rebuild();
}
template <class D>
void NativeJointParts<D>::set_body1(RigidBodyHandle body) {
  relink(body1_, body);
}
template <class D>
void NativeJointParts<D>::set_body2(RigidBodyHandle body) {
  relink(body2_, body);
}
template <class D>
void NativeJointParts<D>::set_data(const typename D::JointDescription& data) {
  data_ = data;
  self().rebuild();
}
template <class D>
void NativeJointParts<D>::set_motor(size_t axis, const JointMotor& motor) {
  // An axis the dimension does not have is ignored, which also keeps the index into motors in
  // range.
  if (axis >= D::JointDescription::axes) return;
  // Adds to the mask, so motors set earlier on other axes stay on; set_data replaces the mask as a
  // whole.
  data_.motor_axes |= axis_bit(axis);
  data_.motors[axis] = motor;
  self().rebuild();
}
template <class D>
void NativeJointParts<D>::set_contacts_enabled(bool enabled) {
  // An unchanged value returns early to spare the joint a rebuild.
  if (data_.contacts_enabled == enabled) return;
  data_.contacts_enabled = enabled;
  self().rebuild();
}

// ---- The world.

template <class D>
struct NativeWorldParts<D>::Sets {
  Pool<typename D::Body, BoxedPayload<typename D::Body>> bodies;
  Pool<typename D::Collider, BoxedPayload<typename D::Collider>> colliders;
  Pool<typename D::Joint, BoxedPayload<typename D::Joint>> joints;
};

template <class D>
NativeWorldParts<D>::NativeWorldParts() : sets_(std::make_unique<Sets>()) {}
// Defined here because destroying sets_ needs the complete Sets, which the header only declares.
template <class D>
NativeWorldParts<D>::~NativeWorldParts() = default;

template <class D>
typename D::Body* NativeWorldParts<D>::body(RigidBodyHandle h) {
  return native_parts::find(sets_->bodies, h);
}
template <class D>
const typename D::Body* NativeWorldParts<D>::body(RigidBodyHandle h) const {
  // The pools are reached through a pointer, whose constness does not extend to them, so a const
  // world can use the same mutable borrow; the return type adds the const back.
  return native_parts::find(sets_->bodies, h);
}
template <class D>
typename D::Collider* NativeWorldParts<D>::collider(ColliderHandle h) {
  return native_parts::find(sets_->colliders, h);
}
template <class D>
const typename D::Collider* NativeWorldParts<D>::collider(ColliderHandle h) const {
  return native_parts::find(sets_->colliders, h);
}
template <class D>
typename D::Joint* NativeWorldParts<D>::joint(ImpulseJointHandle h) {
  return native_parts::find(sets_->joints, h);
}
template <class D>
const typename D::Joint* NativeWorldParts<D>::joint(ImpulseJointHandle h) const {
  return native_parts::find(sets_->joints, h);
}

template <class D>
size_t NativeWorldParts<D>::body_count() const {
  return sets_->bodies.alive_count();
}
template <class D>
size_t NativeWorldParts<D>::collider_count() const {
  return sets_->colliders.alive_count();
}
template <class D>
size_t NativeWorldParts<D>::joint_count() const {
  return sets_->joints.alive_count();
}

// Calls release once the joints and colliders are gone but while the body is still in its pool. A
// handle that finds no body returns without calling it.
template <class D>
template <class Release>
void NativeWorldParts<D>::remove_body_with(RigidBodyHandle h, Release release) {
  typename D::Body* b = body(h);
  if (!b) return;
  // Joints and colliders go with their body, joint-map entries included.
  const std::vector<ImpulseJointHandle> joints = b->joints_;
  // Walks a copy, because remove_joint erases from the body's own joints_ during the loop. The
  // false leaves the bodies at the other ends asleep.
  for (ImpulseJointHandle j : joints) remove_joint(j, false);
  for (ColliderHandle c : b->colliders_) sets_->colliders.free(native_parts::pool_handle<typename D::Collider>(c));
  // Cleared so that release does not meet handles of colliders already freed.
  b->colliders_.clear();
  release(*b);
  // Comes last, since b points into the pool and release still needs it.
  sets_->bodies.free(native_parts::pool_handle<typename D::Body>(h));
}

// A body handle that is none or stale is stored in the record all the same, but no list receives
// the joint for that end.
template <class D>
ImpulseJointHandle NativeWorldParts<D>::insert_joint(const typename D::JointDescription& d, RigidBodyHandle body1,
                                                     RigidBodyHandle body2, Handle<Node> node) {
  typename D::Joint record;
  record.world_ = &self();
  record.body1_ = body1;
  record.body2_ = body2;
  record.data_ = d;
  Handle<typename D::Joint> h = sets_->joints.spawn(std::move(record));
  const ImpulseJointHandle handle = native_parts::native_handle<ImpulseJointTag>(h);
  typename D::Joint& joint = sets_->joints.borrow_mut(h);
  // The handle exists only after the spawn, so it is written into the pooled record; relink later
  // uses it to find the joint in the bodies' lists.
  joint.self_ = handle;
  for (RigidBodyHandle b : {body1, body2})
    if (typename D::Body* rb = body(b)) native_parts::link(rb->joints_, handle);
  joint.rebuild();
  joint_map_.insert(handle, node);
  return handle;
}

// With wake set, the bodies at both ends are woken; a joint already removed is ignored.
template <class D>
void NativeWorldParts<D>::remove_joint(ImpulseJointHandle h, bool wake) {
  typename D::Joint* j = joint(h);
  if (!j) return;
  // Runs while the record and both bodies can still be looked up.
  j->detach();
  for (RigidBodyHandle b : {j->body1_, j->body2_}) {
    if (typename D::Body* rb = body(b)) {
      native_parts::unlink(rb->joints_, h);
      if (wake) rb->wake_up(true);
    }
  }
  sets_->joints.free(native_parts::pool_handle<typename D::Joint>(h));
  // insert_joint gives each joint a map entry, so a missing one means that the pool and the map
  // have diverged, and the program stops.
  if (!joint_map_.remove_by_key(h)) fatal(MISSING_JOINT_ENTRY);
}

}  // namespace tesmo
