// Draws with every pass of the standard, two-sided and terrain shaders through the server, into
// targets of the kinds the renderer gives each pass, and reads back what the shaders wrote: the
// defaults, the alpha tests, the unscaled "Forward" coordinates, the decal layer and the point
// shadow's distance.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/testing/gl_fixture.hpp"
#include "material/builtin/tests/pass_drawing.hpp"
#include "material/builtin/tests/shader_tables.hpp"

namespace tesmo::gl {
namespace {

constexpr int DRAW_SIZE = 4;
constexpr std::uint32_t ALL_SAMPLES = DRAW_SIZE * DRAW_SIZE;
constexpr const char* STANDARD = "standard/standard.shader";
constexpr const char* TWO_SIDES = "standard/standard-two-sides.shader";
constexpr const char* TERRAIN = "standard/terrain.shader";

using Bytes = std::array<std::uint8_t, 4>;

AttributeDefinition float_attribute(std::uint32_t location, std::uint64_t count) {
  return {location, AttributeKind::Float, count, false, 0};
}

// A screen-covering quad of mesh vertices (position, uv, normal, tangent, bone weights, bone
// indices, light-map uv), facing +z with its tangent along +x; `clockwise` turns it away.
std::shared_ptr<GeometryBuffer> mesh_quad(GraphicsServer& server, bool clockwise = false) {
  std::vector<float> vertices;
  for (const auto& [x, y] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
    const float u = (x + 1) / 2, v = (y + 1) / 2;
    const float vertex[] = {x, y, 0, u, v, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, u, v};
    vertices.insert(vertices.end(), std::begin(vertex), std::end(vertex));
  }
  static const TriangleIndices CCW[] = {{0, 1, 2}, {0, 2, 3}};
  static const TriangleIndices CW[] = {{0, 2, 1}, {0, 3, 2}};
  return test::make_geometry(server,
                             {float_attribute(0, 3), float_attribute(1, 2), float_attribute(2, 3), float_attribute(3, 4), float_attribute(4, 4),
                              float_attribute(5, 4), float_attribute(6, 2)},
                             vertices, clockwise ? std::span<const TriangleIndices>(CW) : CCW);
}

// Terrain vertices lie in the xz plane (position, chunk uv, light-map uv).
std::shared_ptr<GeometryBuffer> terrain_quad(GraphicsServer& server) {
  std::vector<float> vertices;
  for (const auto& [x, z] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
    const float u = (x + 1) / 2, v = (z + 1) / 2;
    const float vertex[] = {x, 0, z, u, v, u, v};
    vertices.insert(vertices.end(), std::begin(vertex), std::end(vertex));
  }
  static const TriangleIndices TRIANGLES[] = {{0, 1, 2}, {0, 2, 3}};
  return test::make_geometry(server, {float_attribute(0, 3), float_attribute(1, 2), float_attribute(6, 2)}, vertices, TRIANGLES);
}

// The draw state the definition gives the pass.
DrawParameters state_of(const ShaderDefinition& definition, std::string_view pass) {
  for (const RenderPassDefinition& p : definition.passes)
    if (p.name == pass) return p.draw_parameters;
  ADD_FAILURE() << definition.name << " has no pass " << pass;
  return {};
}

// Shows the terrain's x and z on screen at depth 0.5; its height (y) is dropped.
void view_from_above(test::PassDrawing& d) {
  d.group("tesmo_instanceData")
      .set("worldViewProjection", {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1});
  d.group("properties").set("nodeUvOffsets", {0, 0, 1, 1});
}

class StandardDrawTest : public GlTest {
 protected:
  // The G-buffer (colour, normal, float ambient, material, integer decal mask), the point
  // shadow's float distance, or one colour target.
  std::shared_ptr<GpuFrameBuffer> target(const std::string& pass) {
    std::vector<PixelKind> kinds{PixelKind::RGBA8};
    if (pass == "GBuffer")
      kinds = {PixelKind::RGBA8, PixelKind::RGBA8, PixelKind::RGBA32F, PixelKind::RGBA8, PixelKind::R32UI};
    else if (pass == "PointShadow")
      kinds = {PixelKind::R32F};
    const auto rect = GpuTextureKind::rectangle(DRAW_SIZE, DRAW_SIZE);
    std::vector<Attachment> colors;
    for (PixelKind kind : kinds) colors.push_back(Attachment::color(test::make_texture(*server_, rect, kind, {})));
    auto depth = test::make_texture(*server_, rect, PixelKind::D24S8, {});
    auto fb = server_->create_frame_buffer(Attachment::depth_stencil(depth), std::move(colors)).value();
    fb->clear(IRect{0, 0, DRAW_SIZE, DRAW_SIZE}, Rgba8{0, 0, 0, 0}, 1.0f, 0);
    return fb;
  }

