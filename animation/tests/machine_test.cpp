// The blending state machine: conditions, actions, event queues, pose nodes, layers and the
// per-frame update with its transitions, events and log lines.
#include <gtest/gtest.h>

#include "animation/machine/machine.hpp"
#include "animation/testing/fixtures.hpp"
#include "scene/graph/graph.hpp"
#include "scene/pivot.hpp"
#include "scene/testing/test_nodes.hpp"

namespace tesmo {
namespace {

using testing::curve_of;
using testing::LogCapture;

// An animation that holds the node at one position, looped over one second.
Animation holding(Handle<Node> node, Vector3 at) {
  Animation a;
  (void)a.set_time_slice({0.0f, 1.0f});
  // A position track has one curve for each axis. A single key at time 0 makes each of them
  // constant, so the pose does not depend on the time and a test can move the animation freely.
  Track t = Track::new_position();
  for (int i = 0; i < 3; ++i) t.frames.curves[static_cast<size_t>(i)] = curve_of({{0.0f, at[i]}});
  a.add_track_with_binding(TrackBinding{true, node}, std::move(t));
  return a;
}

// Reads only the first value bound to the node, which is enough because the animations here give a
// node one position track. A node missing from the pose, or a value of another type, throws and
// fails the test.
Vector3 position_in(const AnimationPose& pose, Handle<Node> node) {
  return std::get<Vector3>(pose.poses.at(node).values.values.at(0).value);
}

// Compares each axis within 1e-5, since blended values pick up rounding, and prints the index of
// the axis that is off.
void expect_near(Vector3 a, Vector3 b) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-5f) << i;
}

// ---- Conditions, actions, queues.

