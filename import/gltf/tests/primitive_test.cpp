// One glTF primitive into surface data: layouts, topologies, morph targets and every surface error.
#include <gtest/gtest.h>

#include <cmath>

#include "import/gltf/primitive.hpp"
#include "import/gltf/testing/gltf_writer.hpp"

namespace tesmo {
namespace {

using test::FLOAT;
using test::GltfWriter;
using test::json;
using test::UBYTE;
using test::UINT;
using test::USHORT;
using Kind = GltfSurfaceError::Kind;

// Collects one document in w, plus the morph target names and weights passed beside it. Each call
// serialises w afresh and imports just the first primitive of the first mesh, so a test finishes
// building before it calls ok() or error().
struct Fixture {
  GltfWriter w;
  std::vector<std::string> names;
  std::vector<float> weights;

  Result<std::optional<SurfaceData>, GltfSurfaceError> run() {
    // Held in a local because the document hands out its embedded buffer as a span, which owns
    // nothing; the bytes have to stay in scope until the import has read them.
    std::vector<uint8_t> bytes = w.glb();
    auto d = gltf::parse_document(bytes);
    EXPECT_TRUE(d.is_ok()) << d.error();
    std::span<const uint8_t> embedded = d->embedded.value_or(std::span<const uint8_t>());
    // The table has one entry, so accessors can reach buffer 0 alone; it is an empty span when the
    // document embeds nothing.
    const std::span<const uint8_t> buffers[] = {embedded};
    return import_primitive(*d, d->meshes[0].primitives[0], names, weights, gltf::BufferData{buffers});
  }
  // Success alone is not enough here: a primitive that yields no surface also counts as a failure.
  SurfaceData ok() {
    auto r = run();
    EXPECT_TRUE(r.is_ok()) << (r.is_err() ? r.error().to_string() : "");
    EXPECT_TRUE(r.is_ok() && r->has_value());
    return std::move(**r);
  }
  std::string error() {
    auto r = run();
    EXPECT_TRUE(r.is_err());
    return r.is_err() ? r.error().to_string() : std::string();
  }
};

std::vector<TriangleDefinition> triangles(const SurfaceData& s) { return s.geometry_buffer.triangles(); }

Vector3 read3(const SurfaceData& s, uint32_t v, VertexAttributeUsage u) { return s.vertex_buffer.vertex(v).read_f32x3(u).value(); }
Vector4 read4(const SurfaceData& s, uint32_t v, VertexAttributeUsage u) { return s.vertex_buffer.vertex(v).read_f32x4(u).value(); }

TEST(GltfPrimitive, PositionsOnlyGiveTwelveByteVerticesAndOneTriangle) {
  Fixture f;
  f.w.mesh({{"POSITION", f.w.floats(test::triangle_positions(), "VEC3")}});
  SurfaceData s = f.ok();
  EXPECT_EQ(s.vertex_buffer.vertex_size(), 12);
  EXPECT_EQ(s.vertex_buffer.layout().size(), 1u);
  EXPECT_EQ(triangles(s), (std::vector<TriangleDefinition>{{0, 1, 2}}));
  EXPECT_FALSE(s.blend_shapes_container.has_value());
}

TEST(GltfPrimitive, StaticLayoutDefaultsAndComputedTangents) {
  Fixture plain;
  // Normals are enough to leave the position-only layout. The attributes the file lacks are still
  // present in each vertex, filled with zeros.
  plain.w.mesh({{"POSITION", plain.w.floats(test::triangle_positions(), "VEC3")},
                {"NORMAL", plain.w.floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3")}});
  SurfaceData s = plain.ok();
  EXPECT_EQ(s.vertex_buffer.layout_descriptors(), (std::vector<VertexAttributeDescriptor>(StaticVertex::layout().begin(), StaticVertex::layout().end())));
  EXPECT_EQ(s.vertex_buffer.vertex(1).read_f32x2(VertexAttributeUsage::TexCoord0).value(), Vector2(0.0f));
  EXPECT_EQ(read4(s, 1, VertexAttributeUsage::Tangent), Vector4(0.0f));  // nothing computed without UVs

  Fixture uv;
  // U grows from vertex 0 to vertex 1 and V from vertex 0 to vertex 2. The tangent follows growing
  // U, hence x = 1, and its w of 1 is the handedness.
  uv.w.mesh({{"POSITION", uv.w.floats(test::triangle_positions(), "VEC3")},
             {"NORMAL", uv.w.floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3")},
             {"TEXCOORD_0", uv.w.floats({0, 0, 1, 0, 0, 1}, "VEC2")}});
  s = uv.ok();
  EXPECT_EQ(read4(s, 0, VertexAttributeUsage::Tangent), Vector4(1, 0, 0, 1));

  // Texture coordinates without normals: the static layout with normals computed.
  Fixture no_normal;
  no_normal.w.mesh({{"POSITION", no_normal.w.floats(test::triangle_positions(), "VEC3")},
                    {"TEXCOORD_0", no_normal.w.floats({0, 0, 1, 0, 0, 1}, "VEC2")}});
  s = no_normal.ok();
  // Position 12, texture coordinate 8, normal 12 and tangent 16 bytes make 48. The normals have to
  // exist before the tangents can be derived from them, so this case covers both computations.
  EXPECT_EQ(s.vertex_buffer.vertex_size(), 48);
  EXPECT_EQ(read3(s, 2, VertexAttributeUsage::Normal), Vector3(0, 0, 1));
  EXPECT_EQ(read4(s, 2, VertexAttributeUsage::Tangent), Vector4(1, 0, 0, 1));
}

TEST(GltfPrimitive, SkinnedLayout) {
  Fixture f;
  // Weights with joints select the skinned layout, even with no normals or texture coordinates in
  // the file. Joints arrive as 16-bit values and are narrowed to a byte each, so 255 is the
  // largest that fits.
  f.w.mesh({{"POSITION", f.w.floats(test::triangle_positions(), "VEC3")},
            {"WEIGHTS_0", f.w.data(std::vector<uint8_t>{255, 0, 0, 0, 128, 127, 0, 0, 0, 0, 0, 255}, UBYTE, "VEC4", true)},
            {"JOINTS_0", f.w.data(std::vector<uint16_t>{0, 1, 2, 255, 3, 0, 0, 0, 1, 1, 1, 1}, USHORT, "VEC4")}});
  SurfaceData s = f.ok();
  // The 48 bytes of the static attributes, 16 for four float weights and 4 for the bone indices.
  EXPECT_EQ(s.vertex_buffer.vertex_size(), 68);
  EXPECT_EQ(s.vertex_buffer.layout_descriptors(), (std::vector<VertexAttributeDescriptor>(SkinnedVertex::layout().begin(), SkinnedVertex::layout().end())));
  // A fixed default, not a computed normal: without texture coordinates the triangle's own (0, 0,
  // 1) is not derived.
  EXPECT_EQ(read3(s, 0, VertexAttributeUsage::Normal), Vector3(0, 1, 0));
  // Normalized bytes are divided by 255, so 255 reads as 1.
  EXPECT_EQ(read4(s, 0, VertexAttributeUsage::BoneWeight), Vector4(1, 0, 0, 0));
  const auto bytes = s.vertex_buffer.vertex(0).bytes();
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 64, bytes.end()), (std::vector<uint8_t>{0, 1, 2, 255}));
}

TEST(GltfPrimitive, SurfaceErrorsAndTheirTexts) {
  auto positions = [](GltfWriter& w) { return w.floats(test::triangle_positions(), "VEC3"); };
  // Each build fills a fresh writer and text is the exact message expected. An accessor that
  // cannot be read counts as absent: three positions need 36 bytes, and a view of 12 gives
  // "Missing position". Lists without indices need a multiple of three vertices; strips and fans
  // need at least three.
  struct Case {
    const char* what;
    std::function<void(GltfWriter&)> build;
    std::string text;
  } cases[] = {
      {"no position", [](GltfWriter& w) { w.mesh({{"NORMAL", w.floats({0, 0, 1}, "VEC3")}}); }, "Missing position"},
      {"position past its view",
       [](GltfWriter& w) { w.mesh({{"POSITION", w.accessor(w.view_of(std::vector<float>{0, 0, 0}), FLOAT, 3, "VEC3")}}); },
       "Missing position"},
      {"no joints",
       [&](GltfWriter& w) { w.mesh({{"POSITION", positions(w)}, {"WEIGHTS_0", w.floats(std::vector<float>(12, 0.25f), "VEC4")}}); },
       "Missing bone index"},
      {"joint above 255",
       [&](GltfWriter& w) {
         // Vertex 1 names joint 256, one more than a byte can hold; it is refused rather than
         // wrapped to 0.
         w.mesh({{"POSITION", positions(w)},
                 {"WEIGHTS_0", w.floats(std::vector<float>(12, 0.25f), "VEC4")},
                 {"JOINTS_0", w.data(std::vector<uint16_t>{0, 0, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0}, USHORT, "VEC4")}});
       },
       "Invalid bone index"},
      {"fewer normals",
       [&](GltfWriter& w) { w.mesh({{"POSITION", positions(w)}, {"NORMAL", w.floats({0, 0, 1, 0, 0, 1}, "VEC3")}}); },
       "Count mismatch"},
      {"four vertices", [](GltfWriter& w) { w.mesh({{"POSITION", w.floats(std::vector<float>(12, 0.0f), "VEC3")}}); },
       "Cannot have 4 vertices triangles."},
      {"fan of two",
       [](GltfWriter& w) { w.mesh({{"POSITION", w.floats(std::vector<float>(6, 0.0f), "VEC3")}}, std::nullopt, 0, 6); },
       "Cannot have 2 vertices triangle fan."},
      {"strip of two",
       [](GltfWriter& w) { w.mesh({{"POSITION", w.floats(std::vector<float>(6, 0.0f), "VEC3")}}, std::nullopt, 0, 5); },
       "Cannot have 2 vertices triangle strip."},
      {"index past the vertices",
       [&](GltfWriter& w) { w.mesh({{"POSITION", positions(w)}}, w.data(std::vector<uint32_t>{0, 1, 3}, UINT, "SCALAR")); },
       "Invalid index"},
      {"float indices",  // refused by the index reader: the vertex order stands
       [&](GltfWriter& w) { w.mesh({{"POSITION", w.floats(std::vector<float>(12, 0.0f), "VEC3")}}, w.floats({0, 1, 2}, "SCALAR")); },
       "Cannot have 4 vertices triangles."},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.build(f.w);
    EXPECT_EQ(f.error(), c.text) << c.what;
  }
}

TEST(GltfPrimitive, MoreNormalsThanPositionsAreCut) {
  Fixture f;
  // The position count sets the vertex count, so the fourth normal (5, 5, 5) is dropped. Too few
  // normals are an error instead, as nothing could fill the gap.
  f.w.mesh({{"POSITION", f.w.floats(test::triangle_positions(), "VEC3")},
            {"NORMAL", f.w.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 5, 5, 5}, "VEC3")}});
  EXPECT_EQ(f.ok().vertex_buffer.vertex_count(), 3u);
}

TEST(GltfPrimitive, StripsFansAndOtherModes) {
  // The second strip triangle is 1, 3, 2 and not 1, 2, 3: every other triangle swaps two corners
  // to keep the same winding. A fan puts the shared vertex 0 last, giving 1, 2, 0 and then 2, 3,
  // 0.
  struct Case {
    int mode;
    std::vector<TriangleDefinition> expected;
  } cases[] = {
      {5, {{0, 1, 2}, {1, 3, 2}}},
      {6, {{1, 2, 0}, {2, 3, 0}}},
  };
  for (const Case& c : cases) {
    Fixture f;
    // All positions coincide, yet both triangles are expected: triangles without area are kept.
    f.w.mesh({{"POSITION", f.w.floats(std::vector<float>(12, 0.0f), "VEC3")}},
             f.w.data(std::vector<uint8_t>{0, 1, 2, 3}, UBYTE, "SCALAR"), 0, c.mode);
    EXPECT_EQ(triangles(f.ok()), c.expected) << c.mode;
  }
  // Points, lines, line loops and line strips succeed with no surface, so callers must tell an
  // empty result from an error.
  for (int mode : {0, 1, 2, 3}) {
    Fixture f;
    f.w.mesh({{"POSITION", f.w.floats(test::triangle_positions(), "VEC3")}}, std::nullopt, 0, mode);
    auto r = f.run();
    ASSERT_TRUE(r.is_ok());
    EXPECT_FALSE(r->has_value()) << mode;
  }
}

TEST(GltfPrimitive, MorphTargetsNamedAndWeighted) {
  Fixture f;
  const uint32_t p = f.w.floats(test::triangle_positions(), "VEC3");
  // Only vertex 1 moves. Vertex 2 ends in -0, which compares equal to zero but has different bits,
  // so a bytewise test for zero would keep it.
  const uint32_t a = f.w.floats({0, 0, 0, 1, 2, 3, 0, 0, -0.0f}, "VEC3");
  const uint32_t b = f.w.floats({0.5f, 0, 0, 0, 0, 0, 0, 0, 0}, "VEC3");
  f.w.mesh({{"POSITION", p}});
  f.w.doc["meshes"][0]["primitives"][0]["targets"] = json::array({{{"POSITION", a}}, {{"POSITION", b}, {"NORMAL", b}}});
  f.names = {"smile"};
  f.weights = {50.0f};
  SurfaceData s = f.ok();
  ASSERT_TRUE(s.blend_shapes_container.has_value());
  // The second target has neither name nor weight in the lists, so it takes its index "1" as name
  // and 0 as weight. The given 50 passes through unscaled.
  EXPECT_EQ(s.blend_shapes_container->blend_shapes, (std::vector<BlendShape>{{50.0f, "smile"}, {0.0f, "1"}}));
  ASSERT_TRUE(s.blend_shapes_container->blend_shape_storage.has_value());

  // The offsets themselves, by vertex, zero vectors (also with -0) left out.
  std::vector<uint8_t> bytes = f.w.glb();
  auto d = gltf::parse_document(bytes);
  const std::span<const uint8_t> buffers[] = {*d->embedded};
  auto offsets = collect_blend_shape_offsets(*gltf::AccessorReader::open(*d, a, gltf::BufferData{buffers}, gltf::ReadKind::Vec3));
  ASSERT_EQ(offsets.size(), 1u);
  // The half-float bits of 1, 2 and 3, stored under vertex index 1.
  EXPECT_EQ(offsets.at(1), (Half3{0x3C00, 0x4000, 0x4200}));
}

TEST(GltfPrimitive, TargetsSharingOneAccessorAreBounded) {
  Fixture f;
  const uint32_t p = f.w.floats(std::vector<float>(3 * 3000, 0.0f), "VEC3");
  f.w.mesh({{"POSITION", p}});
  json targets = json::array();
  // The targets all point at one accessor of 36,000 bytes, yet ask for 2000 * 3000 = 6,000,000
  // offsets. A small file can thus demand huge storage, and the import must refuse it even though
  // the offsets are all zero.
  for (int i = 0; i < 2000; ++i) targets.push_back({{"POSITION", p}});
  f.w.doc["meshes"][0]["primitives"][0]["targets"] = targets;
  EXPECT_EQ(f.error(), "number too large to fit in target type");
}

TEST(GltfPrimitive, HalfFloats) {
  // The edges of the format: 65504 is the largest finite half, and 65520, midway to 65536, rounds
  // to infinity. 2^-14 is the smallest normal value and 2^-24 the smallest subnormal; 1e-9 is
  // below half of that and becomes zero. Negative zero keeps its sign bit.
  struct Case {
    float in;
    uint16_t out;
  } cases[] = {{1.0f, 0x3C00},       {-2.0f, 0xC000},          {0.1f, 0x2E66},    {65504.0f, 0x7BFF},
               {65520.0f, 0x7C00},   {std::ldexp(1.0f, -24), 0x0001}, {1e-9f, 0x0000}, {-0.0f, 0x8000},
               {INFINITY, 0x7C00},   {std::ldexp(1.0f, -14), 0x0400}, {0.33333334f, 0x3555}};
  for (const Case& c : cases) EXPECT_EQ(f32_to_f16(c.in), c.out) << c.in;
  // NaN has many encodings, so only its defining parts are checked: all exponent bits set and a
  // mantissa other than zero. With a zero mantissa it would turn into infinity.
  EXPECT_EQ(f32_to_f16(NAN) & 0x7C00, 0x7C00);
  EXPECT_NE(f32_to_f16(NAN) & 0x03FF, 0);
}

}  // namespace
}  // namespace tesmo
