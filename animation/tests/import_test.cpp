// Imported animation channels: key simplification, the conversion into animations, and a scene
// made in code that plays them through an animation player and a two-state machine.
#include <cmath>

#include <gtest/gtest.h>

#include "animation/import.hpp"
#include "animation/nodes/animation_player.hpp"
#include "animation/nodes/blending_state_machine.hpp"
#include "animation/testing/fixtures.hpp"
#include "scene/graph/graph.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/pivot.hpp"
#include "scene/testing/test_nodes.hpp"

namespace tesmo {
namespace {

using testing::LogCapture;

// Feeds hand-written channel data to the importer and compares the tracks, names, durations and
// node values that come out with values worked out by hand. Small helpers build keys and channels,
// and a fresh scene in each import test supplies the nodes that the channels target and whose
// current values decide which targets count as held still. The earlier tests look at the keys and
// tracks directly. The last two hand the animations to a player in the graph and run updates, so
// they also cover the way from a track to a node's transform and blend shape weights. No state is
// shared between tests.
std::vector<CurveKey> keys_of(std::initializer_list<std::pair<float, float>> points) {
  std::vector<CurveKey> keys;
  for (auto [x, y] : points) keys.emplace_back(x, y, CurveKeyKind::Linear{});
  return keys;
}

std::vector<float> values_of(const std::vector<CurveKey>& keys) {
  std::vector<float> out;
  for (const CurveKey& k : keys) out.push_back(k.value);
  return out;
}
std::vector<float> locations_of(const std::vector<CurveKey>& keys) {
  std::vector<float> out;
  for (const CurveKey& k : keys) out.push_back(k.location);
  return out;
}

TEST(SimplifyKeys, TheTable) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::vector<CurveKey> keys;
    // A key stays when it lies at least epsilon away from the straight line between the kept keys
    // around it. The step limits how far the value may run over one span, and infinity switches
    // that limit off.
    float epsilon, step;
    std::vector<float> kept;  // locations
  };
  // In the large tolerance peak row the line from 0 to 4 is flat, so the key at 2 is 1 away and
  // splits it. The key at 1 is then only 0.5 above the line from (0, 0) to (2, 1), under 0.6, and
  // goes; the key at 3 goes the same way. In the last row every key is on the line, but the rise
  // of 1.2 exceeds the step, so the key at 2 stays and leaves two spans of 0.6.
  const Case cases[] = {
      {"no keys", {}, 0.1f, inf, {}},
      {"one key", keys_of({{3, 1}}), 0.1f, inf, {3}},
      {"two keys closer than the tolerance", keys_of({{0, 1}, {1, 1.05f}}), 0.1f, inf, {0}},
      {"two keys exactly the tolerance apart", keys_of({{0, 1}, {1, 1.5f}}), 0.5f, inf, {0, 1}},
      {"a straight line", keys_of({{0, 0}, {1, 1}, {2, 2}, {3, 3}}), 0.001f, inf, {0, 3}},
      {"a flat line", keys_of({{0, 5}, {1, 5.01f}, {2, 5}}), 0.1f, inf, {0}},
      {"a peak with small tolerance", keys_of({{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 0}}), 0.001f, inf, {0, 1, 2, 3, 4}},
      {"a peak with large tolerance", keys_of({{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 0}}), 0.6f, inf, {0, 2, 4}},
      {"a distance equal to the tolerance stays", keys_of({{0, 0}, {1, 0.5f}, {2, 0}}), 0.5f, inf, {0, 1, 2}},
      {"the earlier of two farthest keys splits first", keys_of({{0, 0}, {1, 1}, {2, 1}, {3, 0}}), 0.6f, inf, {0, 1, 3}},
      {"a straight line in steps", keys_of({{0, 0}, {1, 0.3f}, {2, 0.6f}, {3, 0.9f}, {4, 1.2f}}), 0.017453292f,
       0.7853982f, {0, 2, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(locations_of(simplify_keys(c.keys, c.epsilon, c.step)), c.kept) << c.what;
  }
  // Kept keys are the input's keys, ids and kinds included.
  std::vector<CurveKey> cubic = keys_of({{0, 0}, {1, 1}});
  // The two values are 1 apart, well over the tolerance of 0.1, so both keys survive and the
  // comparison can show that the tangents came through unchanged.
  cubic[1].kind = CurveKeyKind::Cubic{1.0f, 2.0f};
  EXPECT_EQ(simplify_keys(cubic, 0.1f, inf), cubic);
}

// A node whose every channel can be told apart: position (1, 2, 3), no rotation, scale 1, and a
// mesh with two blend shapes at 0 and 25.
struct ImportScene {
  // Members are initialised in the order they are declared, so the graph has to come before the
  // handles whose builders add nodes to it.
  Graph graph;
  Handle<Node> root = PivotBuilder(BaseBuilder().with_name("root")).build(graph);
  Handle<Node> hips = PivotBuilder(BaseBuilder().with_name("hips").with_local_transform(
                                       TransformBuilder().with_local_position({1, 2, 3}).build()))
                          .build(graph);
  Handle<Node> mesh = MeshBuilder(BaseBuilder().with_name("face")).with_blend_shapes({{0.0f, "a"}, {25.0f, "b"}}).build(graph);
};

// Builds a channel from raw times and values. The values are one flat list, and how many of them
// make up a key depends on the path and the interpolation. Callers set morph_target_count
// themselves for weights, and without a max the channel adds nothing to the animation's duration.
ImportedChannelSource channel(Handle<Node> node, ImportedChannelPath path, ImportedInterpolation interpolation,
                              std::vector<float> times, std::vector<float> values, std::optional<float> max = {}) {
  ImportedChannelSource c;
  c.node = node;
  c.path = path;
  c.interpolation = interpolation;
  c.times = std::move(times);
  c.values = std::move(values);
  c.input_max = max;
  return c;
}

// The reference points into the animation's track data, so the animation has to outlive its use.
// An index past the last track throws from at() instead of reading beyond the vector.
const Track& track_at(const Animation& a, size_t i) { return a.tracks_data().data_ref()->tracks.at(i); }

TEST(ImportAnimations, NamesFailuresAndDurations) {
  ImportScene scene;
  // Sources 1 and 2 are unreadable and only leave a log line, so four sources give two animations:
  // source 0 becomes animations[0] and source 3 becomes animations[1].
  std::vector<ImportedAnimationSource> sources(4);
  sources[1].name = "broken";
  sources[1].readable = false;
  sources[2].readable = false;
  sources[3].name = "";
  sources[0].channels = {
      channel(scene.hips, ImportedChannelPath::Translation, ImportedInterpolation::Linear, {0, 1, 5}, {0, 0, 0, 1, 0, 0, 9, 0, 0},
              2.5f),
      channel(scene.hips, ImportedChannelPath::Scale, ImportedInterpolation::Linear, {0, 1}, {1, 1, 1, 2, 2, 2})};
  // The capture has to exist before the import runs, since the failures are logged during that
  // call.
  LogCapture log;
  const std::vector<Animation> animations = import_animations(sources, scene.graph);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Failed to import animation: broken",
                                                   "Failed to import animation: [Unnamed]"}));
  ASSERT_EQ(animations.size(), 2u);
  EXPECT_EQ(animations[0].name().view(), "Animation 0");
  EXPECT_EQ(animations[1].name().view(), "");  // a given name, even an empty one, is kept
  // The declared maximum of the inputs, not the time data; a channel without one counts 0.
  EXPECT_EQ(animations[0].time_slice(), (Range<float>{0, 2.5f}));
  EXPECT_EQ(animations[1].time_slice(), (Range<float>{0, 0}));
  EXPECT_TRUE(animations[0].is_loop());
  EXPECT_TRUE(animations[0].is_enabled());
  EXPECT_EQ(animations[0].speed(), 1.0f);
  // Each animation owns separate track data, so editing the tracks of one leaves the other alone.
  EXPECT_NE(animations[0].tracks_data(), animations[1].tracks_data());
}

