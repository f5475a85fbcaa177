/*
 * Runs one layer of a blending state machine, edits its pose node graph and checks that the graph
 * can be run. An evaluate call first computes the pose trees of the states, then may start a
 * transition, and last composes final_pose from either the active state or the two ends of the
 * running transition. While a transition runs, active_state is none; when active_transition is
 * none as well, the layer gives an empty pose. evaluate expects these handles to resolve, so a
 * layer read from storage has to pass check_links first. State changes are reported through the
 * events queue.
 */
#include "animation/machine/layer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

// The machine's header declares the layer's tables as built here: it must come before them.
#include "animation/machine/machine.hpp"
#include "animation/machine/resolve.hpp"
#include "animation/record_meta.hpp"
#include "core/log.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/pool_reflect.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/visitor/visit.hpp"

// The field is described here, but LayerMask is stored through its own visit below, which also
// puts the list back in order.
TESMO_DESCRIBE(tesmo::LayerMask,
               "tesmo_animation::machine::mask::LayerMask<tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>>",
               "tesmo-animation",
               " Layer mask is a sort of blacklist that prevents layer from animating certain nodes. Its "
               "main use case is to disable animation on animation layers for specific body parts of "
               "humanoid (but not only) characters. The mask holds handles of nodes that **will not** "
               "be animated.",
               TESMO_FIELD(excluded_bones))

TESMO_DESCRIBE(tesmo::MachineLayer,
               "tesmo_animation::machine::layer::MachineLayer<tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>>",
               "tesmo-animation",
               " Layer is a separate state graph. Layers are mostly used to animate different parts of a character "
               "independently: the legs of a humanoid in one layer, its upper body in another. Each layer has its "
               "own states, transitions and pose nodes and shares the parameters of the machine it belongs to; its "
               "pose is blended over the poses of the layers before it by its weight, and its mask keeps it off "
               "the nodes another layer owns.\n\n"
               " # How a layer runs\n\n"
               " Each update the layer evaluates the pose tree of every state, then looks at the transitions that "
               "leave its active state. The first one whose condition holds starts: the on-leave actions of the "
               "active state run, then the on-enter actions of the next state, and while the transition runs the "
               "layer has no active state. A running transition blends the pose of its source state into the pose "
               "of its destination over its transition time; when the time is up the destination becomes the "
               "active state. Without a transition, the layer's pose is the pose of its active state. The pose of "
               "a layer never holds the nodes its mask excludes.\n\n"
               " # Events\n\n"
               " The layer queues what happened in it: a state entered, a state left, the active state changed and "
               "the active transition changed. The game takes the events out one by one, and a new layer keeps "
               "room for 2048 of them; and events past that are dropped. With its debug flag set, the layer also "
               "writes its state changes to the log.\n\n"
               " # Saving\n\n"
               " A layer is stored with its name, weight and mask, its pools of pose nodes, transitions and "
               "states, and the handles of its active state, entry state and active transition. Its pose, its "
               "events and its debug flag are not stored. A layer read from a file is checked right away, and one "
               "that could not run safely is dropped with an error in the log.\n"
               "\n # Example\n\n"
               " A layer with two states, \"Idle\" and \"Run\", has two transitions: one from \"Idle\" to \"Run\" "
               "that starts when the rule parameter \"Running\" is set, and one back that starts when it is "
               "cleared.",
               TESMO_FIELD(name), TESMO_FIELD(weight), TESMO_FIELD(mask),
               TESMO_FIELD(nodes, .hidden = true), TESMO_FIELD(transitions, .hidden = true),
               TESMO_FIELD(states, .hidden = true), TESMO_FIELD(active_state, .hidden = true),
               TESMO_FIELD(entry_state, .hidden = true), TESMO_FIELD(active_transition, .hidden = true),
               TESMO_FIELD(final_pose, .hidden = true, .skip_visit = true),
               TESMO_FIELD(events, .hidden = true, .skip_visit = true),
               TESMO_FIELD(debug, .hidden = true, .skip_visit = true))

