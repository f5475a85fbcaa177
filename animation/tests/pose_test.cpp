// Blending values, poses and root motion; pose equality; writing poses into scene nodes.
#include <limits>

#include <gtest/gtest.h>

#include "animation/pose.hpp"
#include "scene/graph/graph.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/pivot.hpp"
#include "scene/testing/test_nodes.hpp"

namespace tesmo {
namespace {

using testing::LogCapture;

BoundValue position_value(Vector3 v) { return BoundValue{position_binding(), TrackValue(v)}; }
// The value type in the binding is given apart from the value, and the two need not agree. A test
// below pairs F64 with a float to get two bindings that differ in type alone.
BoundValue property_value(const char* name, ValueType type, TrackValue v) {
  return BoundValue{property_binding(ImmutableString(name), type), v};
}

TEST(ValueBlending, TheTable) {
  // The first value is taken by copy because blending writes its result into it; the lambda
  // returns that copy.
  auto blended = [](TrackValue a, TrackValue b, float w) {
    blend_track_value(a, b, w);
    return a;
  };
  // A quarter of the way from 1 to 3: 1 + (3 - 1) * 0.25 = 1.5.
  EXPECT_EQ(blended(TrackValue(1.0f), TrackValue(3.0f), 0.25f), TrackValue(1.5f));
  EXPECT_EQ(blended(TrackValue(Vector3(0, 0, 0)), TrackValue(Vector3(2, 4, 6)), 0.5f), TrackValue(Vector3(1, 2, 3)));
  // The comparison is exact. With a weight of 1 the result must be the second value to the last
  // bit, which a + (b - a) * w would not ensure because of rounding.
  EXPECT_EQ(blended(TrackValue(Vector3(0.1f, 0.2f, 0.3f)), TrackValue(Vector3(2, 4, 6)), 1.0f), TrackValue(Vector3(2, 4, 6)));
  // Nothing kept of the first value: a non-finite one does not spread.
  const float inf = std::numeric_limits<float>::infinity();
  // The share kept of the first value is 0 here, and infinity times 0 is NaN, so a plain weighted
  // sum would fail.
  EXPECT_EQ(blended(TrackValue(Vector2(inf, -inf)), TrackValue(Vector2(1, 2)), 1.0f), TrackValue(Vector2(1, 2)));
  // Values of different types do not blend: the first one stays as it was.
  EXPECT_EQ(blended(TrackValue(1.0f), TrackValue(Vector3(1.0f)), 0.5f), TrackValue(1.0f));
  // The first quaternion is negated into the other's hemisphere before the interpolation.
  const TrackValue q = blended(TrackValue(UnitQuaternion(1, 0, 0, 0)), TrackValue(UnitQuaternion(-1, 0, 0, 0)), 0.5f);
  // Both inputs stand for the same rotation with opposite signs. The result therefore takes the
  // sign of the second, -1, and does not pass through zero.
  EXPECT_EQ(std::get<UnitQuaternion>(q).w, -1.0f);
  // Blending no rotation with a half turn about y gives a quarter turn, whose w and y are the
  // cosine and sine of 45 degrees, both the square root of 0.5.
  const TrackValue half = blended(TrackValue(UnitQuaternion(1, 0, 0, 0)), TrackValue(UnitQuaternion(0, 0, 1, 0)), 0.5f);
  EXPECT_FLOAT_EQ(std::get<UnitQuaternion>(half).w, std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(std::get<UnitQuaternion>(half).y, std::sqrt(0.5f));
}

TEST(ValueBlending, CollectionsBlendByBindingWithTheFirstMatch) {
  BoundValueCollection empty;
  BoundValueCollection one{{position_value({2, 4, 6})}};
  BoundValueCollection a = one;
  // Blending with an empty collection changes nothing, and an empty collection gains nothing from
  // a full one.
  a.blend_with(empty, 0.5f);
  EXPECT_EQ(a, one);
  empty.blend_with(one, 0.5f);
  EXPECT_TRUE(empty.values.empty());

  BoundValueCollection mine{{position_value({0, 0, 0}), position_value({4, 4, 4}),
                             property_value("w", ValueType::F32, TrackValue(0.0f)),
                             property_value("w", ValueType::F64, TrackValue(0.0f))}};
  const BoundValueCollection other{{property_value("w", ValueType::F32, TrackValue(10.0f)), position_value({2, 2, 2}),
                                    position_value({100, 100, 100}), BoundValue{scale_binding(), TrackValue(Vector3(9.0f))}}};
  // Both positions on this side blend with the first position of the other, (2, 2, 2): 0 goes to 1
  // and 4 goes to 3. The later (100, 100, 100) is never reached. The F32 weight goes from 0 to 5.
  mine.blend_with(other, 0.5f);
  ASSERT_EQ(mine.values.size(), 4u);  // the scale value of the other side is not added
  EXPECT_EQ(mine.values[0].value, TrackValue(Vector3(1, 1, 1)));
  EXPECT_EQ(mine.values[1].value, TrackValue(Vector3(3, 3, 3)));
  EXPECT_EQ(mine.values[2].value, TrackValue(5.0f));
  EXPECT_EQ(mine.values[3].value, TrackValue(0.0f));  // same name, another value type
}

TEST(PoseEquality, MapsCompareByContentAndRotationsUpToSign) {
  const Handle<Node> a(1, 1), b(2, 1);
  AnimationPose first, second;
  first.add_value(a, position_value({1, 2, 3}));
  first.add_value(b, BoundValue{rotation_binding(), TrackValue(UnitQuaternion(1, 0, 0, 0))});
  // The nodes are added in the opposite order and the quaternion has the opposite sign, and
  // neither may count as a difference.
  second.add_value(b, BoundValue{rotation_binding(), TrackValue(UnitQuaternion(-1, 0, 0, 0))});
  second.add_value(a, position_value({1, 2, 3}));
  EXPECT_TRUE(pose_maps_equal(first.poses, second.poses));
  // Adding a value for a binding that is already there appends it instead of replacing it, so the
  // lists now differ in length.
  second.add_value(a, position_value({1, 2, 3}));
  EXPECT_FALSE(pose_maps_equal(first.poses, second.poses));

  AnimationPose nan_a, nan_b;
  nan_a.add_value(a, position_value({std::numeric_limits<float>::quiet_NaN(), 0, 0}));
  // Even a plain copy is unequal, since NaN differs from itself. A shortcut that took copies as
  // equal would break this.
  nan_b = nan_a;
  EXPECT_FALSE(pose_maps_equal(nan_a.poses, nan_b.poses));
}

TEST(PoseBlending, CopiesWhatItLacksAndInterpolatesTheRest) {
  const Handle<Node> shared(1, 1), only_other(2, 1), only_mine(3, 1);
  AnimationPose mine;
  mine.add_value(shared, position_value({0, 0, 0}));
  mine.add_value(only_mine, position_value({7, 7, 7}));
  AnimationPose other;
  other.add_value(shared, position_value({10, 0, 0}));
  other.add_value(only_other, position_value({5, 5, 5}));
  other.root_motion = RootMotion{};
  other.root_motion->delta_position = Vector3(4, 0, 0);

  // The shared node moves a quarter of the way from 0 to 10, to 2.5. A node that this pose lacks
  // arrives at full value, not scaled by the weight, and a node that the other pose lacks is left
  // alone.
  mine.blend_with(other, 0.25f);
  EXPECT_EQ(mine.poses.at(shared).values.values[0].value, TrackValue(Vector3(2.5f, 0, 0)));
  EXPECT_EQ(mine.poses.at(only_other).values.values[0].value, TrackValue(Vector3(5, 5, 5)));
  EXPECT_EQ(mine.poses.at(only_mine).values.values[0].value, TrackValue(Vector3(7, 7, 7)));
  ASSERT_TRUE(mine.root_motion);
  // Root motion follows another rule than the nodes: where this pose has none, blending starts
  // from zero deltas, so 4 * 0.25 gives 1 instead of a copied 4.
  EXPECT_EQ(mine.root_motion->delta_position, Vector3(1, 0, 0));

  // Blending into an empty pose copies the first pose whole, whatever the weight.
  AnimationPose empty;
  empty.blend_with(other, 0.0f);
  EXPECT_EQ(empty.poses.size(), 2u);
  EXPECT_EQ(empty.poses.at(shared).values.values[0].value, TrackValue(Vector3(10, 0, 0)));

  AnimationPose copy;
  copy.add_value(only_mine, position_value({1, 1, 1}));
  copy.root_motion = RootMotion{};
  AnimationPose without_motion;
  without_motion.add_value(shared, position_value({3, 3, 3}));
  // Cloning replaces the target whole: its former node and its root motion both go, although the
  // source has no root motion to put in their place.
  without_motion.clone_into(copy);
  EXPECT_EQ(copy.poses.size(), 1u);
  EXPECT_FALSE(copy.root_motion);
}

TEST(RootMotionBlending, OnlyTheDeltasBlend) {
  RootMotion a;
  a.prev_position = Vector3(1, 1, 1);
  RootMotion b;
  b.delta_position = Vector3(2, 0, 0);
  b.delta_rotation = UnitQuaternion(0, 0, 1, 0);
  b.prev_position = Vector3(5, 5, 5);
  b.position_offset_remainder = Vector3(1, 1, 1);
  // The deltas of the first start at zero and no rotation, so half of (2, 0, 0) is (1, 0, 0) and
  // half of a half turn about y is a quarter turn. The previous position and the offset remainder
  // stay those of the first motion.
  a.blend_with(b, 0.5f);
  EXPECT_EQ(a.delta_position, Vector3(1, 0, 0));
  EXPECT_FLOAT_EQ(a.delta_rotation.y, std::sqrt(0.5f));
  EXPECT_EQ(a.prev_position, Vector3(1, 1, 1));
  EXPECT_FALSE(a.position_offset_remainder);
}

// ---- Writing into nodes.

struct PoseScene {
  Graph graph;
  Handle<Node> root = PivotBuilder(BaseBuilder().with_name("root")).build(graph);
  Handle<Node> pivot = PivotBuilder(BaseBuilder().with_name("pivot")).build(graph);
  // One blend shape with weight 0 gives the property path in the test below an element to find,
  // and a value that its write visibly changes.
  Handle<Node> mesh = MeshBuilder(BaseBuilder().with_name("mesh")).with_blend_shapes({{0.0f, "smile"}}).build(graph);
};

TEST(NodePose, WritesTransformsAndPropertiesAndLogsWhatDoesNotFit) {
  PoseScene scene;
  LogCapture log;
  // A value of the wrong type follows a good one for the same binding. The good value still
  // standing afterwards shows that the rejected one wrote nothing.
  NodePose pose{scene.pivot,
                {{position_value({1, 2, 3}), BoundValue{position_binding(), TrackValue(Vector4(1.0f))},
                  BoundValue{scale_binding(), TrackValue(Vector3(2.0f))}, BoundValue{scale_binding(), TrackValue(1.0f)},
                  BoundValue{rotation_binding(), TrackValue(UnitQuaternion(0, 1, 0, 0))},
                  BoundValue{rotation_binding(), TrackValue(Vector3(0.0f))}}}};
  pose.apply(scene.graph.node(scene.pivot));
  const Transform& t = scene.graph.node(scene.pivot).base().local_transform();
  EXPECT_EQ(*t.position(), Vector3(1, 2, 3));
  EXPECT_EQ(*t.scale(), Vector3(2.0f));
  EXPECT_EQ(*t.rotation(), UnitQuaternion(0, 1, 0, 0));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "Unable to apply position, because underlying type is not Vector3!",
                             "Unable to apply scaling, because underlying type is not Vector3!",
                             "Unable to apply rotation, because underlying type is not UnitQuaternion!",
                         }));