TEST(ImportAnimations, KeysFromEachInterpolationAndTarget) {
  ImportScene scene;
  ImportedAnimationSource source;
  // A cubic spline key takes three elements: in tangent, value, out tangent. The rotation's 24
  // floats are therefore two keys of three quaternions, and the second key reads in (2, 0, 0, 0),
  // value (0.7, 0, 0, 0.7) and out (-1, 0, 0, 0).
  source.channels = {
      // Five times and four elements: four keys a component.
      channel(scene.hips, ImportedChannelPath::Translation, ImportedInterpolation::Linear, {0, 1, 2, 3, 4},
              {0, 0, 0, 5, 0, 0, 0, 0, 0, 5, 0, 0}),
      channel(scene.hips, ImportedChannelPath::Rotation, ImportedInterpolation::CubicSpline, {0, 1},
              {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0.7f, 0, 0, 0.7f, -1, 0, 0, 0}),
      channel(scene.mesh, ImportedChannelPath::Weights, ImportedInterpolation::Step, {0, 1}, {1.0f, 0.0f, 0.5f, 0.5f}),
      channel(scene.hips, ImportedChannelPath::Weights, ImportedInterpolation::Linear, {0}, {1.0f}),  // no mesh: nothing
  };
  // The count is the stride through the flat weights: four values over two targets make two keys
  // for each target.
  source.channels[2].morph_target_count = 2;
  ImportedAnimationSource cubic_weights;
  cubic_weights.channels = {channel(scene.mesh, ImportedChannelPath::Weights, ImportedInterpolation::CubicSpline, {0, 1},
                                    {0.2f, 0.5f, 0.3f, 0.1f, 0.9f, 0.0f})};
  cubic_weights.channels[0].morph_target_count = 1;
  const std::vector<Animation> animations = import_animations(std::vector{source, cubic_weights}, scene.graph);
  ASSERT_EQ(animations.size(), 2u);
  const Animation& a = animations[0];
  // One translation, one rotation and one track for each of the two blend shapes. The weights
  // channel on the hips adds none.
  ASSERT_EQ(a.tracks_data().data_ref()->tracks.size(), 4u);

  const Track& translation = track_at(a, 0);
  EXPECT_EQ(binding_kind(translation.binding), ValueBindingKind::Position);
  EXPECT_EQ(translation.frames.kind, TrackValueKind::Vector3);
  // The key count is the smaller of the two lists, so the fifth time, 4, has no element and is
  // left out.
  EXPECT_EQ(locations_of(translation.frames.curves[0].keys), (std::vector<float>{0, 1, 2, 3}));
  EXPECT_EQ(a.track_bindings().at(translation.id), (TrackBinding{true, scene.hips}));

  const Track& rotation = track_at(a, 1);
  EXPECT_EQ(binding_kind(rotation.binding), ValueBindingKind::Rotation);
  EXPECT_EQ(rotation.frames.kind, TrackValueKind::UnitQuaternion);
  // A quaternion track has one curve for each component, in the order x, y, z, w of the source
  // data.
  ASSERT_EQ(rotation.frames.curves.size(), 4u);
  const CurveKey& first = rotation.frames.curves[0].keys.at(1);  // x of the second key: in 2, out -1
  EXPECT_EQ(first.kind, CurveKeyKind(CurveKeyKind::Cubic{2.0f, -1.0f}));

  // Tracks follow the order of the channels, so the weights start at index 2, after translation
  // and rotation, with one track per target.
  for (size_t target = 0; target < 2; ++target) {
    const Track& weight = track_at(a, 2 + target);
    EXPECT_EQ(weight.frames.kind, TrackValueKind::Real);
    const auto& property = std::get<PropertyBinding>(weight.binding);
    EXPECT_EQ(property.name.text(), "blend_shapes[" + std::to_string(target) + "].weight");
    EXPECT_EQ(property.value_type, ValueType::F32);
  }
  // A STEP weight of 1 is a constant key of 100; the walk over two targets takes every second.
  EXPECT_EQ(values_of(track_at(a, 2).frames.curves[0].keys), (std::vector<float>{100, 50}));
  EXPECT_EQ(track_at(a, 2).frames.curves[0].keys[0].kind, CurveKeyKind(CurveKeyKind::Constant{}));
  // The second target starts one value into the list and also steps by two: 0.0 and 0.5 become 0
  // and 50.
  EXPECT_EQ(values_of(track_at(a, 3).frames.curves[0].keys), (std::vector<float>{0, 50}));

  // The first three weights, 0.2, 0.5 and 0.3, are in tangent, value and out tangent. Tangents are
  // scaled by 100 just like the value, or the curve's shape would no longer fit its keys.
  const CurveKey& w = track_at(animations[1], 0).frames.curves[0].keys.at(0);
  EXPECT_FLOAT_EQ(w.value, 50.0f);
  EXPECT_FLOAT_EQ(w.kind.cubic()->left_tangent, 20.0f);
  EXPECT_FLOAT_EQ(w.kind.cubic()->right_tangent, 30.0f);
}