namespace tesmo {

namespace {


// The generation plays no part in the mask's order or equality, so a mask holding 5:1 also matches
// node 5:2. Sorting, insertion and lookup must all use this same comparison, or the bisection
// misses entries.
bool by_index(Handle<Node> a, Handle<Node> b) { return a.index < b.index; }

// Whether `from` reaches `target` through the inputs of the layer's pose nodes.
bool reaches(const Pool<PoseNode>& nodes, Handle<PoseNode> from, Handle<PoseNode> target) {
  std::vector<Handle<PoseNode>> stack{from};
  std::vector<bool> seen(nodes.record_count(), false);
  while (!stack.empty()) {
    Handle<PoseNode> at = stack.back();
    stack.pop_back();
    // Tested before the node is borrowed, so a handle given as both ends counts as reached and a
    // node cannot be linked to itself.
    if (at == target) return true;
    auto node = nodes.try_borrow(at);
    // The order of the two tests matters: a handle that names no node may have an index outside
    // seen. The seen test makes sure a shared input is expanded once.
    if (node.is_err() || seen[at.index]) continue;
    seen[at.index] = true;
    node.value()->for_each_source([&](Handle<PoseNode> source) { stack.push_back(source); });
  }
  return false;
}

std::string handle_text(ErasedHandle h) { return std::to_string(h.index) + ":" + std::to_string(h.generation); }

}  // namespace

// ---- Mask and events.

LayerMask::LayerMask(std::vector<Handle<Node>> bones) : excluded_bones(std::move(bones)) {
  std::stable_sort(excluded_bones.begin(), excluded_bones.end(), by_index);
}

// Inserts each handle at its sorted place and so relies on the list being sorted already.
// Duplicates stay: merging 5 and 2 into 2, 7 gives 2, 5, 7 and then 2, 2, 5, 7, which does not
// change what contains answers.
void LayerMask::merge(const std::vector<Handle<Node>>& bones) {
  for (Handle<Node> bone : bones) {
    auto at = std::lower_bound(excluded_bones.begin(), excluded_bones.end(), bone, by_index);
    excluded_bones.insert(at, bone);
  }
}

bool LayerMask::contains(Handle<Node> node) const {
  return std::binary_search(excluded_bones.begin(), excluded_bones.end(), node, by_index);
}

VisitResult LayerMask::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  // The result is held back instead of returned at once, so that the list is sorted even if
  // reading failed partway.
  VisitResult result = tesmo::visit(excluded_bones, "ExcludedBones", *region);
  // The lookup bisects the list, so a list stored out of order is put in order.
  if (visitor.is_reading()) std::stable_sort(excluded_bones.begin(), excluded_bones.end(), by_index);
  return result;
}

std::optional<MachineEvent> FixedEventQueue::pop() {
  if (queue.empty()) return std::nullopt;
  MachineEvent event = queue.front();
  queue.pop_front();
  return event;
}

// ---- The layer.

MachineLayer::MachineLayer(std::string layer_name) : name(std::move(layer_name)), weight(1.0f), events(2048) {}

Result<void, std::string> MachineLayer::add_blend_input(Handle<PoseNode> blend, PoseWeight w, Handle<PoseNode> source) {
  auto node = nodes.try_borrow_mut(blend);
  if (node.is_err()) return Err{std::string("The blend node is not in the layer!")};
  auto* target = std::get_if<BlendAnimations>(&node.value()->kind);
  if (!target) return Err{std::string("The node does not blend animations by weight!")};
  // The new link leads from blend to source, so it closes a cycle exactly when blend can already
  // be reached from source. A source that names no node reaches nothing and is accepted here.
  if (reaches(nodes, source, blend)) return Err{std::string("The link would close a cycle of pose nodes!")};
  target->pose_sources.push_back(BlendPose{std::move(w), source});
  return {};
}

