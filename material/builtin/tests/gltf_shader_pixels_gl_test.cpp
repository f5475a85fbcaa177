// What the glTF shader writes: the G-buffer channels (glTF keeps metallic in blue and roughness in
// green of one texture, the engine's material target wants them in red and green), the
// fallbacks written through with the default properties, and the alpha tests of the passes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "graphics/testing/gl_fixture.hpp"
#include "material/builtin/tests/pass_drawing.hpp"
#include "material/builtin/tests/shader_tables.hpp"

namespace tesmo::gl {
namespace {

// The shared GL fixture under this file's own suite name.
using GltfShaderPixelsGlTest = GlTest;

using Bytes = std::array<std::uint8_t, 4>;

constexpr int GLTF_SIZE = 4;

// The renderer's G-buffer: colour, normal, ambient (float: emission goes above 1), material and
// the integer decal mask.
std::shared_ptr<GpuFrameBuffer> make_gbuffer(GraphicsServer& server) {
  std::vector<Attachment> colors;
  for (PixelKind kind : {PixelKind::RGBA8, PixelKind::RGBA8, PixelKind::RGBA32F, PixelKind::RGBA8,
                         PixelKind::R32UI})
    colors.push_back(Attachment::color(test::make_texture(server, GpuTextureKind::rectangle(GLTF_SIZE, GLTF_SIZE), kind, {})));
  auto depth = test::make_texture(server, GpuTextureKind::rectangle(GLTF_SIZE, GLTF_SIZE), PixelKind::D24S8, {});
  auto frame_buffer = server.create_frame_buffer(Attachment::depth_stencil(depth), colors).value();
  frame_buffer->clear(IRect{0, 0, GLTF_SIZE, GLTF_SIZE}, Rgba8{0, 0, 0, 0}, 1.0f, 0);
  return frame_buffer;
}

// A screen-covering quad facing +z with its tangent along +x.
std::shared_ptr<GeometryBuffer> make_quad(GraphicsServer& server) {
  static const float QUAD[] = {-1, -1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1,  1, -1, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1,
                               1,  1,  0, 1, 1, 0, 0, 1, 1, 0, 0, 1,  -1, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1};
  static const TriangleIndices TRIANGLES[] = {{0, 1, 2}, {0, 2, 3}};
  return test::make_geometry(server,
                             {{0, AttributeKind::Float, 3, false, 0},
                              {1, AttributeKind::Float, 2, false, 0},
                              {2, AttributeKind::Float, 3, false, 0},
                              {3, AttributeKind::Float, 4, false, 0}},
                             QUAD, TRIANGLES);
}

template <class T>
T first_pixel(GpuFrameBuffer& frame_buffer, std::uint64_t target) {
  const auto pixels = frame_buffer.read_pixels(ReadTarget::color(target)).value();
  T value{};
  std::memcpy(&value, pixels.data(), sizeof(T));
  return value;
}

void expect_bytes_near(const Bytes& actual, const Bytes& expected, const char* what) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], expected[c], 1) << what << " channel " << c;
}