TEST(LogicNode, ConditionsOverRulesAndAnimations) {
  ParameterContainer p;
  p.add("on", rule_parameter(true));
  p.add("off", rule_parameter(false));
  p.add("weight", weight_parameter(1.0f));
  AnimationContainer animations;
  Animation clamped;
  (void)clamped.set_time_slice({0.0f, 1.0000001f});
  clamped.set_loop(false);
  // The position is one float step short of the end, 1.0000001, and still counts as ended. The
  // check therefore works with a tolerance and does not need the exact end to be reached.
  clamped.set_time_position(1.0f);
  const Handle<Animation> ended = animations.add(clamped);
  Animation looping = clamped;
  looping.set_loop(true);
  const Handle<Animation> loops = animations.add(looping);
  const Handle<Animation> deleted = animations.add(Animation());
  // The freed handle keeps its old index and generation but no longer finds an animation, which
  // the last row of the table relies on.
  animations.pool.free(deleted);

  using L = LogicNode;
  struct Case {
    const char* what;
    LogicNode node;
    bool expected;
  };
  // A parameter that is missing or of another kind reads as false and is not an error. Negating it
  // therefore gives true, so a not over a misspelt name would always hold.
  const Case cases[] = {
      {"a set rule", L::parameter("on"), true},
      {"a cleared rule", L::parameter("off"), false},
      {"a missing parameter", L::parameter("missing"), false},
      {"a weight is not a rule", L::parameter("weight"), false},
      {"not a missing parameter", L::not_of(L::parameter("missing")), true},
      {"and", L::and_of(L::parameter("on"), L::parameter("off")), false},
      {"or", L::or_of(L::parameter("off"), L::parameter("on")), true},
      {"xor of two set rules", L::xor_of(L::parameter("on"), L::parameter("on")), false},
      {"an ended animation", L::is_animation_ended(ended), true},
      {"a looping animation never ends", L::is_animation_ended(loops), false},
      {"a deleted animation has ended", L::is_animation_ended(deleted), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.node.calculate_value(p, animations), c.expected) << c.what;
}

TEST(StateAction, ActsOnLiveAnimationsAndSkipsTheRest) {
  AnimationContainer animations;
  Animation a;
  (void)a.set_time_slice({0.5f, 2.0f});
  a.set_loop(false);
  a.set_time_position(1.5f);
  const Handle<Animation> h = animations.add(a);
  apply_state_action(rewind_animation_action(h), animations);
  // Rewinding goes to the start of the time slice, 0.5 here, and not to zero.
  EXPECT_EQ(animations.try_get(h)->time_position(), 0.5f);
  apply_state_action(disable_animation_action(h), animations);
  EXPECT_FALSE(animations.try_get(h)->is_enabled());
  apply_state_action(enable_animation_action(h), animations);
  EXPECT_TRUE(animations.try_get(h)->is_enabled());
  apply_state_action(disable_animation_action(h), animations);
  // An empty list leaves nothing to choose from, so the animation disabled just before stays
  // disabled.
  apply_state_action(enable_random_animation_action({}), animations);
  EXPECT_FALSE(animations.try_get(h)->is_enabled());
  // With one candidate the random choice has a single outcome, which makes the result testable.
  apply_state_action(enable_random_animation_action({h}), animations);
  EXPECT_TRUE(animations.try_get(h)->is_enabled());
  // Handles that name no animation and an action without content have to be passed over. Nothing
  // is compared here; the loop only has to finish.
  for (StateAction stale : {rewind_animation_action({9, 9}), enable_random_animation_action({{9, 9}}), StateAction()})
    apply_state_action(stale, animations);
}

TEST(FixedEventQueue, DropsWhatComesPastItsLimit) {
  FixedEventQueue q(2);
  q.push(MachineEvent::state_enter({1, 1}));
  q.push(MachineEvent::state_leave({2, 1}));
  // The queue is full at this point, so the newest event is dropped and the two older ones keep
  // their places.
  q.push(MachineEvent::state_enter({3, 1}));
  ASSERT_EQ(q.queue.size(), 2u);
  EXPECT_EQ(q.pop(), MachineEvent::state_enter({1, 1}));
  EXPECT_EQ(q.pop(), MachineEvent::state_leave({2, 1}));
  // Popping an empty queue gives an empty optional.
  EXPECT_FALSE(q.pop());
}

// ---- Pose nodes.

struct PoseNodes {
  // Poses are keyed by handle alone, so these tests can make handles up and need no graph with
  // real nodes.
  const Handle<Node> a{1, 1}, b{2, 1}, c{3, 1};
  AnimationContainer animations;
  ParameterContainer parameters;
  Pool<PoseNode> nodes;

  // Adds the animation and a node that plays it. Animations get their slots in the order of the
  // calls, so the first one is Handle<Animation>(0, 1) and the second (1, 1); some tests below
  // name them that way.
  Handle<PoseNode> play(Animation animation) {
    animation.tick(0.0f);  // fills the pose
    return nodes.spawn(PoseNode(PlayAnimation{{}, animations.add(std::move(animation)), {}}));
  }
  // Returns a copy of the pose, so a later evaluation of the same node does not change a result
  // that a test still holds.
  AnimationPose eval(Handle<PoseNode> node, float dt = 0.0f) {
    return *nodes.borrow(node).eval_pose(nodes, parameters, animations, dt);
  }
};

TEST(PoseNode, BlendAnimationsWeighsEachInputOverTheOnesBefore) {
  PoseNodes n;
  const Handle<PoseNode> first = n.play(holding(n.a, {0, 0, 0}));
  Animation second = holding(n.a, {10, 0, 0});
  // Takes the track out of a temporary animation, which gives the second input a value for b that
  // the first input does not have.
  second.add_track_with_binding(TrackBinding{true, n.b}, holding(n.b, {3, 3, 3}).tracks_data().data_ref()->tracks[0]);
  const Handle<PoseNode> other = n.play(std::move(second));
  n.parameters.add("rule", rule_parameter(true));
  BlendAnimations blend;
  // The 0.3 has no effect because the first input is copied. The second takes a from 0 half-way to
  // 10 and brings b in whole, since there is nothing to blend it with. The last input names no
  // pose node and is skipped.
  blend.pose_sources = {{PoseWeight(0.3f), first}, {PoseWeight(0.5f), other}, {PoseWeight(std::string("rule")), other},
                        {PoseWeight(1.0f), Handle<PoseNode>(77, 1)}};
  const Handle<PoseNode> node = n.nodes.spawn(PoseNode(std::move(blend)));
  const AnimationPose pose = n.eval(node);
  // The first input is copied whole; the second moves half-way; a rule weight counts as 0.
  expect_near(position_in(pose, n.a), {5, 0, 0});
  expect_near(position_in(pose, n.b), {3, 3, 3});
}

TEST(PoseNode, PlayAnimationKeepsItsLastPoseWhenTheAnimationIsGone) {
  PoseNodes n;
  const Handle<PoseNode> play = n.play(holding(n.a, {1, 2, 3}));
  (void)n.eval(play);
  // Slot 0 with generation 1 is the only animation here. The evaluation before this has left its
  // pose in the node's own output, and that is what the next one returns.
  n.animations.pool.free(Handle<Animation>(0, 1));
  expect_near(position_in(n.eval(play), n.a), {1, 2, 3});
}

TEST(PoseNode, BlendByIndexCrossFadesOverTheNewInputsTime) {
  PoseNodes n;
  const Handle<PoseNode> zero = n.play(holding(n.a, {0, 0, 0}));
  const Handle<PoseNode> ten = n.play(holding(n.a, {10, 0, 0}));
  BlendAnimationsByIndex blend;
  blend.index_parameter = "pick";
  blend.inputs = {{0.5f, zero}, {0.5f, ten}, {0.0f, zero}};
  const Handle<PoseNode> node = n.nodes.spawn(PoseNode(std::move(blend)));
  // Refers to the node inside the pool, so the checks below see the blend's progress after each
  // evaluation. No node is spawned after this point.
  const auto& state = std::get<BlendAnimationsByIndex>(n.nodes.borrow(node).kind);

  // Without the parameter the result is an empty pose, not the first input.
  EXPECT_TRUE(n.eval(node).poses.empty());  // no index parameter
  n.parameters.add("pick", index_parameter(0));
  expect_near(position_in(n.eval(node, 0.1f), n.a), {0, 0, 0});  // the first evaluation copies
  EXPECT_EQ(state.prev_index, std::optional<uint32_t>(0));

  n.parameters.set("pick", index_parameter(1));
  // Each evaluation adds 0.1 of the 0.5 seconds, so the factor grows by 0.2 and the value by 2.
  // The previous index stays at 0 until the fade is complete.
  for (float expected : {2.0f, 4.0f, 6.0f, 8.0f}) {
    expect_near(position_in(n.eval(node, 0.1f), n.a), {expected, 0, 0});
    EXPECT_EQ(state.prev_index, std::optional<uint32_t>(0));
  }
  expect_near(position_in(n.eval(node, 0.1f), n.a), {10, 0, 0});
  // The fifth step reaches 0.5 seconds. Only then does the new input become the previous one and
  // the timer go back to 0, ready for the next change.
  EXPECT_EQ(state.prev_index, std::optional<uint32_t>(1));
  EXPECT_EQ(state.blend_time, 0.0f);

  // An input without a blend time shows at once.
  n.parameters.set("pick", index_parameter(2));
  expect_near(position_in(n.eval(node, 0.1f), n.a), {0, 0, 0});
  EXPECT_EQ(state.prev_index, std::optional<uint32_t>(2));
  // An index past the inputs shows nothing.
  n.parameters.set("pick", index_parameter(9));
  EXPECT_TRUE(n.eval(node, 0.1f).poses.empty());
}

TEST(PoseNode, BlendSpacePicksATriangleOrTheNearestEdge) {
  PoseNodes n;
  BlendSpace space;
  space.sampling_parameter = "at";
  space.points = {{{0, 0}, n.play(holding(n.a, {9, 0, 0}))},
                  {{1, 0}, n.play(holding(n.a, {0, 9, 0}))},
                  {{0, 1}, n.play(holding(n.a, {0, 0, 9}))}};
  // The triangle names its corners by their index in points, so the order of the points above
  // matters.
  space.triangles = {TriangleDefinition(0, 1, 2)};
  const Handle<PoseNode> node = n.nodes.spawn(PoseNode(std::move(space)));
  auto at = [&](Vector2 p) {
    n.parameters.set("at", sampling_point_parameter(p));
    return position_in(n.eval(node), n.a);
  };
  // The blends apply one after the other: a is copied, b blended by v, c by w.
  auto chained = [](float u, float v, float w) {
    (void)u;
    // At (0.25, 0.25) v and w are both 0.25. The first blend gives (6.75, 2.25, 0) and the second
    // (5.0625, 1.6875, 2.25), which differs from a plain weighted sum of (4.5, 2.25, 2.25).
    Vector3 p(9, 0, 0);
    p = p * (1 - v) + Vector3(0, 9, 0) * v;
    p = p * (1 - w) + Vector3(0, 0, 9) * w;
    return p;
  };
  expect_near(at({0.25f, 0.25f}), chained(0.5f, 0.25f, 0.25f));
  expect_near(at({1.0f / 3, 1.0f / 3}), Vector3(4, 2, 3));  // 4/9, 2/9 and 1/3 of nine
  // Outside the triangle: the nearest point of edge b to c, half of each.
  expect_near(at({1, 1}), {0, 4.5f, 4.5f});
  // Exactly on edge a to b the triangle test fails (u + v = 1) and the edge is found at distance 0.
  expect_near(at({0.5f, 0}), {4.5f, 4.5f, 0});

  // A parameter of another kind gives no sampling point, and the pose is empty.
  n.parameters.set("at", weight_parameter(1.0f));
  EXPECT_TRUE(n.eval(node).poses.empty());

  // One point has neither a triangle nor an edge, so its pose is used wherever the sampling point
  // lies.
  BlendSpace single;
  single.sampling_parameter = "at";
  single.points = {{{5, 5}, n.play(holding(n.a, {1, 1, 1}))}};
  const Handle<PoseNode> lone = n.nodes.spawn(PoseNode(std::move(single)));
  n.parameters.set("at", sampling_point_parameter({-3, 2}));
  expect_near(position_in(n.eval(lone), n.a), {1, 1, 1});
}

TEST(PoseNode, CollectsEveryAnimationOfTheTree) {
  PoseNodes n;
  const Handle<PoseNode> x = n.play(holding(n.a, {}));
  const Handle<PoseNode> y = n.play(holding(n.a, {}));
  BlendAnimationsByIndex blend;
  blend.inputs = {{0.1f, x}, {0.1f, y}, {0.1f, x}, {0.1f, Handle<PoseNode>(50, 1)}};
  const Handle<PoseNode> node = n.nodes.spawn(PoseNode(std::move(blend)));
  AnimationHandleSet set;
  n.nodes.borrow(node).collect_animations(n.nodes, set);
  // The player listed twice appears once in the set, and the input that names no node is passed
  // over. No index parameter is needed, because all inputs are collected and not just the chosen
  // one.
  EXPECT_EQ(set, (AnimationHandleSet{Handle<Animation>(0, 1), Handle<Animation>(1, 1)}));
}

TEST(PoseNodeDeathTest, BrokenGraphsBuiltInCodeStop) {
  PoseNodes n;
  BlendAnimationsByIndex blend;
  blend.index_parameter = "i";
  // Unlike a blend by weight, which skips a missing input, a blend by index stops when the input
  // it has chosen names no node.
  blend.inputs = {{0.1f, Handle<PoseNode>(40, 1)}};
  const Handle<PoseNode> index = n.nodes.spawn(PoseNode(std::move(blend)));
  n.parameters.add("i", index_parameter(0));
  EXPECT_DEATH(n.eval(index), "The handle must be valid!");

  BlendSpace space;
  space.sampling_parameter = "s";
  space.points = {{{0, 0}, {}}, {{1, 0}, {}}, {{0, 1}, {}}};
  // Corner 7 does not exist among three points, which comes to light only when the space is
  // sampled.
  space.triangles = {TriangleDefinition(0, 1, 7)};
  const Handle<PoseNode> bad_space = n.nodes.spawn(PoseNode(std::move(space)));
  n.parameters.add("s", sampling_point_parameter({0.1f, 0.1f}));
  EXPECT_DEATH(n.eval(bad_space), "out of range");

  const Handle<PoseNode> loop = n.nodes.spawn(PoseNode(BlendAnimations{}));
  // The link needs the node's own handle, so it can be written only after the spawn. Evaluating
  // the node then borrows its output a second time while the first borrow is still held, which
  // stops the recursion at once.
  std::get<BlendAnimations>(n.nodes.borrow_mut(loop).kind).pose_sources = {{PoseWeight(1.0f), loop}};
  EXPECT_DEATH(n.eval(loop), "already borrowed");
}

// ---- Layers and the machine.

// Two states, Idle and Walk, each playing one animation, and a transition between them.
struct Rig {
  Graph graph;
  Handle<Node> root = PivotBuilder(BaseBuilder().with_name("root")).build(graph);
  Handle<Node> a = PivotBuilder(BaseBuilder().with_name("a")).build(graph);
  Handle<Node> b = PivotBuilder(BaseBuilder().with_name("b")).build(graph);
  // Declared after the nodes and before the animation handles, because the initialisers of idle
  // and walk need both the node handles and this container.
  AnimationContainer animations;
  Handle<Animation> idle = animations.add(holding(a, {0, 0, 0}));
  Handle<Animation> walk = [&] {
    Animation w = holding(a, {10, 0, 0});
    // Only Walk animates b. The tests use it to see that a value found in just one of two blended
    // poses is taken over without weighting.
    w.add_track_with_binding(TrackBinding{true, b}, holding(b, {0, 4, 0}).tracks_data().data_ref()->tracks[0]);
    return animations.add(std::move(w));
  }();
  Machine machine;
  Handle<State> idle_state, walk_state;
  Handle<Transition> go;

  // A transition time of 0 makes the change of state complete within one update. The rule Walk
  // starts as false, so the machine stays in Idle until a test sets it.
  explicit Rig(float transition_time = 1.0f) {
    MachineLayer layer("Base");
    const Handle<PoseNode> idle_node = layer.add_node(PoseNode(PlayAnimation{{}, idle, {}}));
    const Handle<PoseNode> walk_node = layer.add_node(PoseNode(PlayAnimation{{}, walk, {}}));
    idle_state = layer.add_state(State{{}, "Idle", {}, {}, idle_node});
    walk_state = layer.add_state(State{{}, "Walk", {}, {}, walk_node});
    go = layer.add_transition(Transition{"Go", transition_time, 0.0f, idle_state, walk_state, LogicNode::parameter("Walk"), 0.0f});
    layer.set_entry_state(idle_state);
    machine.add_layer(std::move(layer));
    machine.set_parameter("Walk", rule_parameter(false));
  }
  MachineLayer& layer(size_t i = 0) { return machine.layers[i]; }
  // Evaluates the machine directly and writes the result into the graph's nodes. The graph itself
  // is not updated, so time moves on only by the dt passed here.
  void run(float dt) { machine.evaluate(animations, const_cast<NodePool&>(graph.pool()), dt); }
  Vector3 at(Handle<Node> n) const { return *graph.node(n).base().local_transform().position(); }
  // Takes the events out of the queue, so each call returns only what was added since the one
  // before.
  std::vector<MachineEvent> events(size_t i = 0) {
    std::vector<MachineEvent> out;
    while (auto e = layer(i).pop_event()) out.push_back(*e);
    return out;
  }
};

TEST(Machine, ATransitionBlendsOverItsTimeAndFiresItsEvents) {
  Rig rig;
  rig.run(0.25f);
  expect_near(rig.at(rig.a), {0, 0, 0});
  EXPECT_TRUE(rig.events().empty());

  rig.machine.set_parameter("Walk", rule_parameter(true));
  std::vector<float> factors;
  for (int frame = 0; frame < 4; ++frame) {
    // Read before the update, because the pose is blended with the factor as it stands and the
    // factor is moved on afterwards. With a step of 0.25 over one second, the fourth update still
    // uses 0.75 and shows 7.5.
    factors.push_back(rig.layer().transitions.borrow(rig.go).blend_factor);
    rig.run(0.25f);
    expect_near(rig.at(rig.a), {10.0f * factors.back(), 0, 0});
    // The destination's animation is ticked from the frame after the start (the animations in
    // use are found before the transition starts); b, which only it animates, is then copied.
    expect_near(rig.at(rig.b), frame == 0 ? Vector3(0.0f) : Vector3(0, 4, 0));
    if (frame == 0) {
      EXPECT_EQ(rig.events(), (std::vector<MachineEvent>{MachineEvent::state_leave(rig.idle_state),
                                                          MachineEvent::state_enter(rig.walk_state),
                                                          MachineEvent::active_transition_changed(rig.go)}));
      // While a transition runs there is no active state; the destination takes that place when
      // the transition ends.
      EXPECT_TRUE(rig.layer().active_state.is_none());
    }
  }
  EXPECT_EQ(factors, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));
  // The events of the start were already taken in frame 0, so these are the ones from the end of
  // the transition, raised in the fourth update.
  EXPECT_EQ(rig.events(), (std::vector<MachineEvent>{MachineEvent::active_transition_changed({}),
                                                      MachineEvent::active_state_changed(rig.idle_state, rig.walk_state)}));
  EXPECT_EQ(rig.layer().active_state, rig.walk_state);
  // The factor goes back to 0, so the same transition can start afresh.
  EXPECT_EQ(rig.layer().transitions.borrow(rig.go).blend_factor, 0.0f);
  rig.run(0.25f);
  expect_near(rig.at(rig.a), {10, 0, 0});
}

