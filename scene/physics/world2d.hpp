// The native side of a graph's 2D physics world, on Box2D, in the world XY plane: the same
// generational sets, joint map and step as the 3D side. Box2D aborts on its own assertions, so
// every value is checked here first: finite numbers, positive sizes, convex polygons of 3 to 8
// points, ordered limits, distinct bodies; what fails the checks is refused, never passed on.
//
// Each collider is one or more Box2D fixtures made with density 0; this side computes the body's
// mass from the colliders' densities and the additional mass itself and hands Box2D the result.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "scene/physics/description.hpp"
#include "scene/physics/joint_map.hpp"

class b2Body;
class b2Fixture;
class b2Joint;

namespace tesmo {

struct IntegrationParameters;
struct ColliderInfo2D;
struct BodyOps2D;
class NativeWorld2D;

class NativeRigidBody2D {
 public:
  NativeRigidBody2D(NativeRigidBody2D&&) noexcept;
  NativeRigidBody2D& operator=(NativeRigidBody2D&&) noexcept;
  ~NativeRigidBody2D();

  RigidBodyType body_type() const { return type_; }
  void set_body_type(RigidBodyType type, bool wake_up);

  Isometry2 position() const;
  Isometry2 next_position() const;
  void set_position(const Isometry2& position, bool wake_up);
  void set_next_kinematic_position(const Isometry2& position);
  void set_next_kinematic_translation(const Vector2& translation);
  void set_next_kinematic_rotation(const UnitComplex& rotation);

  Vector2 linvel() const;
  float angvel() const;
  void set_linvel(const Vector2& velocity, bool wake_up);
  void set_angvel(float velocity, bool wake_up);

  float additional_mass() const { return additional_mass_; }
  void set_additional_mass(float mass, bool wake_up);
  float mass() const { return mass_; }
  Vector2 world_center_of_mass() const;
  Vector2 effective_inv_mass() const;
  float effective_inv_inertia() const;

  float linear_damping() const;
  float angular_damping() const;
  void set_linear_damping(float damping);
  void set_angular_damping(float damping);
  float gravity_scale() const;
  void set_gravity_scale(float scale, bool wake_up);
  bool is_ccd_enabled() const;
  void enable_ccd(bool enabled);
  bool can_sleep() const;
  void set_can_sleep(bool can_sleep);
  int8_t dominance_group() const { return dominance_; }
  void set_dominance_group(int8_t group) { dominance_ = group; }
  bool is_translation_locked() const { return translation_locked_; }
  bool is_rotation_locked() const { return rotation_locked_; }
  void lock_translations(bool locked, bool wake_up);
  void lock_rotations(bool locked, bool wake_up);

  bool is_sleeping() const;
  void wake_up(bool strong);

  Vector2 user_force() const { return user_force_; }
  float user_torque() const { return user_torque_; }
  void reset_forces(bool wake_up);
  void reset_torques(bool wake_up);
  void add_force(const Vector2& force, bool wake_up);
  void add_torque(float torque, bool wake_up);
  void add_force_at_point(const Vector2& force, const Vector2& point, bool wake_up);
  void apply_impulse(const Vector2& impulse, bool wake_up);
  void apply_torque_impulse(float impulse, bool wake_up);
  void apply_impulse_at_point(const Vector2& impulse, const Vector2& point, bool wake_up);

  NativeUserData user_data() const { return user_data_; }
  std::span<const ColliderHandle> colliders() const { return colliders_; }
  std::span<const ImpulseJointHandle> joints() const { return joints_; }

 private:
  friend class NativeWorld2D;
  friend class NativeCollider2D;
  friend class NativeJoint2D;
  friend struct BodyOps2D;
  NativeRigidBody2D();

  NativeWorld2D* world_ = nullptr;
  b2Body* body_ = nullptr;
  RigidBodyType type_ = RigidBodyType::Dynamic;
  std::optional<Isometry2> next_position_;
  float additional_mass_ = 0.0f;
  float mass_ = 0.0f;
  int8_t dominance_ = 0;
  bool translation_locked_ = false;
  bool rotation_locked_ = false;
  Vector2 user_force_{0.0f};
  float user_torque_ = 0.0f;
  NativeUserData user_data_;
  std::vector<ColliderHandle> colliders_;
  std::vector<ImpulseJointHandle> joints_;
};

class NativeCollider2D {
 public:
  NativeCollider2D(NativeCollider2D&&) noexcept;
  NativeCollider2D& operator=(NativeCollider2D&&) noexcept;
  ~NativeCollider2D();

