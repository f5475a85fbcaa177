// The native side of a graph's 3D physics world, on Bullet: generational sets of bodies,
// colliders and joints addressed by our own handles, the two-way joint map and the step. Bullet
// stays behind this header: its objects are only named here.
//
// A body is a Bullet rigid body with a compound shape; each collider is one child of it, so the
// body frame (where the node is) and Bullet's centre-of-mass frame differ by the body's principal
// frame, which this side keeps. Joints are Bullet 6-DoF spring constraints between the bodies'
// frames. Every value is checked before it reaches Bullet: a non-finite one is refused or
// replaced as each operation says.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/pool/handle.hpp"
#include "scene/physics/description.hpp"
#include "scene/physics/joint_map.hpp"

class btRigidBody;
class btCompoundShape;
class btCollisionShape;
class btGeneric6DofSpring2Constraint;

namespace tesmo {

struct IntegrationParameters;
struct BulletShape;
struct ColliderInfo3D;
struct BodyOps3D;
class NativeWorld3D;

class NativeRigidBody3D {
 public:
  NativeRigidBody3D(NativeRigidBody3D&&) noexcept;
  NativeRigidBody3D& operator=(NativeRigidBody3D&&) noexcept;
  ~NativeRigidBody3D();

  RigidBodyType body_type() const { return type_; }
  // A body that becomes static loses its velocities.
  void set_body_type(RigidBodyType type, bool wake_up);

  // The body frame (the node's pose), not Bullet's centre-of-mass frame.
  Isometry3 position() const;
  // Where a kinematic body goes at the next step; the current position for the others.
  Isometry3 next_position() const;
  // Both the current and the next position.
  void set_position(const Isometry3& position, bool wake_up);
  void set_next_kinematic_position(const Isometry3& position);
  void set_next_kinematic_translation(const Vector3& translation);
  void set_next_kinematic_rotation(const UnitQuaternion& rotation);

  Vector3 linvel() const;
  Vector3 angvel() const;
  void set_linvel(const Vector3& velocity, bool wake_up);
  void set_angvel(const Vector3& velocity, bool wake_up);

  const std::variant<float, MassProperties3D>& additional_mass() const { return additional_mass_; }
  void set_additional_mass(float mass, bool wake_up);
  void set_additional_mass_properties(const MassProperties3D& properties, bool wake_up);
  // The whole mass (colliders and additional), 0 for static and kinematic bodies.
  float mass() const { return mass_; }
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
  int8_t dominance_group() const { return dominance_; }
  void set_dominance_group(int8_t group) { dominance_ = group; }
  uint8_t locked_axes() const { return locked_axes_; }
  void set_locked_axes(uint8_t axes, bool wake_up);

  bool is_sleeping() const;
  void wake_up(bool strong);

  // Forces and torques stay on the body, step after step, until reset.
  Vector3 user_force() const { return user_force_; }
  Vector3 user_torque() const { return user_torque_; }
  void reset_forces(bool wake_up);
  void reset_torques(bool wake_up);
  void add_force(const Vector3& force, bool wake_up);
  void add_torque(const Vector3& torque, bool wake_up);
  void add_force_at_point(const Vector3& force, const Vector3& point, bool wake_up);
  void apply_impulse(const Vector3& impulse, bool wake_up);
  void apply_torque_impulse(const Vector3& impulse, bool wake_up);
  void apply_impulse_at_point(const Vector3& impulse, const Vector3& point, bool wake_up);

  NativeUserData user_data() const { return user_data_; }
  std::span<const ColliderHandle> colliders() const { return colliders_; }
  std::span<const ImpulseJointHandle> joints() const { return joints_; }

 private:
  friend class NativeWorld3D;
  friend class NativeCollider3D;
  friend class NativeJoint3D;
  friend struct BodyOps3D;
  NativeRigidBody3D();

  NativeWorld3D* world_ = nullptr;
  std::unique_ptr<btCompoundShape> compound_;
  std::unique_ptr<btRigidBody> body_;
  RigidBodyType type_ = RigidBodyType::Dynamic;
  Isometry3 com_frame_;  // the principal frame in the body frame
  std::optional<Isometry3> next_position_;
  Vector3 kinematic_linvel_{0.0f};
  Vector3 kinematic_angvel_{0.0f};
  float linear_damping_ = 0.0f;
  float angular_damping_ = 0.0f;
  float gravity_scale_ = 1.0f;
  bool ccd_enabled_ = false;
  bool can_sleep_ = true;
  int8_t dominance_ = 0;
  uint8_t locked_axes_ = 0;
  std::variant<float, MassProperties3D> additional_mass_ = 0.0f;
  float mass_ = 0.0f;
  Vector3 user_force_{0.0f};
  Vector3 user_torque_{0.0f};
  NativeUserData user_data_;
  std::vector<ColliderHandle> colliders_;
  std::vector<ImpulseJointHandle> joints_;
};

class NativeCollider3D {
 public:
  NativeCollider3D(NativeCollider3D&&) noexcept;
  NativeCollider3D& operator=(NativeCollider3D&&) noexcept;
  ~NativeCollider3D();

