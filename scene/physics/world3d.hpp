// The native side of a graph's 3D physics world, on Bullet: generational sets of bodies,
// colliders and joints addressed by our own handles, the two-way joint map and the step. Bullet
// stays behind this header: its objects are only named here.
//
// A body is a Bullet rigid body with a compound shape; each collider is one child of it, so the
// body frame (where the node is) and Bullet's centre-of-mass frame differ by the body's principal
// frame, which this side keeps. A body whose one collider sits at its centre of mass, unturned,
// hands Bullet that collider's shape instead, which Bullet takes on its direct paths. Joints are Bullet 6-DoF spring constraints between the bodies'
// frames. Every value is checked before it reaches Bullet: a non-finite one is refused or
// replaced as each operation says.
#pragma once

#include <cstddef>
#include <memory>
#include <variant>

#include "scene/physics/native_parts.hpp"

class btRigidBody;
class btCompoundShape;
class btCollisionShape;
class btGeneric6DofSpring2Constraint;

namespace tesmo {

struct IntegrationParameters;
struct BulletShape;
struct BodyOps3D;

class NativeRigidBody3D : public NativeRigidBodyParts<PhysicsDim3> {
 public:
  NativeRigidBody3D(NativeRigidBody3D&&) noexcept;
  NativeRigidBody3D& operator=(NativeRigidBody3D&&) noexcept;
  ~NativeRigidBody3D();

  // The world's bodies, and Bullet's body of each, lie in the node memory: bodies made one after
  // another lie next to each other, in the order the step and the read-back go through them, as
  // do their nodes.
  static void* operator new(std::size_t size);
  static void operator delete(void* pointer, std::size_t size) noexcept;

  // A body that becomes static loses its velocities.
  void set_body_type(RigidBodyType type, bool wake_up);

  // The body frame (the node's pose), not Bullet's centre-of-mass frame.
  Isometry3 position() const;
  // Both the current and the next position. What touched the body where it was wakes.
  void set_position(const Isometry3& position, bool wake_up);

  Vector3 linvel() const;
  Vector3 angvel() const;
  void set_linvel(const Vector3& velocity, bool wake_up);
  void set_angvel(const Vector3& velocity, bool wake_up);

  const std::variant<float, MassProperties3D>& additional_mass() const { return additional_mass_; }
  void set_additional_mass(float mass, bool wake_up);
  void set_additional_mass_properties(const MassProperties3D& properties, bool wake_up);
  Vector3 world_center_of_mass() const;
  // The inverse mass on each world axis, zero on locked axes.
  Vector3 effective_inv_mass() const;
  Matrix3 effective_world_inv_inertia() const;

  float linear_damping() const { return linear_damping_; }
  float angular_damping() const { return angular_damping_; }
  void set_linear_damping(float damping);
  void set_angular_damping(float damping);
  float gravity_scale() const { return gravity_scale_; }
  void set_gravity_scale(float scale, bool wake_up);
  bool is_ccd_enabled() const { return ccd_enabled_; }
  void enable_ccd(bool enabled);
  bool can_sleep() const { return can_sleep_; }
  // Bullet's own sleep thresholds when true, never asleep when false; either way awake now.
  void set_can_sleep(bool can_sleep);
  uint8_t locked_axes() const { return locked_axes_; }
  void set_locked_axes(uint8_t axes, bool wake_up);

  bool is_sleeping() const;
  void wake_up(bool strong);

 private:
  friend class NativeWorld3D;
  friend class NativeWorldParts<PhysicsDim3>;
  friend class NativeCollider3D;
  friend class NativeJoint3D;
  friend struct BodyOps3D;
  NativeRigidBody3D();