TEST(ImportAnimations, TargetsHeldStillAtTheNodesValueEverywhereAreDropped) {
  ImportScene scene;
  auto one_key = [&](ImportedChannelPath path, std::vector<float> values) {
    return channel(scene.hips, path, ImportedInterpolation::Linear, {0}, std::move(values));
  };
  // Gives the quaternion as x, y, z, w, the order the importer reads. For small angles z is about
  // half the angle, so 0.04 gives about 0.02 and 0.02 gives about 0.01, one on each side of the
  // tolerance.
  auto rotation_about_z = [&](float angle) {
    return std::vector<float>{0, 0, std::sin(angle / 2), std::cos(angle / 2)};
  };
  ImportedAnimationSource still;
  still.channels = {one_key(ImportedChannelPath::Scale, {1.05f, 1, 1}),            // within 0.1 of 1
                    one_key(ImportedChannelPath::Translation, {1, 2, 3.0005f}),    // within 0.001
                    one_key(ImportedChannelPath::Rotation, rotation_about_z(0.04f))};  // z: sin 0.02
  // Moves x from the node's 1 to 5, which is enough to keep the translation target for the whole
  // import.
  ImportedAnimationSource moving;
  moving.channels = {channel(scene.hips, ImportedChannelPath::Translation, ImportedInterpolation::Linear, {0, 1},
                             {1, 2, 3, 5, 2, 3})};
  // Whether a target is dropped is decided over all the sources of one call. If a still track were
  // dropped while another animation moves the same target, playing the still one would no longer
  // bring the node back to its place.
  const std::vector<Animation> animations = import_animations(std::vector{still, moving}, scene.graph);
  ASSERT_EQ(animations.size(), 2u);
  // The translation is moved by the second animation, so both keep it; the scale goes; the
  // rotation's z component (0.02 from the node's 0) is outside the tolerance and stays.
  std::vector<ValueBindingKind> kept;
  for (const Track& t : animations[0].tracks_data().data_ref()->tracks) kept.push_back(binding_kind(t.binding));
  EXPECT_EQ(kept, (std::vector<ValueBindingKind>{ValueBindingKind::Position, ValueBindingKind::Rotation}));

  ImportedAnimationSource close;
  close.channels = {one_key(ImportedChannelPath::Rotation, rotation_about_z(0.02f)),  // z: sin 0.01, dropped
                    one_key(ImportedChannelPath::Scale, {1, 1, 1})};
  // A separate call, so the moving animation above has no say here and each target is judged by
  // this one source alone.
  const std::vector<Animation> empty = import_animations(std::vector{close}, scene.graph);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_TRUE(empty[0].tracks_data().data_ref()->tracks.empty());  // it stays, without tracks
}

