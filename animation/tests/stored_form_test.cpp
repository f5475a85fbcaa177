// The stored forms of animations and machines: keys, identifiers, error texts, the older forms
// that stay readable, and the layers a machine drops when they are read.
#include <limits>

#include <gtest/gtest.h>

#include "animation/machine/machine.hpp"
#include "animation/record.hpp"
#include "animation/testing/fixtures.hpp"
#include "animation/track_meta.hpp"
#include "core/visitor/visit.hpp"
#include "scene/testing/test_nodes.hpp"

namespace tesmo {
namespace {

using testing::curve_of;
using testing::LogCapture;
using testing::reader_of;
using testing::round_trip;
using testing::stored_text;

// The text with `from` replaced by `to` once; `from` must be there.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from << " in\n" << text;
  // The guard is needed because replace() throws when it is given npos. A missing text is recorded
  // as a failure above, and the input comes back unchanged so that the test can go on.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Picks the way to visit at compile time: the type's own visit member if it has one that takes
// these arguments, otherwise the free function. Only the chosen branch is instantiated, so a type
// needs just one of the two.
template <class T>
VisitResult visit_value(T& value, std::string_view name, Visitor& v) {
  if constexpr (requires { value.visit(name, v); }) {
    return value.visit(name, v);
  } else {
    return tesmo::visit(value, name, v);
  }
}

// Writes under the name "Value", the same one read_text looks for, so a text from here can be
// edited and read back. The value is taken by mutable reference because one visit function serves
// both writing and reading.
template <class T>
std::string text_of(T& value) {
  return stored_text([&](Visitor& v) { ASSERT_TRUE(visit_value(value, "Value", v).is_ok()); });
}

// Reads into the given object in place, so what it held before matters; several tests fill it
// first to see what a read keeps or clears. The result is returned unchecked, which lets callers
// examine the errors.
template <class T>
VisitResult read_text(T& value, const std::string& text) {
  Visitor reader = reader_of(text);
  return visit_value(value, "Value", reader);
}

TEST(StoredAnimation, BindingsAndKindsByIdWithTheirErrorTexts) {
  ValueBinding property = property_binding(ImmutableString("foo.bar"), ValueType::Vector3F32);
  const std::string text = text_of(property);
  EXPECT_NE(text.find("Value[Id<u32:3>Name<str:\"foo.bar\">]"), std::string::npos) << text;
  EXPECT_NE(text.find("ValueType[Id<u32:23>]"), std::string::npos) << text;
  // The target starts as another variant, so equality after the read also proves that the variant
  // was switched and not just its data filled in.
  ValueBinding read = rotation_binding();
  ASSERT_TRUE(read_text(read, text).is_ok());
  EXPECT_EQ(read, property);

  ValueBinding rotation = rotation_binding();
  const std::string rotation_text = text_of(rotation);
  // A variant without data writes its id alone. The keys that Property adds must not appear.
  EXPECT_EQ(rotation_text.find("Name"), std::string::npos);
  EXPECT_EQ(rotation_text.find("ValueType"), std::string::npos);

  struct Case {
    std::string text;
    const char* message;
  };
  Track track = Track::new_position();
  // Each case changes a single id in an otherwise valid text, so nothing else can cause the
  // failure. The message has to name the type and repeat the refused number, for example 4 for the
  // binding.
  const Case cases[] = {
      {replaced(text, "Id<u32:3>", "Id<u32:4>"), "user defined error: Unknown ID for type `ValueBinding`: `4`"},
      {replaced(text, "Id<u32:23>", "Id<u32:46>"), "user defined error: Unknown ID for type `ValueType`: `46`"},
  };
  for (const Case& c : cases) {
    ValueBinding target = position_binding();
    VisitResult r = read_text(target, c.text);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().to_string(), c.message);
  }
  const std::string track_text = replaced(text_of(track), "Kind[Id<u32:2>]", "Kind[Id<u32:6>]");
  Track target;
  VisitResult r = read_text(target, track_text);
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().to_string(), "user defined error: Unknown ID for type `TrackValueKind`: `6`");
}