TEST(Machine, TheFirstQualifyingTransitionStartsAndASelfTransitionNever) {
  Rig rig(0.0f);
  MachineLayer& layer = rig.layer();
  layer.add_transition(Transition{"Self", 0.0f, 0.0f, rig.idle_state, rig.idle_state, LogicNode::parameter("Walk"), 0.0f});
  // Differs from Go only in its name and its later place in the layer. Both conditions hold, so
  // the order alone decides.
  const Handle<Transition> later =
      layer.add_transition(Transition{"Later", 0.0f, 0.0f, rig.idle_state, rig.walk_state, LogicNode::parameter("Walk"), 0.0f});
  rig.machine.set_parameter("Walk", rule_parameter(true));
  rig.run(0.1f);
  // A transition without time starts and finishes in the same update.
  const std::vector<MachineEvent> events = rig.events();
  // Leaving, entering and the started transition come first, then the cleared transition and the
  // changed state. The count is asserted because the third entry is read next.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[2], MachineEvent::active_transition_changed(rig.go));
  EXPECT_NE(events[2], MachineEvent::active_transition_changed(later));
  EXPECT_EQ(rig.layer().active_state, rig.walk_state);
}

TEST(Machine, ActionsRunWhenATransitionStartsAndAFullQueueStillTransitions) {
  Rig rig;
  MachineLayer& layer = rig.layer();
  layer.states.borrow_mut(rig.idle_state).on_leave_actions = {{disable_animation_action(rig.idle)}};
  layer.states.borrow_mut(rig.walk_state).on_enter_actions = {{rewind_animation_action(rig.walk)}};
  // With no room at all each event is dropped, but the actions and the change of state must not
  // depend on the queue.
  layer.events.limit = 0;
  // Moves the animation off its start so that the rewind on entering Walk can be seen.
  rig.animations.try_get_mut(rig.walk)->set_time_position(0.5f);
  rig.machine.set_parameter("Walk", rule_parameter(true));
  rig.run(0.1f);
  EXPECT_FALSE(rig.animations.try_get(rig.idle)->is_enabled());
  // Rewound; it is ticked from the next frame, once the transition has it in use.
  EXPECT_EQ(rig.animations.try_get(rig.walk)->time_position(), 0.0f);
  // One update of 0.1 covers only part of the one second transition, so it is still running.
  EXPECT_EQ(layer.active_transition, rig.go);
  EXPECT_TRUE(rig.events().empty());
}