Result<void, std::string> MachineLayer::add_indexed_input(Handle<PoseNode> blend, float blend_time, Handle<PoseNode> source) {
  auto node = nodes.try_borrow_mut(blend);
  if (node.is_err()) return Err{std::string("The blend node is not in the layer!")};
  auto* target = std::get_if<BlendAnimationsByIndex>(&node.value()->kind);
  if (!target) return Err{std::string("The node does not blend animations by index!")};
  // Stricter than the other two kinds of input, since check_links refuses a layer whose indexed
  // blend has an input without a pose node.
  if (!nodes.is_valid(source)) return Err{std::string("An indexed input must name a pose node of the layer!")};
  if (reaches(nodes, source, blend)) return Err{std::string("The link would close a cycle of pose nodes!")};
  target->inputs.push_back(IndexedBlendInput{blend_time, source});
  return {};
}

Result<void, std::string> MachineLayer::add_blend_space_point(Handle<PoseNode> space, Vector2 position,
                                                              Handle<PoseNode> source) {
  auto node = nodes.try_borrow_mut(space);
  if (node.is_err()) return Err{std::string("The blend space is not in the layer!")};
  auto* target = std::get_if<BlendSpace>(&node.value()->kind);
  if (!target) return Err{std::string("The node is not a blend space!")};
  if (reaches(nodes, source, space)) return Err{std::string("The link would close a cycle of pose nodes!")};
  // Added at the end, because the triangles of the space name points by index and existing indices
  // must keep their meaning.
  target->points.push_back(BlendSpacePoint{position, source});
  return {};
}

// Returns the text of the first problem it meets and changes nothing. Inputs of weighted blends
// and blend spaces that name no node are accepted; an indexed input, a triangle index, a
// transition end or an active handle that leads nowhere is not.
Result<void, std::string> MachineLayer::check_links() const {
  // No pool gives out generation 0, so only a damaged file holds an object under it; its handle
  // would be the none handle, which the layer takes for "no state" or "no transition".
  const auto under_zero = [](const auto& pool, const char* what) -> Result<void, std::string> {
    for (auto [handle, item] : pool.iter())
      if (handle.generation == 0) return Err{std::string(what) + " " + handle_text(handle) + " is stored under generation 0"};
    return {};
  };
  TESMO_TRY_VOID(under_zero(nodes, "the pose node"));
  TESMO_TRY_VOID(under_zero(transitions, "the transition"));
  TESMO_TRY_VOID(under_zero(states, "the state"));
  for (auto [handle, node] : nodes.iter()) {
    if (const auto* space = std::get_if<BlendSpace>(&node.kind)) {
      for (const TriangleDefinition& triangle : space->triangles)
        for (uint32_t i : triangle.indices)
          if (i >= space->points.size())
            return Err{"the blend space " + handle_text(handle) + " names point " + std::to_string(i) + " of " +
                       std::to_string(space->points.size())};
    } else if (const auto* blend = std::get_if<BlendAnimationsByIndex>(&node.kind)) {
      for (const IndexedBlendInput& input : blend->inputs)
        if (!nodes.is_valid(input.pose_source))
          return Err{"an input of the blend " + handle_text(handle) + " names no pose node"};
    }
  }
  // None is allowed for both. A handle that is set must resolve, because evaluate looks it up
  // without handling a failure.
  if (active_state.is_some() && !states.is_valid(active_state)) return Err{std::string("the active state names no state")};
  if (active_transition.is_some() && !transitions.is_valid(active_transition))
    return Err{std::string("the active transition names no transition")};
  for (auto [handle, transition] : transitions.iter())
    if (!states.is_valid(transition.source) || !states.is_valid(transition.dest))
      return Err{"the transition " + handle_text(handle) + " does not join two states"};

  // Depth first without recursion: 1 on the current path, 2 done, with the longest chain below.
  const uint32_t count = nodes.record_count();
  std::vector<uint8_t> mark(count, 0);
  std::vector<size_t> depth(count, 0);
  // A pose node on the current path, with the slots of its valid inputs and the next one to look
  // at. next takes the place of the return point that a recursive call would have.
  struct Frame {
    uint32_t index;
    std::vector<uint32_t> inputs;
    size_t next = 0;
  };
  for (auto [start, start_node] : nodes.iter()) {
    if (mark[start.index] != 0) continue;
    std::vector<Frame> stack;
    // Inputs that name no node are left out: they add no depth and cannot close a cycle, and their
    // index could lie outside mark and depth.
    auto push = [&](Handle<PoseNode> handle, const PoseNode& node) {
      Frame frame{handle.index, {}, 0};
      node.for_each_source([&](Handle<PoseNode> source) {
        if (nodes.is_valid(source)) frame.inputs.push_back(source.index);
      });
      mark[handle.index] = 1;
      stack.push_back(std::move(frame));
    };
    push(start, start_node);
    while (!stack.empty()) {
      Frame& top = stack.back();
      // The inputs are done, so their depths are final. A node without inputs gets 1; one above
      // inputs of depth 1 and 2 gets max(1, 2) + 1 = 3.
      if (top.next == top.inputs.size()) {
        size_t deepest = 0;
        for (uint32_t input : top.inputs) deepest = std::max(deepest, depth[input]);
        depth[top.index] = deepest + 1;
        if (depth[top.index] > MAX_POSE_NODE_DEPTH)
          return Err{"its pose nodes nest deeper than " + std::to_string(MAX_POSE_NODE_DEPTH)};
        mark[top.index] = 2;
        stack.pop_back();
        continue;
      }
      // Advanced before push, which may reallocate the stack and leave top dangling; top must not
      // be used after it.
      const uint32_t input = top.inputs[top.next++];
      // Mark 1 means the input lies on the path that led here, so the link goes back up. Mark 2
      // means it was finished earlier and its depth can be reused.
      if (mark[input] == 1) return Err{std::string("its pose nodes form a cycle")};
      if (mark[input] == 2) continue;
      const uint32_t generation = nodes.records()[input].generation;
      push(Handle<PoseNode>(input, generation), *nodes.records()[input].payload.get());
    }
  }
  return {};
}

