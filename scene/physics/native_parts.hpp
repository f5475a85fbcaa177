// What the 2D (Box2D) and 3D (Bullet) native sides have in common: the generational sets and
// their handles, the joint map, the joints' links to their bodies, a collider's contact settings
// and a body's queued forces and kinematic targets. Each is a base of the engine-specific class
// and takes the dimension's traits (PhysicsDim2, PhysicsDim3); it calls the engine-specific
// parts of its derived class by name. Only declarations here: the bodies live in
// native_parts_impl.hpp, compiled once per dimension by world2d.cpp and world3d.cpp.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "scene/physics/description.hpp"
#include "scene/physics/joint_map.hpp"

namespace tesmo {

class NativeRigidBody2D;
class NativeCollider2D;
class NativeJoint2D;
class NativeWorld2D;
class NativeRigidBody3D;
class NativeCollider3D;
class NativeJoint3D;
class NativeWorld3D;

struct PhysicsDim2 {
  using Vector = Vector2;
  // A rotation about the plane's normal: one number, as are angular velocities and torques.
  using Angular = float;
  using Rotation = UnitComplex;
  using Isometry = Isometry2;
  using Shape = ShapeDescription2D;
  using BodyDescription = RigidBodyDescription2D;
  using ColliderDescription = ColliderDescription2D;
  using JointDescription = JointDescription2D;
  using Body = NativeRigidBody2D;
  using Collider = NativeCollider2D;
  using Joint = NativeJoint2D;
  using World = NativeWorld2D;
};

struct PhysicsDim3 {
  using Vector = Vector3;
  using Angular = Vector3;
  using Rotation = UnitQuaternion;
  using Isometry = Isometry3;
  using Shape = ShapeDescription3D;
  using BodyDescription = RigidBodyDescription3D;
  using ColliderDescription = ColliderDescription3D;
  using JointDescription = JointDescription3D;
  using Body = NativeRigidBody3D;
  using Collider = NativeCollider3D;
  using Joint = NativeJoint3D;
  using World = NativeWorld3D;
};

// What the contact callbacks learn about a collider through the engine's user pointer.
struct NativeColliderInfo {
  ColliderMaterial material;
  InteractionGroups collision_groups;
  InteractionGroups solver_groups;
  bool sensor = false;
};

template <class D>
class NativeJointParts;
template <class D>
class NativeColliderParts;
template <class D>
class NativeWorldParts;

template <class D>
class NativeRigidBodyParts {
 public:
  using Vector = typename D::Vector;
  using Angular = typename D::Angular;
  using Isometry = typename D::Isometry;

  RigidBodyType body_type() const { return type_; }
  // Where a kinematic body goes at the next step; the current position for the others.
  Isometry next_position() const;
  void set_next_kinematic_position(const Isometry& position);
  void set_next_kinematic_translation(const Vector& translation);
  void set_next_kinematic_rotation(const typename D::Rotation& rotation);

  // The whole mass (colliders and additional), 0 for static and kinematic bodies.
  float mass() const { return mass_; }
  int8_t dominance_group() const { return dominance_; }
  void set_dominance_group(int8_t group) { dominance_ = group; }

  // Forces and torques stay on the body, step after step, until reset.
  Vector user_force() const { return user_force_; }
  Angular user_torque() const { return user_torque_; }
  void reset_forces(bool wake_up);
  void reset_torques(bool wake_up);
  void add_force(const Vector& force, bool wake_up);
  void add_torque(const Angular& torque, bool wake_up);
  void add_force_at_point(const Vector& force, const Vector& point, bool wake_up);
  void apply_impulse(const Vector& impulse, bool wake_up);
  void apply_torque_impulse(const Angular& impulse, bool wake_up);
  void apply_impulse_at_point(const Vector& impulse, const Vector& point, bool wake_up);

  NativeUserData user_data() const { return user_data_; }
  std::span<const ColliderHandle> colliders() const { return colliders_; }
  std::span<const ImpulseJointHandle> joints() const { return joints_; }

 protected:
  friend class NativeJointParts<D>;
  friend class NativeColliderParts<D>;
  friend class NativeWorldParts<D>;
  NativeRigidBodyParts() = default;
  NativeRigidBodyParts(NativeRigidBodyParts&&) noexcept = default;
  NativeRigidBodyParts& operator=(NativeRigidBodyParts&&) noexcept = default;
  ~NativeRigidBodyParts() = default;

  typename D::Body& self() { return static_cast<typename D::Body&>(*this); }
  const typename D::Body& self() const { return static_cast<const typename D::Body&>(*this); }

