// Collecting render bundles from a graph: merging, order, the walk with its hidden subtrees and
// levels of detail, the lights a view sees and the probe environment of the observer.
#include "renderer/bundle/render_data_bundle.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

#include "renderer/bundle/tests/bundle_scene.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/transform.hpp"

namespace tesmo {
namespace {

using ::testing::ElementsAre;
using test::BundleScene;
using test::observer_at;

// Gives each test a fresh graph and dynamic surface cache. Drawers that take the shared `quad` and
// `material` can fall into one bundle, while a test that wants separate bundles calls
// test::quad_surface() again for a surface of its own.
class CollectTest : public ::testing::Test {
 protected:
  // Updates the scene first, so a test may move, hide or reconfigure nodes right up to this call.
  // The cache lives in the fixture and is handed over as it is: a test that collects twice meets
  // what the first collection left there.
  RenderDataBundleStorage collect(const ObserverInfo& observer, bool lights = true,
                                  std::string_view pass = GBUFFER_PASS, uint32_t mask = UINT32_MAX) {
    scene.update();
    return RenderDataBundleStorage::collect(scene.graph, mask, 1.5f, observer, ImmutableString(pass), lights, dynamic);
  }
  // Flattens a bundle to its node handles in instance order, so one ElementsAre checks both who
  // was pushed and in what order.
  std::vector<Handle<Node>> handles_of(const RenderDataBundle& bundle) {
    std::vector<Handle<Node>> out;
    for (const auto& instance : bundle.instances) out.push_back(instance.node_handle);
    return out;
  }