// Channels given as ready curves, in a source that keeps its keys: nothing is simplified, and a
// target it holds still keeps its tracks in every animation, also in one that does not keep keys.
TEST(ImportAnimations, KeysKeptAsMade) {
  ImportScene scene;
  auto curves = [](std::initializer_list<std::vector<CurveKey>> keys) {
    std::vector<Curve> out;
    for (const std::vector<CurveKey>& k : keys) out.push_back(Curve::from_keys(k));
    return out;
  };
  ImportedChannelSource line;  // x a straight line through three keys, y and z at rest
  line.node = scene.hips;
  // The curves take the place of times and values, which stay empty. The resting y of 2 and z of 3
  // match the hips' position.
  line.curves = curves({keys_of({{0, 0}, {1, 1}, {2, 2}}), keys_of({{0, 2}}), keys_of({{0, 3}})});
  line.input_max = 2.0f;
  ImportedChannelSource turn;
  turn.node = scene.hips;
  // Three angle curves, not four quaternion components. They become a Euler track that still binds
  // to the node's rotation.
  turn.path = ImportedChannelPath::EulerRotation;
  turn.curves = curves({keys_of({{0, 0}}), keys_of({{0, 0}}), keys_of({{0, 0}, {1, 0.25f}, {2, 0.5f}})});
  ImportedChannelSource rest;
  rest.node = scene.hips;
  rest.path = ImportedChannelPath::Scale;
  rest.curves = curves({keys_of({{0, 1}}), keys_of({{0, 1}}), keys_of({{0, 1}})});

  ImportedAnimationSource kept;
  kept.keep_keys = true;
  // The channels are copied in, so line and turn stay intact and can be compared with the imported
  // keys below.
  kept.channels = {line, turn, rest};
  ImportedAnimationSource other;  // holds the scale still as well
  other.channels = {channel(scene.hips, ImportedChannelPath::Scale, ImportedInterpolation::Linear, {0}, {1, 1, 1})};
  ImportedAnimationSource simplified = kept;
  simplified.keep_keys = false;
  const std::vector<Animation> animations = import_animations(std::vector{kept, other, simplified}, scene.graph);
  ASSERT_EQ(animations.size(), 3u);

  const std::vector<Track>& tracks = animations[0].tracks_data().data_ref()->tracks;
  ASSERT_EQ(tracks.size(), 3u);
  // Only the line declares a maximum; the other two channels count 0, so the end is 2.
  EXPECT_EQ(animations[0].time_slice().end, 2.0f);
  EXPECT_EQ(tracks[0].frames.curves[0].keys, line.curves[0].keys);  // ids included
  EXPECT_EQ(tracks[1].frames.kind, TrackValueKind::UnitQuaternionEuler);
  EXPECT_EQ(binding_kind(tracks[1].binding), ValueBindingKind::Rotation);
  EXPECT_EQ(tracks[1].frames.curves[2].keys, turn.curves[2].keys);
  EXPECT_EQ(binding_kind(tracks[2].binding), ValueBindingKind::Scale);
  // On its own this still scale would be dropped. It survives because the source that keeps its
  // keys holds the same target.
  EXPECT_EQ(animations[1].tracks_data().data_ref()->tracks.size(), 1u);
  // The same curves without keeping: the lines lose their middle keys, the scale stays.
  const std::vector<Track>& plain = animations[2].tracks_data().data_ref()->tracks;
  ASSERT_EQ(plain.size(), 3u);
  // The middle key (1, 1) lies exactly on the line from (0, 0) to (2, 2), so it goes.
  EXPECT_EQ(locations_of(plain[0].frames.curves[0].keys), (std::vector<float>{0, 2}));
  EXPECT_EQ(locations_of(plain[1].frames.curves[2].keys), (std::vector<float>{0, 2}));
}

