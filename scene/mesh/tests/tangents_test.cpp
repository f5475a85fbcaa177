// The tangent, normal and transform passes over surface data.
#include <gtest/gtest.h>

#include <cmath>

#include "resource/testing/fakes.hpp"
#include "scene/mesh/tests/fixtures.hpp"

namespace tesmo {
namespace {

using U = VertexAttributeUsage;

std::vector<StaticVertex> static_vertices(const SurfaceData& data) {
  std::vector<StaticVertex> out;
  for (uint32_t i = 0; i < data.vertex_buffer.vertex_count(); ++i) out.push_back(test::read_static(data.vertex_buffer, i));
  return out;
}

SurfaceData surface(std::vector<StaticVertex> vertices, std::vector<TriangleDefinition> triangles) {
  const auto count = static_cast<uint32_t>(vertices.size());
  return SurfaceData(VertexBuffer::new_typed(count, vertices).value(), TriangleBuffer(std::move(triangles)));
}

// The tangent starts at zero, so a unit tangent read back later has to come from the pass under
// test.
StaticVertex at(Vector3 p, Vector2 uv) { return {p, uv, {0, 0, 1}, Vector4(0.0f)}; }

TEST(Tangents, HandednessFollowsTheTextureLayout) {
  for (bool flip : {false, true}) {
    SurfaceData square = test::unit_square(flip);
    ASSERT_TRUE(square.calculate_tangents().is_ok());
    EXPECT_EQ(square.vertex_buffer.modifications_counter(), 1u);
    // v growing downward gives w -1; flipped, +1.
    for (const StaticVertex& v : static_vertices(square)) EXPECT_EQ(v.tangent, Vector4(1, 0, 0, flip ? 1.0f : -1.0f));
  }
}

TEST(Tangents, DegenerateUnreachedAndCollinearVertices) {
  test::LogCapture log;
  // Triangle 0 has two equal corners and still counts; vertex 3 is in no triangle; triangle 1's
  // texture coordinates lie on a line.
  SurfaceData data = surface({at({0, 0, 0}, {0, 0}), at({0, 0, 0}, {0, 1}), at({1, 0, 0}, {1, 0}), at({5, 5, 5}, {0, 0}),
                              at({0, 2, 0}, {0, 0}), at({1, 2, 0}, {1, 1}), at({2, 3, 0}, {2, 2})},
                             {{0, 1, 2}, {4, 5, 6}});
  ASSERT_TRUE(data.calculate_tangents().is_ok());
  EXPECT_EQ(log.count("[WARNING]: Degenerated triangle found when calculating tangents. Lighting may be incorrect! "
                      "Triangle indices: TriangleDefinition([0, 1, 2]). Triangle vertices: [[0.0, 0.0, 0.0]] "
                      "[[0.0, 0.0, 0.0]] [[1.0, 0.0, 0.0]]"),
            1u);
  // Triangle 1 has texture steps (1, 1) and (2, 2); their determinant 1 * 2 - 2 * 1 is 0, so no
  // tangent can be solved and its corners are expected to hold the same fallback as vertex 3.
  const auto v = static_vertices(data);
  // Triangle 0 moves by (1, 0, 0) for a texture step of (1, 0) and by nothing for (0, 1): the
  // tangent is (1, 0, 0) and the bitangent is zero, for which w is expected to be 1.
  EXPECT_EQ(v[0].tangent, Vector4(1, 0, 0, 1));
  EXPECT_EQ(v[2].tangent, Vector4(1, 0, 0, 1));
  // No triangle reaches vertex 3; the collinear triangle adds nothing to its corners.
  for (int i : {3, 4, 5, 6}) EXPECT_EQ(v[i].tangent, Vector4(0, 1, 0, 1)) << i;

  // A vertex shared with a sound triangle keeps that triangle's frame.
  SurfaceData shared = surface({at({0, 0, 0}, {0, 0}), at({1, 0, 0}, {1, 0}), at({0, 1, 0}, {0, 1}),
                                at({1, 1, 0}, {2, 0}), at({2, 1, 0}, {3, 0})},
                               {{0, 1, 2}, {1, 3, 4}});
  ASSERT_TRUE(shared.calculate_tangents().is_ok());
  // The second triangle's texture coordinates all have v = 0, so its determinant is 0; dividing by
  // it would show up here as an infinity or NaN.
  for (const StaticVertex& s : static_vertices(shared)) {
    EXPECT_TRUE(std::isfinite(s.tangent.x) && std::isfinite(s.tangent.w));
  }
  EXPECT_EQ(static_vertices(shared)[1].tangent, Vector4(1, 0, 0, 1));
}

// The counter shows how far the pass got: positions and texture coordinates are fetched before the
// buffer counts a modification, normals and tangents after it.
TEST(Tangents, MissingAttributesStopWhereTheyAreNeeded) {
  auto layout_without = [](U missing) {
    std::vector<VertexAttributeDescriptor> layout;
    for (const auto& d : StaticVertex::layout())
      if (d.usage != missing) layout.push_back(d);
    return layout;
  };
  struct Case {
    U missing;
    bool counted;
  };
  for (const Case& c : {Case{U::Position, false}, Case{U::TexCoord0, false}, Case{U::Normal, true}, Case{U::Tangent, true}}) {
    SCOPED_TRACE(std::string(usage_name(c.missing)));
    auto layout = layout_without(c.missing);
    // The stride of the reduced layout: components times the size of one component, summed over
    // the attributes that are left. Three vertices need three times that many bytes, all zero
    // here.
    size_t size = 0;
    for (const auto& d : layout) size += d.size * data_type_size(d.data_type);
    SurfaceData data(VertexBuffer::new_with_layout(layout, 3, BytesStorage(std::vector<uint8_t>(3 * size))).value(),
                     TriangleBuffer({{0, 1, 2}}));
    auto r = data.calculate_tangents();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error(), AttributeFetchError::no_such_attribute(c.missing));
    EXPECT_EQ(data.vertex_buffer.modifications_counter(), c.counted ? 1u : 0u);
  }