  // Draws the pass with its own draw state; the samples that passed, with no GL error.
  std::uint32_t draw(test::PassDrawing& d, GpuFrameBuffer& fb, const GeometryBuffer& geometry,
                     const DrawParameters& params) {
    auto query = server_->create_query().value();
    query->begin(QueryKind::SamplesPassed);
    auto drawn = d.draw(fb, geometry, IRect{0, 0, DRAW_SIZE, DRAW_SIZE}, params);
    query->end();
    EXPECT_TRUE(drawn.is_ok()) << drawn.error().message();
    EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
    server_->finish();
    std::optional<QueryResult> result;
    for (int i = 0; i < 1000 && !result; ++i) result = query->try_get_result();
    EXPECT_TRUE(result.has_value());
    return result ? result->samples : 0;
  }

  std::shared_ptr<GpuTexture> texel(Bytes rgba) {
    return test::make_texture(*server_, GpuTextureKind::rectangle(1, 1), PixelKind::RGBA8, rgba);
  }

  template <class T>
  static T pixel(GpuFrameBuffer& fb, std::uint64_t attachment, int x, int y) {
    const auto pixels = fb.read_pixels(ReadTarget::color(attachment)).value();
    T value{};
    std::memcpy(&value, pixels.data() + (static_cast<std::size_t>(y) * DRAW_SIZE + x) * sizeof(T), sizeof(T));
    return value;
  }
};

void expect_pixel_near(const Bytes& actual, const Bytes& expected, const char* what) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], expected[c], 1) << what << " channel " << c;
}

TEST_F(StandardDrawTest, EveryPassDrawsPlainAndDeformedMeshes) {
  auto quad = mesh_quad(*server_);
  for (const char* path : {STANDARD, TWO_SIDES}) {
    const ShaderDefinition definition = test::parsed_builtin(path);
    ASSERT_EQ(definition.passes.size(), 5u);
    for (const RenderPassDefinition& pass : definition.passes) {
      for (bool deformed : {false, true}) {
        SCOPED_TRACE(std::string(path) + " " + pass.name + (deformed ? " deformed" : ""));
        test::PassDrawing d(*server_, definition, pass.name);
        ASSERT_TRUE(d.ok());
        if (deformed) {
          // Bone 0 (identity, weight 1) and one blend shape of weight 0: the same quad, through
          // the skinning and blend-shape paths, and the parallax path over a flat height map.
          test::UniformBlock& instance = d.group("tesmo_instanceData");
          instance.set_bool("useSkeletalAnimation", true);
          instance.set_int("blendShapesCount", 1);
          d.group("tesmo_boneMatrices").set("matrices", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0);
          d.group("tesmo_graphicsSettings").set_bool("usePOM", true);
        }
        auto fb = target(pass.name);
        EXPECT_EQ(draw(d, *fb, *quad, pass.draw_parameters), ALL_SAMPLES);
      }
    }
  }
}

// Only the two-sided shader draws a quad that faces away.
TEST_F(StandardDrawTest, TwoSidedDrawsBackFaces) {
  auto away = mesh_quad(*server_, true);
  for (const auto& [path, samples] : {std::pair{STANDARD, 0u}, {TWO_SIDES, ALL_SAMPLES}}) {
    const ShaderDefinition definition = test::parsed_builtin(path);
    for (const RenderPassDefinition& pass : definition.passes) {
      SCOPED_TRACE(std::string(path) + " " + pass.name);
      test::PassDrawing d(*server_, definition, pass.name);
      auto fb = target(pass.name);
      EXPECT_EQ(draw(d, *fb, *away, pass.draw_parameters), samples);
    }
  }
}

// A material that binds nothing draws the shader's defaults over the fallback textures.
TEST_F(StandardDrawTest, GBufferWritesTheDefaultsAndTheDecalLayer) {
  const ShaderDefinition definition = test::parsed_builtin(STANDARD);
  test::PassDrawing d(*server_, definition, "GBuffer");
  d.group("properties").set_int("layerIndex", 7);
  // Emission is black by default; white shows the default strength of 2, above 1 in a float
  // target.
  d.set_texture("emissionTexture", texel({255, 255, 255, 255}));
  auto fb = target("GBuffer");
  ASSERT_EQ(draw(d, *fb, *mesh_quad(*server_), state_of(definition, "GBuffer")),
            ALL_SAMPLES);
  expect_pixel_near(pixel<Bytes>(*fb, 0, 1, 2), {255, 255, 255, 255}, "colour");
  // The flat normal map leaves the surface normal +z.
  expect_pixel_near(pixel<Bytes>(*fb, 1, 1, 2), {128, 128, 255, 255}, "normal");
  EXPECT_EQ((pixel<std::array<float, 4>>(*fb, 2, 1, 2)), (std::array<float, 4>{2, 2, 2, 1}));
  // Metallic from black, roughness and occlusion from white.
  expect_pixel_near(pixel<Bytes>(*fb, 3, 1, 2), {0, 255, 255, 255}, "material");
  EXPECT_EQ(pixel<std::uint32_t>(*fb, 4, 1, 2), 7u);
}