// Speed, loop, enabled and capacity get values other than those a plain animation stores (1, true,
// true and 32), so a field that is skipped in writing or reading shows up in the comparison.
Animation full_animation() {
  Animation a;
  a.set_name("walk");
  (void)a.set_time_slice({0.25f, 2.0f});
  // The position lies inside the slice from 0.25 to 2 set just before, and the round trip expects
  // exactly 1.5 back.
  a.set_time_position(1.5f);
  a.set_speed(-0.5f);
  a.set_loop(false);
  a.set_enabled(false);
  a.set_max_event_capacity(7);
  Track t = Track::new_rotation();
  // The two keys are of different kinds, and the cubic one has tangents of opposite sign. Losing a
  // kind or swapping the tangents would make the tracks unequal after reading.
  t.frames.curves[2] = curve_of({{0.0f, 1.0f, CurveKeyKind::Cubic{0.5f, -0.5f}}, {2.0f, 3.0f, CurveKeyKind::Constant{}}});
  a.add_track_with_binding(TrackBinding{false, Handle<Node>(3, 2)}, t);
  AnimationSignal s;
  s.name = "step";
  s.time = 1.0f;
  s.enabled = false;
  a.add_signal(s);
  a.set_root_motion_settings(RootMotionSettings{Handle<Node>(3, 2), false, true, false, true});
  return a;
}

// An animation with a pose and a queued event.
Animation playing_with_state() {
  Animation a;
  (void)a.set_time_slice({0, 1});
  a.add_track_with_binding(TrackBinding{true, Handle<Node>(1, 1)}, Track::new_position());
  AnimationSignal s;
  s.time = 0.1f;
  a.add_signal(s);
  // The slice runs from 0 to 1 and the signal sits at 0.1, so two steps of half a second carry the
  // time past it.
  a.tick(0.5f);
  a.tick(0.5f);
  return a;
}

TEST(StoredAnimation, AnAnimationRoundTripsInBothFormsAndLeavesItsRunTimeStateAlone) {
  Animation stored = full_animation();
  for (bool binary : {true, false}) {
    Visitor reader = round_trip([&](Visitor& v) { ASSERT_TRUE(stored.visit("Animation", v).is_ok()); }, binary);
    Animation read = playing_with_state();
    // The pose is copied, since a reference into the animation would follow any change made by the
    // read and the later comparison could not fail.
    const AnimationPose pose_before = read.pose();
    const size_t events_before = read.events().size();
    ASSERT_TRUE(read.visit("Animation", reader).is_ok());
    EXPECT_EQ(read.name(), stored.name());
    EXPECT_EQ(read.time_slice(), stored.time_slice());
    EXPECT_EQ(read.time_position(), 1.5f);
    EXPECT_EQ(read.speed(), -0.5f);
    EXPECT_FALSE(read.is_loop());
    EXPECT_FALSE(read.is_enabled());
    EXPECT_EQ(read.max_event_capacity(), 7u);
    EXPECT_EQ(read.signals(), stored.signals());
    EXPECT_EQ(read.root_motion_settings(), stored.root_motion_settings());
    EXPECT_EQ(read.track_bindings(), stored.track_bindings());
    // The embedded track list travels with the animation.
    EXPECT_EQ(read.tracks_data().data_ref()->tracks, stored.tracks_data().data_ref()->tracks);
    EXPECT_EQ(read.pose(), pose_before);
    EXPECT_EQ(read.events().size(), events_before);
  }
}

