// Surface data: the merging builder, copies, blend-shape storage, saving and the loader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "resource/testing/fakes.hpp"
#include "scene/mesh/surface_data_loader.hpp"
#include "scene/mesh/tests/fixtures.hpp"

namespace tesmo {
namespace {

// Each insert adds one index and returns true only when it also had to store a new vertex. The
// calls here give indices 0, 0, 1, 2, 3, 1, 0, and every full group of three becomes a triangle.
TEST(IndexedMeshBuilder, MergesEqualVerticesOnly) {
  IndexedMeshBuilder<StaticVertex> builder(4, 8);
  const StaticVertex a{{1, 2, 3}, {0, 1}, {0, 0, 1}, Vector4(0.0f)};
  StaticVertex b = a;
  b.tex_coord.y = 0.5f;
  StaticVertex nan = a;
  // Copied from a, so the NaN in the normal is the only thing that can keep this vertex from
  // merging with it.
  nan.normal.x = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(builder.insert(a));
  EXPECT_FALSE(builder.insert(a));
  EXPECT_TRUE(builder.insert(b));
  // A NaN component never compares equal: added again every time.
  EXPECT_TRUE(builder.insert(nan));
  EXPECT_TRUE(builder.insert(nan));
  EXPECT_FALSE(builder.insert(b));
  EXPECT_FALSE(builder.insert(a));  // seven indices: the seventh is dropped
  // The builder is given up as an rvalue, so nothing may be inserted after this.
  IndexedMesh<StaticVertex> mesh = std::move(builder).build();
  ASSERT_EQ(mesh.vertices.size(), 4u);
  EXPECT_EQ(mesh.vertices[0], a);
  EXPECT_EQ(mesh.vertices[1], b);
  // Merged vertices may repeat inside a triangle: {0, 0, 1} is degenerate and is kept as it is.
  EXPECT_EQ(mesh.triangles, (std::vector<TriangleDefinition>{{0, 0, 1}, {2, 3, 1}}));

  // Positions alone; many vertices force the table to grow.
  IndexedMeshBuilder<Vector3> positions(0, 0);
  // The first round must add all 1000 positions and the second must find each of them again, which
  // fails if growing the table loses or misplaces an entry.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(positions.insert(Vector3(float(i), 0.0f, -0.0f)), round == 0);
  // -0 and +0 compare equal as floats but hash apart: vertices merge only bit for bit.
  EXPECT_TRUE(positions.insert(Vector3(0.0f, -0.0f, 0.0f)));
  // The 1000 positions of the loop plus the one that differs from the first only in the signs of
  // its zeros.
  EXPECT_EQ(std::move(positions).build().vertices.size(), 1001u);
}

// The cache index sits behind a pointer. A copy that shared the pointer, or took over the value 5,
// would be tied to the source's cache entry, so each way of copying is checked: construction,
// assignment and the boxed clone.
TEST(SurfaceData, CopiesStartWithTheirOwnUnassignedCacheIndex) {
  SurfaceData source = test::unit_square();
  source.cache_index->store(5);
  SurfaceData copy = source;
  EXPECT_NE(copy.cache_index, source.cache_index);
  EXPECT_EQ(copy.cache_index->load(), GEOMETRY_CACHE_INDEX_UNASSIGNED);
  // The geometry itself is carried over; only the cache index starts anew.
  EXPECT_EQ(copy.vertex_buffer, source.vertex_buffer);
  SurfaceData assigned;
  assigned = source;
  EXPECT_EQ(assigned.cache_index->load(), GEOMETRY_CACHE_INDEX_UNASSIGNED);
  auto boxed = source.try_clone_box();
  EXPECT_EQ(static_cast<SurfaceData&>(*boxed).cache_index->load(), GEOMETRY_CACHE_INDEX_UNASSIGNED);
  // Copying leaves the source's own index alone.
  EXPECT_EQ(source.cache_index->load(), 5u);
}

// A vertex buffer of n one-byte vertices: only its count matters to the blend-shape packer.
VertexBuffer vertices(uint32_t n) {
  // One U8 component makes a vertex one byte, so n bytes of data match n vertices.
  const VertexAttributeDescriptor layout[] = {{VertexAttributeUsage::Custom0, VertexAttributeDataType::U8, 1, 0, 0, false}};
  return VertexBuffer::new_with_layout(layout, n, BytesStorage(std::vector<uint8_t>(n))).value();
}

// Reads one of the three vectors of a record. A record is 18 bytes, three Half3 of 6 bytes each,
// and part 0, 1 or 2 picks the vector. The offset is not checked, so record must lie inside the
// texture. The bytes are copied out because the byte buffer holds no Half3 objects to refer to.
Half3 record_at(const Texture& texture, uint64_t record, size_t part) {
  Half3 out;
  std::memcpy(out.data(), texture.bytes.bytes.data() + record * 18 + part * 6, 6);
  return out;
}

TEST(BlendShapes, StorageLayout) {
  {
    std::vector<BlendShapeInput> shapes(2);
    shapes[0] = {"Smile", 50.0f, {}, {}, {}};
    // All three lists name vertex 42. As shape 1 of 100 vertices per layer, it lands in record 1 *
    // 100 + 42 = 142.
    shapes[1] = {"Frown", 100.0f, {{42, {1, 2, 3}}}, {{42, {4, 5, 6}}}, {{42, {7, 8, 9}}}};
    BlendShapesContainer c = BlendShapesContainer::from_lists(vertices(100), shapes);
    EXPECT_EQ(c.blend_shapes, (std::vector<BlendShape>{{50.0f, "Smile"}, {100.0f, "Frown"}}));
    ASSERT_TRUE(c.blend_shape_storage.has_value());
    EXPECT_EQ(c.blend_shape_storage->untyped().kind(), ResourceKind::Embedded);
    const Texture& t = *c.blend_shape_storage->data_ref();
    // Three texels per vertex give the width of 300; 100 vertices fit in one row, and each shape
    // is one layer.
    EXPECT_EQ(t.kind, TextureKind(TextureKind::Volume{300, 1, 2}));
    EXPECT_EQ(t.pixel_kind, TexturePixelKind::RGB16F);
    ASSERT_EQ(t.bytes.bytes.size(), 200u * 18);
    EXPECT_EQ(record_at(t, 142, 0), (Half3{1, 2, 3}));
    EXPECT_EQ(record_at(t, 142, 1), (Half3{4, 5, 6}));
    EXPECT_EQ(record_at(t, 142, 2), (Half3{7, 8, 9}));
    // The shape without entries leaves its layer zero; so are all other records.
    size_t non_zero = 0;
    for (uint8_t b : t.bytes.bytes) non_zero += b != 0;
    // The nine small integers are raw 16-bit patterns, not converted floats, so each one fills a
    // single non-zero byte.
    EXPECT_EQ(non_zero, 9u);
  }
  {
    // 1000 vertices: rows of 512; vertex 600 is row 1, texels 264 to 266. Vertex 1000 lands in
    // the unused tail of the layer, 5000 lies past the texture and is dropped.
    BlendShapeInput shape{"Open", 0.0f, {{600, {1, 1, 1}}, {1000, {2, 2, 2}}, {5000, {3, 3, 3}}}, {}, {}};
    BlendShapesContainer c = BlendShapesContainer::from_lists(vertices(1000), {&shape, 1});
    const Texture& t = *c.blend_shape_storage->data_ref();
    // 512 vertices of three texels make a row of 1536, and 1000 vertices need two such rows.
    EXPECT_EQ(t.kind, TextureKind(TextureKind::Volume{1536, 2, 1}));
    // Vertex 600 is 88 into the second row, and 88 * 3 = 264. At 6 bytes a texel this is byte
    // 10800, the same as 600 * 18, so records run on linearly across rows.
    const size_t texel_600 = (1 * 1536 + 264) * 6;
    EXPECT_EQ(t.bytes.bytes[texel_600], 1);
    // Two full rows hold 1024 records, so index 1000 is beyond the vertices yet still inside the
    // layer.
    EXPECT_EQ(record_at(t, 1000, 0), (Half3{2, 2, 2}));
    EXPECT_EQ(t.bytes.bytes.size(), 1024u * 18);
  }
  {
    BlendShapesContainer c = BlendShapesContainer::from_lists(vertices(10), {});
    EXPECT_TRUE(c.blend_shapes.empty());
    // Without shapes the storage still exists, with a depth of zero.
    EXPECT_EQ(c.blend_shape_storage->data_ref()->kind, TextureKind(TextureKind::Volume{30, 1, 0}));
  }
  {
    BlendShapeInput shape{"Lost", 0.0f, {{0, {1, 1, 1}}}, {}, {}};
    BlendShapesContainer c = BlendShapesContainer::from_lists(vertices(0), {&shape, 1});
    EXPECT_EQ(c.blend_shapes.size(), 1u);
    // Without vertices there is no storage, but the shape stays listed.
    EXPECT_FALSE(c.blend_shape_storage.has_value());
  }
}

TEST(BlendShapes, CountsBeyondThirtyTwoBitsGetNoStorage) {
  // Must exist before from_lists runs, so that the error is captured.
  test::LogCapture log;
  // 2^24 vertices in 256 shapes: 2^32 records, one more than 32 bits count.
  std::vector<BlendShapeInput> shapes(256);
  BlendShapesContainer c = BlendShapesContainer::from_lists(vertices(1u << 24), shapes);
  // The list of shapes is kept even though the storage is refused.
  EXPECT_EQ(c.blend_shapes.size(), 256u);
  EXPECT_FALSE(c.blend_shape_storage.has_value());
  EXPECT_EQ(log.count("[ERROR]: Blend shapes of 16777216 vertices and 256 shapes need 4294967296 texels"), 1u);
}

TEST(SurfaceDataFile, SavesTextAndLoadsThroughTheManager) {
  test::ScratchFolder folder;
  SurfaceData square = test::unit_square();
  ASSERT_TRUE(square.save("square.surface").is_ok());
  std::ifstream saved("square.surface", std::ios::binary);
  // The stream is opened as binary so that the text reaches the loader byte for byte.
  std::string text((std::istreambuf_iterator<char>(saved)), {});
  EXPECT_EQ(text.substr(0, 4), "TTAX");
  // A missing folder is the file error, and nothing is left behind.
  auto failed = square.save("missing/square.surface");
  EXPECT_TRUE(failed.is_err());
  EXPECT_FALSE(std::filesystem::exists("missing"));

  auto loaded = load_surface_data_from_bytes(test::text_bytes(text));
  ASSERT_TRUE(loaded.is_ok()) << loaded.error().to_string();
  EXPECT_EQ(loaded->vertex_buffer, square.vertex_buffer);
  EXPECT_EQ(loaded->geometry_buffer.triangles(), square.geometry_buffer.triangles());

  auto io = std::make_shared<test::MemoryIo>();
  ResourceManager manager(io, std::make_shared<TaskPool>(1));
  // The lock on the loaders is a temporary that lasts to the end of this statement.
  set_loader(*lock_with_timeout(*manager.state()->loaders), std::make_unique<SurfaceDataLoader>());
  io->put("data/square.surface", text);
  Visitor binary;
  ASSERT_TRUE(square.visit("SurfaceData", binary).is_ok());
  io->files["data/binary.surface"] = save_binary_to_vec(binary).value();
  Visitor wrong;
  // Same content under another region name: the loader asks for SurfaceData, so this file parses
  // but fails on the lookup.
  ASSERT_TRUE(square.visit("Surface", wrong).is_ok());
  io->files["data/wrong.surface"] = save_binary_to_vec(wrong).value();
  io->put("data/empty.surface", "");
  manager.load_registry();

  // Both files share one extension, so the loader has to tell text from binary by the content.
  for (const char* path : {"data/square.surface", "data/binary.surface"}) {
    auto r = test::wait(manager.request_untyped(path).value());
    ASSERT_TRUE(r.is_ok()) << path << ": " << r.error().display_text();
    SurfaceResource surface(*r);
    EXPECT_EQ(surface.data_ref()->vertex_buffer, square.vertex_buffer);
  }
  auto wrong_region = test::wait(manager.request_untyped("data/wrong.surface").value());
  ASSERT_TRUE(wrong_region.is_err());
  EXPECT_EQ(wrong_region.error().display_text(), "region does not exist: __ROOT__ > SurfaceData");
  auto empty = test::wait(manager.request_untyped("data/empty.surface").value());
  ASSERT_TRUE(empty.is_err());
  // An empty file matches neither format and is reported as unsupported, not as an empty surface.
  EXPECT_EQ(empty.error().display_text(), VisitError::not_supported_format().to_string());

  SurfaceDataLoader loader;
  // Extensions match regardless of case but only as a whole, so a longer word is refused.
  EXPECT_TRUE(loader.supports_extension("SURFACE"));
  EXPECT_TRUE(loader.is_native_extension("Surface"));
  EXPECT_FALSE(loader.is_native_extension("surfaces"));
  EXPECT_EQ(loader.data_type_uuid().to_string(), "8a23a414-e66d-4e12-9628-92c6ab49c2f0");
}

}  // namespace
}  // namespace tesmo