  // Flat normals: the last triangle using a vertex wins; one modification even with no triangles.
  SurfaceData flat = surface({at({0, 0, 0}, {}), at({1, 0, 0}, {}), at({0, 1, 0}, {}), at({0, 0, 1}, {})},
                             {{0, 1, 2}, {0, 3, 1}});
  ASSERT_TRUE(flat.calculate_normals().is_ok());
  const auto n = static_vertices(flat);
  EXPECT_EQ(n[2].normal, Vector3(0, 0, 1));
  // Triangle (0, 3, 1) gives (0, 0, 1) x (1, 0, 0) = (0, 1, 0) and overwrites the (0, 0, 1) that
  // triangle 0 gave this vertex; normals are not averaged.
  EXPECT_EQ(n[0].normal, Vector3(0, 1, 0));
  SurfaceData none = surface({at({0, 0, 0}, {})}, {});
  ASSERT_TRUE(none.calculate_normals().is_ok());
  EXPECT_EQ(none.vertex_buffer.modifications_counter(), 1u);
}

TEST(VertexTransform, DirectionsTakeTheInverseTransposeThreeByThree) {
  // The tangent's w of -1 is a sign, not a coordinate, and is expected unchanged in each case
  // below, even the one without an inverse.
  const StaticVertex v{{1, 2, 3}, {0, 0}, {0, 0, 1}, {1, 0, 0, -1}};
  struct Case {
    const char* name;
    Matrix4 m;
    StaticVertex expected;
  };
  Matrix4 translate(1.0f);
  translate[3] = Vector4(0, 0, 2, 1);
  Matrix4 flat(1.0f);
  // Positions still go through the matrix, x becoming 0, while the normal and tangent directions
  // come out zero; the call is expected to succeed all the same.
  flat[0][0] = 0.0f;  // determinant 0
  Matrix4 stretch(1.0f);
  // Stretching z by 4 scales a z normal by 1/4 under the inverse transpose, and the expected 0.25
  // shows that the result is not normalised again.
  stretch[2][2] = 4.0f;
  const Case cases[] = {
      {"identity", Matrix4(1.0f), v},
      // The normal stays (0, 0, 1): directions are not divided by the translation's term.
      {"translation", translate, {{1, 2, 5}, {0, 0}, {0, 0, 1}, {1, 0, 0, -1}}},
      {"no inverse", flat, {{0, 2, 3}, {0, 0}, {0, 0, 0}, {0, 0, 0, -1}}},
      {"stretch", stretch, {{1, 2, 12}, {0, 0}, {0, 0, 0.25f}, {1, 0, 0, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The triangle list is empty because the pass goes over vertices, not triangles.
    SurfaceData data = surface({v}, {});
    ASSERT_TRUE(data.transform_geometry(c.m).is_ok());
    EXPECT_EQ(test::read_static(data.vertex_buffer, 0), c.expected);
    EXPECT_EQ(data.vertex_buffer.modifications_counter(), 1u);
  }

  // A missing normal stops after the first position moved.
  const std::vector<VertexAttributeDescriptor> positions = {{U::Position, VertexAttributeDataType::F32, 3, 0, 0, false}};
  std::vector<float> floats = {1, 1, 1, 2, 2, 2};
  std::vector<uint8_t> bytes(24);
  std::memcpy(bytes.data(), floats.data(), 24);
  SurfaceData bare(VertexBuffer::new_with_layout(positions, 2, BytesStorage(bytes)).value(), TriangleBuffer());
  auto r = bare.transform_geometry(translate);
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error(), AttributeFetchError::no_such_attribute(U::Normal));
  // Vertex 0 had its z raised from 1 to 3 before the missing normal was met. The error does not
  // undo that, and the modification stays counted.
  EXPECT_EQ(*bare.vertex_buffer.vertex(0).read_f32x3(U::Position), Vector3(1, 1, 3));
  EXPECT_EQ(*bare.vertex_buffer.vertex(1).read_f32x3(U::Position), Vector3(2, 2, 2));
  EXPECT_EQ(bare.vertex_buffer.modifications_counter(), 1u);
}

}  // namespace
}  // namespace tesmo