void MachineLayer::evaluate(const ParameterContainer& parameters, AnimationContainer& animations, float dt) {
  final_pose.clear();
  // Runs at the end, when final_pose is complete, because blending can bring in poses for excluded
  // nodes. erase returns the next iterator, so the walk goes on without touching the removed
  // entry.
  auto apply_mask = [&] {
    if (mask.excluded_bones.empty()) return;
    for (auto it = final_pose.poses.begin(); it != final_pose.poses.end();) {
      it = mask.contains(it->first) ? final_pose.poses.erase(it) : std::next(it);
    }
  };
  if (active_state.is_none() && active_transition.is_none()) return apply_mask();

  // Every state's tree, active or not, each result given back at once.
  for (auto [handle, state] : states.iter()) {
    if (!nodes.is_valid(state.root)) continue;
    // The returned value is not used: the blending below reads the root poses back through
    // PoseNode::pose, so this loop must come first.
    auto pose = nodes.borrow(state.root).eval_pose(nodes, parameters, animations, dt);
  }

  if (active_transition.is_none()) {
    for (auto [handle, transition] : transitions.iter()) {
      // A transition into the state that is already active is passed over. Of several whose
      // condition holds, the first in pool order wins, as the loop ends with it.
      if (transition.dest == active_state || transition.source != active_state) continue;
      if (!transition.condition.calculate_value(parameters, animations)) continue;
      if (const auto leaving = states.try_borrow(active_state); leaving.is_ok())
        for (const StateActionWrapper& action : leaving.value()->on_leave_actions) apply_state_action(action.action, animations);
      events.push(MachineEvent::state_leave(active_state));
      if (debug) Log::info("Leaving state: " + must_resolve(states, active_state).name);
      if (const auto entering = states.try_borrow(transition.dest); entering.is_ok())
        for (const StateActionWrapper& action : entering.value()->on_enter_actions) apply_state_action(action.action, animations);
      events.push(MachineEvent::state_enter(transition.dest));
      if (debug) Log::info("Entering state: " + must_resolve(states, transition.dest).name);
      active_state = Handle<State>::none();
      active_transition = handle;
      events.push(MachineEvent::active_transition_changed(handle));
      break;
    }
  }

  if (active_transition.is_some()) {
    Transition& transition = must_resolve(transitions, active_transition);
    const State& source = must_resolve(states, transition.source);
    const State& dest = must_resolve(states, transition.dest);
    // The factor from before this frame's advance.
    if (auto pose = PoseNode::pose(nodes, source.root); pose.is_ok())
      final_pose.blend_with(*pose.value(), 1.0f - transition.blend_factor);
    if (auto pose = PoseNode::pose(nodes, dest.root); pose.is_ok())
      final_pose.blend_with(*pose.value(), transition.blend_factor);
    // With a transition time of 0.5 and a dt of 0.25, the update that starts the transition shows
    // the source alone (factor 0) and then sets 0.5; the second blends half and half, reaches 0.5
    // seconds and ends the transition; the third shows the destination alone.
    transition.elapsed_time += dt;
    // Clamped so that the factor does not pass 1 and the end test below sees a difference of 0
    // after an overshoot. With a transition time of 0 the division gives NaN, but the test then
    // holds and resets the factor to 0 before it is used.
    if (transition.elapsed_time > transition.transition_time) transition.elapsed_time = transition.transition_time;
    transition.blend_factor = transition.elapsed_time / transition.transition_time;
    if (std::fabs(transition.transition_time - transition.elapsed_time) <= std::numeric_limits<float>::epsilon()) {
      // Reset for the next run, as starting a transition does not touch these two.
      transition.elapsed_time = 0.0f;
      transition.blend_factor = 0.0f;
      active_transition = Handle<Transition>::none();
      events.push(MachineEvent::active_transition_changed(Handle<Transition>::none()));
      active_state = transition.dest;
      events.push(MachineEvent::active_state_changed(transition.source, transition.dest));
      if (debug) Log::info("Active state changed: " + dest.name);
    }
  } else {
    const State& state = must_resolve(states, active_state);
    if (auto pose = PoseNode::pose(nodes, state.root); pose.is_ok()) pose.value()->clone_into(final_pose);
  }
  apply_mask();
}