// The G-buffer tests the tinted colour at 0.5; the shadow passes test the texture's alpha
// alone at 0.2, whatever the tint.
TEST_F(StandardDrawTest, AlphaTests) {
  struct Case {
    const char* pass;
    float tint_alpha;
    std::uint8_t texture_alpha;
    bool drawn;
  };
  const Case cases[] = {
      {"GBuffer", 0.49f, 255, false},          {"GBuffer", 1.0f, 115, false},
      {"GBuffer", 0.6f, 255, true},            {"DirectionalShadow", 0.0f, 255, true},
      {"SpotShadow", 0.0f, 255, true},         {"PointShadow", 0.0f, 255, true},
      {"DirectionalShadow", 1.0f, 40, false},  {"SpotShadow", 1.0f, 40, false},
      {"PointShadow", 1.0f, 40, false},        {"SpotShadow", 1.0f, 60, true},
  };
  auto quad = mesh_quad(*server_);
  const ShaderDefinition definition = test::parsed_builtin(STANDARD);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pass) + " tint " + std::to_string(c.tint_alpha) + " texture " +
                 std::to_string(c.texture_alpha));
    test::PassDrawing d(*server_, definition, c.pass);
    d.group("properties").set("diffuseColor", {1, 1, 1, c.tint_alpha});
    d.set_texture("diffuseTexture", texel({255, 255, 255, c.texture_alpha}));
    auto fb = target(c.pass);
    EXPECT_EQ(draw(d, *fb, *quad, state_of(definition, c.pass)),
              c.drawn ? ALL_SAMPLES : 0u);
  }
}

// "Forward" samples at the mesh's own coordinates; the G-buffer scales them first.
TEST_F(StandardDrawTest, ForwardIgnoresTheTextureScale) {
  const ShaderDefinition definition = test::parsed_builtin(STANDARD);
  const std::uint8_t red_green[] = {255, 0, 0, 255, 0, 255, 0, 255};
  auto texture = test::make_texture(*server_, GpuTextureKind::rectangle(2, 1), PixelKind::RGBA8, red_green);
  auto quad = mesh_quad(*server_);
  struct Case {
    const char* pass;
    Bytes right;  // the left column is red in both
  };
  for (const Case& c : {Case{"Forward", {0, 255, 0, 255}}, Case{"GBuffer", {255, 0, 0, 255}}}) {
    SCOPED_TRACE(c.pass);
    test::PassDrawing d(*server_, definition, c.pass);
    d.group("properties").set("texCoordScale", {0.5f, 0.5f});
    d.set_texture("diffuseTexture", texture);
    auto fb = target(c.pass);
    ASSERT_EQ(draw(d, *fb, *quad, state_of(definition, c.pass)), ALL_SAMPLES);
    expect_pixel_near(pixel<Bytes>(*fb, 0, 0, 1), {255, 0, 0, 255}, "left");
    expect_pixel_near(pixel<Bytes>(*fb, 0, DRAW_SIZE - 1, 1), c.right, "right");
  }
}

TEST_F(StandardDrawTest, PointShadowWritesTheDistanceToTheLight) {
  const ShaderDefinition definition = test::parsed_builtin(STANDARD);
  test::PassDrawing d(*server_, definition, "PointShadow");
  d.group("tesmo_lightData").set("lightPosition", {0, 0, 2});
  auto fb = target("PointShadow");
  ASSERT_EQ(draw(d, *fb, *mesh_quad(*server_), state_of(definition, "PointShadow")),
            ALL_SAMPLES);
  // Pixel (0, 0) is centred at (-0.75, -0.75) of the quad.
  EXPECT_NEAR(pixel<float>(*fb, 0, 0, 0), std::sqrt(0.75f * 0.75f * 2 + 4), 1e-5f);
}

// Every terrain pass draws the chunk; the hole mask removes it from all of them, and the layer
// mask becomes the G-buffer alpha that the pass blends by.
TEST_F(StandardDrawTest, TerrainPassesHonourHoleAndLayerMasks) {
  const ShaderDefinition definition = test::parsed_builtin(TERRAIN);
  ASSERT_EQ(definition.passes.size(), 5u);
  auto quad = terrain_quad(*server_);
  for (const RenderPassDefinition& pass : definition.passes) {
    for (bool hole : {false, true}) {
      SCOPED_TRACE(pass.name + (hole ? " hole" : ""));
      test::PassDrawing d(*server_, definition, pass.name);
      ASSERT_TRUE(d.ok());
      view_from_above(d);
      if (hole) d.set_texture("holeMaskTexture", texel({0, 0, 0, 255}));
      d.set_texture("maskTexture", texel({128, 128, 128, 255}));
      auto fb = target(pass.name);
      EXPECT_EQ(draw(d, *fb, *quad, pass.draw_parameters), hole ? 0u : ALL_SAMPLES);
      if (pass.name == "GBuffer" && !hole) {
        // White at half coverage over a cleared target, keeping the larger alpha.
        expect_pixel_near(pixel<Bytes>(*fb, 0, 2, 1), {128, 128, 128, 128}, "colour");
      }
    }
  }
}

}  // namespace
}  // namespace tesmo::gl
