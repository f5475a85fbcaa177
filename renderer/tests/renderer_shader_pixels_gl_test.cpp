// What the renderer's own shaders compute, drawn through ProgramSet::draw_pass on llvmpipe into
// tiny targets, and what the fallback resources hold.
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "renderer/testing/gl_renderer.hpp"
#include "renderer/cache/material_binding.hpp"
#include "renderer/renderer_resources.hpp"

namespace tesmo::gl {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;

template <class T>
std::span<const std::uint8_t> as_bytes(const std::vector<T>& values) {
  return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(T)};
}

struct Target {
  std::shared_ptr<GpuTexture> texture;
  std::shared_ptr<GpuFrameBuffer> frame_buffer;
  std::int32_t width = 0, height = 0;
};

class ShaderPixelTest : public test::RendererGlTest {
 protected:
  void SetUp() override {
    RendererGlTest::SetUp();
    // A quad over the whole target, at depth 0.5 (the direction shaders read its positions),
    // counter-clockwise seen from the front, texture coordinates 0 to 1.
    static const float VERTICES[] = {-1, -1, 0.5f, 0, 0, 1, -1, 0.5f, 1, 0, 1, 1, 0.5f, 1, 1, -1, 1, 0.5f, 0, 1};
    static const TriangleIndices TRIANGLES[] = {{0, 1, 2}, {0, 2, 3}};
    GeometryBufferDescriptor desc;
    desc.name = "Quad";
    desc.elements = ElementsDescriptor::of_triangles(TRIANGLES);
    desc.buffers.push_back({BufferUsage::StaticDraw,
                            {{0, AttributeKind::Float, 3, false, 0}, {1, AttributeKind::Float, 2, false, 0}},
                            {20, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(VERTICES),
                                                               sizeof(VERTICES))}});
    quad = server_->create_geometry_buffer(desc).value();
  }

  void TearDown() override {
    quad.reset();
    RendererGlTest::TearDown();
  }

  Target target(PixelKind kind, std::int32_t width, std::int32_t height, bool stencil = false) {
    Target t{server_->create_2d_render_target("Target", kind, width, height).value(), nullptr, width, height};
    std::optional<Attachment> depth;
    if (stencil)
      depth = Attachment::depth_stencil(server_->create_2d_render_target("Depth", PixelKind::D24S8, width, height).value());
    t.frame_buffer = server_->create_frame_buffer(depth, {Attachment::color(t.texture)}).value();
    t.frame_buffer->clear({0, 0, width, height}, Rgba8{0, 0, 0, 0}, 1.0f, stencil ? std::optional<std::int32_t>(0xFF) : std::nullopt);
    return t;
  }

  std::shared_ptr<GpuTexture> texture(GpuTextureKind kind, PixelKind pixel, std::span<const std::uint8_t> data) {
    GpuTextureDescriptor desc;
    desc.name = "Input";
    desc.kind = kind;
    desc.pixel_kind = pixel;
    desc.data = data;
    return server_->create_texture(desc).value();
  }

  template <class T>
  std::vector<T> read(const Target& t) {
    auto bytes = t.frame_buffer->read_pixels(ReadTarget::color(0)).value();
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
  }

  void draw(const ProgramSet& set, Target& t, std::vector<NamedProperty> properties,
            std::vector<NamedBinding> textures = {}, std::uint64_t instances = 1) {
    properties.push_back({ImmutableString("worldViewProjection"), Matrix4(1.0f)});
    sort_by_name_hash(std::span<NamedProperty>(properties));
    textures.push_back(NamedBinding::group(ImmutableString("properties"), properties));
    sort_by_name_hash(std::span<NamedBinding>(textures));
    auto drawn = set.draw_pass(instances, ImmutableString("Primary"), *t.frame_buffer, *quad, {0, 0, t.width, t.height},
                               textures, *buffers, ElementRange::all());
    ASSERT_TRUE(drawn.is_ok()) << drawn.error().message();
  }

  NamedBinding bind(std::string_view name, std::shared_ptr<GpuTexture> texture) {
    return NamedBinding::texture(ImmutableString(name), std::move(texture), resources->nearest_clamp_sampler);
  }

  std::shared_ptr<GeometryBuffer> quad;
};

TEST_F(ShaderPixelTest, FallbackResourcesHoldWhatTheyPromise) {
  Target t = target(PixelKind::RGBA8, 2, 2);
  draw(resources->shaders.blit, t, {}, {bind("diffuseTexture", resources->normal_dummy)});
  EXPECT_THAT(read<std::uint32_t>(t), Each(0xFFFF8080u));  // (128, 128, 255, 255)

  Target sky = target(PixelKind::RGBA8, 2, 2);
  draw(resources->shaders.skybox, sky, {}, {bind("cubemapTexture", resources->environment_dummy)});
  EXPECT_THAT(read<std::uint32_t>(sky), Each(0xFF000000u));

  std::vector<std::uint8_t> bones(BONE_MATRICES_STUB_SIZE, 1);
  ASSERT_TRUE(resources->bone_matrices_stub_uniform_buffer->read_data(bones).is_ok());
  EXPECT_THAT(bones, Each(0));
}