TEST(Machine, TicksExactlyTheAnimationsInUseOncePerUpdate) {
  Rig rig;
  // A second layer playing the same walk animation in its own state.
  MachineLayer second("Second");
  // Names the same animation as the first layer's Walk state, not a copy of it, so ticking layer
  // by layer would move it twice.
  const Handle<PoseNode> walk_again = second.add_node(PoseNode(PlayAnimation{{}, rig.walk, {}}));
  second.set_entry_state(second.add_state(State{{}, "Walk", {}, {}, walk_again}));
  rig.machine.add_layer(std::move(second));
  rig.run(0.25f);
  // Idle and walk are active; walk is used by both layers and still ticks once.
  EXPECT_EQ(rig.animations.try_get(rig.idle)->time_position(), 0.25f);
  // Had the walk animation been ticked for more than one use, it would stand at 0.5 or beyond.
  EXPECT_EQ(rig.animations.try_get(rig.walk)->time_position(), 0.25f);
  EXPECT_EQ(rig.machine.animations_cache.size(), 2u);

  // The inactive Walk state of the first layer is evaluated but does not tick: only the second
  // layer keeps walk in use. A disabled animation is never ticked.
  rig.machine.layers.pop_back();
  rig.animations.try_get_mut(rig.idle)->set_enabled(false);
  rig.run(0.25f);
  EXPECT_EQ(rig.animations.try_get(rig.idle)->time_position(), 0.25f);
  EXPECT_EQ(rig.animations.try_get(rig.walk)->time_position(), 0.25f);
  EXPECT_FALSE(std::get<PlayAnimation>(rig.layer().nodes.borrow(rig.layer().states.borrow(rig.walk_state).root).kind)
                   .output_pose.borrow()->poses.empty());
}