  // The unknown property comes first, so the test also shows that a failed write does not stop the
  // values after it. The log check below expects a single line: reading the captured lines also
  // empties them.
  NodePose weights{scene.mesh,
                   {{property_value("missing", ValueType::F32, TrackValue(1.0f)),
                     property_value("blend_shapes[0].weight", ValueType::F32, TrackValue(42.0f))}}};
  Mesh& mesh = *scene.graph.node(scene.mesh).component_mut<Mesh>();
  weights.apply(scene.graph.node(scene.mesh));
  EXPECT_EQ(mesh.blend_shapes()[0].weight, 42.0f);
  EXPECT_TRUE(contains(mesh.blend_shapes_variable().flags(), VariableFlags::MODIFIED | VariableFlags::NEED_SYNC));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{R"(Failed to set property missing! Reason: UnknownField { s: "missing" })"}));
}

TEST(NodePose, TheSamePositionOnACleanTransformStoresNothing) {
  PoseScene scene;
  NodeInterface& node = scene.graph.node(scene.pivot);
  (void)node.base().local_transform().matrix();  // a clean transform
  // The pivot's position is already zero. An equal value must not be stored, or a pose that holds
  // still would mark the transform dirty in each frame.
  NodePose{scene.pivot, {{position_value({0, 0, 0})}}}.apply(node);
  // MODIFIED alone is the state a new variable starts in; a real write adds NEED_SYNC, as the
  // second pose shows.
  EXPECT_EQ(node.base().local_transform().position().flags(), VariableFlags::MODIFIED);
  EXPECT_FALSE(node.base().local_transform().is_dirty());
  NodePose{scene.pivot, {{position_value({1, 0, 0})}}}.apply(node);
  EXPECT_EQ(node.base().local_transform().position().flags(), VariableFlags::MODIFIED | VariableFlags::NEED_SYNC);
  EXPECT_TRUE(node.base().local_transform().is_dirty());
}

TEST(ApplyPose, SkipsNoneAndRemovedNodes) {
  PoseScene scene;
  const Handle<Node> gone = PivotBuilder(BaseBuilder()).build(scene.graph);
  scene.graph.remove_node(gone);
  AnimationPose pose;
  // Three entries name no live node: the none handle, a handle whose node was removed, and an
  // index that was never used. The pivot's entry must be written all the same.
  pose.add_value(Handle<Node>::none(), position_value({1, 1, 1}));
  pose.add_value(gone, position_value({1, 1, 1}));
  pose.add_value(Handle<Node>(99, 1), position_value({1, 1, 1}));
  pose.add_value(scene.pivot, position_value({4, 5, 6}));
  LogCapture log;
  apply_pose_to_nodes(pose, const_cast<NodePool&>(scene.graph.pool()));
  EXPECT_EQ(*scene.graph.node(scene.pivot).base().local_transform().position(), Vector3(4, 5, 6));
  // One line is expected for the three entries that are skipped, so not every kind of bad handle
  // is reported.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Invalid node handle found for animation pose, most likely it "
                                                   "means that animation retargeting failed!"}));
}

}  // namespace
}  // namespace tesmo