TEST_F(ShaderPixelTest, BloomKeepsOnlyWhatLiesAboveTheThreshold) {
  const std::vector<float> hdr = {0.5f, 0.5f, 0.5f, 1, 2.02f, 2.02f, 2.02f, 1, 100, 100, 100, 1};
  Target t = target(PixelKind::RGBA32F, 3, 1);
  draw(resources->shaders.bloom, t, {},
       {bind("hdrSampler", texture(GpuTextureKind::rectangle(3, 1), PixelKind::RGBA32F, as_bytes(hdr)))});
  const auto out = read<float>(t);
  EXPECT_THAT(std::vector<float>(out.begin(), out.begin() + 4), ElementsAre(0, 0, 0, 0));
  EXPECT_NEAR(out[4], 1.01f, 1e-4f);  // twice the default threshold: half the colour
  EXPECT_EQ(out[7], 0.0f);
  EXPECT_EQ(out[8], 16.0f);  // capped
}

TEST_F(ShaderPixelTest, AdaptationMovesTheLuminanceBySpeed) {
  const std::vector<float> old_lum = {2.0f}, new_lum = {6.0f};
  auto old_texture = texture(GpuTextureKind::rectangle(1, 1), PixelKind::R32F, as_bytes(old_lum));
  auto new_texture = texture(GpuTextureKind::rectangle(1, 1), PixelKind::R32F, as_bytes(new_lum));
  for (const auto& [speed, expected] : {std::pair{0.0f, 2.0f}, {0.25f, 3.0f}, {1.0f, 6.0f}}) {
    Target t = target(PixelKind::R32F, 1, 1);
    draw(resources->shaders.hdr_adaptation, t, {{ImmutableString("speed"), speed}},
         {bind("oldLumSampler", old_texture), bind("newLumSampler", new_texture)});
    EXPECT_FLOAT_EQ(read<float>(t)[0], expected) << speed;
  }
}

TEST_F(ShaderPixelTest, ToneMappingWithFixedExposureAndNoBarrel) {
  const std::vector<float> hdr = {0.5f, 0.5f, 0.5f, 1, 0, 0, 0, 1};
  Target t = target(PixelKind::RGBA8, 2, 1);
  draw(resources->shaders.hdr_map, t, {{ImmutableString("fixedExposure"), 1.0f}},
       {bind("hdrSampler", texture(GpuTextureKind::rectangle(2, 1), PixelKind::RGBA32F, as_bytes(hdr))),
        bind("lumSampler", resources->white_dummy), bind("bloomSampler", resources->metallic_dummy),
        bind("colorMapSampler", resources->volume_dummy)});
  const auto out = read<std::uint8_t>(t);
  const float x = 0.5f;
  const float filmic = x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f);
  const float encoded = 1.055f * std::pow(filmic, 1.0f / 2.4f) - 0.055f;
  EXPECT_NEAR(out[0], encoded * 255.0f, 1.0f);
  EXPECT_EQ(out[0], out[2]);
  EXPECT_EQ(out[3], 255);
  EXPECT_THAT(std::vector<std::uint8_t>(out.begin() + 4, out.begin() + 7), ElementsAre(0, 0, 0));
}

TEST_F(ShaderPixelTest, AntiAliasingLeavesAFlatRegionUnchanged) {
  std::vector<std::uint8_t> colour;
  for (int i = 0; i < 16; ++i) colour.insert(colour.end(), {100, 150, 200, 77});
  Target t = target(PixelKind::RGBA8, 4, 4);
  draw(resources->shaders.fxaa, t, {{ImmutableString("inverseScreenSize"), Vector2(0.25f, 0.25f)}},
       {bind("screenTexture", texture(GpuTextureKind::rectangle(4, 4), PixelKind::RGBA8, colour))});
  EXPECT_EQ(read<std::uint8_t>(t), colour);
}

