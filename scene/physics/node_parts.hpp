// The fields the 2D and 3D physics kinds have alike, with their defaults (each MODIFIED only), as
// bases of the kinds; what only one dimension has stays in its kind. The kinds describe these
// fields themselves, so their stored forms and visit order are the kinds' own.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "core/pool/handle.hpp"
#include "core/variable.hpp"
#include "scene/physics/node_support.hpp"
#include "scene/physics/values.hpp"

namespace tesmo {

// The operations that PhysicsKind hands to each family (body_sync.hpp, collider_sync.hpp,
// joint_sync.hpp): they reach the state below that only synchronisation uses.
template <class Traits>
struct BodyKindOps;
template <class Traits>
struct ColliderKindOps;
template <class Traits>
struct JointKindOps;

template <class Shape>
struct ColliderNodeParts {
  InheritableVariable<Shape> shape = modified(Shape{});
  InheritableVariable<float> friction = modified(0.0f);
  // None: the native collider gets density 1.0.
  InheritableVariable<std::optional<float>> density = modified(std::optional<float>{});
  InheritableVariable<float> restitution = modified(0.0f);
  InheritableVariable<bool> is_sensor = modified(false);
  InheritableVariable<InteractionGroups> collision_groups = modified(InteractionGroups{});
  InheritableVariable<InteractionGroups> solver_groups = modified(InteractionGroups{});
  InheritableVariable<CoefficientCombineRule> friction_combine_rule = modified(CoefficientCombineRule::Average);
  InheritableVariable<CoefficientCombineRule> restitution_combine_rule = modified(CoefficientCombineRule::Average);
  NativeSlot<ColliderHandle> native;

 protected:
  template <class Traits>
  friend struct ColliderKindOps;
  // Whether the shape made no collider (a broken shape, a transform without an inverse) and was
  // warned about: it is not again until the shape changes.
  bool warned_ = false;
};

// The bodies are handles of the rigid-body kind of the joint's dimension: the graph's nodes are
// reached with Handle<Node>(body).
template <class Params, class MotorParams, class Frames, class Body>
struct JointNodeParts {
  using BodyHandle = Handle<Body>;
  InheritableVariable<Params> params = modified(Params{});
  InheritableVariable<MotorParams> motor_params = modified(MotorParams{});
  InheritableVariable<BodyHandle> body1 = modified(BodyHandle::none());
  InheritableVariable<BodyHandle> body2 = modified(BodyHandle::none());
  InheritableVariable<bool> contacts_enabled = modified(true);
  // The frames last given to the native joint; none: the next pass takes them from the poses.
  std::optional<Frames> local_frames;
  NativeSlot<ImpulseJointHandle> native;

 protected:
  template <class Traits>
  friend struct JointKindOps;
  // Whether the motor was pushed since the native joint was made: a rebuilt joint gets it back.
  bool motor_pushed_ = false;
};

// What waits in a body's queue for the next synchronisation.
template <class Vector, class Angular, class Rotation>
struct RigidBodyActions {
  struct Force {
    Vector force;
  };
  struct Torque {
    Angular torque;
  };
  struct ForceAtPoint {
    Vector force;
    Vector point;
  };
  struct Impulse {
    Vector impulse;
  };
  struct TorqueImpulse {
    Angular impulse;
  };
  struct ImpulseAtPoint {
    Vector impulse;
    Vector point;
  };
  struct WakeUp {};
  struct NextTranslation {
    Vector translation;
  };
  struct NextRotation {
    Rotation rotation;
  };
  struct NextPosition {
    Rotation rotation;
    Vector translation;
  };
  using Action = std::variant<Force, Torque, ForceAtPoint, Impulse, TorqueImpulse, ImpulseAtPoint, WakeUp,
                              NextTranslation, NextRotation, NextPosition>;
};

// The action records of RigidBodyActions under their own names, in a dimension's namespace.
#define TESMO_RIGID_BODY_ACTION_NAMES(ACTIONS)          \
  using Force = ACTIONS::Force;                         \
  using Torque = ACTIONS::Torque;                       \
  using ForceAtPoint = ACTIONS::ForceAtPoint;           \
  using Impulse = ACTIONS::Impulse;                     \
  using TorqueImpulse = ACTIONS::TorqueImpulse;         \
  using ImpulseAtPoint = ACTIONS::ImpulseAtPoint;       \
  using WakeUp = ACTIONS::WakeUp;                       \
  using NextTranslation = ACTIONS::NextTranslation;     \
  using NextRotation = ACTIONS::NextRotation;           \
  using NextPosition = ACTIONS::NextPosition;

template <class Vector, class Angular, class Rotation>
class RigidBodyNodeParts {
 public:
  using Actions = RigidBodyActions<Vector, Angular, Rotation>;

  InheritableVariable<Vector> lin_vel = modified(Vector(0.0f));
  InheritableVariable<Angular> ang_vel = modified(Angular(0.0f));
  InheritableVariable<float> lin_damping = modified(0.0f);
  InheritableVariable<float> ang_damping = modified(0.0f);
  InheritableVariable<RigidBodyType> body_type = modified(RigidBodyType::Dynamic);
  InheritableVariable<float> mass = modified(1.0f);
  InheritableVariable<bool> translation_locked = modified(false);
  InheritableVariable<bool> ccd_enabled = modified(false);
  InheritableVariable<bool> can_sleep = modified(true);
  InheritableVariable<int8_t> dominance = modified<int8_t>(0);
  InheritableVariable<float> gravity_scale = modified(1.0f);
  // None until the first synchronisation, and again after removal or while disabled.
  NativeSlot<RigidBodyHandle> native;
  bool sleeping = false;
  bool forces_applied = false;

  // ---- Actions, applied at the next synchronisation.
  void add_force(const Vector& force) { actions_.push(typename Actions::Force{force}); }
  void add_torque(const Angular& torque) { actions_.push(typename Actions::Torque{torque}); }
  void add_force_at_point(const Vector& force, const Vector& point) {
    actions_.push(typename Actions::ForceAtPoint{force, point});
  }
  void apply_impulse(const Vector& impulse) { actions_.push(typename Actions::Impulse{impulse}); }
  void apply_torque_impulse(const Angular& impulse) { actions_.push(typename Actions::TorqueImpulse{impulse}); }
  void apply_impulse_at_point(const Vector& impulse, const Vector& point) {
    actions_.push(typename Actions::ImpulseAtPoint{impulse, point});
  }
  void wake_up() { actions_.push(typename Actions::WakeUp{}); }
  void set_next_kinematic_translation(const Vector& t) { actions_.push(typename Actions::NextTranslation{t}); }
  void set_next_kinematic_rotation(const Rotation& r) { actions_.push(typename Actions::NextRotation{r}); }
  void set_next_kinematic_position(const Rotation& r, const Vector& t) {
    actions_.push(typename Actions::NextPosition{r, t});
  }
  size_t queued_actions() { return actions_.size(); }

 protected:
  template <class Traits>
  friend struct BodyKindOps;
  ActionQueue<typename Actions::Action> actions_;
};

}  // namespace tesmo
