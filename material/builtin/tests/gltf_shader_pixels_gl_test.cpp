// The glTF shader's G-buffer output channels: glTF keeps metallic in blue and roughness in green
// of one texture, the engine's material target wants them in red and green.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "graphics/testing/gl_fixture.hpp"
#include "material/builtin/tests/pass_drawing.hpp"
#include "material/builtin/tests/shader_tables.hpp"

namespace tesmo::gl {
namespace {

using Bytes = std::array<std::uint8_t, 4>;

struct GBuffer {
  std::vector<std::shared_ptr<GpuTexture>> textures;
  std::shared_ptr<GpuFrameBuffer> frame_buffer;
};

constexpr int SIZE = 4;

GBuffer make_gbuffer(GraphicsServer& server) {
  GBuffer g;
  std::vector<Attachment> colors;
  for (PixelKind kind : {PixelKind::RGBA8, PixelKind::RGBA8, PixelKind::RGBA8, PixelKind::RGBA8,
                         PixelKind::R32UI}) {
    g.textures.push_back(test::make_texture(server, GpuTextureKind::rectangle(SIZE, SIZE), kind, {}));
    colors.push_back(Attachment::color(g.textures.back()));
  }
  auto depth = test::make_texture(server, GpuTextureKind::rectangle(SIZE, SIZE), PixelKind::D24S8, {});
  g.frame_buffer = server.create_frame_buffer(Attachment::depth_stencil(depth), colors).value();
  g.frame_buffer->clear(IRect{0, 0, SIZE, SIZE}, Rgba8{0, 0, 0, 0}, 1.0f, 0);
  return g;
}

TEST_F(GlTest, GltfGBufferReadsMetallicFromBlueAndRoughnessFromGreen) {
  const ShaderDefinition gltf = test::parsed_builtin("gltf_standard.shader");
  test::PassDrawing drawing(*server_, gltf, "GBuffer");
  ASSERT_TRUE(drawing.ok());

  // A screen-covering quad facing +z with its tangent along +x.
  const float quad[] = {-1, -1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1,  1, -1, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1,
                        1,  1,  0, 1, 1, 0, 0, 1, 1, 0, 0, 1,  -1, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1};
  const TriangleIndices triangles[] = {{0, 1, 2}, {0, 2, 3}};
  auto geometry = test::make_geometry(*server_,
                                      {{0, AttributeKind::Float, 3, false, 0},
                                       {1, AttributeKind::Float, 2, false, 0},
                                       {2, AttributeKind::Float, 3, false, 0},
                                       {3, AttributeKind::Float, 4, false, 0}},
                                      quad, triangles);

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

    GBuffer g = make_gbuffer(*server_);
    ASSERT_TRUE(drawing.draw(*g.frame_buffer, *geometry, IRect{0, 0, SIZE, SIZE},
                             gltf.passes[0].draw_parameters)
                    .is_ok());
    const auto material = g.frame_buffer->read_pixels(ReadTarget::color(3)).value();
    for (int channel = 0; channel < 4; ++channel)
      EXPECT_NEAR(material[channel], c.material[channel], 1) << "material channel " << channel;
    const auto mask = g.frame_buffer->read_pixels(ReadTarget::color(4)).value();
    std::uint32_t layer = 0;
    std::memcpy(&layer, mask.data(), 4);
    EXPECT_EQ(layer, c.layer);
  }
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace tesmo::gl