TEST_F(ShaderPixelTest, VisibilitySetsTheListPositionsBitAndTheOptimizerGathersATile) {
  std::vector<float> matrices;
  for (int m = 0; m < 2; ++m)
    for (int i = 0; i < 16; ++i) matrices.push_back(i % 5 == 0 ? 1.0f : 0.0f);
  auto matrix_texture = texture(GpuTextureKind::rectangle(8, 1), PixelKind::RGBA32F, as_bytes(matrices));
  const std::vector<NamedProperty> tile_values = {{ImmutableString("viewProjection"), Matrix4(1.0f)},
                                                  {ImmutableString("tileSize"), std::int32_t{4}},
                                                  {ImmutableString("frameBufferHeight"), 4.0f}};
  auto visibility = [&](std::vector<std::uint32_t> list, std::uint64_t objects) {
    list.resize(33, 0);
    Target t = target(PixelKind::RGBA8, 4, 4);
    draw(resources->shaders.visibility, t, tile_values,
         {bind("matrices", matrix_texture),
          bind("tileBuffer", texture(GpuTextureKind::rectangle(33, 1), PixelKind::R32UI, as_bytes(list)))},
         objects);
    return t;
  };

  // Object 1 listed first, object 0 second: bits 0 and 1.
  Target both = visibility({2, 1, 0}, 2);
  EXPECT_THAT(read<std::uint32_t>(both), Each(3u));
  // Not listed: nothing.
  EXPECT_THAT(read<std::uint32_t>(visibility({1, 5}, 1)), Each(0u));
  // Position 31 is the top bit of alpha.
  std::vector<std::uint32_t> full = {32};
  for (std::uint32_t i = 0; i < 32; ++i) full.push_back(i == 31 ? 0 : 100 + i);
  EXPECT_THAT(read<std::uint32_t>(visibility(full, 1)), Each(0x80000000u));

  // A 4-pixel mask has tile rows 0 (the mask) and 1 (past its edge), counted from the top; the
  // optimized texture holds them bottom row first.
  Target tile = target(PixelKind::R32UI, 1, 2);
  draw(resources->shaders.visibility_optimizer, tile, tile_values, {bind("visibilityBuffer", both.texture)});
  EXPECT_THAT(read<std::uint32_t>(tile), ElementsAre(0u, 3u));
}

TEST_F(ShaderPixelTest, ARayMissingTheSpotConeAddsOnlyAlpha) {
  Target t = target(PixelKind::RGBA8, 2, 2, true);
  draw(resources->shaders.spot_volumetric, t,
       {{ImmutableString("invProj"), Matrix4(1.0f)},
        {ImmutableString("lightPosition"), Vector3(100, 50, 0)},
        {ImmutableString("lightDirection"), Vector3(1, 0, 0)},
        {ImmutableString("lightColor"), Vector3(1, 1, 1)},
        {ImmutableString("scatterFactor"), Vector3(1, 1, 1)},
        {ImmutableString("intensity"), 100.0f},
        {ImmutableString("coneAngleCos"), 0.99f}},
       {bind("depthSampler", resources->black_dummy)});
  EXPECT_THAT(read<std::uint32_t>(t), Each(0xFF000000u));
}

TEST_F(ShaderPixelTest, PrefilteringAUniformEnvironmentGivesItsColour) {
  std::vector<std::uint8_t> faces;
  for (int f = 0; f < 6; ++f) faces.insert(faces.end(), {200, 100, 50, 255});
  auto environment = texture(GpuTextureKind::cube(1), PixelKind::RGBA8, faces);
  for (float roughness : {0.0f, 0.5f, 1.0f}) {
    Target t = target(PixelKind::RGBA8, 2, 2);
    draw(resources->shaders.reflection_cube_map_prefilter, t, {{ImmutableString("roughness"), roughness}},
         {bind("environmentMap", environment)});
    for (std::uint32_t pixel : read<std::uint32_t>(t)) {
      EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 200, 1) << roughness;
      EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), 100, 1) << roughness;
      EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 50, 1) << roughness;
    }
  }
}

TEST_F(ShaderPixelTest, AmbientLightKeepsTheEmissionWhereOcclusionIsFull) {
  const std::vector<std::uint8_t> baked = {128, 64, 32, 255};
  Target t = target(PixelKind::RGBA8, 2, 2);
  draw(resources->shaders.ambient_light, t, {{ImmutableString("invViewProj"), Matrix4(1.0f)}},
       {bind("diffuseTexture", resources->white_dummy), bind("aoSampler", resources->black_dummy),
        bind("bakedLightingTexture", texture(GpuTextureKind::rectangle(1, 1), PixelKind::RGBA8, baked)),
        bind("depthTexture", resources->white_dummy), bind("normalTexture", resources->normal_dummy),
        bind("materialTexture", resources->white_dummy), bind("prefilteredSpecularMap", resources->environment_dummy),
        bind("irradianceMap", resources->environment_dummy), bind("brdfLUT", resources->white_dummy)});
  for (std::uint32_t pixel : read<std::uint32_t>(t)) {
    EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 128, 1);
    EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), 64, 1);
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 32, 1);
  }
}

}  // namespace
}  // namespace tesmo::gl