TEST(StoredAnimation, KeysOfTheAnimationAndItsParts) {
  Animation plain;
  const std::string text = text_of(plain);
  // Optional settings that are not set are still written, as a region with the flag IsSome at 0
  // and nothing inside.
  EXPECT_NE(text.find("RootMotionSettings[IsSome<u8:0>]{}"), std::string::npos) << text;
  // Keys given with a value also fix the defaults, such as a speed of 1 and a capacity of 32.
  // Those ending in a colon or a bracket are checked for presence only.
  for (const char* key : {"Name<str:", "TracksData[", "TrackBindings[Count<u32:0>]", "TimePosition<f32:", "TimeSlice[",
                          "Speed<f32:1>", "Looped<bool:true>", "Enabled<bool:true>", "Signals[Length<u32:0>]",
                          "MaxEventCapacity<u64:32>"})
    EXPECT_NE(text.find(key), std::string::npos) << key;
  // The bracket after RootMotion matters: without it the search would hit RootMotionSettings,
  // which is stored. "Events" does not match MaxEventCapacity, because no "s" follows "Event"
  // there.
  for (const char* absent : {"Pose", "Events", "RootMotion["}) EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

TEST(StoredAnimation, RepeatedBindingKeysAndStoredSlicesOutOfOrder) {
  Animation a;
  a.track_bindings_mut()[Uuid::new_v4()] = TrackBinding{true, Handle<Node>(1, 1)};
  a.track_bindings_mut()[Uuid::new_v4()] = TrackBinding{false, Handle<Node>(2, 1)};
  std::string text = text_of(a);
  // Both items carry the first item's key: the later one's binding wins.
  const size_t first = text.find("Key<uuid:");
  const size_t second = text.find("Key<uuid:", first + 1);
  // "Key<uuid:" has 9 characters and the text of an identifier 36, so the identifier starts 9
  // after the match. Both keys must be parsed before the second one is overwritten.
  const Uuid first_key = Uuid::parse(text.substr(first + 9, 36)).value();
  const Uuid second_key = Uuid::parse(text.substr(second + 9, 36)).value();
  // 45 is 9 plus 36, the label and the identifier together. Both pieces have the same length, so
  // the rest of the text stays where it was.
  text.replace(second, 45, text.substr(first, 45));
  // The stored slice from 2 to 1 is put in order while reading and arrives as 1 to 2.
  text = replaced(text, "Start<f32:0>End<f32:0>", "Start<f32:2>End<f32:1>");
  Animation read;
  ASSERT_TRUE(read_text(read, text).is_ok());
  ASSERT_EQ(read.track_bindings().size(), 1u);
  EXPECT_EQ(read.track_bindings().begin()->first, first_key);
  EXPECT_EQ(read.track_bindings().begin()->second, a.track_bindings().at(second_key));
  EXPECT_EQ(read.time_slice(), (Range<float>{1, 2}));

  Animation plain, nan_end;
  // An end that is not a number does not survive the read: both ends become the valid start, 3.
  ASSERT_TRUE(read_text(nan_end, replaced(text_of(plain), "Start<f32:0>End<f32:0>", "Start<f32:3>End<f32:NaN>")).is_ok());
  EXPECT_EQ(nan_end.time_slice(), (Range<float>{3, 3}));
}

TEST(StoredAnimation, AnEmptyTrackListClearsWhatWasThere) {
  AnimationTracksData empty;
  AnimationTracksData data({Track::new_position(), Track::new_scale()});
  // A stored list of length zero replaces the two tracks. This differs from a list that is absent,
  // which leaves a state's actions as they were.
  ASSERT_TRUE(read_text(data, text_of(empty)).is_ok());
  EXPECT_TRUE(data.tracks.empty());
  EXPECT_EQ(AnimationTracksData::TYPE_UUID.to_string(), "044d9f7c-5c6c-4b29-8de9-d0d975a48256");
  EXPECT_TRUE(data.can_be_saved());
  EXPECT_TRUE(data.save("anything").is_ok());
}

TEST(StoredAnimation, AContainerIsReadOnlyIntoAnEmptyOne) {
  AnimationContainer stored;
  stored.add(full_animation());
  // Freeing the middle entry leaves a hole. The record count stays 3, the freed handle must be
  // invalid after reading, and the stack of free records has to match, so that slots are reused in
  // the same order.
  const Handle<Animation> freed = stored.add(Animation());
  stored.add(Animation());
  stored.pool.free(freed);
  for (bool binary : {true, false}) {
    Visitor reader = round_trip([&](Visitor& v) { ASSERT_TRUE(stored.visit("Animations", v).is_ok()); }, binary);
    AnimationContainer read;
    ASSERT_TRUE(read.visit("Animations", reader).is_ok());
    ASSERT_EQ(read.pool.record_count(), 3u);
    EXPECT_FALSE(read.pool.is_valid(freed));
    EXPECT_EQ(read.pool.free_stack(), stored.pool.free_stack());
    EXPECT_EQ(read.try_get(Handle<Animation>(0, 1))->name().view(), "walk");

    // The container now holds what the first read brought, so a second read of the same data is
    // refused instead of replacing or merging the entries.
    VisitResult again = read.visit("Animations", reader);
    ASSERT_TRUE(again.is_err());
    EXPECT_EQ(again.error().to_string(), "user defined error: Animation pool must be empty on load!");
  }
}

// ---- Machines.

TEST(StoredMachine, TransitionsReadTheOlderConditionForm) {
  Transition stored{"Go", 1.0f, 0.0f, Handle<State>(1, 1), Handle<State>(2, 1), LogicNode::parameter("x"), 0.5f};
  const std::string text = text_of(stored);
  // Cuts out the whole condition region, from its indentation to the line break before the closing
  // brace. The added 1 takes that line break along, so no empty line remains.
  const std::string condition = text.substr(text.find("\t\tCondition"), text.find("\n\t}") - text.find("\t\tCondition") + 1);
  // Makes a text in the older form: the condition region goes, and the given keys are put directly
  // behind the blend factor in the transition's own field list.
  auto older = [&](const char* keys) {
    std::string t = replaced(text, condition, "");
    return replaced(t, "BlendFactor<f32:0.5>", std::string("BlendFactor<f32:0.5>") + keys);
  };
  struct Case {
    std::string text;
    LogicNode::Kind kind;
  };
  // A true flag wraps the named parameter in a Not, a false one leaves the parameter bare. The
  // flag is accepted under the key InvertRule and also under Invert.
  for (const Case& c : {Case{older("InvertRule<bool:true>Rule<str:\"Run\">"), LogicNode::Kind::Not},
                        Case{older("InvertRule<bool:false>Rule<str:\"Run\">"), LogicNode::Kind::Parameter},
                        Case{older("Invert<bool:true>Rule<str:\"Run\">"), LogicNode::Kind::Not}}) {
    Transition read;
    ASSERT_TRUE(read_text(read, c.text).is_ok()) << c.text;
    EXPECT_EQ(read.condition.kind(), c.kind);
    // Steps inside the Not where there is one, so one check of the parameter name serves all three
    // cases.
    const LogicNode& rule = c.kind == LogicNode::Kind::Not ? *read.condition.lhs() : read.condition;
    EXPECT_EQ(rule.parameter_name(), "Run");
    EXPECT_EQ(read.blend_factor, 0.5f);
    // Written back, only the condition is stored.
    const std::string written = text_of(read);
    EXPECT_NE(written.find("Condition[Id"), std::string::npos);
    EXPECT_EQ(written.find("Rule<"), std::string::npos);
  }
  // With neither the condition nor the older keys the read fails, and the error names InvertRule.
  // The condition that was there before must stay untouched.
  Transition untouched{"", 0, 0, {}, {}, LogicNode::parameter("kept"), 0};
  VisitResult missing = read_text(untouched, older(""));
  ASSERT_TRUE(missing.is_err());
  EXPECT_EQ(missing.error().kind(), VisitErrorKind::FieldDoesNotExist);
  EXPECT_NE(missing.error().to_string().find("InvertRule"), std::string::npos);
  EXPECT_EQ(untouched.condition.parameter_name(), "kept");
}

TEST(StoredMachine, ConditionOperandsAndStatesWithoutActionLists) {
  Transition t{"", 0, 0, {}, {}, LogicNode::not_of(LogicNode::and_of(LogicNode::parameter("a"), LogicNode::parameter("b"))), 0};
  const std::string text = text_of(t);
  // The search starts at the And node, id 1. If the first Rhs after it is also the last in the
  // text, then no further Rhs follows for the Not.
  EXPECT_EQ(text.find("Rhs", text.find("Lhs[Id<u32:1>]")), text.rfind("Rhs"));  // Not holds Lhs only
  EXPECT_LT(text.find("\"a\""), text.find("\"b\""));

  State stored{{1, 2}, "Idle", {{rewind_animation_action({1, 1})}}, {}, Handle<PoseNode>(4, 1)};
  std::string state_text = text_of(stored);
  // The cut runs from the enter actions up to the root and takes both action lists with it.
  state_text = replaced(state_text, state_text.substr(state_text.find("\t\tOnEnterActions"),
                                                      state_text.find("\t\tRoot") - state_text.find("\t\tOnEnterActions")),
                        "");
  State read;
  // The target gets one leave action beforehand, as an empty list could not show whether it was
  // kept or cleared. The stored enter action must not arrive, because its list was cut out.
  read.on_leave_actions = {{StateAction()}};
  ASSERT_TRUE(read_text(read, state_text).is_ok()) << state_text;
  EXPECT_EQ(read.name, "Idle");
  EXPECT_EQ(read.position, Vector2(1, 2));
  EXPECT_EQ(read.root, Handle<PoseNode>(4, 1));
  EXPECT_TRUE(read.on_enter_actions.empty());
  EXPECT_EQ(read.on_leave_actions.size(), 1u);  // a missing list keeps what it held
}

TEST(StoredMachine, UnknownIdsFailTheirRecordAndAMachineDropsTheLayerHoldingThem) {
  LogicNode node = LogicNode::parameter("x");
  VisitResult logic = read_text(node, replaced(text_of(node), "Id<u32:0>", "Id<u32:6>"));
  ASSERT_TRUE(logic.is_err());
  EXPECT_EQ(logic.error().to_string(), "user defined error: Unknown ID for type `LogicNode`: `6`");
  PoseNode pose(PlayAnimation{});
  VisitResult pose_error = read_text(pose, replaced(text_of(pose), "Id<u32:0>", "Id<u32:4>"));
  ASSERT_TRUE(pose_error.is_err());
  EXPECT_EQ(pose_error.error().to_string(), "user defined error: Unknown ID for type `PoseNode`: `4`");

  Machine stored;
  stored.set_parameter("p", weight_parameter(1.0f));
  stored.add_layer(MachineLayer("first"));
  MachineLayer second("second");
  second.add_node(PoseNode(BlendSpace{}));
  stored.add_layer(std::move(second));
  stored.add_layer(MachineLayer("third"));
  const std::string text = text_of(stored);

  Machine read;
  // Only the second layer has a node of the changed kind. The read succeeds, but the layers end
  // there: of three stored layers just "first" arrives, and "third" is lost along with the damaged
  // one. The parameters are still read.
  ASSERT_TRUE(read_text(read, replaced(text, "Data[Id<u32:3>]", "Data[Id<u32:9>]")).is_ok());
  ASSERT_EQ(read.layers.size(), 1u);
  EXPECT_EQ(read.layers[0].name, "first");
  EXPECT_EQ(*read.parameters.get("p"), weight_parameter(1.0f));

  // Without a layer list the machine keeps its layers; an unknown parameter fails the machine.
  Machine keeps;
  keeps.add_layer(MachineLayer("mine"));
  // Renaming the key makes the layer list absent without touching its contents.
  ASSERT_TRUE(read_text(keeps, replaced(text, "Layers[Length<u32:3>]", "Lost[Length<u32:3>]")).is_ok());
  ASSERT_EQ(keeps.layers.size(), 1u);
  EXPECT_EQ(keeps.layers[0].name, "mine");
  VisitResult bad = read_text(keeps, replaced(text, "Value[Id<u32:0>", "Value[Id<u32:4>"));
  ASSERT_TRUE(bad.is_err());
  EXPECT_EQ(bad.error().to_string(), "user defined error: Unknown ID for type `Parameter`: `4`");
}

// A machine whose one layer is damaged by `damage`, written and read back.
Machine read_damaged(const std::function<void(MachineLayer&)>& damage) {
  // The damaged layer stands between two good ones, so the caller can see that the layers on both
  // sides survive. The read itself must succeed: damage of this sort costs the layer and not the
  // machine.
  Machine stored;
  MachineLayer ok("kept");
  stored.add_layer(ok);
  MachineLayer layer("damaged");
  damage(layer);
  stored.add_layer(std::move(layer));
  stored.add_layer(MachineLayer("after"));
  Machine read;
  Visitor reader = round_trip([&](Visitor& v) { ASSERT_TRUE(stored.visit("M", v).is_ok()); }, true);
  EXPECT_TRUE(read.visit("M", reader).is_ok());
  return read;
}

TEST(StoredMachine, LayersThatWouldStopTheUpdateAreDroppedWithAnError) {
  const std::function<void(MachineLayer&)> damages[] = {
      [](MachineLayer& l) {
        // The space has one point, but its triangle names points 0, 1 and 2, so two of the indices
        // lie outside the list.
        BlendSpace s;
        s.points = {{{0, 0}, {}}};
        s.triangles = {TriangleDefinition(0, 1, 2)};
        l.add_node(PoseNode(std::move(s)));
      },
      [](MachineLayer& l) {
        // The node added here is the only one in the layer, so the input's handle with index 3
        // leads to no node.
        BlendAnimationsByIndex b;
        b.inputs = {{0.5f, Handle<PoseNode>(3, 1)}};
        l.add_node(PoseNode(std::move(b)));
      },
      [](MachineLayer& l) { l.active_state = Handle<State>(2, 1); },
      [](MachineLayer& l) { l.active_transition = Handle<Transition>(0, 1); },
      [](MachineLayer& l) { l.add_transition(Transition{"t", 1, 0, Handle<State>(5, 1), l.add_state(State{}), {}, 0}); },
      [](MachineLayer& l) {
        // Under generation 0 the transition's handle is the none handle: taking it, the layer
        // would leave its state for none.
        const Handle<State> from = l.add_state(State{});
        l.active_state = from;
        std::vector<decltype(l.transitions)::Record> records(1);
        records[0].generation = 0;
        records[0].payload = decltype(records[0].payload)(Transition{"t", 1, 0, from, l.add_state(State{}), {}, 0});
        l.transitions = decltype(l.transitions)::from_raw(std::move(records), {});
      },
      [](MachineLayer& l) {
        // The node has to be added before its handle exists, and only then can it be named as its
        // own source. The result is the shortest possible cycle, which evaluating sources in turn
        // would never get out of.
        const Handle<PoseNode> self = l.add_node(PoseNode(BlendAnimations{}));
        std::get<BlendAnimations>(l.nodes.borrow_mut(self).kind).pose_sources = {{PoseWeight(1.0f), self}};
      },
  };
  for (const auto& damage : damages) {
    // The capture must exist before the machine is read, since the line about the dropped layer is
    // logged during the read.
    LogCapture log;
    Machine read = read_damaged(damage);
    ASSERT_EQ(read.layers.size(), 2u);
    EXPECT_EQ(read.layers[0].name, "kept");
    EXPECT_EQ(read.layers[1].name, "after");
    const std::vector<std::string> lines = log.lines();
    // One damaged layer gives exactly one line. Only its start is compared, up to the colon; the
    // reason after it differs from case to case.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Animation layer \"damaged\" was dropped: ", 0), 0u) << lines[0];
  }
}

TEST(StoredMachine, PoseNodesKeepTheirStoredProgressAndSettings) {
  BlendAnimationsByIndex index;
  index.index_parameter = "pick";
  index.inputs = {{0.25f, Handle<PoseNode>(1, 1)}};
  index.prev_index = 3;
  index.blend_time = 0.125f;
  BlendSpace space;
  // The values differ from field to field, so two settings that changed places in the stored form
  // would be noticed.
  space.points = {{{1, 2}, Handle<PoseNode>(1, 1)}, {{3, 4}, {}}, {{5, 6}, {}}};
  space.triangles = {TriangleDefinition(0, 1, 2)};
  space.x_axis_name = "Speed";
  space.y_axis_name = "Turn";
  space.min_values = {-1, -2};
  space.max_values = {3, 4};
  space.snap_step = {0.5f, 0.25f};
  space.sampling_parameter = "at";
  for (bool binary : {true, false}) {
    PoseNode stored_index(index), stored_space(space);
    Visitor reader = round_trip(
        [&](Visitor& v) {
          ASSERT_TRUE(stored_index.visit("I", v).is_ok());
          ASSERT_TRUE(stored_space.visit("S", v).is_ok());
        },
        binary);
    PoseNode read_index, read_space;
    ASSERT_TRUE(read_index.visit("I", reader).is_ok());
    ASSERT_TRUE(read_space.visit("S", reader).is_ok());
    // std::get throws when another variant is held, so this line also checks that the kind of the
    // node came back.
    const auto& i = std::get<BlendAnimationsByIndex>(read_index.kind);
    EXPECT_EQ(i.index_parameter, "pick");
    EXPECT_EQ(i.prev_index, std::optional<uint32_t>(3));
    EXPECT_EQ(i.blend_time, 0.125f);
    EXPECT_EQ(i.inputs[0].blend_time, 0.25f);
    const auto& s = std::get<BlendSpace>(read_space.kind);
    EXPECT_EQ(s.points[0].position, Vector2(1, 2));
    EXPECT_EQ(s.triangles, space.triangles);
    EXPECT_EQ(s.x_axis_name, "Speed");
    EXPECT_EQ(s.y_axis_name, "Turn");
    EXPECT_EQ(s.min_values, Vector2(-1, -2));
    EXPECT_EQ(s.max_values, Vector2(3, 4));
    EXPECT_EQ(s.snap_step, Vector2(0.5f, 0.25f));
    EXPECT_EQ(s.sampling_parameter, "at");
  }
  // A stored blend time that is missing fails the node and leaves the cached one.
  PoseNode stored(index);
  PoseNode read(BlendAnimationsByIndex{});
  // The node's own blend time is 0.125 and that of its input 0.25. Naming the value in the search
  // makes sure that the node's key is the one removed.
  std::string text = replaced(text_of(stored), "BlendTime<f32:0.125>", "");
  EXPECT_TRUE(read_text(read, text).is_err());
  EXPECT_EQ(std::get<BlendAnimationsByIndex>(read.kind).blend_time, 0.0f);
}

TEST(StoredMachine, ParametersAndMasksInTheirStoredForm) {
  ParameterContainer p;
  p.add("i", index_parameter(7));
  p.add("s", sampling_point_parameter({0.5f, -1}));
  const std::string text = text_of(p);
  // The payload is stored under the key "0" beside the id of its kind: id 2 with an unsigned
  // number for an index, id 3 with a pair of floats for a sampling point.
  EXPECT_NE(text.find("Value[Id<u32:2>0<u32:7>]"), std::string::npos) << text;
  EXPECT_NE(text.find("Value[Id<u32:3>0<vec2f32:0.5; -1>]"), std::string::npos) << text;

  // A mask stored out of order is put in order, so its lookup by index works.
  LayerMask mask;
  // The list is filled directly in descending order, 9 before 2, so the sorted result below can
  // only come from the read.
  mask.excluded_bones = {Handle<Node>(9, 1), Handle<Node>(2, 1)};
  LayerMask read;
  ASSERT_TRUE(read_text(read, text_of(mask)).is_ok());
  EXPECT_EQ(read.excluded_bones, (std::vector<Handle<Node>>{Handle<Node>(2, 1), Handle<Node>(9, 1)}));
  EXPECT_TRUE(read.contains(Handle<Node>(9, 7)));  // matched by index alone
}

}  // namespace
}  // namespace tesmo
