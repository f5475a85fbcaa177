// The tone map on llvmpipe: its fisheye and its colour grading.
#include <gmock/gmock.h>

#include <array>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "core/task/task_pool.hpp"
#include "core/testing/own_process.hpp"
#include "graphics/testing/gl_fixture.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/cache/uniform_memory.hpp"
#include "renderer/hdr/hdr_renderer.hpp"
#include "renderer/quality_settings.hpp"
#include "renderer/renderer_resources.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/camera.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo::gl {
namespace {

class BarrelGlTest : public GlTest {
 protected:
  // The fisheye's strength is read from RAVONTA_FISHEYE once per process, on the first tone map
  // of a wide viewport, which a test run before in this program may have drawn already: `body`
  // runs in a process of its own, with the variable set before anything reads it there.
  template <class Body>
  void with_fisheye(const char* strength, Body body) {
    test::in_own_process([&] {
      ::setenv("RAVONTA_FISHEYE", strength, 1);
      body();
    });
  }
};

// An RGBA32F texture of w x h pixels.
std::shared_ptr<GpuTexture> float_texture(GraphicsServer& server, std::int32_t w, std::int32_t h,
                                          const std::vector<float>& pixels) {
  return server
      .create_texture(GpuTextureDescriptor{
          .name = "Frame",
          .kind = GpuTextureKind::rectangle(w, h),
          .pixel_kind = PixelKind::RGBA32F,
          .mip_count = 1,
          .data = std::span(reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * sizeof(float))})
      .value();
}

// `frame` (w x h) tone-mapped into `target` over its whole size with a fixed exposure of 1, with or
// without bloom, graded through `lut` when there is one: the renderer, for its bloom's targets.
HdrRenderer render_tone_map(GraphicsServer& server, const SharedGraphicsServer& shared,
                            const RendererResources& resources, std::int32_t w, std::int32_t h,
                            const std::shared_ptr<GpuTexture>& frame, GpuFrameBuffer& target, bool bloom,
                            const std::optional<ColorGradingLut>& lut = {}) {
  auto hdr = HdrRenderer::create(server, w, h).value();
  UniformBufferCache buffers(shared);
  TextureCache textures;
  ResourceManager manager(std::make_shared<test::MemoryIo>(), std::make_shared<TaskPool>(1));
  QualitySettings settings;
  settings.use_bloom = bloom;
  auto drawn = hdr.render(HdrRenderContext{.viewport = {0, 0, w, h},
                                           .server = server,
                                           .hdr_scene_frame = frame,
                                           .ldr_dest_framebuf = target,
                                           .color_grading_lut = lut,
                                           .color_grading_enabled = lut.has_value(),
                                           .exposure = manual_exposure(1.0f),
                                           .adaptation_speed = 1.0f,
                                           .quality_settings = settings,
                                           .texture_cache = textures,
                                           .resource_manager = manager,
                                           .uniform_buffer_cache = buffers,
                                           .renderer_resources = resources});
  EXPECT_TRUE(drawn.is_ok()) << drawn.error().message();
  return hdr;
}

// An RGBA32F frame of w x h pixels tone-mapped into an RGBA8 target of the viewport's size, with
// a fixed exposure of 1 and no bloom, graded through `lut` when there is one.
std::vector<std::uint8_t> tone_map(GraphicsServer& server, const SharedGraphicsServer& shared,
                                   const RendererResources& resources, std::int32_t w, std::int32_t h,
                                   const std::vector<float>& pixels, const std::optional<ColorGradingLut>& lut = {}) {
  auto texture = server.create_2d_render_target("Ldr", PixelKind::RGBA8, w, h).value();
  auto target = server.create_frame_buffer(std::nullopt, {Attachment::color(texture)}).value();
  render_tone_map(server, shared, resources, w, h, float_texture(server, w, h, pixels), *target, false, lut);
  return target->read_pixels(ReadTarget::color(0)).value();
}

// A uniform frame tone-mapped: the red channel of the centre and of a corner.
std::pair<int, int> centre_and_corner(GraphicsServer& server, const SharedGraphicsServer& shared,
                                      const RendererResources& resources, std::int32_t w, std::int32_t h) {
  const auto out = tone_map(server, shared, resources, w, h, std::vector<float>(std::size_t(w) * h * 4, 0.5f));
  const auto red = [&](std::int32_t x, std::int32_t y) { return int(out[(std::size_t(y) * w + x) * 4]); };
  return {red(w / 2, h / 2), red(0, 0)};
}

TEST_F(BarrelGlTest, OnlyWideViewportsAreDistorted) {
  with_fisheye("0.5", [&] {
    auto resources = RendererResources::create(*server_);
    ASSERT_TRUE(resources.is_ok());
    EXPECT_EQ(fisheye_strength_from_env(), 0.5f);

    const auto [wide_centre, wide_corner] = centre_and_corner(*server_, server_, resources.value(), 32, 16);
    EXPECT_LT(wide_corner, wide_centre - 20);  // vignetting comes with the barrel

    const auto [square_centre, square_corner] = centre_and_corner(*server_, server_, resources.value(), 16, 16);
    EXPECT_EQ(square_corner, square_centre);
    EXPECT_EQ(square_centre, wide_centre);

    // Read once: a later change has no effect.
    ::setenv("RAVONTA_FISHEYE", "0", 1);
    EXPECT_EQ(fisheye_strength_from_env(), 0.5f);
  });
}

// The camera's lookup volume is a texture made from bytes, whose default sampling is trilinear
// with anisotropy 16. Graded through it, each pixel is mapped by its own colour alone: a pixel at
// an edge between two colours gets the entry of its colour, as inside a uniform region. The
// viewports are square, so undistorted whatever the fisheye's strength.
TEST_F(BarrelGlTest, ColourGradingMapsEachPixelByItsOwnColourAlone) {
  auto resources = RendererResources::create(*server_);
  ASSERT_TRUE(resources.is_ok());
  // The flat strip of sixteen 16 x 16 slices: red falls along x, blue rises along the slices,
  // green is scrambled, so that neighbouring entries differ.
  std::vector<std::uint8_t> strip;
  for (int y = 0; y < 16; ++y)
    for (int z = 0; z < 16; ++z)
      for (int x = 0; x < 16; ++x)
        for (int value : {255 - 17 * x, (37 * x + 11 * y + 53 * z) % 256, 17 * z, 255})
          strip.push_back(static_cast<std::uint8_t>(value));
  auto source = texture_resource::from_bytes(Uuid::new_v4(), TextureKind::Rectangle{256, 16}, TexturePixelKind::RGBA8,
                                             std::move(strip), ResourceKind::Embedded);
  ASSERT_TRUE(source.has_value());
  auto lut = ColorGradingLut::from_loaded(std::move(*source));
  ASSERT_TRUE(lut.is_ok());
  const std::optional<ColorGradingLut> grading = std::move(lut).value();

  const std::array<float, 4> dark = {0.02f, 0.05f, 0.01f, 1.0f}, bright = {3.0f, 0.4f, 6.0f, 1.0f};
  auto frame = [](std::initializer_list<std::array<float, 4>> colours, std::size_t repeat) {
    std::vector<float> out;
    for (std::size_t i = 0; i < repeat; ++i)
      for (const auto& c : colours) out.insert(out.end(), c.begin(), c.end());
    return out;
  };
  auto pixel = [](const std::vector<std::uint8_t>& out, std::size_t i) {
    return std::vector<std::uint8_t>(out.begin() + 4 * i, out.begin() + 4 * i + 4);
  };
  const auto dark_alone = pixel(tone_map(*server_, server_, resources.value(), 4, 4, frame({dark}, 16), grading), 0);
  const auto bright_alone = pixel(tone_map(*server_, server_, resources.value(), 4, 4, frame({bright}, 16), grading), 0);
  ASSERT_NE(dark_alone, bright_alone);

  // Stripes one pixel wide: every pixel lies on an edge between the two colours.
  const auto striped = tone_map(*server_, server_, resources.value(), 4, 4, frame({dark, bright}, 8), grading);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(pixel(striped, i), i % 2 ? bright_alone : dark_alone) << i;
}

// A frame of w x h RGBA32F pixels tone-mapped with bloom into an RGBA8 target, with or without a
// depth-stencil: the colour bytes, and the stencil bytes where there is one.
struct Toned {
  std::vector<std::uint8_t> colour, stencil, reach;
};
Toned tone_map_with_bloom(GraphicsServer& server, const SharedGraphicsServer& shared,
                          const RendererResources& resources, std::int32_t w, std::int32_t h,
                          const std::vector<float>& pixels, bool with_stencil) {
  // The HDR frame is half floats, as the renderer's: the float pixels copied into it.
  auto frame = server.create_2d_render_target("Frame", PixelKind::RGBA16F, w, h).value();
  auto frame_target = server.create_frame_buffer(std::nullopt, {Attachment::color(frame)}).value();
  auto source_target =
      server.create_frame_buffer(std::nullopt, {Attachment::color(float_texture(server, w, h, pixels))}).value();
  source_target->blit_to(*frame_target, 0, 0, w, h, 0, 0, w, h, true, false, false);
  auto texture = server.create_2d_render_target("Ldr", PixelKind::RGBA8, w, h).value();
  std::optional<Attachment> depth;
  if (with_stencil) depth = Attachment::depth_stencil(server.create_2d_render_target("Ds", PixelKind::D24S8, w, h).value());
  auto target = server.create_frame_buffer(depth, {Attachment::color(texture)}).value();
  if (with_stencil) target->clear({0, 0, w, h}, std::nullopt, 1.0f, 0);
  const HdrRenderer hdr = render_tone_map(server, shared, resources, w, h, frame, *target, true);
  Toned out;
  out.colour = target->read_pixels(ReadTarget::color(0)).value();
  if (with_stencil) {
    out.stencil = target->read_pixels(ReadTarget::stencil()).value();
    out.reach = hdr.bloom().reach_framebuffer->read_pixels(ReadTarget::color(0)).value();
  }
  return out;
}

// Drawn in two, without bloom reads on the blocks whose reads cannot meet the bloom, the tone map
// gives the bytes of its one draw, for bright spots at the middle, the edges and a corner, where
// the barrel moves the reads most; and it leaves the stencil as it found it.
TEST_F(BarrelGlTest, TheToneMapDrawnInTwoByTheBloomsReachHasTheBytesOfOneDraw) {
  const std::int32_t w = 160, h = 96;
  with_fisheye("0.5", [&] {
    auto resources = RendererResources::create(*server_);
    ASSERT_TRUE(resources.is_ok());
    struct Spot {
      std::int32_t x, y;
    };
    for (const std::vector<Spot>& spots : {std::vector<Spot>{{80, 48}}, std::vector<Spot>{{1, 1}, {158, 94}},
                                           std::vector<Spot>{{0, 50}, {159, 20}, {70, 0}, {23, 95}}}) {
      std::vector<float> pixels;
      for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
          pixels.insert(pixels.end(), {0.2f + 0.001f * x, 0.1f, 0.3f - 0.002f * y, 1.0f});
      for (const Spot& s : spots) {
        const std::size_t at = (std::size_t(s.y) * w + s.x) * 4;
        pixels[at] = pixels[at + 1] = pixels[at + 2] = 60.0f;
      }
      const Toned one = tone_map_with_bloom(*server_, server_, resources.value(), w, h, pixels, false);
      const Toned two = tone_map_with_bloom(*server_, server_, resources.value(), w, h, pixels, true);
      ASSERT_EQ(one.colour.size(), two.colour.size());
      std::size_t differing = 0;
      for (std::size_t i = 0; i < one.colour.size(); ++i) differing += one.colour[i] != two.colour[i];
      EXPECT_EQ(differing, 0u) << spots.size();
      // Both kinds of blocks were drawn, and the bloom showed.
      std::size_t reached = 0;
      for (std::size_t i = 0; i < two.reach.size(); i += 4) reached += two.reach[i] != 0;
      EXPECT_GT(reached, 0u);
      EXPECT_LT(reached, two.reach.size() / 8);
      // Read as the packed depth-stencil: the stencil is the low byte of each pixel's four.
      ASSERT_EQ(two.stencil.size(), std::size_t(w) * h * 4);
      std::size_t stencilled = 0;
      for (std::size_t i = 0; i < two.stencil.size(); i += 4) stencilled += two.stencil[i] != 0;
      EXPECT_EQ(stencilled, 0u);
    }
  });
  // The split's conditions.
  auto colour = server_->create_2d_render_target("C", PixelKind::RGBA8, w, h).value();
  auto stencilled = server_
                        ->create_frame_buffer(Attachment::depth_stencil(
                                                  server_->create_2d_render_target("Ds", PixelKind::D24S8, w, h).value()),
                                              {Attachment::color(colour)})
                        .value();
  auto plain = server_->create_frame_buffer(std::nullopt, {Attachment::color(colour)}).value();
  const IRect whole{0, 0, w, h};
  EXPECT_TRUE(splits_tone_map_by_bloom(true, whole, w, h, 0.22f, *stencilled));
  EXPECT_TRUE(splits_tone_map_by_bloom(true, whole, w, h, 0.0f, *stencilled));
  EXPECT_FALSE(splits_tone_map_by_bloom(false, whole, w, h, 0.22f, *stencilled));
  EXPECT_FALSE(splits_tone_map_by_bloom(true, whole, w, h, 0.22f, *plain));
  EXPECT_FALSE(splits_tone_map_by_bloom(true, {0, 0, w / 2, h}, w, h, 0.22f, *stencilled));
  EXPECT_FALSE(splits_tone_map_by_bloom(true, whole, w, h, -0.3f, *stencilled));
  EXPECT_FALSE(splits_tone_map_by_bloom(true, whole, w, h, std::numeric_limits<float>::quiet_NaN(), *stencilled));
}

}  // namespace
}  // namespace tesmo::gl
