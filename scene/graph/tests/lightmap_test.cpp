/*
 * Checks how a baked lightmap is laid onto surface data and how the lightmap itself is stored,
 * printed and copied with its graph. The patch tests build small vertex buffers with predictable
 * contents, run apply_lightmap_patch on them and compare the result with a copy taken beforehand,
 * both when the patch fits and when it must be refused. The file tests push one sample lightmap
 * through a writing visitor, its saved bytes and a reading visitor. The content id tests pin exact
 * hash values, because patches are looked up by that id and a changed rule would orphan stored
 * ones.
 */
#include "scene/graph/lightmap.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "core/reflect/reflect_impl.hpp"
#include "core/visitor/visit.hpp"
#include "scene/graph/graph.hpp"
#include "scene/pivot.hpp"
#include "scene/mesh/surface_data.hpp"
#include "scene/testing/scene_loading.hpp"

namespace tesmo {
namespace {

using U = VertexAttributeUsage;
using T = VertexAttributeDataType;

// Vertex i holds the float 10 i + k in its k-th float slot.
SurfaceData surface(std::vector<VertexAttributeDescriptor> layout, uint32_t count,
                    std::vector<TriangleDefinition> triangles) {
  // An empty buffer is built first only to learn the stride that the layout gives, since the byte
  // count of the real buffer depends on it.
  VertexBuffer probe = VertexBuffer::new_with_layout(layout, 0, BytesStorage()).value();
  std::vector<uint8_t> bytes(size_t{count} * probe.vertex_size());
  for (size_t i = 0; i < bytes.size() / 4; ++i) {
    size_t per_vertex = probe.vertex_size() / 4;
    // With position and normal there are 6 floats to a vertex, so float 8 overall is slot 2 of
    // vertex 1 and holds 10 * 1 + 2 = 12. Vertices therefore differ from each other, and a copy
    // taken from the wrong one shows.
    float value = static_cast<float>(10 * (i / per_vertex) + i % per_vertex);
    std::memcpy(bytes.data() + 4 * i, &value, 4);
  }
  return SurfaceData(VertexBuffer::new_with_layout(layout, count, BytesStorage(std::move(bytes))).value(),
                     TriangleBuffer(std::move(triangles)));
}

// Two attributes of three floats make a stride of 24 bytes, so an attribute appended after them
// starts at offset 24.
const std::vector<VertexAttributeDescriptor> POSITION_NORMAL = {{U::Position, T::F32, 3, 0, 0, false},
                                                                {U::Normal, T::F32, 3, 0, 1, false}};

// Finds the pair through the attribute's offset instead of a fixed position, so it serves any
// layout. The layout must contain TexCoord1, because the lookup result is dereferenced unchecked.
Vector2 second_coordinates(const SurfaceData& data, uint32_t vertex) {
  const auto& attribute = data.vertex_buffer.attribute(U::TexCoord1);
  Vector2 v;
  std::memcpy(&v, data.vertex_buffer.vertex(vertex).bytes().data() + attribute->offset, sizeof v);
  return v;
}

TEST(LightmapPatch, AddsTheSecondCoordinatesAndTheDuplicatedVertices) {
  SurfaceData data = surface(POSITION_NORMAL, 4, {{0, 1, 2}});
  const SurfaceData before = data;
  // The additional vertices 0 and 3 are appended in list order, so vertex 4 repeats vertex 0 and
  // vertex 5 repeats vertex 3. The patch needs one coordinate pair for each of the 4 + 2 final
  // vertices, and its triangles may already index the appended ones.
  SurfaceDataPatch patch{0, {0, 3}, {{0, 1, 2}, {3, 4, 5}}, {{0, 0.5f}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}};
  ASSERT_TRUE(apply_lightmap_patch(data, patch, 6).is_ok());

  const VertexBuffer& v = data.vertex_buffer;
  EXPECT_EQ(v.vertex_count(), 6u);
  EXPECT_EQ(v.vertex_size(), 32u);
  ASSERT_TRUE(v.attribute(U::TexCoord1));
  // The new attribute sits right behind the old 24 bytes and takes the shader location passed as
  // the last argument, 6. The stride grows by two floats, from 24 to 32.
  EXPECT_EQ(*v.attribute(U::TexCoord1), (VertexAttribute{U::TexCoord1, T::F32, 2, 0, 24, 6, false}));
  EXPECT_EQ(v.layout_hash(), hash_vertex_attributes(v.layout()));
  EXPECT_NE(v.layout_hash(), before.vertex_buffer.layout_hash());
  // The counter moves by two here and by one in the next test, where no vertex is duplicated and
  // no attribute is added.
  EXPECT_EQ(v.modifications_counter(), before.vertex_buffer.modifications_counter() + 2);
  EXPECT_EQ(data.geometry_buffer.triangles(), patch.triangles);
  EXPECT_EQ(data.geometry_buffer.modifications_counter(), before.geometry_buffer.modifications_counter() + 1);
  for (uint32_t i = 0; i < 6; ++i) {
    uint32_t source = i < 4 ? i : (i == 4 ? 0 : 3);
    // Only the first 24 bytes are compared, as the old buffer has no coordinates behind them.
    // Growing the stride must move each vertex without altering its position or normal.
    EXPECT_EQ(std::memcmp(v.vertex(i).bytes().data(), before.vertex_buffer.vertex(source).bytes().data(), 24), 0) << i;
    EXPECT_EQ(second_coordinates(data, i), patch.second_tex_coords[i]) << i;
  }
}

TEST(LightmapPatch, AnExistingSecondSetIsOverwrittenInPlace) {
  SurfaceData data = surface({{U::Position, T::F32, 3, 0, 0, false}, {U::TexCoord1, T::F32, 2, 0, 4, false}}, 3, {});
  const uint64_t counter = data.vertex_buffer.modifications_counter();
  SurfaceDataPatch patch{0, {}, {{2, 1, 0}}, {{7, 7}, {8, 8}, {9, 9}}};
  ASSERT_TRUE(apply_lightmap_patch(data, patch, 6).is_ok());
  EXPECT_EQ(data.vertex_buffer.vertex_size(), 20u);
  // The attribute keeps its own location 4 although 6 is passed in: the argument counts only when
  // the attribute has to be added. The stride likewise stays at 12 + 8 = 20.
  EXPECT_EQ(data.vertex_buffer.attribute(U::TexCoord1)->shader_location, 4u);
  EXPECT_EQ(data.vertex_buffer.modifications_counter(), counter + 1);
  EXPECT_EQ(second_coordinates(data, 2), Vector2(9, 9));
  EXPECT_EQ(data.geometry_buffer.triangles(), patch.triangles);
}

// Each row breaks one condition and keeps the others satisfied, so the expected reason can come
// from that condition alone.
TEST(LightmapPatch, APatchThatDoesNotFitChangesNothing) {
  struct Case {
    const char* what;
    SurfaceData data;
    SurfaceDataPatch patch;
    std::string reason;
  };
  std::vector<Case> cases;
  cases.push_back({"no attributes", SurfaceData(), {0, {}, {}, {}}, "the vertices have no attributes"});
  // With 2 vertices the valid indices are 0 and 1, so 2 is the first one out of range. Three
  // coordinates are given because 2 + 1 vertices would need them, which keeps the count check from
  // firing instead.
  cases.push_back({"an additional vertex past the vertices", surface(POSITION_NORMAL, 2, {}),
                   {0, {2}, {}, {{0, 0}, {0, 0}, {0, 0}}}, "additional vertex 2 is past the 2 vertices"});
  // Two vertices and one duplicate make 3, one more than the coordinates supplied.
  cases.push_back({"too few coordinates", surface(POSITION_NORMAL, 2, {}), {0, {1}, {}, {{0, 0}, {0, 0}}},
                   "3 vertices but 2 second texture coordinates"});
  // Index 2 is checked against the final vertex count, which stays 2 because nothing is
  // duplicated.
  cases.push_back({"a triangle past the vertices", surface(POSITION_NORMAL, 2, {}), {0, {}, {{0, 1, 2}}, {{0, 0}, {0, 0}}},
                   "triangle index 2 is past the 2 vertices"});
  cases.push_back({"second coordinates of three floats",
                   surface({{U::Position, T::F32, 3, 0, 0, false}, {U::TexCoord1, T::F32, 3, 0, 1, false}}, 1, {}),
                   {0, {}, {}, {{0, 0}}}, "its second texture coordinates are not two 32-bit floats"});
  // The component count is right here and only the data type is wrong, so both halves of the
  // format check are covered by this row and the one before.
  cases.push_back({"second coordinates of half floats",
                   surface({{U::Position, T::F32, 3, 0, 0, false}, {U::TexCoord1, T::U16, 2, 0, 1, false}}, 1, {}),
                   {0, {}, {}, {{0, 0}}}, "its second texture coordinates are not two 32-bit floats"});
  // Fifteen attributes of four floats take 240 bytes, and the two floats added last bring the
  // vertex to 248.
  std::vector<VertexAttributeDescriptor> wide;
  for (uint8_t k = 0; k < 16; ++k)
    if (k != static_cast<uint8_t>(U::TexCoord1)) wide.push_back({static_cast<U>(k), T::F32, 4, 0, k, false});
  wide.push_back({U::Custom7, T::F32, 2, 0, 21, false});  // 248 bytes: 8 more would not fit a byte
  cases.push_back({"a vertex that cannot grow by 8 bytes", surface(wide, 1, {}), {0, {}, {}, {{0, 0}}},
                   "a vertex of 248 bytes cannot take 8 more"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The copy is taken before the call so that a patch applied halfway would show as a difference
    // in either buffer.
    const SurfaceData before = c.data;
    auto r = apply_lightmap_patch(c.data, c.patch, 6);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error(), c.reason);
    EXPECT_EQ(c.data.vertex_buffer, before.vertex_buffer);
    EXPECT_EQ(c.data.geometry_buffer, before.geometry_buffer);
  }
}

TEST(LightmapPatch, TheContentIdHashesTrianglesAndVertexBytes) {
  // Computed apart from the engine, from the rule as written.
  SurfaceData triangle = surface({{U::Position, T::F32, 3, 0, 0, false}}, 3, {{0, 1, 2}, {2, 1, 0}});
  {
    std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<uint8_t> bytes(36);
    std::memcpy(bytes.data(), positions.data(), 36);
    // Replaces the generated floats with a plain triangle of 3 * 12 = 36 bytes, keeping the layout
    // and the two triangles, so the hashed input is spelled out in full.
    triangle.vertex_buffer = VertexBuffer::new_with_layout(triangle.vertex_buffer.layout_descriptors(), 3,
                                                           BytesStorage(std::move(bytes)))
                                 .value();
  }
  EXPECT_EQ(surface_data_content_id(triangle), 0x9cb76731a12461f5ull);
  // Seven one-byte vertices give a length that is no multiple of four or eight, so the id must
  // also account for trailing bytes that do not fill a word.
  SurfaceData bytes = SurfaceData(
      VertexBuffer::new_with_layout(std::vector<VertexAttributeDescriptor>{{U::Color, T::U8, 1, 0, 0, false}}, 7,
                                    BytesStorage(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}))
          .value(),
      TriangleBuffer());
  EXPECT_EQ(surface_data_content_id(bytes), 0x081080d006f3069dull);
  // Data without triangles or vertices still has a fixed id that is not zero.
  EXPECT_EQ(surface_data_content_id(SurfaceData()), 0x9e3779b9ull);
}

// ---- The stored form.

Lightmap sample() {
  Lightmap lightmap;
  lightmap.texture_name = "lightmapTexture";
  lightmap.second_tex_coord_location = 6;
  lightmap.map[Handle<Node>(1, 1)] = {LightmapEntry{std::nullopt, {Handle<Node>(2, 1)}},
                                      LightmapEntry{std::nullopt, {}}};
  lightmap.map[Handle<Node>(3, 2)] = {LightmapEntry{}};
  // The map key and data_id agree, and the coordinates are exact in binary, so the text form can
  // be compared for equality after a round trip.
  lightmap.patches[5] = SurfaceDataPatch{5, {1, 2}, {{0, 1, 2}}, {{0.25f, 0.5f}}};
  return lightmap;
}

Result<Visitor, VisitError> reread(Visitor& writer, bool text) {
  std::string form = save_ascii_to_string(writer);
  std::vector<uint8_t> bytes = text ? std::vector<uint8_t>(form.begin(), form.end()) : save_binary_to_vec(writer).value();
  auto reader = load_from_bytes(bytes);
  // The manager goes on the blackboard before anything is read from the visitor, so it is there
  // when the lightmap's fields are visited.
  if (reader.is_ok()) reader.value().blackboard_insert(testing::scene_reading_manager());
  return reader;
}

TEST(LightmapFile, RoundTripsWithBothMapsInBothForms) {
  for (bool text : {false, true}) {
    Lightmap source = sample();
    Visitor writer;
    ASSERT_TRUE(source.visit("Lightmap", writer).is_ok());
    Visitor reader = reread(writer, text).value();
    Lightmap read;
    read.map[Handle<Node>(9, 9)] = {};  // reading replaces what was there
    ASSERT_TRUE(read.visit("Lightmap", reader).is_ok());
    EXPECT_EQ(read.texture_name, "lightmapTexture");
    EXPECT_EQ(read.second_tex_coord_location, 6u);
    ASSERT_EQ(read.map.size(), 2u);
    EXPECT_EQ(read.map.at(Handle<Node>(1, 1)).size(), 2u);
    EXPECT_EQ(read.map.at(Handle<Node>(1, 1))[0].lights, std::vector<Handle<Node>>{Handle<Node>(2, 1)});
    ASSERT_EQ(read.patches.size(), 1u);
    const SurfaceDataPatch& patch = read.patches.at(5);
    EXPECT_EQ(patch.data_id, 5u);
    EXPECT_EQ(patch.additional_vertices, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(patch.triangles, (std::vector<TriangleDefinition>{{0, 1, 2}}));
    EXPECT_EQ(patch.second_tex_coords, (std::vector<Vector2>{{0.25f, 0.5f}}));
  }
}

TEST(LightmapFile, TheNameAndLocationMayBeMissingTheMapsMayNot) {
  Lightmap source = sample();
  Visitor writer;
  {
    // Writes a region holding only the node map. The braces end the region before the writer is
    // saved.
    auto region = writer.enter_region("Lightmap").value();
    ASSERT_TRUE(visit(source.map, "Map", writer).is_ok());
  }
  Visitor reader = reread(writer, false).value();
  Lightmap read;
  read.texture_name = "kept";
  VisitResult r = read.visit("Lightmap", reader);
  ASSERT_TRUE(r.is_err());  // no "Patches"
  EXPECT_EQ(r.error().kind(), VisitErrorKind::RegionDoesNotExist);
  // Reading does not roll back: a caller that gets an error may hold a lightmap that is partly
  // replaced.
  EXPECT_EQ(read.map.size(), 2u);  // read before the failure
  EXPECT_EQ(read.texture_name, "kept");
  EXPECT_EQ(read.second_tex_coord_location, 0u);
}

TEST(LightmapFile, TheDebugTextListsTheFieldsInDeclarationOrder) {
  Lightmap lightmap;
  lightmap.texture_name = "t";
  lightmap.patches[5] = SurfaceDataPatch{5, {1}, {}, {}};
  // The map is left empty so the text needs no texture or light handles, while one patch shows how
  // the wrapper around it prints.
  EXPECT_EQ(debug_text_of(lightmap),
            "Lightmap { texture_name: \"t\", map: {}, patches: {5: SurfaceDataPatchWrapper(SurfaceDataPatch { "
            "data_id: 5, additional_vertices: [1], triangles: [], second_tex_coords: [] })}, "
            "second_tex_coord_location: 0 }");
}

TEST(LightmapFile, AGraphCopyCopiesThePatches) {
  Graph graph;
  Handle<Node> mesh = graph.add_node(Node::make(Pivot()));
  Lightmap lightmap = sample();
  lightmap.map = {{mesh, {LightmapEntry{}}}};
  graph.lightmap() = lightmap;
  Graph copy = graph.clone();
  ASSERT_TRUE(copy.lightmap());
  // The source is changed only after the clone, so a patch list shared between the two graphs
  // would come out empty in the copy.
  graph.lightmap()->patches.at(5).additional_vertices.clear();
  EXPECT_EQ(copy.lightmap()->patches.at(5).additional_vertices, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(copy.lightmap()->map.size(), 1u);
}

}  // namespace
}  // namespace tesmo