TEST(ImportAnimations, APlayerOnlyWhenThereAreAnimations) {
  ImportScene scene;
  // With no animations the function returns an empty optional and no handle, so callers have to
  // check the result before using it.
  EXPECT_FALSE(add_imported_animation_player(scene.graph, {}));
  std::vector<Animation> animations(2);
  const std::optional<Handle<Node>> player = add_imported_animation_player(scene.graph, std::move(animations));
  ASSERT_TRUE(player);
  const NodeInterface& node = scene.graph.node(*player);
  EXPECT_EQ(node.base().name_view(), "AnimationPlayer");
  EXPECT_EQ(node.base().parent(), scene.root);
  const AnimationPlayer* p = node.component<AnimationPlayer>();
  // With auto_apply set, a graph update is enough to write the sampled poses into the nodes.
  EXPECT_TRUE(p->auto_apply);
  EXPECT_EQ(p->animations->pool.alive_count(), 2u);
}

// ---- A scene made in code playing imported channels.

TEST(ImportedScene, ThePlayerWritesTheSampledCurvesIntoTheNodes) {
  ImportScene scene;
  ImportedAnimationSource walk;
  walk.name = "Walk";
  walk.channels = {
      channel(scene.hips, ImportedChannelPath::Translation, ImportedInterpolation::Linear, {0, 1, 2}, {0, 0, 0, 1, 2, 0, 4, 0, 0},
              2.0f),
      channel(scene.hips, ImportedChannelPath::Rotation, ImportedInterpolation::Linear, {0, 2},
              {0, 0, 0, 1, 0, 0.70710677f, 0, 0.70710677f}),
      channel(scene.mesh, ImportedChannelPath::Weights, ImportedInterpolation::Step, {0, 0.5f}, {0.1f, 0.2f, 0.7f, 0.4f}),
  };
  // Has to be set before the import below, which splits the four weights into two keys for each of
  // the two shapes.
  walk.channels[2].morph_target_count = 2;
  add_imported_animation_player(scene.graph, import_animations(std::vector{walk}, scene.graph));

  // Five updates of 0.25 s: the last one samples at 1.0.
  for (int i = 0; i < 5; ++i) scene.graph.update(Vector2(1.0f), 0.25f, GraphUpdateOptions{});
  const Transform& hips = scene.graph.node(scene.hips).base().local_transform();
  // Time 1.0 falls exactly on the middle key, so the position can be compared without a tolerance.
  EXPECT_EQ(*hips.position(), Vector3(1, 2, 0));
  // The rotation runs from the identity to y = w = 0.7071 over two seconds. Half-way each
  // component is averaged, w to (1 + 0.7071) / 2 and y to 0.3536, and the result is normalised.
  // The constructor takes w first.
  const UnitQuaternion half_way = glm::normalize(UnitQuaternion(0.5f + 0.35355339f, 0, 0.35355339f, 0));
  for (int i = 0; i < 4; ++i) EXPECT_NEAR((*hips.rotation())[i], half_way[i], 1e-6f);
  const Mesh& face = *scene.graph.node(scene.mesh).component<Mesh>();
  // The step key at 0.5 still holds at 1.0, so the weights are those of the second key, 0.7 and
  // 0.4, times 100.
  EXPECT_FLOAT_EQ(face.blend_shapes()[0].weight, 70.0f);
  EXPECT_FLOAT_EQ(face.blend_shapes()[1].weight, 40.0f);
  // The global transform follows from the changes at the start of the next update.
  scene.graph.update(Vector2(1.0f), 0.0f, GraphUpdateOptions{});
  EXPECT_EQ(scene.graph.node(scene.hips).base().global_position(), Vector3(1, 2, 0));
}