  struct BulletBodyRelease {
    void operator()(btRigidBody* body) const noexcept;
  };
  // First, next to the type and forces: what every step and read-back looks at (checked in
  // BodyOps3D).
  std::unique_ptr<btRigidBody, BulletBodyRelease> body_;
  float linear_damping_ = 0.0f;
  float angular_damping_ = 0.0f;
  Isometry3 com_frame_;  // the principal frame in the body frame
  std::unique_ptr<btCompoundShape> compound_;
  Vector3 kinematic_linvel_{0.0f};
  Vector3 kinematic_angvel_{0.0f};
  float gravity_scale_ = 1.0f;
  bool ccd_enabled_ = false;
  bool can_sleep_ = true;
  uint8_t locked_axes_ = 0;
  std::variant<float, MassProperties3D> additional_mass_ = 0.0f;
};

class NativeCollider3D : public NativeColliderParts<PhysicsDim3> {
 public:
  NativeCollider3D(NativeCollider3D&&) noexcept;
  NativeCollider3D& operator=(NativeCollider3D&&) noexcept;
  ~NativeCollider3D();

  void set_position_wrt_parent(const Isometry3& position);
  // False (and nothing changed) when Bullet cannot take the shape.
  bool set_shape(ShapeDescription3D shape);
  void set_density(float density);
  // density times the shape's volume.
  float mass() const;

  // These three, a new position and a new shape wake what touched the collider, and its body
  // when it touched something, as removal does.
  void set_collision_groups(const InteractionGroups& groups);
  void set_solver_groups(const InteractionGroups& groups);
  void set_sensor(bool sensor);
  // How many convex parts the shape has: 1 for a primitive, the hulls of a decomposition.
  size_t convex_part_count() const;

 private:
  friend class NativeWorld3D;
  friend class NativeWorldParts<PhysicsDim3>;
  friend struct BodyOps3D;
  NativeCollider3D();
  // What touches the collider, and its body when it touches something, wake before a change
  // that may take the collider from under them (or them from on it).
  void wake_touching();
  // The parts of the body that follow a change of this collider.
  void changed(bool mass_changed);
  // After a change of the groups, the sensor flag or the material: a body that is this
  // collider's own shape carries a copy of them.
  friend class NativeColliderParts<PhysicsDim3>;
  void info_changed();

  std::unique_ptr<BulletShape> native_;
};

class NativeJoint3D : public NativeJointParts<PhysicsDim3> {
 public:
  NativeJoint3D(NativeJoint3D&&) noexcept;
  NativeJoint3D& operator=(NativeJoint3D&&) noexcept;
  ~NativeJoint3D();

  // Whether Bullet has a constraint for the joint now (both bodies exist and differ).
  bool is_active() const { return constraint_ != nullptr; }

 private:
  friend class NativeWorld3D;
  friend class NativeWorldParts<PhysicsDim3>;
  friend class NativeJointParts<PhysicsDim3>;
  friend struct BodyOps3D;
  NativeJoint3D();
  void rebuild();
  void detach();

  std::unique_ptr<btGeneric6DofSpring2Constraint> constraint_;
};

class NativeWorld3D : public NativeWorldParts<PhysicsDim3> {
 public:
  NativeWorld3D();
  ~NativeWorld3D();

  RigidBodyHandle insert_body(const RigidBodyDescription3D& description);
  // What touched the body wakes.
  void remove_body(RigidBodyHandle handle);

  // Attaches to the parent, which must exist ("Parent rigid body not found." otherwise). None
  // when Bullet cannot take the shape.
  ColliderHandle insert_collider(const ColliderDescription3D& description, RigidBodyHandle parent);
  // What touched the collider wakes, and so does its body then; `wake_up` wakes the body anyway.
  void remove_collider(ColliderHandle handle, bool wake_up);

  // One step of dt seconds (none below a microsecond, at most ten seconds) under the gravity.
  void step(float dt, const IntegrationParameters& parameters, const Vector3& gravity);

 private:
  // The parts of step, in the order it takes them.
  void use_gravity(const Vector3& gravity);
  void use_solver_parameters(const IntegrationParameters& parameters);
  void move_bodies_before_step(float dt);
  void hold_bodies_thrown_off();
  void keep_kinematic_velocities();

  friend class NativeRigidBody3D;
  friend class NativeCollider3D;
  friend class NativeJoint3D;
  friend struct BodyOps3D;
  struct Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace tesmo