TEST_F(GltfShaderPixelsGlTest, GltfGBufferReadsMetallicFromBlueAndRoughnessFromGreen) {
  const ShaderDefinition gltf = test::parsed_builtin("gltf_standard.shader");
  test::PassDrawing drawing(*server_, gltf, "GBuffer");
  ASSERT_TRUE(drawing.ok());

  auto geometry = make_quad(*server_);

  struct Case {
    const char* name;
    std::optional<Bytes> metallic_roughness;  // none: the white fallback
    float metallic_factor, roughness_factor;
    std::uint32_t layer;
    Bytes material;
  };
  const Case cases[] = {
      {"fallback texture and default factors", std::nullopt, 1.0f, 1.0f, 0, {255, 255, 255, 255}},
      {"channels of a bound texture", Bytes{40, 100, 200, 255}, 1.0f, 0.5f, 3, {200, 50, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.metallic_roughness)
      drawing.set_texture("metallicRoughnessTexture",
                          test::make_texture(*server_, GpuTextureKind::rectangle(1, 1), PixelKind::RGBA8,
                                             *c.metallic_roughness));
    test::UniformBlock& properties = drawing.group("properties");
    properties.set("metallicFactor", {c.metallic_factor});
    properties.set("roughnessFactor", {c.roughness_factor});
    properties.set_int("layerIndex", static_cast<std::int32_t>(c.layer));

    auto gbuffer = make_gbuffer(*server_);
    ASSERT_TRUE(drawing.draw(*gbuffer, *geometry, IRect{0, 0, GLTF_SIZE, GLTF_SIZE}, gltf.passes[0].draw_parameters)
                    .is_ok());
    expect_bytes_near(first_pixel<Bytes>(*gbuffer, 3), c.material, "material");
    EXPECT_EQ(first_pixel<std::uint32_t>(*gbuffer, 4), c.layer);
  }
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GltfShaderPixelsGlTest, GltfGBufferWritesTheFallbacksThroughWithDefaultProperties) {
  const ShaderDefinition gltf = test::parsed_builtin("gltf_standard.shader");
  test::PassDrawing drawing(*server_, gltf, "GBuffer");
  ASSERT_TRUE(drawing.ok());
  auto geometry = make_quad(*server_);
  auto gbuffer = make_gbuffer(*server_);
  ASSERT_TRUE(drawing.draw(*gbuffer, *geometry, IRect{0, 0, GLTF_SIZE, GLTF_SIZE}, gltf.passes[0].draw_parameters).is_ok());

  expect_bytes_near(first_pixel<Bytes>(*gbuffer, 0), {255, 255, 255, 255}, "colour");
  // The flat normal texel leaves the surface normal (0, 0, 1) as it is.
  expect_bytes_near(first_pixel<Bytes>(*gbuffer, 1), {128, 128, 255, 255}, "normal");
  // Emission strength 2 times a white emission sample, plus a black light map.
  const auto ambient = first_pixel<std::array<float, 4>>(*gbuffer, 2);
  EXPECT_EQ(ambient, (std::array<float, 4>{2.0f, 2.0f, 2.0f, 1.0f}));
  expect_bytes_near(first_pixel<Bytes>(*gbuffer, 3), {255, 255, 255, 255}, "material");
  EXPECT_EQ(first_pixel<std::uint32_t>(*gbuffer, 4), 0u);
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

// The G-buffer keeps what is at least half opaque after the colour tint; the shadow passes keep
// what the texture alone makes at least 0.2 opaque, whatever the tint.
TEST_F(GltfShaderPixelsGlTest, GltfAlphaTestsOfTheGBufferAndShadowPasses) {
  const ShaderDefinition gltf = test::parsed_builtin("gltf_standard.shader");
  auto geometry = make_quad(*server_);
  struct Case {
    std::uint8_t texture_alpha;
    std::uint8_t color_alpha;
    bool in_gbuffer;
    bool in_shadows;
  };
  const Case cases[] = {
      {102, 255, false, true},  // 0.4
      {26, 255, false, false},  // 0.1
      {255, 255, true, true},
      {255, 26, false, true},
  };
  for (const Case& c : cases) {
    for (const RenderPassDefinition& pass : gltf.passes) {
      if (pass.name == "Forward") continue;  // blends, never discards
      SCOPED_TRACE(testing::Message() << pass.name << ", texture alpha " << int(c.texture_alpha)
                                      << ", colour alpha " << int(c.color_alpha));
      test::PassDrawing drawing(*server_, gltf, pass.name);
      ASSERT_TRUE(drawing.ok());
      const Bytes texel{255, 255, 255, c.texture_alpha};
      drawing.set_texture("diffuseTexture",
                          test::make_texture(*server_, GpuTextureKind::rectangle(1, 1), PixelKind::RGBA8, texel));
      drawing.group("properties").set("diffuseColor", {1, 1, 1, c.color_alpha / 255.0f});
      drawing.group("tesmo_lightData").set("lightPosition", {0, 0, -2});

      std::shared_ptr<GpuFrameBuffer> target;
      if (pass.name == "GBuffer") {
        target = make_gbuffer(*server_);
      } else {
        auto distance = test::make_texture(*server_, GpuTextureKind::rectangle(GLTF_SIZE, GLTF_SIZE), PixelKind::R32F, {});
        auto depth = test::make_texture(*server_, GpuTextureKind::rectangle(GLTF_SIZE, GLTF_SIZE), PixelKind::D24S8, {});
        target = server_->create_frame_buffer(Attachment::depth_stencil(depth), {Attachment::color(distance)}).value();
        target->clear(IRect{0, 0, GLTF_SIZE, GLTF_SIZE}, Rgba8{0, 0, 0, 0}, 1.0f, 0);
      }
      auto query = server_->create_query().value();
      query->begin(QueryKind::SamplesPassed);
      ASSERT_TRUE(drawing.draw(*target, *geometry, IRect{0, 0, GLTF_SIZE, GLTF_SIZE}, pass.draw_parameters).is_ok());
      query->end();
      server_->finish();
      std::optional<QueryResult> samples;
      for (int i = 0; i < 100 && !samples; ++i) samples = query->try_get_result();
      ASSERT_TRUE(samples);
      const bool kept = pass.name == "GBuffer" ? c.in_gbuffer : c.in_shadows;
      EXPECT_EQ(samples->samples, kept ? static_cast<std::uint32_t>(GLTF_SIZE * GLTF_SIZE) : 0u);

      if (pass.name == "PointShadow" && kept) {
        // The first pixel's centre lies at (-0.75, -0.75, 0), the light at (0, 0, -2).
        EXPECT_NEAR(first_pixel<float>(*target, 0), std::sqrt(0.75f * 0.75f * 2 + 4), 1e-5f);
      }
    }
  }
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

// "texCoordScale" tiles the texture in the G-buffer only; the forward pass reads the mesh's own
// coordinates.
TEST_F(GltfShaderPixelsGlTest, GltfTexCoordScaleAppliesToTheGBufferNotToForward) {
  const ShaderDefinition gltf = test::parsed_builtin("gltf_standard.shader");
  auto geometry = make_quad(*server_);
  const std::uint8_t red_green[] = {255, 0, 0, 255, 0, 255, 0, 255};
  for (const RenderPassDefinition& pass : gltf.passes) {
    if (pass.name != "GBuffer" && pass.name != "Forward") continue;
    SCOPED_TRACE(pass.name);
    test::PassDrawing drawing(*server_, gltf, pass.name);
    ASSERT_TRUE(drawing.ok());
    drawing.set_texture("diffuseTexture",
                        test::make_texture(*server_, GpuTextureKind::rectangle(2, 1), PixelKind::RGBA8, red_green));
    // Scaled, the whole quad reads the red first texel.
    drawing.group("properties").set("texCoordScale", {0.25f, 1});
    auto target = make_gbuffer(*server_);
    DrawParameters params = pass.draw_parameters;
    params.blend.reset();
    ASSERT_TRUE(drawing.draw(*target, *geometry, IRect{0, 0, GLTF_SIZE, GLTF_SIZE}, params).is_ok());
    const auto pixels = target->read_pixels(ReadTarget::color(0)).value();
    Bytes last{};
    std::memcpy(last.data(), pixels.data() + (GLTF_SIZE - 1) * 4, 4);  // bottom row, right end
    const bool scaled = pass.name == "GBuffer";
    expect_bytes_near(last, scaled ? Bytes{255, 0, 0, 255} : Bytes{0, 255, 0, 255}, "colour");
  }
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace tesmo::gl