  typename D::World* world_ = nullptr;
  std::optional<Isometry> next_position_;
  NativeUserData user_data_;
  std::vector<ColliderHandle> colliders_;
  std::vector<ImpulseJointHandle> joints_;
  float mass_ = 0.0f;
  int8_t dominance_ = 0;
  // Last, next to what the engine-specific body keeps first: what every step and read-back
  // looks at lies on few lines (for the 3D body, checked in BodyOps3D).
  RigidBodyType type_ = RigidBodyType::Dynamic;
  Vector user_force_ = Vector(0.0f);
  Angular user_torque_ = Angular(0.0f);
};

template <class D>
class NativeColliderParts {
 public:
  RigidBodyHandle parent() const { return parent_; }
  const typename D::Isometry& position_wrt_parent() const { return position_; }
  const typename D::Shape& shape() const { return shape_; }
  float density() const { return density_; }

  const ColliderMaterial& material() const { return info_->material; }
  void set_friction(float friction);
  void set_restitution(float restitution);
  void set_friction_combine_rule(CoefficientCombineRule rule);
  void set_restitution_combine_rule(CoefficientCombineRule rule);
  const InteractionGroups& collision_groups() const { return info_->collision_groups; }
  const InteractionGroups& solver_groups() const { return info_->solver_groups; }
  bool is_sensor() const { return info_->sensor; }
  NativeUserData user_data() const { return user_data_; }

 protected:
  friend class NativeRigidBodyParts<D>;
  friend class NativeWorldParts<D>;
  NativeColliderParts() = default;
  // Called after every change of the shared record (groups, sensor, material): an engine that
  // keeps a copy of it elsewhere refreshes the copy.
  void info_changed() {}
  NativeColliderParts(NativeColliderParts&&) noexcept = default;
  NativeColliderParts& operator=(NativeColliderParts&&) noexcept = default;
  ~NativeColliderParts() = default;

  // The record before it goes into the set: all of the description but the shape.
  void describe(typename D::World& world, RigidBodyHandle parent, const typename D::ColliderDescription& description);

  typename D::World* world_ = nullptr;
  RigidBodyHandle parent_;
  typename D::Isometry position_;
  typename D::Shape shape_;
  std::unique_ptr<NativeColliderInfo> info_;
  float density_ = 1.0f;
  NativeUserData user_data_;
};

template <class D>
class NativeJointParts {
 public:
  RigidBodyHandle body1() const { return body1_; }
  RigidBodyHandle body2() const { return body2_; }
  // A handle that names no body leaves the joint without effect until both name bodies.
  void set_body1(RigidBodyHandle body);
  void set_body2(RigidBodyHandle body);
  const typename D::JointDescription& data() const { return data_; }
  void set_data(const typename D::JointDescription& data);
  void set_motor(size_t axis, const JointMotor& motor);
  void set_contacts_enabled(bool enabled);

 protected:
  friend class NativeWorldParts<D>;
  NativeJointParts() = default;
  NativeJointParts(NativeJointParts&&) noexcept = default;
  NativeJointParts& operator=(NativeJointParts&&) noexcept = default;
  ~NativeJointParts() = default;

  typename D::Joint& self() { return static_cast<typename D::Joint&>(*this); }
  // Moves the joint from the body in `slot` to `body`; the native joint is made again.
  void relink(RigidBodyHandle& slot, RigidBodyHandle body);

  typename D::World* world_ = nullptr;
  ImpulseJointHandle self_;
  RigidBodyHandle body1_;
  RigidBodyHandle body2_;
  typename D::JointDescription data_;
};

template <class D>
class NativeWorldParts {
 public:
  NativeWorldParts(const NativeWorldParts&) = delete;
  NativeWorldParts& operator=(const NativeWorldParts&) = delete;

  // None when the handle's index is out of range, the slot is free or the generation differs.
  typename D::Body* body(RigidBodyHandle handle);
  const typename D::Body* body(RigidBodyHandle handle) const;
  typename D::Collider* collider(ColliderHandle handle);
  const typename D::Collider* collider(ColliderHandle handle) const;

  // Records the joint and its node in the joint map.
  ImpulseJointHandle insert_joint(const typename D::JointDescription& description, RigidBodyHandle body1,
                                  RigidBodyHandle body2, Handle<Node> node);
  typename D::Joint* joint(ImpulseJointHandle handle);
  const typename D::Joint* joint(ImpulseJointHandle handle) const;
  // A removed joint leaves the joint map; a joint without an entry there stops the program.
  void remove_joint(ImpulseJointHandle handle, bool wake_up);
  const JointMap& joint_map() const { return joint_map_; }

  size_t body_count() const;
  size_t collider_count() const;
  size_t joint_count() const;

 protected:
  struct Sets;
  NativeWorldParts();
  ~NativeWorldParts();

  typename D::World& self() { return static_cast<typename D::World&>(*this); }
  // Removes the body with its colliders and its joints (and their map entries); `release` lets
  // the engine go of the native body first. A handle that names no body changes nothing.
  template <class Release>
  void remove_body_with(RigidBodyHandle handle, Release release);

  std::unique_ptr<Sets> sets_;
  JointMap joint_map_;
};

}  // namespace tesmo
