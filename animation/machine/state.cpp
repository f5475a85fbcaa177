/*
 * Applies the actions of states to animations, evaluates the condition trees that guard
 * transitions, and stores, restores and prints all of these. A condition is a tree of LogicNode
 * objects that own their operands; its leaves read a rule parameter or ask whether an animation
 * has ended. The kind of a node decides which members are in use, and reset sets up that shape for
 * the factories as well as for reading. Reading a transition accepts two stored forms of the
 * condition, while writing produces one.
 */
#include "animation/machine/state.hpp"

#include <random>

#include "animation/machine/parameter.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/visitor/visit.hpp"

// The names follow the positions of the variant, which are also the values of StateActionKind and
// the numbers apply_state_action gives to std::get.
TESMO_DESCRIBE_VARIANT(tesmo::StateAction, "tesmo_animation::machine::state::StateAction", "tesmo-animation", "",
                       "None", "RewindAnimation", "EnableAnimation", "DisableAnimation",
                       "EnableRandomAnimation")

TESMO_DESCRIBE(tesmo::State, "tesmo_animation::machine::state::State", "tesmo-animation", "",
               TESMO_FIELD(position), TESMO_FIELD(name), TESMO_FIELD(on_enter_actions, .optional = true),
               TESMO_FIELD(on_leave_actions, .optional = true), TESMO_FIELD(root))

namespace tesmo {

namespace {
inline constexpr std::string_view LOGIC_NODE_PATH = "tesmo_animation::machine::transition::LogicNode";

std::mt19937_64& thread_generator() {
  // One generator for each thread, seeded on its first use there, so drawing a number needs no
  // lock.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return generator;
}
}  // namespace

// The enum value is the variant position, so both orders must stay in step; a mismatch would make
// std::get throw. An action whose animation does not resolve does nothing.
void apply_state_action(const StateAction& action, AnimationContainer& animations) {
  switch (static_cast<StateActionKind>(action.index())) {
    case StateActionKind::None:
      return;
    case StateActionKind::RewindAnimation:
      if (Animation* a = animations.try_get_mut(std::get<1>(action))) a->rewind();
      return;
    case StateActionKind::EnableAnimation:
      if (Animation* a = animations.try_get_mut(std::get<2>(action))) a->set_enabled(true);
      return;
    case StateActionKind::DisableAnimation:
      if (Animation* a = animations.try_get_mut(std::get<3>(action))) a->set_enabled(false);
      return;
    case StateActionKind::EnableRandomAnimation: {
      const std::vector<Handle<Animation>>& list = std::get<4>(action);
      // Must come before the distribution is built: for an empty list, size() - 1 would wrap
      // around to the largest size_t.
      if (list.empty()) return;
      // Both bounds are inclusive, so a list of three gives 0, 1 or 2.
      std::uniform_int_distribution<size_t> pick(0, list.size() - 1);
      // One handle is drawn and there is no second try if it does not resolve. The other
      // animations of the list are not disabled.
      if (Animation* a = animations.try_get_mut(list[pick(thread_generator())])) a->set_enabled(true);
      return;
    }
  }
}

VisitResult StateActionWrapper::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return tesmo::visit(action, "0", *region);
}

VisitResult State::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(*this, *region);
}

// ---- Conditions.

LogicNode::LogicNode(const LogicNode& other)
    : kind_(other.kind_),
      name_(other.name_),
      lhs_(other.lhs_ ? std::make_unique<LogicNode>(*other.lhs_) : nullptr),
      rhs_(other.rhs_ ? std::make_unique<LogicNode>(*other.rhs_) : nullptr),
      animation_(other.animation_) {}

LogicNode& LogicNode::operator=(const LogicNode& other) {
  // Copies the whole tree first and then move-assigns it. If an allocation throws, the target is
  // unchanged, and assigning a node from one of its own operands works because the copy exists
  // before the old operands are released.
  if (this != &other) *this = LogicNode(other);
  return *this;
}

LogicNode::~LogicNode() = default;

LogicNode LogicNode::parameter(std::string rule) {
  // Sets no kind, so this depends on a new node starting out as Parameter.
  LogicNode node;
  node.name_ = std::move(rule);
  return node;
}

LogicNode LogicNode::binary(Kind kind, LogicNode lhs, LogicNode rhs) {
  LogicNode node;
  // Creates both operand nodes, which the moves below then fill; without it lhs_ and rhs_ would be
  // null.
  node.reset(kind);
  *node.lhs_ = std::move(lhs);
  *node.rhs_ = std::move(rhs);
  return node;
}

