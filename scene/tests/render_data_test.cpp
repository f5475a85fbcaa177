// The node-facing half of render-data collection: sort indices, pass names, the dynamic cache
// and the static batch container.
#include "scene/render_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/mesh/batch.hpp"

namespace tesmo {
namespace {

constexpr uint64_t MIDDLE = 9223372036854775807ull;  // 2^63 - 1

TEST(SortingIndex, ViewSpaceDepthInThousandths) {
  Matrix4 homogeneous(1.0f);
  homogeneous[3][3] = 2.0f;  // w = 2
  Matrix4 flat_w(1.0f);
  flat_w[3][3] = 0.0f;  // w = 0: the depth is z itself
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Matrix4 view;
    Vector3 point;
    uint64_t index;
  };
  // The index is the middle value plus the view-space depth in thousandths: -2.5 gives 2500 less.
  // With w = 2 a z of -5 is halved to the same -2.5. A NaN depth counts as 0, and depths too large
  // for the range stop at its ends, 0 and twice the middle, instead of wrapping round.
  const Case cases[] = {
      {Matrix4(1.0f), {0, 0, 0}, MIDDLE},
      {Matrix4(1.0f), {5, 5, -0.001f}, MIDDLE - 1},
      {Matrix4(1.0f), {0, 0, -2.5f}, MIDDLE - 2500},
      {Matrix4(1.0f), {0, 0, 2.5f}, MIDDLE + 2500},
      {Matrix4(1.0f), {0, 0, nan}, MIDDLE},
      {Matrix4(1.0f), {0, 0, 1e30f}, MIDDLE + MIDDLE},
      {Matrix4(1.0f), {0, 0, -1e30f}, 0},
      {homogeneous, {0, 0, -5.0f}, MIDDLE - 2500},
      {flat_w, {0, 0, -3.0f}, MIDDLE - 3000},
  };
  for (const Case& c : cases) EXPECT_EQ(calculate_sorting_index(c.view, c.point), c.index) << c.point.z;