  RigidBodyHandle parent() const { return parent_; }
  const Isometry3& position_wrt_parent() const { return position_; }
  void set_position_wrt_parent(const Isometry3& position);

  const ShapeDescription3D& shape() const { return shape_; }
  // False (and nothing changed) when Bullet cannot take the shape.
  bool set_shape(ShapeDescription3D shape);
  float density() const { return density_; }
  void set_density(float density);
  // density times the shape's volume.
  float mass() const;

  const ColliderMaterial& material() const;
  void set_friction(float friction);
  void set_restitution(float restitution);
  void set_friction_combine_rule(CoefficientCombineRule rule);
  void set_restitution_combine_rule(CoefficientCombineRule rule);
  const InteractionGroups& collision_groups() const;
  const InteractionGroups& solver_groups() const;
  void set_collision_groups(const InteractionGroups& groups);
  void set_solver_groups(const InteractionGroups& groups);
  bool is_sensor() const;
  void set_sensor(bool sensor);
  NativeUserData user_data() const { return user_data_; }
  // How many convex parts the shape has: 1 for a primitive, the hulls of a decomposition.
  size_t convex_part_count() const;

 private:
  friend class NativeWorld3D;
  friend struct BodyOps3D;
  NativeCollider3D();
  // The parts of the body that follow a change of this collider.
  void changed(bool mass_changed);

  NativeWorld3D* world_ = nullptr;
  RigidBodyHandle parent_;
  Isometry3 position_;
  ShapeDescription3D shape_;
  std::unique_ptr<BulletShape> native_;
  std::unique_ptr<ColliderInfo3D> info_;
  float density_ = 1.0f;
  NativeUserData user_data_;
};

class NativeJoint3D {
 public:
  NativeJoint3D(NativeJoint3D&&) noexcept;
  NativeJoint3D& operator=(NativeJoint3D&&) noexcept;
  ~NativeJoint3D();

  RigidBodyHandle body1() const { return body1_; }
  RigidBodyHandle body2() const { return body2_; }
  // A handle that names no body leaves the joint without effect until both name bodies.
  void set_body1(RigidBodyHandle body);
  void set_body2(RigidBodyHandle body);
  const JointDescription3D& data() const { return data_; }
  void set_data(const JointDescription3D& data);
  void set_motor(size_t axis, const JointMotor& motor);
  void set_contacts_enabled(bool enabled);
  // Whether Bullet has a constraint for the joint now (both bodies exist and differ).
  bool is_active() const { return constraint_ != nullptr; }

 private:
  friend class NativeWorld3D;
  friend struct BodyOps3D;
  NativeJoint3D();
  void rebuild();
  void detach();
  void relink(RigidBodyHandle& slot, RigidBodyHandle body);

  NativeWorld3D* world_ = nullptr;
  ImpulseJointHandle self_;
  RigidBodyHandle body1_;
  RigidBodyHandle body2_;
  JointDescription3D data_;
  std::unique_ptr<btGeneric6DofSpring2Constraint> constraint_;
};

class NativeWorld3D {
 public:
  NativeWorld3D();
  NativeWorld3D(const NativeWorld3D&) = delete;
  NativeWorld3D& operator=(const NativeWorld3D&) = delete;
  ~NativeWorld3D();

  RigidBodyHandle insert_body(const RigidBodyDescription3D& description);
  // None when the handle's index is out of range, the slot is free or the generation differs.
  NativeRigidBody3D* body(RigidBodyHandle handle);
  const NativeRigidBody3D* body(RigidBodyHandle handle) const;
  // Removes the body with its colliders and its joints (and their map entries). A handle that
  // names no body changes nothing.
  void remove_body(RigidBodyHandle handle);

  // Attaches to the parent, which must exist ("Parent rigid body not found." otherwise). None
  // when Bullet cannot take the shape.
  ColliderHandle insert_collider(const ColliderDescription3D& description, RigidBodyHandle parent);
  NativeCollider3D* collider(ColliderHandle handle);
  const NativeCollider3D* collider(ColliderHandle handle) const;
  void remove_collider(ColliderHandle handle, bool wake_up);

  // Records the joint and its node in the joint map.
  ImpulseJointHandle insert_joint(const JointDescription3D& description, RigidBodyHandle body1,
                                  RigidBodyHandle body2, Handle<Node> node);
  NativeJoint3D* joint(ImpulseJointHandle handle);
  const NativeJoint3D* joint(ImpulseJointHandle handle) const;
  // A removed joint leaves the joint map; a joint without an entry there stops the program.
  void remove_joint(ImpulseJointHandle handle, bool wake_up);
  const JointMap& joint_map() const { return joint_map_; }

  size_t body_count() const;
  size_t collider_count() const;
  size_t joint_count() const;

  // One step of dt seconds (none below a microsecond, at most ten seconds) under the gravity.
  void step(float dt, const IntegrationParameters& parameters, const Vector3& gravity);

 private:
  friend class NativeRigidBody3D;
  friend class NativeCollider3D;
  friend class NativeJoint3D;
  friend struct BodyOps3D;
  struct Engine;
  struct Sets;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<Sets> sets_;
  JointMap joint_map_;
};

}  // namespace tesmo
