/*
 * Builds curves, animations and state machines for animation tests and carries them through
 * storage and graph updates. The small builders feed two larger paths: a two-state machine that is
 * run through one transition while a node's x position is recorded, and a seeded player and
 * machine that are written out as bytes. The fuzz entry reads such bytes back, puts the results
 * into a new graph, updates it and then prints and stores the nodes again. Visitors made for
 * reading share one resource manager, placed on their blackboard before anything is visited.
 */
#include "animation/testing/fixtures.hpp"

#include <string>

#include "animation/nodes/animation_player.hpp"
#include "animation/nodes/blending_state_machine.hpp"
#include "core/reflect/reflect.hpp"
#include "core/task/task_pool.hpp"
#include "resource/loader.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/graph/graph.hpp"
#include "scene/pivot.hpp"

namespace tesmo::testing {

// Keys are passed on in the order given; any ordering of them is left to Curve::from_keys.
Curve curve_of(std::initializer_list<Key> keys) {
  std::vector<CurveKey> list;
  for (const Key& k : keys) list.emplace_back(k.location, k.value, k.kind);
  return Curve::from_keys(std::move(list));
}

// Replaces whatever curves a default container starts with, so the result has exactly the curves
// passed. Their number is not compared with the kind: the caller matches them, as with one curve
// for Real in seed_animations.
TrackDataContainer container_of(TrackValueKind kind, std::initializer_list<Curve> curves) {
  TrackDataContainer container;
  container.kind = kind;
  container.curves.assign(curves.begin(), curves.end());
  return container;
}

// The player must hold its two animations at indices 0 and 1 with generation 1, as the pose nodes
// name them by fixed handles. The returned handles stay usable after the layer is moved into the
// machine, since they are indices and not pointers.
TwoStateMachine add_two_state_machine(Graph& graph, Handle<Node> player) {
  TwoStateMachine out;
  Machine machine;
  machine.set_parameter("Running", rule_parameter(false));
  MachineLayer layer("Base Layer");
  out.idle =
      layer.add_state(State{{}, "Idle", {}, {}, layer.add_node(PoseNode(PlayAnimation{{}, Handle<Animation>(0, 1), {}}))});
  out.run =
      layer.add_state(State{{}, "Run", {}, {}, layer.add_node(PoseNode(PlayAnimation{{}, Handle<Animation>(1, 1), {}}))});
  // The rule refers to its parameter by name, so "Running" has to match the name set above and the
  // one run_transition switches on.
  out.go = layer.add_transition(Transition{"Go", 1.0f, 0.0f, out.idle, out.run, LogicNode::parameter("Running"), 0.0f});
  layer.set_entry_state(out.idle);
  machine.add_layer(std::move(layer));
  AnimationBlendingStateMachineBuilder builder{BaseBuilder().with_name("machine")};
  builder.with_machine(std::move(machine)).with_animation_player(player);
  out.node = std::move(builder).build(graph);
  return out;
}

// The events of one idle to run change, in the order run_transition collects them for comparison.
// The fourth carries an empty handle where the third carries go.
std::vector<MachineEvent> TwoStateMachine::transition_events() const {
  return {MachineEvent::state_leave(idle), MachineEvent::state_enter(run), MachineEvent::active_transition_changed(go),
          MachineEvent::active_transition_changed({}), MachineEvent::active_state_changed(idle, run)};
}

// Runs one update in the idle state, turns "Running" on, then makes five updates of 0.25, which is
// 1.25 seconds in all. The mover's x after the first update goes to before, and the five later
// values go to xs.
TransitionFrames run_transition(Graph& graph, const TwoStateMachine& two, Handle<Node> mover) {
  // Looks the machine up anew at each use instead of keeping a reference across graph updates. The
  // component pointer is not checked, so two.node must be a blending state machine node.
  auto machine = [&]() -> Machine& {
    return graph.node(two.node).component_mut<AnimationBlendingStateMachine>()->machine.get_value_mut_silent();
  };
  auto x = [&] { return graph.node(mover).base().local_transform().position()->x; };
  TransitionFrames out;
  graph.update(Vector2(1.0f), 0.25f, GraphUpdateOptions{});
  out.before = x();
  machine().set_parameter("Running", rule_parameter(true));
  // Events are left in layer 0 until this loop is done and nothing empties the queue earlier, so
  // the list would also contain events raised by the first update.
  for (int i = 0; i < 5; ++i) {
    graph.update(Vector2(1.0f), 0.25f, GraphUpdateOptions{});
    out.xs.push_back(x());
  }
  while (auto e = machine().layers[0].pop_event()) out.events.push_back(*e);
  return out;
}

// The constructor is registered so that a reader can create the track list resource that stored
// animations refer to; without it an embedded list has no type to be built from.
std::shared_ptr<ResourceManager> reading_manager() {
  auto manager = std::make_shared<ResourceManager>(std::make_shared<test::MemoryIo>(), std::make_shared<TaskPool>(1));
  add_constructor<AnimationTracksData>(*manager->state()->constructors);
  manager->load_registry();
  return manager;
}

namespace {
std::shared_ptr<ResourceManager> shared_manager() {
  // Created on the first call and kept until the program ends, so repeated reads do not each start
  // a new manager and task pool.
  static std::shared_ptr<ResourceManager> manager = reading_manager();
  return manager;
}
}  // namespace

// Writes through the callback, encodes the result as binary or ASCII, and decodes it into a
// reader. A failure on the way ends in fatal, so callers need not check the result.
Visitor round_trip(const std::function<void(Visitor&)>& write, bool binary) {
  Visitor writer;
  write(writer);
  // The lambda gives TESMO_TRY a function returning a Result to leave early from; round_trip
  // itself returns a plain Visitor.
  Result<Visitor, VisitError> reader = [&]() -> Result<Visitor, VisitError> {
    if (binary) {
      auto bytes = TESMO_TRY(save_binary_to_vec(writer));
      return load_binary_from_reader(bytes);
    }
    const std::string text = save_ascii_to_string(writer);
    return load_ascii_from_reader(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }();
  if (reader.is_err()) fatal("a written visitor did not load back: " + reader.error().to_string());
  Visitor out = std::move(reader).value();
  // Has to happen before the caller visits anything, because resource references are resolved
  // through the manager found on the blackboard.
  out.blackboard_insert(shared_manager());
  return out;
}

std::string stored_text(const std::function<void(Visitor&)>& write) {
  Visitor writer;
  write(writer);
  return save_ascii_to_string(writer);
}

// The reading half of round_trip for text written by hand or by stored_text; text that does not
// parse ends in fatal.
Visitor reader_of(std::string_view text) {
  auto reader = load_ascii_from_reader(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (reader.is_err()) fatal("a stored text did not load: " + reader.error().to_string());
  Visitor out = std::move(reader).value();
  out.blackboard_insert(shared_manager());
  return out;
}

namespace {

Handle<Node> node_at(uint32_t index) { return Handle<Node>(index, 1); }

// Leaves a hole in the pool on purpose of coverage: walk goes to index 0, one idle to index 1 and
// another to index 2, then index 1 is freed. Storage thus has to deal with an empty slot between
// two used ones.
AnimationContainer seed_animations() {
  AnimationContainer container;
  Animation walk;
  walk.set_name("walk");
  (void)walk.set_time_slice({0.0f, 1.0f});
  Track position = Track::new_position();
  position.frames.curves[0] = curve_of({{0.0f, 0.0f}, {1.0f, 10.0f}});
  walk.add_track_with_binding(TrackBinding{true, node_at(1)}, position);
  Track rotation = Track::new_rotation();
  rotation.frames.curves[1] = curve_of({{0.0f, 0.0f, CurveKeyKind::Cubic{1.0f, -1.0f}}, {0.5f, 1.0f}});
  walk.add_track_with_binding(TrackBinding{true, node_at(2)}, rotation);
  Track weight(container_of(TrackValueKind::Real, {curve_of({{0.0f, 0.0f, CurveKeyKind::Constant{}}, {1.0f, 50.0f}})}),
               property_binding(ImmutableString("blend_shapes[0].weight"), ValueType::F32));
  // A disabled binding, so both binding states are stored.
  walk.add_track_with_binding(TrackBinding{false, node_at(3)}, weight);
  AnimationSignal step;
  step.name = "step";
  step.time = 0.5f;
  walk.add_signal(step);
  // The first flag keeps the X part in the pose. Node 1's position track moves along x alone, from
  // 0 to 10, so its translation stays with the node and is not reported as root motion.
  walk.set_root_motion_settings(RootMotionSettings{node_at(1), true, false, false, false});
  container.add(walk);

  // The copy shares walk's track list, so the stored data has several animations that refer to one
  // resource. Played at speed -1 without looping, it starts at 0 and stays there: a step of 0.1
  // gives -0.1, which is clamped to 0.
  Animation idle = walk;
  idle.set_name("idle");
  idle.set_loop(false);
  idle.set_speed(-1.0f);
  const Handle<Animation> removed = container.add(idle);
  container.add(idle);
  container.pool.free(removed);
  return container;
}

Machine seed_machine() {
  Machine machine;
  machine.set_parameter("Walk", rule_parameter(true));
  machine.set_parameter("Blend", weight_parameter(0.25f));
  machine.set_parameter("Pick", index_parameter(1));
  machine.set_parameter("Point", sampling_point_parameter({0.25f, 0.25f}));

  MachineLayer layer("Legs");
  const Handle<PoseNode> play_a = layer.add_node(PoseNode(PlayAnimation{{}, Handle<Animation>(0, 1), {}}));
  const Handle<PoseNode> play_b = layer.add_node(PoseNode(PlayAnimation{{}, Handle<Animation>(2, 2), {}}));
  // One input has a fixed weight and the other takes its weight from the "Blend" parameter, so
  // both forms of PoseWeight occur. This node is itself an input of the two nodes made below,
  // which gives a nested pose tree.
  const Handle<PoseNode> blend = layer.add_node(PoseNode(BlendAnimations{}));
  (void)layer.add_blend_input(blend, PoseWeight(0.5f), play_a);
  (void)layer.add_blend_input(blend, PoseWeight(std::string("Blend")), play_b);
  const Handle<PoseNode> pick = layer.add_node(PoseNode(BlendAnimationsByIndex{}));
  std::get<BlendAnimationsByIndex>(layer.nodes.borrow_mut(pick).kind).index_parameter = "Pick";
  (void)layer.add_indexed_input(pick, 0.5f, play_a);
  (void)layer.add_indexed_input(pick, 0.0f, blend);
  BlendSpace space;
  space.sampling_parameter = "Point";
  // The triangle names its points by index before they exist; they are added below and must keep
  // that order. The seeded "Point" of (0.25, 0.25) lies inside the triangle, at barycentric
  // weights 0.5, 0.25 and 0.25.
  space.triangles = {TriangleDefinition(0, 1, 2)};
  const Handle<PoseNode> space_node = layer.add_node(PoseNode(std::move(space)));
  (void)layer.add_blend_space_point(space_node, {0.0f, 0.0f}, play_a);
  (void)layer.add_blend_space_point(space_node, {1.0f, 0.0f}, play_b);
  (void)layer.add_blend_space_point(space_node, {0.0f, 1.0f}, blend);

  State idle{{0.0f, 0.0f}, "Idle", {{rewind_animation_action(Handle<Animation>(0, 1))}},
             {{disable_animation_action(Handle<Animation>(2, 2))}}, pick};
  State walk{{1.0f, 0.0f}, "Walk", {{enable_random_animation_action({Handle<Animation>(0, 1), Handle<Animation>(2, 2)})}},
             {{StateAction()}, {enable_animation_action(Handle<Animation>(0, 1))}}, space_node};
  const Handle<State> idle_state = layer.add_state(idle);
  const Handle<State> walk_state = layer.add_state(walk);
  layer.set_entry_state(idle_state);
  layer.add_transition(Transition{"Go", 0.5f, 0.0f, idle_state, walk_state,
                                  LogicNode::and_of(LogicNode::parameter("Walk"),
                                                    LogicNode::not_of(LogicNode::is_animation_ended(Handle<Animation>(0, 1)))),
                                  0.0f});
  // "Run" and "Stop" are not among the parameters set above, so this rule also stores names with
  // no parameter behind them.
  layer.add_transition(Transition{"Back", 0.0f, 0.0f, walk_state, idle_state,
                                  LogicNode::or_of(LogicNode::xor_of(LogicNode::parameter("Walk"), LogicNode::parameter("Run")),
                                                   LogicNode::parameter("Stop")),
                                  0.0f});
  layer.mask.merge({node_at(3)});
  machine.add_layer(std::move(layer));
  // A layer with no states, nodes or entry state, stored beside the filled one.
  machine.add_layer(MachineLayer("Upper"));
  return machine;
}

}  // namespace

namespace {
std::vector<uint8_t> stored_bytes(Visitor& writer, bool binary) {
  if (binary) return save_binary_to_vec(writer).value();
  const std::string text = save_ascii_to_string(writer);
  return std::vector<uint8_t>(text.begin(), text.end());
}
}  // namespace

// Gives four seeds: the filled pair as binary and as ASCII, then the default pair in both forms.
std::vector<std::vector<uint8_t>> stored_data_seeds() {
  std::vector<std::vector<uint8_t>> out;
  for (bool full : {true, false}) {
    AnimationBlendingStateMachine machine;
    AnimationPlayer player;
    if (full) {
      machine.machine.set_value_silent(seed_machine());
      // Matters for the stored bytes alone, as the fuzz entry sets its own player handle before
      // the machine runs.
      machine.animation_player.set_value_silent(Handle<AnimationPlayer>(5, 1));
      player.animations.set_value_silent(seed_animations());
    }
    for (bool binary : {true, false}) {
      Visitor writer;
      // The region names have to equal those fuzz_stored_animation_data reads, or the seeds would
      // load into nothing.
      if (machine.visit("Machine", writer).is_err() || player.visit("Player", writer).is_err())
        fatal("the fuzz seeds could not be written");
      out.push_back(stored_bytes(writer, binary));
    }
  }
  return out;
}

// Bytes that do not decode end the run at once. Results of the two visits are dropped, so a pair
// that was read halfway goes through the same updates as a complete one.
void fuzz_stored_animation_data(std::span<const uint8_t> bytes) {
  auto loaded = load_from_bytes(bytes);
  if (loaded.is_err()) return;
  Visitor reader = std::move(loaded).value();
  reader.blackboard_insert(shared_manager());
  AnimationBlendingStateMachine machine;
  // New for each input, as reading into a container that already holds animations fails.
  AnimationPlayer player;
  (void)machine.visit("Machine", reader);
  (void)player.visit("Player", reader);

  // Nodes 1 to 4 for the poses to land on, then the player on its own, then the machine driving it.
  Graph graph;
  // Five pivots in a new graph are enough to cover nodes 1 to 3, which the seeded bindings name.
  for (int i = 0; i < 5; ++i) PivotBuilder(BaseBuilder().with_name("n" + std::to_string(i))).build(graph);
  const Handle<Node> player_handle = graph.add_node(Node::make(std::move(player)));
  for (int frame = 0; frame < 2; ++frame) graph.update(Vector2(1.0f), 0.1f, GraphUpdateOptions{});
  // Whatever handle was stored is replaced by the player just added, so the machine drives a node
  // that exists. This has to come before the machine is moved into its node.
  machine.animation_player.set_value_silent(Handle<AnimationPlayer>(player_handle));
  const Handle<Node> machine_handle = graph.add_node(Node::make(std::move(machine)));
  for (int frame = 0; frame < 3; ++frame) graph.update(Vector2(1.0f), 0.1f, GraphUpdateOptions{});

  // Printing and storing come after the updates so that they also meet the state those updates
  // left in both nodes.
  for (Handle<Node> handle : {player_handle, machine_handle}) {
    NodeInterface& node = graph.node(handle);
    (void)node.debug_text();
    (void)node.debug_text(true);
    Visitor writer;
    (void)node.visit("Node", writer);
    (void)save_binary_to_vec(writer);
  }
}

}  // namespace tesmo::testing