LogicNode LogicNode::and_of(LogicNode lhs, LogicNode rhs) { return binary(Kind::And, std::move(lhs), std::move(rhs)); }
LogicNode LogicNode::or_of(LogicNode lhs, LogicNode rhs) { return binary(Kind::Or, std::move(lhs), std::move(rhs)); }
LogicNode LogicNode::xor_of(LogicNode lhs, LogicNode rhs) { return binary(Kind::Xor, std::move(lhs), std::move(rhs)); }

LogicNode LogicNode::not_of(LogicNode operand) {
  LogicNode node;
  node.reset(Kind::Not);
  *node.lhs_ = std::move(operand);
  return node;
}

LogicNode LogicNode::is_animation_ended(Handle<Animation> animation) {
  LogicNode node;
  node.reset(Kind::IsAnimationEnded);
  node.animation_ = animation;
  return node;
}

// Drops whatever the former kind held and creates the operands the new one needs: two for And, Or
// and Xor, one for Not, none for the leaves. Evaluation, visiting and printing dereference the
// operands without a null check and rely on this shape.
void LogicNode::reset(Kind kind) {
  kind_ = kind;
  name_.clear();
  animation_ = {};
  const bool two = kind == Kind::And || kind == Kind::Or || kind == Kind::Xor;
  lhs_ = two || kind == Kind::Not ? std::make_unique<LogicNode>() : nullptr;
  rhs_ = two ? std::make_unique<LogicNode>() : nullptr;
}

bool LogicNode::calculate_value(const ParameterContainer& parameters, const AnimationContainer& animations) const {
  switch (kind_) {
    case Kind::Parameter: {
      const Parameter* p = parameters.get(name_);
      const bool* rule = p ? std::get_if<bool>(p) : nullptr;
      // A rule that is missing or is not a bool counts as false, so under a Not it yields true.
      return rule && *rule;
    }
    case Kind::And:
    case Kind::Or:
    case Kind::Xor: {
      // No short-circuit: both sides always run, left first.
      const bool l = lhs_->calculate_value(parameters, animations);
      const bool r = rhs_->calculate_value(parameters, animations);
      if (kind_ == Kind::And) return l && r;
      if (kind_ == Kind::Or) return l || r;
      return l != r;
    }
    case Kind::Not:
      return !lhs_->calculate_value(parameters, animations);
    case Kind::IsAnimationEnded: {
      const Animation* a = animations.try_get(animation_);
      // An animation that does not resolve counts as ended, so a condition waiting for it is not
      // held up for ever.
      return !a || a->has_ended();
    }
  }
  // Reached only if kind_ holds a value outside the enumeration.
  return false;
}

VisitResult LogicNode::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  uint32_t id = static_cast<uint32_t>(kind_);
  TESMO_TRY_VOID(tesmo::visit(id, "Id", *region));
  if (visitor.is_reading()) {
    // The range is checked before the cast, so kind_ cannot take a value without an enumerator,
    // and the node keeps its old content on this error.
    if (id > static_cast<uint32_t>(Kind::IsAnimationEnded)) return Err{unknown_id_error(LOGIC_NODE_PATH, id)};
    // Builds empty operands for the visits below to read into.
    reset(static_cast<Kind>(id));
  }
  // The key "0" holds the value itself for the two leaf kinds, but a nested region with "Lhs", and
  // "Rhs" for two operands, for the operators. Stored data depends on these names.
  switch (kind_) {
    case Kind::Parameter:
      return tesmo::visit(name_, "0", *region);
    case Kind::IsAnimationEnded:
      return tesmo::visit(animation_, "0", *region);
    case Kind::Not: {
      auto operands = TESMO_TRY(visitor.enter_region("0"));
      return lhs_->visit("Lhs", *operands);
    }
    default: {
      auto operands = TESMO_TRY(visitor.enter_region("0"));
      TESMO_TRY_VOID(lhs_->visit("Lhs", *operands));
      return rhs_->visit("Rhs", *operands);
    }
  }
}