TEST(ImportedScene, ATwoStateMachineBlendsOverItsTransitionTimeAndFiresItsEvents) {
  ImportScene scene;
  ImportedAnimationSource idle, run;
  idle.name = "Idle";
  // Idle keeps x at 0 and Run keeps it at 8, so during the transition x divided by 8 is the blend
  // factor that was used.
  idle.channels = {channel(scene.hips, ImportedChannelPath::Translation, ImportedInterpolation::Linear, {0, 1},
                           {0, 0, 0, 0, 0, 0.001f}, 1.0f)};
  run.name = "Run";
  run.channels = {channel(scene.hips, ImportedChannelPath::Translation, ImportedInterpolation::Step, {0, 1},
                          {8, 0, 0, 8, 0, 0.001f}, 1.0f)};
  // The optional can be dereferenced directly because two animations go in, and a player is made
  // whenever there is at least one.
  const Handle<Node> player =
      *add_imported_animation_player(scene.graph, import_animations(std::vector{idle, run}, scene.graph));

  const testing::TwoStateMachine machine = testing::add_two_state_machine(scene.graph, player);
  const testing::TransitionFrames frames = testing::run_transition(scene.graph, machine, scene.hips);
  EXPECT_EQ(frames.before, 0.0f);
  // Run's pose is only there from the frame after the start; the factors used are 0, 0.25, 0.5,
  // 0.75, then Run alone.
  ASSERT_EQ(frames.xs.size(), 5u);
  // A factor of 0.25 between 0 and 8 gives 2. The later frames follow with 0.5 for 4 and 0.75 for
  // 6.
  EXPECT_FLOAT_EQ(frames.xs[1], 2.0f);
  EXPECT_FLOAT_EQ(frames.xs[2], 4.0f);
  EXPECT_FLOAT_EQ(frames.xs[3], 6.0f);
  EXPECT_FLOAT_EQ(frames.xs[4], 8.0f);
  EXPECT_EQ(frames.events, machine.transition_events());
}

}  // namespace
}  // namespace tesmo