TEST(Machine, LayersBlendByWeightAndMasksKeepEarlierValues) {
  Rig rig;
  MachineLayer second("Over");
  second.weight = 0.5f;
  const Handle<PoseNode> walk_node = second.add_node(PoseNode(PlayAnimation{{}, rig.walk, {}}));
  second.set_entry_state(second.add_state(State{{}, "Walk", {}, {}, walk_node}));
  rig.machine.add_layer(second);
  // Even a step of 0 fills the poses of the animations in use, so the result can be read without
  // moving time.
  rig.run(0.0f);
  // The first layer gives 0 and the second 10; blending with the second layer's weight of 0.5
  // gives 5.
  expect_near(rig.at(rig.a), {5, 0, 0});  // the midpoint of both layers
  expect_near(rig.at(rig.b), {0, 4, 0});  // only the second layer animates b: unweighted

  // The mask lists the nodes that the layer must leave alone. With a in it, the second layer's 10
  // is ignored and the first layer's 0 stands.
  rig.layer(1).mask.merge({rig.a});
  rig.run(0.0f);
  expect_near(rig.at(rig.a), {0, 0, 0});
  // An idle layer adds nothing.
  rig.layer(1).active_state = {};
  // The comma runs the update first and then looks at the pose that this update left in the layer.
  EXPECT_TRUE((rig.run(0.0f), rig.layer(1).final_pose.poses.empty()));
}

