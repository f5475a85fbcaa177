// The animation record: the time rule, signals, sampling into the pose, root motion, copies and
// the container's update of a scene.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "animation/record.hpp"
#include "animation/testing/fixtures.hpp"
#include "scene/graph/graph.hpp"
#include "scene/pivot.hpp"

namespace tesmo {
namespace {

using testing::curve_of;

// Checks the animation record on its own, then the container that applies records to a graph. An
// update samples the tracks at the current position first, then moves the position by speed times
// dt through the time rule and queues the signals it passed, so a pose lags the position by one
// update. Pose, root motion and events are run-time state that the tests read back after each
// tick. Most tests use made-up node handles, since sampling needs them only as keys; the container
// test builds a real graph to see transforms written.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The position is set last because set_time_slice puts the current position through the time rule
// at once, so one set earlier could be moved. The check is an EXPECT because a gtest ASSERT cannot
// be used in a function that returns a value.
Animation playing(float start, float end, bool looped, float speed, float at) {
  Animation a;
  EXPECT_TRUE(a.set_time_slice({start, end}).is_ok());
  a.set_loop(looped);
  a.set_speed(speed);
  a.set_time_position(at);
  return a;
}

TEST(TimeRule, TheTable) {
  struct Case {
    const char* what;
    Range<float> slice;
    bool looped;
    float speed, from, dt, expected;
  };
  // Each result is from + speed * dt, then wrapped or clamped. For the slice away from zero, 2.5 +
  // 1.75 = 4.25 lies two lengths of 1 too far, giving 2.25. A looped position that lands on the
  // end stays there: 0.8 + 0.2 gives 1.0, not 0.0.
  const Case cases[] = {
      {"the default slice", {0, 0}, true, 1, 0, 0.3f, 0.0f},
      {"a wrap past the end", {0, 1}, true, 1, 0.9f, 0.2f, 0.1f},
      {"several lengths at once", {0, 1}, true, 1, 0.5f, 2.25f, 0.75f},
      {"ending on the end", {0, 1}, true, 1, 0.8f, 0.2f, 1.0f},
      {"backward past the start", {0, 1}, true, -1, 0.1f, 0.2f, 0.9f},
      {"a slice away from zero", {2, 3}, true, 1, 2.5f, 1.75f, 2.25f},
      {"clamped at the end", {0, 1}, false, 1, 0.9f, 0.2f, 1.0f},
      {"clamped at the start", {0, 1}, false, -1, 0.1f, 0.2f, 0.0f},
      {"speed zero", {0, 1}, true, 0, 0.4f, 5.0f, 0.4f},
  };
  for (const Case& c : cases) {
    Animation a;
    ASSERT_TRUE(a.set_time_slice(c.slice).is_ok());
    a.set_loop(c.looped);
    a.set_speed(c.speed);
    a.set_time_position(c.from);
    a.tick(c.dt);
    EXPECT_NEAR(a.time_position(), c.expected, 1e-6f) << c.what;
  }
  // A slice of no length at a place other than zero wraps to its start.
  EXPECT_EQ(animation_time_in_slice(7.0f, {2, 2}, true), 2.0f);
  // Stored slices may be reversed or end in NaN; the rule takes them in order.
  EXPECT_EQ(animation_time_in_slice(5.0f, {1, 0}, false), 1.0f);
  // A NaN end leaves the start as the result, so the position stays a number.
  EXPECT_EQ(animation_time_in_slice(5.0f, {0.5f, NaN}, false), 0.5f);
  // The reversed slice {1, 0} acts as {0, 1}, so 1.25 wraps to 0.25.
  EXPECT_FLOAT_EQ(animation_time_in_slice(1.25f, {1, 0}, true), 0.25f);
}

TEST(TimeRule, SetTimeSliceRefusesReversedAndNaNRanges) {
  // Unlooped and at 1.5, so that narrowing the slice to {0, 1} later has to clamp the position to
  // 1.0; a looped one would wrap to 0.5.
  Animation a = playing(0, 2, false, 1, 1.5f);
  EXPECT_TRUE(a.set_time_slice({1, 0}).is_err());
  EXPECT_TRUE(a.set_time_slice({NaN, 1}).is_err());
  EXPECT_TRUE(a.set_time_slice({0, NaN}).is_err());
  EXPECT_EQ(a.time_slice(), (Range<float>{0, 2}));
  ASSERT_TRUE(a.set_time_slice({0, 1}).is_ok());
  EXPECT_EQ(a.time_position(), 1.0f);  // the rule applies to the position at once
  a.rewind();
  EXPECT_EQ(a.time_position(), 0.0f);
}

// Empties the queue, oldest event first, so a second call returns only what was queued since.
std::vector<std::string> fired(Animation& a) {
  std::vector<std::string> names;
  while (auto e = a.pop_event()) names.push_back(e->name);
  return names;
}

void add_signal(Animation& a, const char* name, float time, bool enabled = true) {
  AnimationSignal s;
  s.name = name;
  s.time = time;
  s.enabled = enabled;
  a.add_signal(s);
}

TEST(Signals, FireOncePerPassInEitherDirection) {
  struct Case {
    const char* what;
    float speed, from, dt;
    bool fires;
  };
  // An update covers the times after its starting position up to and including the one it reaches.
  // A signal at 0.5 therefore fires for 0.4 to 0.5 but not for the following 0.5 to 0.6, which
  // keeps a signal on the border of two updates from firing twice.
  const Case cases[] = {
      {"forward onto it", 1, 0.4f, 0.1f, true},
      {"forward from it", 1, 0.5f, 0.1f, false},
      {"backward onto it", -1, 0.6f, 0.1f, true},
      {"backward from it", -1, 0.5f, 0.1f, false},
      {"standing still", 0, 0.5f, 1.0f, false},
  };
  for (const Case& c : cases) {
    Animation a = playing(0, 1, true, c.speed, c.from);
    add_signal(a, "mid", 0.5f);
    a.tick(c.dt);
    EXPECT_EQ(fired(a).size(), c.fires ? 1u : 0u) << c.what;
  }

  // A wrap tests the unwrapped time: 0.9 < time <= 1.1.
  Animation wrap = playing(0, 1, true, 1, 0.9f);
  // The position ends at 0.1, past this signal, yet it stays silent because 0.05 is not between
  // 0.9 and 1.1. The signal at 1.05 fires although it lies beyond the slice, and the one at 0.95
  // is in range but disabled.
  add_signal(wrap, "early", 0.05f);
  add_signal(wrap, "outside", 1.05f);
  add_signal(wrap, "off", 0.95f, false);
  wrap.tick(0.2f);
  EXPECT_EQ(fired(wrap), (std::vector<std::string>{"outside"}));

  // A clamped animation fires its end signal on the update that reaches it, and never again.
  Animation clamped = playing(0, 1, false, 1, 0.9f);
  add_signal(clamped, "end", 1.0f);
  // The first update goes from 0.9 to the end at 1.0 and fires. The other two start on 1.0, and
  // the start of an update is excluded.
  for (int i = 0; i < 3; ++i) clamped.tick(0.2f);
  EXPECT_EQ(fired(clamped), (std::vector<std::string>{"end"}));
}

TEST(Signals, TheQueueKeepsTheFirstEventsUpToItsCapacity) {
  // One update passes all three signals, from 0 to 0.9 or from 1 to 0.1. Events are queued in the
  // order of the signal list, not of the crossing: running backward passes "c" first, yet "a" and
  // "b" take the two places and "c" is dropped.
  for (float speed : {1.0f, -1.0f}) {
    Animation a = playing(0, 1, true, speed, speed > 0 ? 0.0f : 1.0f);
    a.set_max_event_capacity(2);
    add_signal(a, "a", 0.25f);
    add_signal(a, "b", 0.5f);
    add_signal(a, "c", 0.75f);
    a.tick(0.9f);
    EXPECT_EQ(fired(a), (std::vector<std::string>{"a", "b"})) << speed;
  }
  // Passes the same signal twice without popping. The second event finds the queue full and is
  // dropped, so the size stays at 1.
  Animation full = playing(0, 1, true, 1, 0.0f);
  full.set_max_event_capacity(1);
  add_signal(full, "a", 0.25f);
  full.tick(0.5f);
  full.set_time_position(0.0f);
  full.tick(0.5f);
  EXPECT_EQ(full.events().size(), 1u);
  EXPECT_EQ(full.events().front().signal_id, full.signals()[0].id);
}

TEST(Sampling, ThePoseHoldsEnabledBoundTracksAtTheStartOfTheUpdate) {
  const Handle<Node> a(1, 1), b(2, 1);
  Animation animation = playing(0, 10, true, 1, 1.0f);
  Track moving = Track::new_position();
  // x is ten times the time, so a sample at 1.0 gives 10 where one taken after the move to 1.5
  // would give 15.
  moving.frames.curves[0] = curve_of({{0, 0}, {10, 100}});
  animation.add_track_with_binding(TrackBinding{true, a}, moving);
  Track scaled = Track::new_scale();
  animation.add_track_with_binding(TrackBinding{true, a}, scaled);
  animation.add_track_with_binding(TrackBinding{false, b}, Track::new_position());
  // A track in the list without a binding contributes nothing.
  {
    Track unbound = Track::new_position();
    animation.add_track_with_binding(TrackBinding{true, b}, unbound);
    animation.track_bindings_mut().erase(unbound.id);
  }
  animation.tick(0.5f);
  // The disabled binding and the track without a binding were both meant for b, so a single pose,
  // the one for a, shows that neither contributed.
  ASSERT_EQ(animation.pose().poses.size(), 1u);
  const NodePose& pose = animation.pose().poses.at(a);
  EXPECT_EQ(pose.node, a);
  // The values of one node follow the order of the track list: position, then scale.
  ASSERT_EQ(pose.values.values.size(), 2u);
  EXPECT_EQ(pose.values.values[0].value, TrackValue(Vector3(10, 0, 0)));  // sampled at 1.0, not 1.5
  EXPECT_EQ(binding_kind(pose.values.values[1].binding), ValueBindingKind::Scale);
}

TEST(Sampling, ATrackListNotLoadedLeavesThePoseButTimeAndSignalsGoOn) {
  Animation animation = playing(0, 1, true, 1, 0.0f);
  // The resource stays pending during the tick, so there are no tracks to sample. Root motion is
  // taken from the sampled pose, so it stays unset too even though its settings are given.
  animation.set_tracks_data(Resource<AnimationTracksData>::adopt(
      UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External)));
  add_signal(animation, "s", 0.1f);
  animation.set_root_motion_settings(RootMotionSettings{Handle<Node>(1, 1)});
  animation.tick(0.25f);
  EXPECT_TRUE(animation.pose().poses.empty());
  EXPECT_EQ(animation.time_position(), 0.25f);
  EXPECT_EQ(animation.events().size(), 1u);
  EXPECT_FALSE(animation.root_motion());
  animation.tracks_data().untyped().commit_error({}, "gone");
}

TEST(RootMotion, ExtractsTheRootsMotionAcrossALoopWrap) {
  const Handle<Node> root(1, 1);
  Animation animation = playing(0, 1, true, 1, 0.5f);
  Track position = Track::new_position();
  // x is ten times the time, so the deltas below can be followed: 5, then 9 - 5 = 4, then 2. Their
  // sum of 11 is the way travelled from 0 to 1.1, with nothing lost at the wrap.
  position.frames.curves[0] = curve_of({{0, 0}, {1, 10}});
  animation.add_track_with_binding(TrackBinding{true, root}, position);
  animation.set_root_motion_settings(RootMotionSettings{root});

  auto root_x = [&] { return std::get<Vector3>(animation.pose().poses.at(root).values.values[0].value).x; };
  animation.tick(0.4f);  // samples 0.5, moves to 0.9
  EXPECT_NEAR(animation.root_motion()->delta_position.x, 5.0f, 1e-5f);
  EXPECT_EQ(root_x(), 0.0f);  // the root stays at the slice start
  animation.tick(0.2f);  // samples 0.9, wraps to 0.1
  EXPECT_NEAR(animation.root_motion()->delta_position.x, 4.0f, 1e-5f);
  // The wrap sets the previous position back to the value at the slice start. The part not yet
  // reported, from the sample at 0.9 to the slice end, 10 - 9 = 1, is kept as the remainder for
  // the next update.
  EXPECT_EQ(animation.root_motion()->prev_position, Vector3(0.0f));
  ASSERT_TRUE(animation.root_motion()->position_offset_remainder);
  EXPECT_NEAR(animation.root_motion()->position_offset_remainder->x, 1.0f, 1e-5f);
  animation.tick(0.2f);  // samples 0.1: 1 - 0 + the remainder 1
  EXPECT_NEAR(animation.root_motion()->delta_position.x, 2.0f, 1e-5f);
  EXPECT_FALSE(animation.root_motion()->position_offset_remainder);

  // An ignored axis keeps the motion in the pose and reports none.
  animation.set_root_motion_settings(RootMotionSettings{root, true, false, false, false});
  // The position is 0.3 by now, so the pose shows the sampled x of 3 instead of the value at the
  // slice start.
  animation.tick(0.2f);
  EXPECT_EQ(animation.root_motion()->delta_position.x, 0.0f);
  EXPECT_NEAR(root_x(), 3.0f, 1e-5f);
}

TEST(RootMotion, RotationDeltasAndARootWithoutAPose) {
  const Handle<Node> root(1, 1);
  Animation animation = playing(0, 1, false, 1, 0.0f);
  Track turning = Track::new_rotation();
  // Curve 1 is the angle about y in radians, so the rotation at time t is t radians.
  turning.frames.curves[1] = curve_of({{0, 0}, {1, 1}});
  animation.add_track_with_binding(TrackBinding{true, root}, turning);
  // No track is bound to this handle, so the pose has no entry for the root and the update yields
  // a default RootMotion rather than none.
  animation.set_root_motion_settings(RootMotionSettings{Handle<Node>(7, 1)});
  animation.tick(0.5f);
  EXPECT_EQ(*animation.root_motion(), RootMotion{});

  animation.set_root_motion_settings(RootMotionSettings{root});
  animation.tick(0.25f);  // samples 0.5
  // The first extraction for this root reports the whole half radian as its delta, while the pose
  // keeps the rotation of the slice start, the identity.
  const UnitQuaternion half = glm::angleAxis(0.5f, Vector3(0, 1, 0));
  const UnitQuaternion delta = animation.root_motion()->delta_rotation;
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(delta[i], half[i], 1e-6f);
  EXPECT_EQ(std::get<UnitQuaternion>(animation.pose().poses.at(root).values.values[0].value), UnitQuaternion(1, 0, 0, 0));
}

TEST(Animation, ACopySharesTheTracksAndStartsWithoutRunTimeState) {
  Animation source = playing(0, 1, true, 2, 0.0f);
  source.set_name("run");
  source.set_max_event_capacity(8);
  add_signal(source, "s", 0.1f);
  source.add_track_with_binding(TrackBinding{true, Handle<Node>(1, 1)}, Track::new_position());
  // At speed 2 this moves from 0 to 0.5, past the signal at 0.1. The two ASSERTs make sure the
  // source holds an event and a pose, without which the empty ones in the copy would prove
  // nothing.
  source.tick(0.25f);
  ASSERT_FALSE(source.events().empty());
  ASSERT_FALSE(source.pose().poses.empty());

  const Animation copy = source;
  EXPECT_EQ(copy.name(), source.name());
  EXPECT_EQ(copy.tracks_data(), source.tracks_data());
  EXPECT_EQ(copy.time_position(), source.time_position());
  EXPECT_EQ(copy.speed(), 2.0f);
  EXPECT_EQ(copy.signals(), source.signals());
  EXPECT_EQ(copy.track_bindings(), source.track_bindings());
  // The source's capacity of 8 is not carried over, so a copy that needs another capacity than 32
  // must have it set again.
  EXPECT_EQ(copy.max_event_capacity(), 32u);
  EXPECT_TRUE(copy.events().empty());
  EXPECT_TRUE(copy.pose().poses.empty());
}

TEST(Animation, EndsOnlyWhenNotLoopedAtTheSliceEnd) {
  // The end is one float step above 1, so the position is not exactly on it; has_ended must
  // compare with a tolerance.
  Animation a = playing(0, 1.0000001f, false, 1, 1.0f);
  EXPECT_TRUE(a.has_ended());
  a.set_loop(true);
  EXPECT_FALSE(a.has_ended());
  a.set_loop(false);
  a.set_time_position(0.5f);
  EXPECT_FALSE(a.has_ended());
}

TEST(AnimationContainer, UpdatesOnlyEnabledAnimationsAndWritesTheirPoses) {
  Graph graph;
  PivotBuilder(BaseBuilder().with_name("root")).build(graph);
  const Handle<Node> moved = PivotBuilder(BaseBuilder()).build(graph);
  const Handle<Node> frozen = PivotBuilder(BaseBuilder()).build(graph);

  AnimationContainer container;
  auto animation_for = [&](Handle<Node> target) {
    // Both animations start at 0.5 on a curve where z equals the time. The enabled one writes z =
    // 0.5, the value before the step of 0.1, and the disabled one neither moves its node nor
    // advances its time.
    Animation a = playing(0, 1, true, 1, 0.5f);
    Track t = Track::new_position();
    t.frames.curves[2] = curve_of({{0, 0}, {1, 1}});
    a.add_track_with_binding(TrackBinding{true, target}, t);
    return container.add(std::move(a));
  };
  animation_for(moved);
  const Handle<Animation> off = animation_for(frozen);
  container.try_get_mut(off)->set_enabled(false);
  // The cast is needed because pool() gives const access here, while update_animations writes the
  // poses into the nodes.
  container.update_animations(const_cast<NodePool&>(graph.pool()), 0.1f);
  EXPECT_EQ(*graph.node(moved).base().local_transform().position(), Vector3(0, 0, 0.5f));
  EXPECT_EQ(*graph.node(frozen).base().local_transform().position(), Vector3(0.0f));
  EXPECT_EQ(container.try_get(off)->time_position(), 0.5f);
  EXPECT_TRUE(container.try_get(off)->pose().poses.empty());
  EXPECT_EQ(container.find_by_name(""), std::optional<Handle<Animation>>(Handle<Animation>(0, 1)));
}

}  // namespace
}  // namespace tesmo