  // Through the context: the observer's view matrix. It never decreases as z grows.
  ObserverInfo observer;
  // Column 3 of the matrix holds the translation, so z = 7.5 becomes 7.5 - 10 = -2.5, which is
  // 2500 below the middle.
  observer.view_matrix[3] = Vector4(0, 0, -10, 1);  // the camera 10 units back
  RenderContext context;
  context.observer_info = &observer;
  EXPECT_EQ(context.calculate_sorting_index({0, 0, 7.5f}), MIDDLE - 2500);
  uint64_t previous = 0;
  // The walk crosses view-space zero, so the order is checked on both sides of the middle value.
  for (float z = -100.0f; z < 100.0f; z += 0.37f) {
    const uint64_t index = context.calculate_sorting_index({1, 2, z});
    EXPECT_GE(index, previous);
    previous = index;
  }
}

TEST(RenderPasses, ShadowPassNames) {
  EXPECT_TRUE(is_shadow_render_pass("SpotShadow"));
  EXPECT_TRUE(is_shadow_render_pass("PointShadow"));
  EXPECT_TRUE(is_shadow_render_pass("DirectionalShadow"));
  EXPECT_TRUE(is_shadow_render_pass(ImmutableString("DirectionalShadow").view()));
  // Names are matched whole and by case: a lower-case spelling, a trailing space and an empty name
  // are all refused.
  for (const char* other : {"GBuffer", "Forward", "spotshadow", "SpotShadow ", ""}) EXPECT_FALSE(is_shadow_render_pass(other));
}

TEST(RenderPasses, InternedNamesAreMadeOnceAndEqualTheirTexts) {
  const RenderPassNames& names = render_pass_names();
  // The same address twice means the names are built once and shared.
  EXPECT_EQ(&names, &render_pass_names());
  const std::pair<const ImmutableString*, std::string_view> pairs[] = {
      {&names.gbuffer, "GBuffer"},
      {&names.spot_shadow, "SpotShadow"},
      {&names.point_shadow, "PointShadow"},
      {&names.directional_shadow, "DirectionalShadow"}};
  for (const auto& [name, text] : pairs) {
    EXPECT_EQ(name->view(), text);
    EXPECT_EQ(*name, ImmutableString(text));  // the one interned record of that text
  }
}

const std::vector<VertexAttributeDescriptor>& position_layout() {
  // A function-local static, so the reference handed out stays valid between calls and the layout
  // is copied just once.
  static const std::vector<VertexAttributeDescriptor> layout(PositionVertex::layout().begin(), PositionVertex::layout().end());
  return layout;
}

TEST(DynamicSurfaceCache, MakesOnceAndEmptiesEveryRedraw) {
  DynamicSurfaceCache cache;
  // The first argument is the key: 7 asked for again gives the same surface, while 8 with another
  // layout makes a second.
  SurfaceResource first = cache.get_or_create(7, position_layout());
  EXPECT_EQ(cache.get_or_create(7, position_layout()), first);
  EXPECT_NE(cache.get_or_create(8, StaticVertex::layout()), first);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(first.untyped().kind(), ResourceKind::Embedded);
  {
    // This reference ends with the block, before clear_all changes the same data.
    auto data = first.data_ref();
    EXPECT_EQ(data->vertex_buffer.vertex_size(), 12);
    EXPECT_GE(data->vertex_buffer.data().bytes.capacity(), 4096u);
    EXPECT_GE(data->geometry_buffer.triangles().capacity(), 12288u);
    // Puts in one vertex and one triangle, so that there is something for the clearing to remove.
    SurfaceData& d = data.get_mut();
    const PositionVertex v{{1, 2, 3}};
    ASSERT_TRUE(d.vertex_buffer.push_vertex_bytes({reinterpret_cast<const uint8_t*>(&v), 12}).is_ok());
    d.geometry_buffer.edit().push({0, 0, 0});
  }
  // Read after the writes above, so the steps of one measured below come from clear_all alone.
  const uint64_t vertex_count_before = first.data_ref()->vertex_buffer.modifications_counter();
  const uint64_t triangle_count_before = first.data_ref()->geometry_buffer.modifications_counter();
  cache.clear_all();
  EXPECT_EQ(cache.size(), 2u);
  auto data = first.data_ref();
  EXPECT_EQ(data->vertex_buffer.vertex_count(), 0u);
  EXPECT_TRUE(data->geometry_buffer.triangles().empty());
  EXPECT_EQ(data->vertex_buffer.modifications_counter(), vertex_count_before + 1);
  EXPECT_EQ(data->geometry_buffer.modifications_counter(), triangle_count_before + 1);
}

TEST(DynamicSurfaceCacheDeathTest, ALayoutThatFailsItsChecksStops) {
  DynamicSurfaceCache cache;
  const VertexAttributeDescriptor bad[] = {{VertexAttributeUsage::Position, VertexAttributeDataType::F32, 7, 0, 0, false}};
  // A bad layout stops the process through unwrap and is not returned as an error. The parentheses
  // are escaped because the expected text is a regular expression.
  EXPECT_DEATH(cache.get_or_create(1, bad), "called `Result::unwrap\\(\\)` on an `Err` value");
}

// Builds a surface whose vertices hold nothing but positions. The triangles are taken as given and
// may be empty.
SurfaceResource triangle_surface(std::vector<Vector3> points, std::vector<TriangleDefinition> triangles) {
  std::vector<PositionVertex> vertices;
  for (const Vector3& p : points) vertices.push_back({p});
  auto buffer = VertexBuffer::new_typed(static_cast<uint32_t>(vertices.size()), vertices).value();
  return new_surface_resource(SurfaceData(std::move(buffer), TriangleBuffer(std::move(triangles))));
}

SurfaceInstanceData at(Vector3 offset) {
  SurfaceInstanceData instance;
  instance.world_transform[3] = Vector4(offset, 1.0f);
  return instance;
}

// Dereferences the read without a check, so the vertex must exist and the layout must have a
// position.
Vector3 position(const SurfaceData& data, uint32_t i) {
  return *data.vertex_buffer.vertex(i).read_f32x3(VertexAttributeUsage::Position);
}

TEST(BatchContainer, PushMergesByLayoutAndMaterial) {
  BatchContainer container;
  MaterialResource material, other;
  SurfaceResource a = triangle_surface({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  SurfaceResource b = triangle_surface({{0, 0, 0}, {0, 0, 1}}, {{0, 1, 1}});
  SurfaceResource no_triangles = triangle_surface({{9, 9, 9}}, {});
  // Three pushes with one layout and one material fall into one batch, though their render paths
  // and the numbers after them differ. The vertices add up as 3 + 2 + 1 = 6.
  container.push(a, material, RenderPath::Deferred, 1, at({10, 0, 0}));
  container.push(b, material, RenderPath::Forward, 2, at({0, 10, 0}));
  container.push(no_triangles, material, RenderPath::Deferred, 3, at({0, 0, 0}));
  ASSERT_EQ(container.size(), 1u);
  {
    auto batch = container.batches()[0].data.data_ref();
    EXPECT_EQ(batch->vertex_buffer.vertex_count(), 6u);
    // Vertices are stored in world space: (1, 0, 0) moved by 10 along x. Vertex 4 is the second
    // surface's own vertex 1, placed after the first three.
    EXPECT_EQ(position(*batch, 1), Vector3(11, 0, 0));
    EXPECT_EQ(position(*batch, 4), Vector3(0, 10, 1));
    EXPECT_EQ(position(*batch, 5), Vector3(9, 9, 9));
    // The second surface's triangles refer to its own copies.
    EXPECT_EQ(batch->geometry_buffer.triangles(), (std::vector<TriangleDefinition>{{0, 1, 2}, {3, 4, 4}}));
    // One step per push, also for the surface that brings no triangles.
    EXPECT_EQ(batch->vertex_buffer.modifications_counter(), 3u);
    EXPECT_EQ(batch->geometry_buffer.modifications_counter(), 3u);
  }
  EXPECT_EQ(container.batches()[0].data.untyped().kind(), ResourceKind::Embedded);
  // Another material: another batch. The source is untouched.
  container.push(a, other, RenderPath::Deferred, 1, at({0, 0, 0}));
  EXPECT_EQ(container.size(), 2u);
  EXPECT_EQ(position(*a.data_ref(), 1), Vector3(1, 0, 0));

  // A source that is not loaded adds nothing.
  SurfaceResource pending(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External));
  container.push(pending, material, RenderPath::Deferred, 1, at({0, 0, 0}));
  EXPECT_EQ(container.size(), 2u);
  pending.untyped().commit_error("", "never loaded");
}

TEST(BatchContainer, TrianglesGetABatchOfTheirOwn) {
  BatchContainer container;
  DynamicSurfaceCache cache;
  MaterialResource material;
  int calls = 0;
  // Appends one vertex and one triangle per call. A writer finds earlier vertices in the buffer
  // and has to count its indices from there; index 0 names the first call's vertex both times.
  auto writer = [&](VertexBuffer& vertices, TriangleBuffer& triangles) {
    ++calls;
    // The second writer sees what the first wrote.
    EXPECT_EQ(vertices.vertex_count(), calls == 1 ? 0u : 1u);
    const PositionVertex v{{float(calls), 0, 0}};
    ASSERT_TRUE(vertices.push_vertex_bytes({reinterpret_cast<const uint8_t*>(&v), 12}).is_ok());
    triangles.edit().push({0, 0, 0});
  };
  // Both calls share layout and material, so they meet in one batch in spite of the different
  // render paths.
  container.push_triangles(cache, position_layout(), material, RenderPath::Deferred, 1, {}, writer, std::nullopt);
  container.push_triangles(cache, position_layout(), material, RenderPath::Forward, 2, {}, writer, std::nullopt);
  EXPECT_EQ(calls, 2);
  ASSERT_EQ(container.size(), 1u);
  // A push of a surface with the same layout and material does not meet that batch.
  container.push(triangle_surface({{0, 0, 0}}, {}), material, RenderPath::Deferred, 1, at({0, 0, 0}));
  EXPECT_EQ(container.size(), 2u);

  // Baked geometry is the container's own: the renderer's per-frame emptying leaves it alone.
  EXPECT_EQ(cache.size(), 0u);
  cache.clear_all();
  // One vertex and one triangle from each call are still there after the cache was cleared.
  EXPECT_EQ(container.batches()[0].data.data_ref()->vertex_buffer.vertex_count(), 2u);
  EXPECT_EQ(container.batches()[0].data.data_ref()->geometry_buffer.size(), 2u);
  container.clear();
  EXPECT_TRUE(container.empty());
}

}  // namespace
}  // namespace tesmo
