// States and transitions of a machine layer: the actions a state runs on the animations when the
// layer enters or leaves it, the condition trees that start transitions, and the two records.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "animation/record.hpp"
#include "core/math/types.hpp"
#include "core/pool/handle.hpp"

namespace tesmo {

class ParameterContainer;
struct PoseNode;

// None 0, RewindAnimation 1, EnableAnimation 2, DisableAnimation 3, EnableRandomAnimation 4.
using StateAction = std::variant<std::monostate, Handle<Animation>, Handle<Animation>, Handle<Animation>,
                                 std::vector<Handle<Animation>>>;

enum class StateActionKind : uint8_t { None, RewindAnimation, EnableAnimation, DisableAnimation, EnableRandomAnimation };

inline StateAction rewind_animation_action(Handle<Animation> a) { return StateAction(std::in_place_index<1>, a); }
inline StateAction enable_animation_action(Handle<Animation> a) { return StateAction(std::in_place_index<2>, a); }
inline StateAction disable_animation_action(Handle<Animation> a) { return StateAction(std::in_place_index<3>, a); }
inline StateAction enable_random_animation_action(std::vector<Handle<Animation>> list) {
  return StateAction(std::in_place_index<4>, std::move(list));
}

// Runs the action on the animations; handles that name no live animation are skipped. The
// random pick draws from the calling thread's own generator.
void apply_state_action(const StateAction& action, AnimationContainer& animations);

// The stored wrapper around one action: its region holds the action under "0".
struct StateActionWrapper {
  StateAction action;

  VisitResult visit(std::string_view name, Visitor& visitor);
};

struct State {
  // The state's place on an editing canvas; no effect on playback.
  Vector2 position{0.0f};
  std::string name;
  std::vector<StateActionWrapper> on_enter_actions;
  std::vector<StateActionWrapper> on_leave_actions;
  // The pose node of the layer the state takes its pose from.
  Handle<PoseNode> root;

  // A missing or broken action list is read as what was read of it; the other keys still count.
  VisitResult visit(std::string_view name, Visitor& visitor);
};

// A condition over the machine's rule parameters and its animations. Operands are owned.
class LogicNode {
 public:
  enum class Kind : uint8_t { Parameter = 0, And = 1, Or = 2, Xor = 3, Not = 4, IsAnimationEnded = 5 };

  // A parameter node with an empty name.
  LogicNode() = default;
  LogicNode(const LogicNode& other);
  LogicNode& operator=(const LogicNode& other);
  LogicNode(LogicNode&&) noexcept = default;
  LogicNode& operator=(LogicNode&&) noexcept = default;
  ~LogicNode();

  static LogicNode parameter(std::string rule);
  static LogicNode and_of(LogicNode lhs, LogicNode rhs);
  static LogicNode or_of(LogicNode lhs, LogicNode rhs);
  static LogicNode xor_of(LogicNode lhs, LogicNode rhs);
  static LogicNode not_of(LogicNode operand);
  static LogicNode is_animation_ended(Handle<Animation> animation);

  Kind kind() const { return kind_; }
  const std::string& parameter_name() const { return name_; }
  const LogicNode* lhs() const { return lhs_.get(); }
  const LogicNode* rhs() const { return rhs_.get(); }
  Handle<Animation> animation() const { return animation_; }

  // Both operands of And, Or and Xor are always evaluated, left first. A parameter is true only
  // when it exists, is a Rule and is set; an animation that is gone counts as ended.
  bool calculate_value(const ParameterContainer& parameters, const AnimationContainer& animations) const;

  // "Id", then the payload under "0"; binary operators hold "Lhs" and "Rhs" in their "0".
  VisitResult visit(std::string_view name, Visitor& visitor);

 private:
  friend void debug_form(DebugFormatter& f, const LogicNode& node);
  void reset(Kind kind);
  static LogicNode binary(Kind kind, LogicNode lhs, LogicNode rhs);

  Kind kind_ = Kind::Parameter;
  std::string name_;
  std::unique_ptr<LogicNode> lhs_;
  std::unique_ptr<LogicNode> rhs_;
  Handle<Animation> animation_;
};

struct Transition {
  std::string name;
  // Seconds the blend from source to destination lasts.
  float transition_time = 0.0f;
  // Seconds spent in the transition so far; run-time state, not stored.
  float elapsed_time = 0.0f;
  Handle<State> source;
  Handle<State> dest;
  LogicNode condition;
  // The destination's share of the blend: elapsed / transition time while it runs, else 0.
  float blend_factor = 0.0f;

  // Reading falls back to the older form of the condition: a rule name with an invert flag.
  VisitResult visit(std::string_view name, Visitor& visitor);
};

class DebugFormatter;
void debug_form(DebugFormatter& f, const StateActionWrapper& wrapper);
void debug_form(DebugFormatter& f, const State& state);
void debug_form(DebugFormatter& f, const LogicNode& node);
void debug_form(DebugFormatter& f, const Transition& transition);

}  // namespace tesmo