  RigidBodyHandle parent() const { return parent_; }
  const Isometry2& position_wrt_parent() const { return position_; }
  void set_position_wrt_parent(const Isometry2& position);
  const ShapeDescription2D& shape() const { return shape_; }
  // False (and nothing changed) when the shape fails the checks.
  bool set_shape(ShapeDescription2D shape);
  float density() const { return density_; }
  void set_density(float density);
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
  // How many Box2D fixtures the shape became.
  size_t fixture_count() const { return fixtures_.size(); }

 private:
  friend class NativeWorld2D;
  friend struct BodyOps2D;
  NativeCollider2D();
  void destroy_fixtures();
  bool create_fixtures();

  NativeWorld2D* world_ = nullptr;
  RigidBodyHandle parent_;
  Isometry2 position_;
  ShapeDescription2D shape_;
  std::vector<b2Fixture*> fixtures_;
  std::unique_ptr<ColliderInfo2D> info_;
  float density_ = 1.0f;
  NativeUserData user_data_;
};

class NativeJoint2D {
 public:
  NativeJoint2D(NativeJoint2D&&) noexcept;
  NativeJoint2D& operator=(NativeJoint2D&&) noexcept;
  ~NativeJoint2D();

  RigidBodyHandle body1() const { return body1_; }
  RigidBodyHandle body2() const { return body2_; }
  void set_body1(RigidBodyHandle body);
  void set_body2(RigidBodyHandle body);
  const JointDescription2D& data() const { return data_; }
  void set_data(const JointDescription2D& data);
  void set_motor(size_t axis, const JointMotor& motor);
  void set_contacts_enabled(bool enabled);
  // Whether Box2D has a joint for it now: both bodies exist and differ and the locked axes make
  // a revolute (X and Y), prismatic (Y and the rotation) or weld (all three) joint.
  bool is_active() const { return joint_ != nullptr; }

 private:
  friend class NativeWorld2D;
  friend struct BodyOps2D;
  NativeJoint2D();
  void rebuild();
  void detach();
  void relink(RigidBodyHandle& slot, RigidBodyHandle body);
  // A motor with a stiffness drives toward its target position through the motor's speed.
  void steer(float dt);

  NativeWorld2D* world_ = nullptr;
  ImpulseJointHandle self_;
  RigidBodyHandle body1_;
  RigidBodyHandle body2_;
  JointDescription2D data_;
  b2Joint* joint_ = nullptr;
};

class NativeWorld2D {
 public:
  NativeWorld2D();
  NativeWorld2D(const NativeWorld2D&) = delete;
  NativeWorld2D& operator=(const NativeWorld2D&) = delete;
  ~NativeWorld2D();

  RigidBodyHandle insert_body(const RigidBodyDescription2D& description);
  NativeRigidBody2D* body(RigidBodyHandle handle);
  const NativeRigidBody2D* body(RigidBodyHandle handle) const;
  void remove_body(RigidBodyHandle handle);

  ColliderHandle insert_collider(const ColliderDescription2D& description, RigidBodyHandle parent);
  NativeCollider2D* collider(ColliderHandle handle);
  const NativeCollider2D* collider(ColliderHandle handle) const;
  void remove_collider(ColliderHandle handle, bool wake_up);

  ImpulseJointHandle insert_joint(const JointDescription2D& description, RigidBodyHandle body1,
                                  RigidBodyHandle body2, Handle<Node> node);
  NativeJoint2D* joint(ImpulseJointHandle handle);
  const NativeJoint2D* joint(ImpulseJointHandle handle) const;
  void remove_joint(ImpulseJointHandle handle, bool wake_up);
  const JointMap& joint_map() const { return joint_map_; }

  size_t body_count() const;
  size_t collider_count() const;
  size_t joint_count() const;

  void step(float dt, const IntegrationParameters& parameters, const Vector2& gravity);

 private:
  friend class NativeRigidBody2D;
  friend class NativeCollider2D;
  friend class NativeJoint2D;
  friend struct BodyOps2D;
  struct Engine;
  struct Sets;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<Sets> sets_;
  JointMap joint_map_;
};

// The checks a 2D shape passes before Box2D sees it; the shape's fixtures as Box2D will make
// them (circles, polygons of 3 to 8 points, edges), in the collider's frame. Tests read them.
struct Fixture2D {
  enum class Kind : uint8_t { Circle, Polygon, Edge };
  Kind kind = Kind::Circle;
  std::vector<Vector2> points;  // the circle's centre, the polygon's corners, the edge's ends
  float radius = 0.0f;
};
// Empty when the shape fails the checks. A triangle mesh keeps the triangles that pass and fails
// only when none does.
std::vector<Fixture2D> box2d_fixtures(const ShapeDescription2D& shape);

}  // namespace tesmo