  BundleScene scene;
  DynamicSurfaceCache dynamic;
  SurfaceResource quad = test::quad_surface();
  MaterialResource material = test::standard_material();
};

// Four drawers give three bundles: `a` and `b` agree in surface, material and path, `forward`
// differs in path alone and `other` in surface alone. Added in the order -5, -6, -7, -8, the
// bundles come out as -8, -7 and then the pair, which sorts by `a` at -5.
TEST_F(CollectTest, PushesOfOneSurfaceMaterialAndPathShareABundleInWalkOrder) {
  const auto a = scene.drawer(quad, material, {0, 0, -5});
  const auto b = scene.drawer(quad, material, {1, 0, -6});
  const auto forward = scene.drawer(quad, material, {2, 0, -7});
  scene.drawer_at(forward).render_path = RenderPath::Forward;
  const auto other = scene.drawer(test::quad_surface(), material, {3, 0, -8});

  const RenderDataBundleStorage storage = collect(observer_at({0, 0, 0}));
  ASSERT_EQ(storage.bundles.size(), 3u);
  // Ascending sort index: the farther bundles first.
  EXPECT_THAT(handles_of(storage.bundles[0]), ElementsAre(other));
  EXPECT_THAT(handles_of(storage.bundles[1]), ElementsAre(forward));
  EXPECT_EQ(storage.bundles[1].render_path, RenderPath::Forward);
  EXPECT_THAT(handles_of(storage.bundles[2]), ElementsAre(a, b));
  // The bundle keeps the index of its first push.
  EXPECT_EQ(storage.bundles[2].sort_index, calculate_sorting_index(storage.observer_info.view_matrix, {0, 0, -5}));
  for (const RenderDataBundle& bundle : storage.bundles) EXPECT_EQ(bundle.time_to_live, 60.0f);
  // Column 3 of a glm matrix is the translation, so this checks that the second instance carries
  // the position of `b` and not that of the bundle's first pusher.
  EXPECT_EQ(storage.bundles[2].instances[1].world_transform[3], Vector4(1, 0, -6, 1));
}

// Each mesh has the shared quad and a second surface made for it alone, so two collected meshes
// give one shared bundle and two single ones.
TEST_F(CollectTest, MeshesPushEachSurfaceAndThoseOutOfViewOrMaskPushNothing) {
  const auto mesh = [&](Vector3 position, std::uint32_t mask = UINT32_MAX) {
    BaseBuilder base;
    base.with_local_transform(TransformBuilder().with_local_position(position).build());
    const auto h = MeshBuilder(std::move(base))
                       .with_surfaces({SurfaceBuilder(quad).with_material(material).build(),
                                       SurfaceBuilder(test::quad_surface()).with_material(material).build()})
                       .build(scene.graph);
    // The default mask has every bit set and so meets the collection's 0b011; the mask 0b100
    // shares no bit with it.
    scene.graph.node(h).base_mut().set_render_mask(BitMask{mask});
    return h;
  };
  const auto near = mesh({0, 0, -3});
  const auto far = mesh({0, 0, -9});
  mesh({0, 0, 30});         // behind the observer
  mesh({0, 0, -5}, 0b100);  // another mask
  const RenderDataBundleStorage storage = collect(observer_at({0, 0, 0}), true, GBUFFER_PASS, 0b011);
  // The shared bundle and the near mesh's own one both sort at the index of -3. Their order below
  // therefore rests on equal indices keeping push order, the shared surface being the mesh's
  // first.
  ASSERT_EQ(storage.bundles.size(), 3u);
  // The shared surface: one bundle, both meshes, at the index of the first pusher; each mesh's
  // own second surface a bundle of its own, the farther first.
  EXPECT_EQ(storage.bundles[0].instances[0].node_handle, far);
  EXPECT_EQ(storage.bundles[1].data, quad);
  EXPECT_THAT(handles_of(storage.bundles[1]), ElementsAre(near, far));
  EXPECT_EQ(storage.bundles[2].instances[0].node_handle, near);
}

// Bounds exist only when there is a deferred draw and each deferred draw brought a box. The three
// collections cover no draw at all, two boxed draws, and the same two joined by one without a box.
TEST_F(CollectTest, TheDeferredBoundsHoldEveryDeferredDrawAndAreUnknownWhenOneCameWithout) {
  const auto mesh = [&](Vector3 position, RenderPath path = RenderPath::Deferred, bool culled = true) {
    BaseBuilder base;
    base.with_local_transform(TransformBuilder().with_local_position(position).build()).with_frustum_culling(culled);
    return MeshBuilder(std::move(base))
        .with_surfaces({SurfaceBuilder(quad).with_material(material).build()})
        .with_render_path(path)
        .build(scene.graph);
  };
  EXPECT_FALSE(collect(observer_at({0, 0, 0})).deferred_bounds()) << "nothing drawn";
  const auto near = mesh({1, 0, -3});
  const auto far = mesh({-2, 1, -9});
  mesh({40, 40, -9}, RenderPath::Forward);  // the deferred lights do not shade it
  scene.update();
  const RenderDataBundleStorage storage = collect(observer_at({0, 0, 0}));
  const auto bounds = storage.deferred_bounds();
  ASSERT_TRUE(bounds);
  // Read after the collection, whose update brought the global transforms up to date, so these are
  // the boxes the collection worked with.
  const AxisAlignedBoundingBox a = scene.graph.node(near).world_bounds(), b = scene.graph.node(far).world_bounds();
  EXPECT_EQ(bounds->min, glm::min(a.min, b.min));
  EXPECT_EQ(bounds->max, glm::max(a.max, b.max));
  // Each deferred draw's own box, the forward one left out.
  const std::vector<AxisAlignedBoundingBox>* boxes = storage.deferred_boxes();
  ASSERT_TRUE(boxes);
  ASSERT_EQ(boxes->size(), 2u);
  // Either order of the two boxes is accepted, as the order is not part of what this test fixes.
  EXPECT_TRUE(((*boxes)[0].min == a.min && (*boxes)[1].min == b.min) ||
              ((*boxes)[0].min == b.min && (*boxes)[1].min == a.min));
  // A mesh that does not let culling trust its box leaves the bounds and the boxes unknown.
  mesh({0, 0, -5}, RenderPath::Deferred, false);
  // The two boxed meshes are still in the scene: a single draw without a box is enough to turn
  // both answers into unknown.
  const RenderDataBundleStorage unknown = collect(observer_at({0, 0, 0}));
  EXPECT_FALSE(unknown.deferred_bounds());
  EXPECT_FALSE(unknown.deferred_boxes());
}

// Six bundles with the index 42 must leave the sort as they entered it, while the one added last
// with index 7 moves to the front. An unstable sort could pass the second check and still fail the
// first.
TEST_F(CollectTest, EqualSortIndicesKeepTheirPushOrder) {
  std::vector<Handle<Node>> order;
  for (int i = 0; i < 6; ++i) {
    // A new surface every time keeps the six apart; with the shared quad they would merge into one
    // bundle and leave nothing to order.
    order.push_back(scene.drawer(test::quad_surface(), material, {0, 0, -5}));
    scene.drawer_at(order.back()).sort_index = 42;
  }
  const auto first = scene.drawer(test::quad_surface(), material, {0, 0, -5});
  scene.drawer_at(first).sort_index = 7;
  const RenderDataBundleStorage storage = collect(observer_at({0, 0, 0}));
  ASSERT_EQ(storage.bundles.size(), 7u);
  EXPECT_EQ(storage.bundles[0].instances[0].node_handle, first);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(storage.bundles[i + 1].instances[0].node_handle, order[i]);
}

// Generated triangles end up in one world-space surface, so merging draws of different depth would
// lose their order. The two drawers at z -5 share an index although their y differs, and merge;
// the one at -9 stays alone and sorts first.
TEST_F(CollectTest, GeneratedTrianglesMergeOnlyAtTheSameSortIndex) {
  const auto near = scene.drawer(quad, material, {0, 0, -5});
  const auto near_too = scene.drawer(quad, material, {0, 3, -5});
  const auto far = scene.drawer(quad, material, {0, 0, -9});
  for (auto h : {near, near_too, far}) scene.drawer_at(h).triangles = true;

  const RenderDataBundleStorage storage = collect(observer_at({0, 0, 0}));
  ASSERT_EQ(storage.bundles.size(), 2u);
  const RenderDataBundle& merged = storage.bundles[1];
  // The positions are already in world space, hence one instance with the identity matrix whose
  // range covers all elements, instead of an instance for each pusher.
  ASSERT_EQ(merged.instances.size(), 1u);  // one instance in world space, the first pusher's
  EXPECT_EQ(merged.instances[0].node_handle, near);
  EXPECT_EQ(merged.instances[0].world_transform, Matrix4(1.0f));
  EXPECT_EQ(merged.instances[0].element_range, ElementRange::all());
  {
    // The braces end this hold on the surface data before the next collection, which fills the
    // same surface again.
    auto data = merged.data.data_ref();
    // Two pushes of 4 vertices and 2 triangles make 8 and 4. Triangle 2 is the first of the second
    // push, so its vertex numbers are shifted by the 4 vertices before it: (0, 1, 2) becomes (4,
    // 5, 6).
    EXPECT_EQ(data->vertex_buffer.vertex_count(), 8u);
    EXPECT_EQ(data->geometry_buffer.size(), 4u);
    EXPECT_EQ(data->geometry_buffer.triangles()[2], TriangleDefinition(4, 5, 6));
  }
  // One surface for the merged pair at -5 and one for the drawer at -9.
  EXPECT_EQ(dynamic.size(), 2u);
  // The dynamic cache hands the same surfaces to the next frame.
  dynamic.clear_all();
  // The same resource must come back with 8 vertices again; 16 would mean that clearing had left
  // the last frame's vertices in it.
  const RenderDataBundleStorage next = collect(observer_at({0, 0, 0}));
  EXPECT_EQ(next.bundles[1].data, merged.data);
  EXPECT_EQ(next.bundles[1].data.data_ref()->vertex_buffer.vertex_count(), 8u);
}

// The four drawers share surface, material and path and so merge into one bundle, whose instance
// order is then the order of the walk: a parent before its children, and a whole subtree before
// the next sibling.
TEST_F(CollectTest, AnAnsweringNodeHidesItsSubtreeAndTheWalkIsPreOrder) {
  const auto parent = scene.drawer(quad, material, {0, 0, -5});
  const auto child = scene.drawer(quad, material, {0, 0, -5}, parent);
  const auto grandchild = scene.drawer(quad, material, {0, 0, -5}, child);
  const auto sibling = scene.drawer(quad, material, {0, 0, -5});
  RenderDataBundleStorage storage = collect(observer_at({0, 0, 0}));
  ASSERT_EQ(storage.bundles.size(), 1u);
  EXPECT_THAT(handles_of(storage.bundles[0]), ElementsAre(parent, child, grandchild, sibling));

  scene.drawer_at(child).hide_children = true;
  storage = collect(observer_at({0, 0, 0}));
  EXPECT_THAT(handles_of(storage.bundles[0]), ElementsAre(parent, child, sibling));
  // The one visit is from the first collection. `child` still pushed itself in the second, but the
  // walk did not go below it.
  EXPECT_EQ(scene.drawer_at(grandchild).visits, 1);
}

// Both ends of a level count as inside: `at_end` lies at 10 / 100 = 0.1 and `at_begin` at 0.25,
// and both are shown. `between` at 0.2 is past its only level. `twice` at 0.05 fits the first
// level but not the second, and the later answer hides it. `holder` is in no level and is shown.
TEST_F(CollectTest, LevelsOfDetailShowTheirObjectsWithinTheirBoundsTheLastLevelDeciding) {
  // Near 0 and far 100: an object's normalised distance is its distance / 100.
  ObserverInfo observer = observer_at({0, 0, 0});
  observer.z_near = 0.0f;
  const auto at_end = scene.drawer(quad, material, {0, 0, -10});
  const auto at_begin = scene.drawer(quad, material, {0, 0, -25});
  const auto between = scene.drawer(quad, material, {0, 0, -20});
  const auto twice = scene.drawer(quad, material, {0, 0, -5});
  LodGroup group;
  group.levels.push_back({0.0f, 0.1f, {at_end, between, twice}});
  // The three handles written out here name no node of the graph; a level must pass over them
  // without stopping the collection.
  group.levels.push_back({0.25f, 0.5f, {at_begin, twice, Handle<Node>(999, 1), Handle<Node>(), Handle<Node>(1, 7)}});
  const auto holder = scene.drawer(quad, material, {0, 0, -1}, std::nullopt, std::move(BaseBuilder().with_lod_group(group)));

  const RenderDataBundleStorage storage = collect(observer);
  ASSERT_EQ(storage.bundles.size(), 1u);
  EXPECT_THAT(handles_of(storage.bundles[0]), ElementsAre(at_end, at_begin, holder));
}

// The parent at distance 90 is at about 0.9, beyond the level's end of 0.5, so it is hidden and
// takes its subtree with it.
TEST_F(CollectTest, AHiddenLevelHidesDescendantsListedVisibleByAnotherLevel) {
  const auto far_parent = scene.drawer(quad, material, {0, 0, -90});
  const auto near_child = scene.drawer(quad, material, {0, 0, -5}, far_parent);
  LodGroup group;
  group.levels.push_back({0.0f, 0.5f, {far_parent, near_child}});
  scene.drawer(quad, material, {0, 0, -1}, std::nullopt, std::move(BaseBuilder().with_lod_group(group)));
  const RenderDataBundleStorage storage = collect(observer_at({0, 0, 0}));
  for (const RenderDataBundle& bundle : storage.bundles)
    for (const auto& instance : bundle.instances) {
      EXPECT_NE(instance.node_handle, far_parent);
      EXPECT_NE(instance.node_handle, near_child);
    }
  // The zero count tells more than the missing instances do: the child was never asked to push
  // anything.
  EXPECT_EQ(scene.drawer_at(near_child).visits, 0);
}

// Uses a pass, a mask and a light flag other than the defaults, so a value that was not passed on
// to the nodes would show. The drawer's `seen` is the context it was last asked with.
TEST_F(CollectTest, NodesSeeTheCollectionsPassMaskTimeAndFrustum) {
  const auto h = scene.drawer(quad, material, {0, 0, -5});
  const RenderDataBundleStorage storage = collect(observer_at({0, 0, 0}), false, SPOT_SHADOW_PASS, 6);
  const RenderContext& seen = scene.drawer_at(h).seen;
  EXPECT_EQ(seen.render_pass_name.view(), "SpotShadow");
  EXPECT_EQ(seen.render_mask, 6u);
  EXPECT_EQ(seen.elapsed_time, 1.5f);
  EXPECT_NE(seen.frustum, nullptr);
  EXPECT_EQ(seen.graph, &scene.graph);
  EXPECT_EQ(seen.dynamic_surface_cache, &dynamic);
  EXPECT_EQ(storage.bundles.size(), 1u);
}

// The values differ from field to field, so a mix-up while copying them into a LightSource would
// be noticed. `falloff` is added to the hotspot angle: 1.0 and 0.2 give a full cone of 1.2.
LightProperties spot(float hotspot, float falloff, float distance) {
  LightProperties p;
  p.color = Color{10, 20, 30, 40};
  p.intensity = 2.5f;
  p.scatter = Vector3(0.1f, 0.2f, 0.3f);
  p.scatter_enabled = false;
  p.kind = SpotLightProperties{hotspot, falloff, 0.001f, distance, std::nullopt};
  return p;
}

LightProperties point(float radius) {
  LightProperties p;
  p.kind = PointLightProperties{0.025f, radius};
  return p;
}

// Of six lights three remain: one is behind the observer, one invisible and one disabled. The rest
// keep the order in which they were added, not that of their distance: -5, -20, -3.
TEST_F(CollectTest, LightsInViewVisibleAndEnabledAreGatheredInPoolOrder) {
  const auto first = scene.light(spot(1.0f, 0.2f, 7.0f), {0, 0, -5}, std::move(BaseBuilder().with_cast_shadows(false)));
  // The three different scales make it visible below that the side, up and look vectors keep their
  // lengths of 2, 3 and 4.
  scene.graph.node(first).base_mut().local_transform_mut().set_scale({2, 3, 4});
  scene.light(point(2.0f), {0, 0, 50});  // behind the observer
  scene.light(point(2.0f), {0, 0, -6}, std::move(BaseBuilder().with_visibility(false)));
  scene.light(point(2.0f), {0, 0, -6}, std::move(BaseBuilder().with_enabled(false)));
  const auto last = scene.light(point(3.0f), {1, 0, -20});
  LightProperties sun;
  sun.kind = DirectionalLightProperties{};
  const auto directional = scene.light(sun, {0, 0, -3});

  const RenderDataBundleStorage storage = collect(observer_at({0, 0, 0}));
  ASSERT_EQ(storage.light_sources.size(), 3u);
  const LightSource& s = storage.light_sources[0];
  EXPECT_EQ(s.handle, first);
  const auto& kind = std::get<SpotLightProperties>(s.kind);
  EXPECT_FLOAT_EQ(kind.full_cone_angle(), 1.2f);
  EXPECT_FLOAT_EQ(kind.hotspot_cone_angle, 1.0f);
  EXPECT_EQ(kind.distance, 7.0f);
  EXPECT_EQ(kind.shadow_bias, 0.001f);
  EXPECT_EQ(s.position, Vector3(0, 0, -5));
  EXPECT_EQ(s.side_vector, Vector3(2, 0, 0));
  EXPECT_EQ(s.up_vector, Vector3(0, 3, 0));  // not normalised
  EXPECT_EQ(s.look_vector, Vector3(0, 0, 4));
  EXPECT_EQ(s.local_scale, Vector3(2, 3, 4));
  EXPECT_EQ(s.color, (Color{10, 20, 30, 40}));
  EXPECT_EQ(s.intensity, 2.5f);
  EXPECT_EQ(s.scatter, Vector3(0.1f, 0.2f, 0.3f));
  EXPECT_FALSE(s.cast_shadows);
  EXPECT_FALSE(s.scatter_enabled);
  EXPECT_EQ(storage.light_sources[1].handle, last);
  EXPECT_EQ(std::get<PointLightProperties>(storage.light_sources[1].kind).radius, 3.0f);
  EXPECT_EQ(storage.light_sources[2].handle, directional);

  // The same scene without the light flag gathers nothing, though three lights would qualify.
  EXPECT_TRUE(collect(observer_at({0, 0, 0}), false).light_sources.empty());
}

// Zero matrices give no usable frustum planes. The light at -500 is gathered and the one at +500
// is not, so the collection still culls, against the default frustum, and does not simply take
// everything.
TEST_F(CollectTest, ADegenerateViewFallsBackToTheDefaultFrustum) {
  scene.light(point(0.1f), {0, 0, -500});  // inside the default frustum's 1024
  scene.light(point(0.1f), {0, 0, 500});
  ObserverInfo degenerate;
  degenerate.view_matrix = Matrix4(0.0f);
  degenerate.projection_matrix = Matrix4(0.0f);
  const RenderDataBundleStorage storage = collect(degenerate);
  ASSERT_EQ(storage.light_sources.size(), 1u);
  EXPECT_EQ(storage.light_sources[0].position, Vector3(0, 0, -500));
}

// A probe's scale is the full edge length of its box, so half of it reaches to either side of the
// position. The observer at x 5 lies between the boxes; (2, 2, -2) is a corner of the first and
// shows that the boundary counts as inside.
TEST_F(CollectTest, TheObserverTakesTheEnvironmentOfTheLastProbeWhoseBoxHoldsIt) {
  ReflectionProbeProperties a, b;
  scene.probe(a, {0, 0, 0}, Vector3(4.0f));   // -2 to 2
  scene.probe(b, {10, 0, 0}, Vector3(2.0f));  // 9 to 11
  EXPECT_FALSE(collect(observer_at({5, 0, 0})).environment_map.has_value());
  EXPECT_EQ(collect(observer_at({2, 2, -2})).environment_map, a.render_target);  // on the boundary
  EXPECT_EQ(collect(observer_at({9, 0, 0})).environment_map, b.render_target);
  ReflectionProbeProperties c;
  // This box runs from 8 to 10 and so holds x 9 together with that of `b`; the probe added later
  // wins.
  scene.probe(c, {9, 0, 0}, Vector3(2.0f));
  EXPECT_EQ(collect(observer_at({9, 0, 0})).environment_map, c.render_target);
}

// Calls the walk directly, so the context that collect would prepare is filled in by hand.
TEST(CollectDeathTest, AWalkReachingAHandleThatNamesNoNodeStops) {
  BundleScene scene;
  DynamicSurfaceCache dynamic;
  ObserverInfo observer = observer_at({0, 0, 0});
  RenderDataBundleStorage storage;
  RenderContext context;
  context.observer_info = &observer;
  context.storage = &storage;
  context.graph = &scene.graph;
  context.dynamic_surface_cache = &dynamic;
  // Four entries keep index 3 within the visibility list, so the stop comes from looking up the
  // node and not from the list.
  const std::vector<uint8_t> visibility(4, 1);
  EXPECT_DEATH(collect_render_data_recursive(Handle<Node>(3, 1), scene.graph, visibility, context),
               "called `Result::unwrap\\(\\)` on an `Err` value");
}

}  // namespace
}  // namespace tesmo
