// The tone map's fisheye on llvmpipe. The strength is read from RAVONTA_FISHEYE once per process,
// so this test has a process of its own: it sets the variable before the first tone map.
#include <gmock/gmock.h>

#include <cstdlib>

#include "core/task/task_pool.hpp"
#include "graphics/testing/gl_fixture.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/cache/uniform_memory.hpp"
#include "renderer/hdr/hdr_renderer.hpp"
#include "renderer/quality_settings.hpp"
#include "renderer/renderer_resources.hpp"
#include "resource/testing/fakes.hpp"

namespace tesmo::gl {
namespace {

class BarrelGlTest : public GlTest {};

// A uniform frame tone-mapped into an RGBA8 target of the viewport's size: the red channel of the
// centre and of a corner.
std::pair<int, int> centre_and_corner(GraphicsServer& server, const SharedGraphicsServer& shared,
                                      const RendererResources& resources, std::int32_t w, std::int32_t h) {
  std::vector<float> pixels(std::size_t(w) * h * 4, 0.5f);
  auto frame = server
                   .create_texture(GpuTextureDescriptor{
                       .name = "Frame",
                       .kind = GpuTextureKind::rectangle(w, h),
                       .pixel_kind = PixelKind::RGBA32F,
                       .mip_count = 1,
                       .data = std::span(reinterpret_cast<const std::uint8_t*>(pixels.data()),
                                         pixels.size() * sizeof(float))})
                   .value();
  auto texture = server.create_2d_render_target("Ldr", PixelKind::RGBA8, w, h).value();
  auto target = server.create_frame_buffer(std::nullopt, {Attachment::color(texture)}).value();
  auto hdr = HdrRenderer::create(server, w, h).value();
  UniformBufferCache buffers(shared);
  TextureCache textures;
  ResourceManager manager(std::make_shared<test::MemoryIo>(), std::make_shared<TaskPool>(1));
  QualitySettings settings;
  settings.use_bloom = false;
  const std::optional<ColorGradingLut> no_lut;
  auto drawn = hdr.render(HdrRenderContext{.viewport = {0, 0, w, h},
                                           .server = server,
                                           .hdr_scene_frame = frame,
                                           .ldr_dest_framebuf = *target,
                                           .color_grading_lut = no_lut,
                                           .color_grading_enabled = false,
                                           .exposure = manual_exposure(1.0f),
                                           .adaptation_speed = 1.0f,
                                           .quality_settings = settings,
                                           .texture_cache = textures,
                                           .resource_manager = manager,
                                           .uniform_buffer_cache = buffers,
                                           .renderer_resources = resources});
  EXPECT_TRUE(drawn.is_ok());
  const auto out = target->read_pixels(ReadTarget::color(0)).value();
  const auto red = [&](std::int32_t x, std::int32_t y) { return int(out[(std::size_t(y) * w + x) * 4]); };
  return {red(w / 2, h / 2), red(0, 0)};
}

TEST_F(BarrelGlTest, OnlyWideViewportsAreDistorted) {
  ::setenv("RAVONTA_FISHEYE", "0.5", 1);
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
}

}  // namespace
}  // namespace tesmo::gl