VisitResult Transition::visit(std::string_view region_name, Visitor& visitor) {
  // The elapsed time is not visited, so progress within a transition is not stored. When reading,
  // the plain fields are overwritten one after another, so an error further down leaves the
  // earlier ones changed.
  auto region = TESMO_TRY(visitor.enter_region(region_name));
  Visitor& v = *region;
  TESMO_TRY_VOID(tesmo::visit(name, "Name", v));
  TESMO_TRY_VOID(tesmo::visit(transition_time, "TransitionTime", v));
  TESMO_TRY_VOID(tesmo::visit(source, "Source", v));
  TESMO_TRY_VOID(tesmo::visit(dest, "Dest", v));
  TESMO_TRY_VOID(tesmo::visit(blend_factor, "BlendFactor", v));
  if (!v.is_reading()) return condition.visit("Condition", v);

  // Read into a fresh tree, so a failed read leaves the condition as it was.
  LogicNode read;
  // Any error here, not just a missing region, leads on to the older form below.
  if (read.visit("Condition", v).is_ok()) {
    condition = std::move(read);
    return {};
  }
  // The older form: a rule parameter, inverted when the flag is set. The flag is stored as
  // "InvertRule", and by some writers as "Invert".
  bool invert = false;
  VisitResult flag = tesmo::visit(invert, "InvertRule", v);
  // If neither name can be read, the error reported is the one for "InvertRule".
  if (flag.is_err() && tesmo::visit(invert, "Invert", v).is_err()) return flag;
  std::string rule;
  TESMO_TRY_VOID(tesmo::visit(rule, "Rule", v));
  // Assigned only after both reads succeeded. A set flag with the rule "Run" becomes
  // Not(Parameter("Run")), and a cleared one becomes Parameter("Run").
  condition = invert ? LogicNode::not_of(LogicNode::parameter(std::move(rule))) : LogicNode::parameter(std::move(rule));
  return {};
}

// ---- Debug forms.

void debug_form(DebugFormatter& f, const StateActionWrapper& wrapper) {
  DebugTuple(f, "StateActionWrapper").value([&](DebugFormatter& g) { debug_value(g, wrapper.action); }).finish();
}

void debug_form(DebugFormatter& f, const State& state) { debug_record(f, state); }

void debug_form(DebugFormatter& f, const LogicNode& node) {
  using Kind = LogicNode::Kind;
  // Prints the tree recursively, with each operator as a tuple around a record of its operands,
  // such as Not around NotNode with the field lhs.
  switch (node.kind_) {
    case Kind::Parameter:
      DebugTuple(f, "Parameter").value([&](DebugFormatter& g) { debug_quoted(g, node.name_); }).finish();
      return;
    case Kind::IsAnimationEnded:
      DebugTuple(f, "IsAnimationEnded").value([&](DebugFormatter& g) { debug_value(g, node.animation_); }).finish();
      return;
    case Kind::Not:
      DebugTuple(f, "Not")
          .value([&](DebugFormatter& g) {
            DebugRecord(g, "NotNode").field("lhs", [&](DebugFormatter& h) { debug_form(h, *node.lhs_); }).finish();
          })
          .finish();
      return;
    default: {
      // Only And, Or and Xor get here, so the last alternative can stand for Xor untested.
      const std::string_view name = node.kind_ == Kind::And ? "And" : node.kind_ == Kind::Or ? "Or" : "Xor";
      const std::string_view record = node.kind_ == Kind::And ? "AndNode" : node.kind_ == Kind::Or ? "OrNode" : "XorNode";
      DebugTuple(f, name)
          .value([&](DebugFormatter& g) {
            DebugRecord(g, record)
                .field("lhs", [&](DebugFormatter& h) { debug_form(h, *node.lhs_); })
                .field("rhs", [&](DebugFormatter& h) { debug_form(h, *node.rhs_); })
                .finish();
          })
          .finish();
      return;
    }
  }
}

void debug_form(DebugFormatter& f, const Transition& t) {
  // Includes the elapsed time, which visit leaves out.
  DebugRecord(f, "Transition")
      .field("name", [&](DebugFormatter& g) { debug_quoted(g, t.name); })
      .field("transition_time", [&](DebugFormatter& g) { debug_float(g, t.transition_time); })
      .field("elapsed_time", [&](DebugFormatter& g) { debug_float(g, t.elapsed_time); })
      .field("source", [&](DebugFormatter& g) { debug_value(g, t.source); })
      .field("dest", [&](DebugFormatter& g) { debug_value(g, t.dest); })
      .field("condition", [&](DebugFormatter& g) { debug_form(g, t.condition); })
      .field("blend_factor", [&](DebugFormatter& g) { debug_float(g, t.blend_factor); })
      .finish();
}

}  // namespace tesmo

TESMO_DESCRIBED_VISIT(tesmo::StateAction)
TESMO_DESCRIBED_VISIT(tesmo::State)