TEST(Machine, DebugLayersLogTheirStateChanges) {
  Rig rig;
  rig.layer().debug = true;
  rig.machine.set_parameter("Walk", rule_parameter(true));
  LogCapture log;
  // The rule is already set, so the first update starts the transition, and four steps of 0.25
  // fill its one second. That is just enough for the last log line to appear.
  for (int i = 0; i < 4; ++i) rig.run(0.25f);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Leaving state: Idle", "Entering state: Walk", "Active state changed: Walk"}));
}

TEST(MachineDeathTest, AnActiveStateThatNamesNothingStops) {
  Rig rig;
  // A handle that names no state differs from an empty one: an empty handle leaves the layer idle,
  // while this one stops the update.
  rig.layer().active_state = Handle<State>(12, 1);
  EXPECT_DEATH(rig.run(0.1f), "The handle must be valid!");
}

TEST(MachineLayer, LinksThatWouldCloseACycleAreRefused) {
  MachineLayer layer;
  const Handle<PoseNode> top = layer.add_node(PoseNode(BlendAnimations{}));
  const Handle<PoseNode> middle = layer.add_node(PoseNode(BlendAnimationsByIndex{}));
  const Handle<PoseNode> space = layer.add_node(PoseNode(BlendSpace{}));
  const Handle<PoseNode> leaf = layer.add_node(PoseNode(PlayAnimation{}));
  EXPECT_TRUE(layer.add_blend_input(top, PoseWeight(1.0f), middle).is_ok());
  EXPECT_TRUE(layer.add_indexed_input(middle, 0.1f, space).is_ok());
  EXPECT_TRUE(layer.add_blend_space_point(space, {0, 0}, leaf).is_ok());
  // The chain already runs from top through middle and space to leaf, so a link from space back to
  // top would close it into a ring.
  EXPECT_TRUE(layer.add_blend_space_point(space, {1, 0}, top).is_err());
  EXPECT_TRUE(layer.add_blend_input(top, PoseWeight(1.0f), top).is_err());
  EXPECT_TRUE(layer.add_indexed_input(top, 0.1f, leaf).is_err());  // not an indexed blend
  EXPECT_TRUE(layer.add_indexed_input(middle, 0.1f, Handle<PoseNode>(30, 1)).is_err());
  // A refused link must leave nothing behind. Had the input naming no node been stored, this check
  // would fail.
  EXPECT_TRUE(layer.check_links().is_ok());
}