VisitResult MachineLayer::visit(std::string_view region_name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(region_name));
  // Fields described with skip_visit are left out. The links are not checked here: check_links
  // needs the pools filled first.
  return visit_fields(*this, *region);
}

// ---- Debug forms.

void debug_form(DebugFormatter& f, const MachineEvent& event) {
  switch (event.kind) {
    case MachineEvent::Kind::StateEnter:
      DebugTuple(f, "StateEnter").value([&](DebugFormatter& g) { debug_value(g, event.state); }).finish();
      return;
    case MachineEvent::Kind::StateLeave:
      DebugTuple(f, "StateLeave").value([&](DebugFormatter& g) { debug_value(g, event.state); }).finish();
      return;
    // For this kind, state holds the previous state and new_state the one now active; evaluate
    // passes them as the source and destination of the finished transition.
    case MachineEvent::Kind::ActiveStateChanged:
      DebugRecord(f, "ActiveStateChanged")
          .field("prev", [&](DebugFormatter& g) { debug_value(g, event.state); })
          .field("new", [&](DebugFormatter& g) { debug_value(g, event.new_state); })
          .finish();
      return;
    case MachineEvent::Kind::ActiveTransitionChanged:
      DebugTuple(f, "ActiveTransitionChanged").value([&](DebugFormatter& g) { debug_value(g, event.transition); }).finish();
      return;
  }
}

void debug_form(DebugFormatter& f, const FixedEventQueue& queue) {
  // Shows the limit beside the entries, so a full queue can be told from a short one.
  DebugRecord(f, "FixedEventQueue")
      .field("queue", [&](DebugFormatter& g) { debug_value(g, queue.queue); })
      .field("limit", [&](DebugFormatter& g) { debug_unsigned(g, queue.limit); })
      .finish();
}

void debug_form(DebugFormatter& f, const MachineLayer& layer) { debug_record(f, layer); }

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::LayerMask)
TESMO_REFLECT_VISIT(tesmo::MachineLayer)
TESMO_REFLECT(std::vector<tesmo::MachineLayer>)
