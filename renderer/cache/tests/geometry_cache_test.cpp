/*
 * Checks how GeometryCache turns surface data into GPU geometry buffers, by counting the GL calls
 * a fake server records. One fixture hands the cache raw vectors, hand-kept change counters and a
 * build callback; the other goes through a SurfaceResource, whose layout and edits the cache reads
 * itself. The tests look up once to fill an entry, clear the recorded calls, change the data and
 * look up again, so the counts cover just the second lookup. A separate test covers the mapping
 * from vertex attributes to GPU attribute definitions.
 */
#include "renderer/cache/geometry_cache.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "renderer/testing/fake_server.hpp"
#include "resource/untyped.hpp"

namespace tesmo {
namespace {

// A surface as the cache reads it: positions only, or positions and a colour.
struct CachedSurface {
  // Starts unassigned, so the first lookup of each new CachedSurface finds no entry and has to
  // build one.
  CacheIndexCell cache_index = new_cache_index_cell();
  // Three vertices of three floats, 36 bytes. With with_color set, a test must supply four floats
  // a vertex, the fourth holding the colour's bytes.
  std::vector<float> vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::vector<TriangleIndices> triangles = {{0, 1, 2}};
  // Editing the vectors does not move these counters, nor does with_color change the hash: a test
  // sets them by hand to tell the cache what changed.
  std::uint64_t vertex_modifications = 0, triangle_modifications = 0, layout_hash = 1;
  bool with_color = false;
};

class GeometryCacheTest : public test::FakeServerTest {
 protected:
  Result<const GeometryCacheEntry*, FrameworkError> get(CachedSurface& s, float ttl = 60.0f) {
    // Passed to the cache and run when it needs a new buffer. The count goes up before the server
    // is asked, so failed builds are counted too.
    auto build = [&]() -> GpuResult<GeometryBuffer> {
      ++builds;
      GeometryBufferDescriptor desc;
      desc.name = "GeometryBuffer";
      desc.elements = ElementsDescriptor::of_triangles(s.triangles);
      std::vector<AttributeDefinition> attributes{{0, AttributeKind::Float, 3, false, 0}};
      if (s.with_color) attributes.push_back({1, AttributeKind::UnsignedByte, 4, true, 0});
      const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(s.vertices.data()),
                                                s.vertices.size() * 4);
      // The stride is 3 * 4 = 12 bytes for a position alone, and 12 + 4 = 16 with the four colour
      // bytes.
      desc.buffers.push_back({BufferUsage::StaticDraw, attributes, {s.with_color ? 16u : 12u, bytes}});
      return server().create_geometry_buffer(desc);
    };
    return cache.get({s.cache_index,
                      {reinterpret_cast<const std::uint8_t*>(s.vertices.data()), s.vertices.size() * 4},
                      s.vertex_modifications, s.layout_hash, s.triangles, s.triangle_modifications, build},
                     ttl);
  }