TEST(MachineLayer, CheckLinksNamesWhatWouldStopTheUpdate) {
  struct Case {
    const char* what;
    // Breaks an otherwise empty layer, writing past the functions that refuse bad links where that
    // is needed.
    std::function<void(MachineLayer&)> damage;
    const char* reason;
  };
  const Case cases[] = {
      {"a triangle past the points",
       [](MachineLayer& l) {
         BlendSpace s;
         // The space has no points at all, so corner 3 is reported as point 3 of 0. Corners 0
         // would be out of range as well, but the first one found is named.
         s.triangles = {TriangleDefinition(3, 0, 0)};
         l.add_node(PoseNode(std::move(s)));
       },
       "names point 3 of 0"},
      {"an indexed input that names nothing",
       [](MachineLayer& l) {
         BlendAnimationsByIndex b;
         b.inputs = {{0.1f, Handle<PoseNode>(8, 1)}};
         l.add_node(PoseNode(std::move(b)));
       },
       "names no pose node"},
      {"an active state that names nothing", [](MachineLayer& l) { l.active_state = Handle<State>(4, 1); },
       "the active state names no state"},
      {"an active transition that names nothing", [](MachineLayer& l) { l.active_transition = Handle<Transition>(4, 1); },
       "the active transition names no transition"},
      {"a transition into nothing",
       [](MachineLayer& l) { l.add_transition(Transition{"t", 1, 0, l.add_state(State{}), Handle<State>(5, 2), {}, 0}); },
       "does not join two states"},
      {"a cycle",
       [](MachineLayer& l) {
         const Handle<PoseNode> x = l.add_node(PoseNode(BlendAnimations{}));
         const Handle<PoseNode> y = l.add_node(PoseNode(BlendAnimations{}));
         // Both nodes have to exist before either can name the other, so the links are written
         // into the pool afterwards.
         std::get<BlendAnimations>(l.nodes.borrow_mut(x).kind).pose_sources = {{PoseWeight(1.0f), y}};
         std::get<BlendAnimations>(l.nodes.borrow_mut(y).kind).pose_sources = {{PoseWeight(1.0f), x}};
       },
       "form a cycle"},
      {"a chain too deep to evaluate",
       [](MachineLayer& l) {
         Handle<PoseNode> below = l.add_node(PoseNode(PlayAnimation{}));
         // Each turn wraps the chain built so far in one more blend. With the limit at 256, the
         // player and its 256 blends make 257 levels, one too many.
         for (size_t i = 0; i < MAX_POSE_NODE_DEPTH; ++i) {
           BlendAnimations b;
           b.pose_sources = {{PoseWeight(1.0f), below}};
           below = l.add_node(PoseNode(std::move(b)));
         }
       },
       "nest deeper than 256"},
  };
  for (const Case& c : cases) {
    MachineLayer layer;
    c.damage(layer);
    Result<void, std::string> r = layer.check_links();
    // Has to be an ASSERT, because the next line reads the error, which is there only when the
    // check has failed.
    ASSERT_TRUE(r.is_err()) << c.what;
    EXPECT_NE(r.error().find(c.reason), std::string::npos) << c.what << ": " << r.error();
  }
}

}  // namespace
}  // namespace tesmo
