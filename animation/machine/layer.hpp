// A machine layer: a graph of states, each with a tree of pose nodes, and transitions between
// them; its mask, its bounded queue of what happened, and its per-frame evaluation.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "animation/machine/pose_node.hpp"
#include "animation/machine/state.hpp"
#include "animation/pose.hpp"
#include "core/pool/pool.hpp"
#include "core/result.hpp"

namespace tesmo {

// The nodes a layer must not animate, kept in ascending order of their index; a node is
// matched by index alone.
struct LayerMask {
  std::vector<Handle<Node>> excluded_bones;

  LayerMask() = default;
  explicit LayerMask(std::vector<Handle<Node>> bones);
  // Adds the nodes, keeping the order.
  void merge(const std::vector<Handle<Node>>& bones);
  bool contains(Handle<Node> node) const;

  // "ExcludedBones"; a stored list out of order is put in order.
  VisitResult visit(std::string_view name, Visitor& visitor);

  friend bool operator==(const LayerMask&, const LayerMask&) = default;
};

struct MachineEvent {
  enum class Kind : uint8_t { StateEnter = 0, StateLeave = 1, ActiveStateChanged = 2, ActiveTransitionChanged = 3 };
  Kind kind = Kind::StateEnter;
  // The state entered or left; the previous state of a change.
  Handle<State> state;
  // The new state of a change.
  Handle<State> new_state;
  // The transition now active, none when one ended.
  Handle<Transition> transition;

  static MachineEvent state_enter(Handle<State> s) { return {Kind::StateEnter, s, {}, {}}; }
  static MachineEvent state_leave(Handle<State> s) { return {Kind::StateLeave, s, {}, {}}; }
  static MachineEvent active_state_changed(Handle<State> prev, Handle<State> next) {
    return {Kind::ActiveStateChanged, prev, next, {}};
  }
  static MachineEvent active_transition_changed(Handle<Transition> t) {
    return {Kind::ActiveTransitionChanged, {}, {}, t};
  }

  friend bool operator==(const MachineEvent&, const MachineEvent&) = default;
};

// First in, first out; a push to a queue that holds `limit` events or more is dropped.
struct FixedEventQueue {
  std::deque<MachineEvent> queue;
  uint32_t limit = UINT32_MAX;

  FixedEventQueue() = default;
  explicit FixedEventQueue(uint32_t l) : limit(l) {}
  void push(MachineEvent event) {
    if (queue.size() < limit) queue.push_back(event);
  }
  std::optional<MachineEvent> pop();
};

// The deepest chain of pose nodes a stored layer may hold; evaluation recurses along it.
inline constexpr size_t MAX_POSE_NODE_DEPTH = 256;

struct MachineLayer {
  std::string name;
  // The weight of this layer's pose over the layers before it.
  float weight = 0.0f;
  LayerMask mask;
  Pool<PoseNode> nodes;
  Pool<Transition> transitions;
  Pool<State> states;
  // The state the layer is in; none while a transition runs.
  Handle<State> active_state;
  // Where the layer starts; only a reference point for its users.
  Handle<State> entry_state;
  Handle<Transition> active_transition;
  AnimationPose final_pose;
  FixedEventQueue events;
  // State changes are written to the log.
  bool debug = false;

  // What a layer is read over: no name, weight 0, an event queue without a limit.
  MachineLayer() = default;
  // A new layer of the given name: weight 1, room for 2048 events.
  explicit MachineLayer(std::string layer_name);

  Handle<PoseNode> add_node(PoseNode node) { return nodes.spawn(std::move(node)); }
  Handle<State> add_state(State state) { return states.spawn(std::move(state)); }
  Handle<Transition> add_transition(Transition transition) { return transitions.spawn(std::move(transition)); }
  // Sets the entry state and makes it the active one.
  void set_entry_state(Handle<State> state) {
    entry_state = state;
    active_state = state;
  }
  std::optional<MachineEvent> pop_event() { return events.pop(); }

  // Link an input into a blend node; a link that would close a cycle, or one to a node that is
  // not of the blend's kind, is refused with the reason.
  Result<void, std::string> add_blend_input(Handle<PoseNode> blend, PoseWeight weight, Handle<PoseNode> source);
  Result<void, std::string> add_indexed_input(Handle<PoseNode> blend, float blend_time, Handle<PoseNode> source);
  Result<void, std::string> add_blend_space_point(Handle<PoseNode> space, Vector2 position, Handle<PoseNode> source);

  // The checks a layer read from a file must pass to be evaluated safely: blend-space triangles
  // inside their points, indexed inputs, the active state and transition and every transition's
  // states naming what is there, and a pose-node graph without cycles and not deeper than
  // MAX_POSE_NODE_DEPTH.
  Result<void, std::string> check_links() const;

  // One frame of the layer: evaluate every state's tree, start, advance or finish a transition,
  // and leave the masked pose in final_pose.
  void evaluate(const ParameterContainer& parameters, AnimationContainer& animations, float dt);

  VisitResult visit(std::string_view name, Visitor& visitor);
};

class DebugFormatter;
void debug_form(DebugFormatter& f, const MachineEvent& event);
void debug_form(DebugFormatter& f, const FixedEventQueue& queue);
void debug_form(DebugFormatter& f, const MachineLayer& layer);

template <>
struct TypePath<MachineLayer> {
  static constexpr std::string_view value =
      "tesmo_animation::machine::layer::MachineLayer<tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>>";
};
template <>
struct TypePath<LayerMask> {
  static constexpr std::string_view value =
      "tesmo_animation::machine::mask::LayerMask<tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>>";
};

}  // namespace tesmo
