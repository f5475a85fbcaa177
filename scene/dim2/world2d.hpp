// The native side of a graph's 2D physics world, on Box2D, in the world XY plane: the same
// generational sets, joint map and step as the 3D side. Box2D aborts on its own assertions, so
// every value is checked here first: finite numbers, positive sizes, convex polygons of 3 to 8
// points, ordered limits, distinct bodies; what fails the checks is refused, never passed on.
//
// Each collider is one or more Box2D fixtures made with density 0; this side computes the body's
// mass from the colliders' densities and the additional mass itself and hands Box2D the result.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/physics/native_parts.hpp"

class b2Body;
class b2Fixture;
class b2Joint;

namespace tesmo {

struct IntegrationParameters;
struct BodyOps2D;

class NativeRigidBody2D : public NativeRigidBodyParts<PhysicsDim2> {
 public:
  NativeRigidBody2D(NativeRigidBody2D&&) noexcept;
  NativeRigidBody2D& operator=(NativeRigidBody2D&&) noexcept;
  ~NativeRigidBody2D();

  void set_body_type(RigidBodyType type, bool wake_up);

  Isometry2 position() const;
  // Both the current and the next position. What touched the body where it was wakes.
  void set_position(const Isometry2& position, bool wake_up);

  Vector2 linvel() const;
  float angvel() const;
  void set_linvel(const Vector2& velocity, bool wake_up);
  void set_angvel(float velocity, bool wake_up);

  float additional_mass() const { return additional_mass_; }
  void set_additional_mass(float mass, bool wake_up);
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
  bool is_translation_locked() const { return translation_locked_; }
  bool is_rotation_locked() const { return rotation_locked_; }
  void lock_translations(bool locked, bool wake_up);
  void lock_rotations(bool locked, bool wake_up);

  bool is_sleeping() const;
  void wake_up(bool strong);

 private:
  friend class NativeWorld2D;
  friend class NativeWorldParts<PhysicsDim2>;
  friend class NativeCollider2D;
  friend class NativeJoint2D;
  friend struct BodyOps2D;
  NativeRigidBody2D();

  b2Body* body_ = nullptr;
  float additional_mass_ = 0.0f;
  bool translation_locked_ = false;
  bool rotation_locked_ = false;
};

class NativeCollider2D : public NativeColliderParts<PhysicsDim2> {
 public:
  NativeCollider2D(NativeCollider2D&&) noexcept;
  NativeCollider2D& operator=(NativeCollider2D&&) noexcept;
  ~NativeCollider2D();

  void set_position_wrt_parent(const Isometry2& position);
  // False (and nothing changed) when the shape fails the checks.
  bool set_shape(ShapeDescription2D shape);
  void set_density(float density);
  float mass() const;

  // These three, a new position and a new shape wake what touched the collider, and its body
  // when it touched something, as removal does.
  void set_collision_groups(const InteractionGroups& groups);
  void set_solver_groups(const InteractionGroups& groups);
  void set_sensor(bool sensor);
  // How many Box2D fixtures the shape became.
  size_t fixture_count() const { return fixtures_.size(); }

 private:
  friend class NativeWorld2D;
  friend class NativeWorldParts<PhysicsDim2>;
  friend struct BodyOps2D;
  NativeCollider2D();
  void destroy_fixtures();
  bool create_fixtures();

  std::vector<b2Fixture*> fixtures_;
};

class NativeJoint2D : public NativeJointParts<PhysicsDim2> {
 public:
  NativeJoint2D(NativeJoint2D&&) noexcept;
  NativeJoint2D& operator=(NativeJoint2D&&) noexcept;
  ~NativeJoint2D();

  // Whether Box2D has a joint for it now: both bodies exist and differ and the locked axes make
  // a revolute (X and Y), prismatic (Y and the rotation) or weld (all three) joint.
  bool is_active() const { return joint_ != nullptr; }

 private:
  friend class NativeWorld2D;
  friend class NativeWorldParts<PhysicsDim2>;
  friend class NativeJointParts<PhysicsDim2>;
  friend struct BodyOps2D;
  NativeJoint2D();
  void rebuild();
  void detach();
  // A motor with a stiffness drives toward its target position through the motor's speed.
  void steer(float dt);

  b2Joint* joint_ = nullptr;
};

class NativeWorld2D : public NativeWorldParts<PhysicsDim2> {
 public:
  NativeWorld2D();
  ~NativeWorld2D();

  RigidBodyHandle insert_body(const RigidBodyDescription2D& description);
  // What touched the body wakes.
  void remove_body(RigidBodyHandle handle);

  ColliderHandle insert_collider(const ColliderDescription2D& description, RigidBodyHandle parent);
  // What touched the collider wakes, and so does its body then; `wake_up` wakes the body anyway.
  void remove_collider(ColliderHandle handle, bool wake_up);

  void step(float dt, const IntegrationParameters& parameters, const Vector2& gravity);

 private:
  friend class NativeRigidBody2D;
  friend class NativeCollider2D;
  friend class NativeJoint2D;
  friend struct BodyOps2D;
  struct Engine;
  std::unique_ptr<Engine> engine_;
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