  GeometryCache cache;
  int builds = 0;
};

TEST_F(GeometryCacheTest, ChangedDataIsRewrittenIntoTheSameBuffer) {
  CachedSurface s;
  auto first = get(s).value()->geometry_buffer;
  EXPECT_EQ(builds, 1);
  fake.clear_calls();
  for (int frame = 1; frame <= 3; ++frame) {
    s.vertices[0] = static_cast<float>(frame);
    ++s.vertex_modifications;
    EXPECT_EQ(get(s).value()->geometry_buffer, first);
  }
  EXPECT_EQ(builds, 1);
  // Nine floats are 36 bytes, uploaded once for each of the three frames. Adding the counts of
  // both GL calls lets the buffer be rewritten in place or reallocated.
  EXPECT_EQ(calls("glBufferSubData(GL_ARRAY_BUFFER, 0, 36, ptr)") + calls("glBufferData(GL_ARRAY_BUFFER, 36"), 3u);
  EXPECT_EQ(calls("glBufferData(GL_ELEMENT_ARRAY_BUFFER") + calls("glBufferSubData(GL_ELEMENT_ARRAY_BUFFER"), 0u);

  // Moves the triangle counter alone, so the vertices must not be uploaded again.
  s.triangles.push_back({2, 1, 0});
  ++s.triangle_modifications;
  fake.clear_calls();
  EXPECT_EQ(get(s).value()->geometry_buffer->element_count(), 2u);
  EXPECT_EQ(calls("glBufferData(GL_ARRAY_BUFFER") + calls("glBufferSubData(GL_ARRAY_BUFFER"), 0u);
  // With no counter moved since the last lookup, the next one must make no GL call at all.
  fake.clear_calls();
  ASSERT_TRUE(get(s).is_ok());
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(GeometryCacheTest, AnotherLayoutBuildsANewBufferAndAFailureKeepsTheOld) {
  CachedSurface s;
  auto first = get(s).value()->geometry_buffer;
  s.with_color = true;
  s.vertices = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0};
  ++s.vertex_modifications;
  s.layout_hash = 2;
  // Creating a vertex array now fails, and with it the rebuild that the new layout hash asks for.
  fake.failing.insert("glGenVertexArrays");
  EXPECT_TRUE(get(s).is_err());
  // This surface is the first one stored, so its entry is in slot 0. Keeping hash 1 there leaves
  // the mismatch with 2 in place, and the lookup after the failure is cleared builds again.
  EXPECT_EQ(cache.entries().entry(0)->value.geometry_buffer, first);
  EXPECT_EQ(cache.entries().entry(0)->value.layout_hash, 1u);
  fake.failing.clear();
  fake.clear_calls();
  const GeometryCacheEntry* entry = get(s).value();
  EXPECT_NE(entry->geometry_buffer, first);
  EXPECT_EQ(entry->layout_hash, 2u);
  EXPECT_EQ(entry->vertex_modifications, s.vertex_modifications);
  EXPECT_EQ(calls("glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, true, 16, 12)"), 1u);
}

TEST_F(GeometryCacheTest, TheLastTimeToLiveGivenHoldsAndAFailedBuildMakesNoEntry) {
  CachedSurface s;
  ASSERT_TRUE(get(s, 5.0f).is_ok());
  ASSERT_TRUE(get(s, 60.0f).is_ok());
  EXPECT_EQ(cache.entries().entry(0)->time_to_live, 60.0f);
  // 60 - 60 is 0, and an entry at or below zero is dropped. Its destructor then resets the
  // surface's cell.
  cache.update(60.0f);
  EXPECT_EQ(s.cache_index->load(), CACHE_INDEX_UNASSIGNED);

  CachedSurface other;
  fake.failing.insert("glGenVertexArrays");
  EXPECT_TRUE(get(other).is_err());
  EXPECT_EQ(other.cache_index->load(), CACHE_INDEX_UNASSIGNED);
}

TEST(GpuAttributes, DataTypesMapToTheirComponentKindsAndTheRestIsTakenAsItIs) {
  using T = VertexAttributeDataType;
  struct Case {
    VertexAttribute attribute;
    AttributeKind kind;
  };
  // Within each of the last three rows the numbers all differ, so a mapping that mixed up size,
  // divisor and location would fail.
  const Case cases[] = {
      {{VertexAttributeUsage::Position, T::F32, 3, 0, 0, 0, false}, AttributeKind::Float},
      {{VertexAttributeUsage::BoneIndices, T::U32, 4, 0, 12, 7, false}, AttributeKind::UnsignedInt},
      {{VertexAttributeUsage::TexCoord1, T::U16, 2, 1, 28, 3, false}, AttributeKind::UnsignedShort},
      {{VertexAttributeUsage::Color, T::U8, 4, 2, 32, 5, true}, AttributeKind::UnsignedByte},
  };
  for (const Case& c : cases) {
    const AttributeDefinition d = gpu_attribute_definition(c.attribute);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.component_count, c.attribute.size);
    EXPECT_EQ(d.location, c.attribute.shader_location);
    EXPECT_EQ(d.divisor, c.attribute.divisor);
    EXPECT_EQ(d.normalized, c.attribute.normalized);
  }
}

class SurfaceGeometryTest : public test::FakeServerTest {
 protected:
  // Positions and a normalised byte colour: 16 bytes a vertex.
  static SurfaceResource surface() {
    static const VertexAttributeDescriptor LAYOUT[] = {
        {VertexAttributeUsage::Position, VertexAttributeDataType::F32, 3, 0, 0, false},
        {VertexAttributeUsage::Color, VertexAttributeDataType::U8, 4, 0, 1, true}};
    // Three vertices of 16 bytes. All zero bytes read as 0.0f, so the positions start out finite.
    std::vector<std::uint8_t> bytes(48, 0);
    auto vertices = VertexBuffer::new_with_layout(LAYOUT, 3, BytesStorage(bytes)).value();
    return new_surface_resource(SurfaceData(std::move(vertices), TriangleBuffer({{0, 1, 2}})));
  }

  GeometryCache cache;
};

TEST_F(SurfaceGeometryTest, TheSurfaceIsBuiltInItsDenseLayoutAndChangesAreRewritten) {
  SurfaceResource s = surface();
  auto first = cache.get(server(), s, 60.0f).value()->geometry_buffer;
  EXPECT_EQ(calls_containing("\"GeometryBufferVertexBuffer0\""), 1u);
  EXPECT_EQ(calls("glVertexAttribPointer(0, 3, GL_FLOAT, false, 16, 0)"), 1u);
  EXPECT_EQ(calls("glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, true, 16, 12)"), 1u);
  // Three indices of 4 bytes each.
  EXPECT_EQ(calls("glBufferData(GL_ELEMENT_ARRAY_BUFFER, 12"), 1u);
  EXPECT_EQ(first->element_count(), 1u);

  {
    // The inner scope ends this reference before the cache reads the surface again. No counter is
    // touched here: the edits alone must make the cache notice.
    auto data = s.data_ref();
    data.get_mut().vertex_buffer.edit().raw_data()[0] = 1;
    data.get_mut().geometry_buffer.edit().push({2, 1, 0});
  }
  fake.clear_calls();
  const GeometryCacheEntry* entry = cache.get(server(), s, 60.0f).value();
  EXPECT_EQ(entry->geometry_buffer, first);
  EXPECT_EQ(calls("glGenVertexArrays"), 0u);
  // One changed byte still rewrites all 48 bytes of vertices.
  EXPECT_EQ(calls("glBufferSubData(GL_ARRAY_BUFFER, 0, 48") + calls("glBufferData(GL_ARRAY_BUFFER, 48"), 1u);
  EXPECT_EQ(first->element_count(), 2u);

  // The same surface in another layout: a new buffer.
  {
    auto data = s.data_ref();
    // Positions alone take 12 bytes a vertex, so three vertices need 36 bytes.
    std::vector<std::uint8_t> bytes(36, 0);
    data.get_mut().vertex_buffer =
        VertexBuffer::new_with_layout(PositionVertex::layout(), 3, BytesStorage(bytes)).value();
  }
  fake.clear_calls();
  EXPECT_NE(cache.get(server(), s, 60.0f).value()->geometry_buffer, first);
  EXPECT_EQ(calls("glVertexAttribPointer(0, 3, GL_FLOAT, false, 12, 0)"), 1u);
}

TEST_F(SurfaceGeometryTest, APositionThatIsNotFiniteKeepsTheVerticesFromTheGpu) {
  SurfaceResource s = surface();
  auto set_x = [&](float x) {
    auto data = s.data_ref();
    // Vertices are 16 bytes apart, so byte 16 is the second vertex's x: a check of the first
    // vertex alone would miss it. The float is copied as bytes because the storage is a plain byte
    // array.
    std::memcpy(data.get_mut().vertex_buffer.edit().raw_data().data() + 16, &x, 4);  // the second vertex
  };
  set_x(std::numeric_limits<float>::infinity());
  auto refused = cache.get(server(), s, 60.0f);
  ASSERT_TRUE(refused.is_err());
  EXPECT_EQ(refused.error().message(), "Custom error: A vertex position of the surface is not a finite number!");
  // No calls were cleared before this, so it covers the whole test so far: the refusal comes
  // before any vertex upload.
  EXPECT_EQ(calls("glBufferData(GL_ARRAY_BUFFER"), 0u);

  // A refusal does not stick to the surface: the next lookup with finite positions succeeds.
  set_x(1.0f);
  auto first = cache.get(server(), s, 60.0f);
  ASSERT_TRUE(first.is_ok());
  // Changed vertices are checked before they are rewritten; the colour bytes are not positions.
  set_x(std::nanf(""));
  fake.clear_calls();
  EXPECT_TRUE(cache.get(server(), s, 60.0f).is_err());
  EXPECT_EQ(calls("glBufferSubData(GL_ARRAY_BUFFER") + calls("glBufferData(GL_ARRAY_BUFFER"), 0u);
  set_x(2.0f);
  s.data_ref().get_mut().vertex_buffer.edit().raw_data()[12] = 0xFF;  // a colour byte
  EXPECT_TRUE(cache.get(server(), s, 60.0f).is_ok());
}

TEST_F(SurfaceGeometryTest, SurfaceDataThatIsNotLoadedIsAnErrorAndMakesNoEntry) {
  SurfaceResource pending(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External));
  auto got = cache.get(server(), pending, 60.0f);
  ASSERT_TRUE(got.is_err());
  // The pattern leaves the middle of the message open, as the resource's id is newly generated on
  // each run.
  EXPECT_THAT(got.error().message(), ::testing::MatchesRegex("Custom error: Surface data .* is not loaded!"));
  EXPECT_EQ(cache.entries().alive_count(), 0u);
  EXPECT_TRUE(fake.calls().empty());
}

}  // namespace
}  // namespace tesmo
