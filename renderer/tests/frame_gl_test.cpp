// The renderer's frame on llvmpipe, in small frames: the first image of a scene through the
// G-buffer, the HDR chain and the blit, and the bloom's bright pass and blur.
#include <gmock/gmock.h>

#include <glm/gtc/packing.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "core/task/task_pool.hpp"
#include "graphics/testing/gl_fixture.hpp"
#include "renderer/frame_renderer.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/camera.hpp"
#include "scene/decal.hpp"
#include "scene/light/point.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/probe.hpp"
#include "scene/scene_record.hpp"
#include "scene/transform.hpp"
#include "texture/texture_data.hpp"

namespace tesmo::gl {
namespace {

constexpr std::uint32_t W = 64, H = 36;

// RGBA8 pixels, bottom row first.
struct Rgba8Image {
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 0;
  std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
  }
};

// The red channel of RGBA16F pixels.
float half_red(const std::vector<std::uint8_t>& bytes, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  std::uint16_t h;
  std::memcpy(&h, bytes.data() + (std::size_t{y} * width + x) * 8, 2);
  return glm::unpackHalf1x16(h);
}

TextureResource target_texture();

// An HDR frame of RGBA floats, row by row.
Result<std::shared_ptr<GpuTexture>, FrameworkError> float_frame(GraphicsServer& server, std::uint32_t w,
                                                                std::uint32_t h, const std::vector<float>& pixels) {
  return server.create_texture(GpuTextureDescriptor{
      .name = "Frame",
      .kind = GpuTextureKind::rectangle(w, h),
      .pixel_kind = PixelKind::RGBA32F,
      .mip_count = 1,
      .data = std::span(reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * sizeof(float))});
}

class FrameGlTest : public GlTest {
 protected:
  FrameGlTest() : manager(std::make_shared<test::MemoryIo>(), std::make_shared<TaskPool>(1)) {}
  void SetUp() override {
    GlTest::SetUp();
    auto created = Renderer::create(server_, W, H, manager);
    ASSERT_TRUE(created.is_ok()) << created.error().message();
    renderer = std::move(created).value();
  }
  void TearDown() override {
    renderer.reset();
    GlTest::TearDown();
  }

  // A camera at the origin looking down +Z at a unit cube 3 units away, drawn into a texture.
  Scene cube_scene(const TextureResource& target) {
    Scene scene;
    CameraBuilder(BaseBuilder()).build(scene.graph);
    MeshBuilder(BaseBuilder().with_local_transform(TransformBuilder().with_local_position({0, 0, 3}).build()))
        .with_surfaces({Surface::new_default_cube()})
        .build(scene.graph);
    scene.rendering_options.get_value_mut_and_mark_modified().render_target = target;
    scene.rendering_options.get_value_mut_and_mark_modified().clear_color = Color{0, 0, 255, 255};
    scene.sky_box.set_value_silent(std::nullopt);
    scene.graph.update(Vector2(W, H), 0.0f, GraphUpdateOptions{});
    return scene;
  }

  // A camera at the origin looking down +Z, standard cubes (position, decal layer) and one decal
  // (its box, colour and layer), drawn into a texture: the G-buffer's diffuse after one frame.
  struct LayeredCube {
    Vector3 position;
    std::uint32_t layer;
  };
  Rgba8Image decal_frame(std::initializer_list<LayeredCube> cubes, Vector3 decal_position, Vector3 decal_scale,
                         Color decal_color, std::uint32_t decal_layer,
                         std::optional<TextureResource> decal_texture = std::nullopt) {
    Scene scene;
    CameraBuilder(BaseBuilder()).build(scene.graph);
    for (const LayeredCube& cube : cubes) {
      Surface surface = Surface::new_default_cube();
      MaterialResource material = new_standard_material();
      EXPECT_TRUE(material.data_ref().get_mut().set_property("layerIndex", cube.layer).is_ok());
      surface.set_material(material);
      MeshBuilder(BaseBuilder().with_local_transform(TransformBuilder().with_local_position(cube.position).build()))
          .with_surfaces({surface})
          .build(scene.graph);
    }
    DecalBuilder(BaseBuilder().with_local_transform(
                     TransformBuilder().with_local_position(decal_position).with_local_scale(decal_scale).build()))
        .with_color(decal_color)
        .with_layer(decal_layer)
        .with_diffuse_texture(std::move(decal_texture))
        .build(scene.graph);
    const RenderDataContainer& data = frame_into_texture(scene);
    return Rgba8Image{*data.gbuffer().frame_buffer()->read_pixels(ReadTarget::color(0)), W};
  }

  // Frames of the one scene; the first failure fails the test.
  void render(Scene& scene, int frames = 1) {
    const Renderer::SceneEntry entry{{0, 1}, &scene};
    for (int i = 0; i < frames; ++i) {
      auto drawn = renderer->render_frame(std::span(&entry, 1), manager, 0.0f);
      ASSERT_TRUE(drawn.is_ok()) << drawn.error().message();
    }
    ASSERT_EQ(gl_error(), 0u);
  }

  // One frame of the scene, without a sky, into a new texture: the camera's render data.
  const RenderDataContainer& frame_into_texture(Scene& scene) {
    scene.rendering_options.get_value_mut_and_mark_modified().render_target = target_texture();
    scene.sky_box.set_value_silent(std::nullopt);
    scene.graph.update(Vector2(W, H), 0.0f, GraphUpdateOptions{});
    render(scene);
    return renderer->scene_render_data({0, 1})->scene_data;
  }

  // The G-buffer's first `attachments` colour targets after a frame of a cube of the material,
  // turned so that the camera looks at its faces slantwise.
  std::vector<std::vector<std::uint8_t>> turned_cube_gbuffer(const MaterialResource& material,
                                                             std::uint32_t attachments) {
    Scene scene;
    CameraBuilder(BaseBuilder()).build(scene.graph);
    Surface surface = Surface::new_default_cube();
    surface.set_material(material);
    MeshBuilder(BaseBuilder().with_local_transform(
                    TransformBuilder()
                        .with_local_position({0.3f, 0.2f, 2.5f})
                        .with_local_rotation(glm::angleAxis(0.7f, glm::normalize(Vector3(1.0f, 1.0f, 0.3f))))
                        .build()))
        .with_surfaces({surface})
        .build(scene.graph);
    const RenderDataContainer& data = frame_into_texture(scene);
    std::vector<std::vector<std::uint8_t>> out;
    for (std::uint32_t i = 0; i < attachments; ++i)
      out.push_back(*data.gbuffer().frame_buffer()->read_pixels(ReadTarget::color(i)));
    return out;
  }

  ResourceManager manager;
  std::unique_ptr<Renderer> renderer;
};

TextureResource target_texture() {
  std::vector<std::uint8_t> bytes(std::size_t{W} * H * 4, 0);
  return *texture_resource::from_bytes(Uuid::new_v4(), TextureKind::Rectangle{W, H}, TexturePixelKind::RGBA8,
                                       std::move(bytes), ResourceKind::Embedded);
}

TEST_F(FrameGlTest, AFirstImageReachesTheSceneTarget) {
  const TextureResource target = target_texture();
  Scene scene = cube_scene(target);
  ASSERT_NO_FATAL_FAILURE(render(scene, 2));
  const RenderDataContainer& data = renderer->scene_render_data({0, 1})->scene_data;

  // The cube is in the middle of the G-buffer's diffuse target, white; the rest stays cleared.
  auto diffuse = data.gbuffer().frame_buffer()->read_pixels(ReadTarget::color(0));
  ASSERT_TRUE(diffuse.has_value());
  const Rgba8Image gbuffer{*diffuse, W};
  EXPECT_EQ(gbuffer.at(W / 2, H / 2), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(gbuffer.at(1, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));

  // Where nothing was drawn, the picture is the scene's clear colour, tone-mapped.
  auto ldr = data.ldr_frame_buffer()->read_pixels(ReadTarget::color(0));
  ASSERT_TRUE(ldr.has_value());
  const auto corner = Rgba8Image{*ldr, W}.at(1, 1);
  EXPECT_GT(corner[2], 100);
  EXPECT_LT(corner[0], 10);
  EXPECT_LT(corner[1], 10);
  EXPECT_GE(renderer->statistics().geometry.draw_calls, 12u + 1 + 1 + 1);
}

TEST_F(FrameGlTest, BloomKeepsWhatIsAboveTheThresholdAndSpreadsIt) {
  constexpr std::uint32_t w = 32, h = 8;
  // Columns 0..7 bright (8.0), the rest dim (0.2).
  std::vector<float> pixels(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const float v = x < 8 ? 8.0f : 0.2f;
      float* p = &pixels[(std::size_t{y} * w + x) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = 1.0f;
    }
  auto frame = float_frame(*server_, w, h, pixels);
  ASSERT_TRUE(frame.is_ok());
  auto bloom = BloomBlur::create(*server_, w, h);
  ASSERT_TRUE(bloom.is_ok());
  UniformBufferCache buffers(server_);
  auto drawn = bloom.value().render(*server_, frame.value(), 1.01f, buffers, renderer->renderer_resources());
  ASSERT_TRUE(drawn.is_ok()) << drawn.error().message();
  EXPECT_EQ(drawn.value().draw_calls, 5u);

  const auto bright = bloom.value().framebuffer->read_pixels(ReadTarget::color(0)).value();
  EXPECT_GT(half_red(bright, w, 2, 4), 6.0f);
  EXPECT_EQ(half_red(bright, w, 20, 4), 0.0f);
  const auto blurred = bloom.value().blur.v_framebuffer->read_pixels(ReadTarget::color(0)).value();
  EXPECT_GT(half_red(blurred, w, 9, 4), 0.0f);   // spread past the edge of the bright part
  EXPECT_EQ(half_red(blurred, w, 20, 4), 0.0f);  // but no further than the kernel reaches
}

// The bright pass and the blur draw only the blocks of 8 x 8 pixels with or near a bright pixel and
// leave zeros elsewhere: they must end with the bright picture and its blur of the whole frame.
// Bright pixels sit at the edges and corners of blocks, the last ones cut by the target's sides,
// so every reach of the kernel across a block edge is met.
TEST_F(FrameGlTest, BloomBlurOfTheMarkedBlocksIsTheBlurOfTheWholePicture) {
  constexpr std::uint32_t w = 37, h = 21;
  std::vector<float> pixels(std::size_t{w} * h * 4, 0.0f);
  const std::pair<std::uint32_t, std::uint32_t> spots[] = {{7, 7}, {8, 0}, {23, 12}, {36, 20}, {0, 16}, {31, 3}};
  for (const auto& [x, y] : spots) {
    float* p = &pixels[(std::size_t{y} * w + x) * 4];
    p[0] = 9.0f, p[1] = 5.0f, p[2] = 3.0f;
  }
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 1.0f;
  auto frame = float_frame(*server_, w, h, pixels);
  ASSERT_TRUE(frame.is_ok());
  auto bloom = BloomBlur::create(*server_, w, h);
  ASSERT_TRUE(bloom.is_ok());
  UniformBufferCache buffers(server_);
  // Twice, the second time with no bright pixel left: the blocks lit the first time must not keep
  // their blur.
  for (const bool lit : {true, false}) {
    if (!lit) {
      std::vector<float> dark(pixels.size(), 0.0f);
      ASSERT_TRUE(frame.value()
                      ->set_data(GpuTextureKind::rectangle(w, h), PixelKind::RGBA32F, 1,
                                 std::span(reinterpret_cast<const std::uint8_t*>(dark.data()), dark.size() * sizeof(float)))
                      .is_ok());
    }
    ASSERT_TRUE(bloom.value().render(*server_, frame.value(), 1.01f, buffers, renderer->renderer_resources()).is_ok());
    const auto bright = bloom.value().framebuffer->read_pixels(ReadTarget::color(0)).value();
    const auto blurred = bloom.value().blur.v_framebuffer->read_pixels(ReadTarget::color(0)).value();
    constexpr float WEIGHTS[5] = {0.227027f, 0.1945946f, 0.1216216f, 0.054054f, 0.016216f};
    auto blur = [&](const std::vector<float>& in, bool horizontal) {
      std::vector<float> out(in.size());
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
          auto at = [&](int d) {
            const int cx = std::clamp(static_cast<int>(x) + (horizontal ? d : 0), 0, static_cast<int>(w) - 1);
            const int cy = std::clamp(static_cast<int>(y) + (horizontal ? 0 : d), 0, static_cast<int>(h) - 1);
            return in[static_cast<std::size_t>(cy) * w + static_cast<std::size_t>(cx)];
          };
          float sum = at(0) * WEIGHTS[0];
          for (int i = 1; i < 5; ++i) sum += (at(i) + at(-i)) * WEIGHTS[i];
          out[std::size_t{y} * w + x] = sum;
        }
      return out;
    };
    // The bright pass draws the marked blocks alone: every bright spot is there.
    for (const auto& [x, y] : spots) EXPECT_EQ(half_red(bright, w, x, y) > 6.0f, lit) << x << "," << y;
    std::vector<float> red(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) red[std::size_t{y} * w + x] = half_red(bright, w, x, y);
    const std::vector<float> expected = blur(blur(red, true), false);
    std::size_t lit_pixels = 0;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const float want = expected[std::size_t{y} * w + x];
        lit_pixels += want > 0.0f;
        EXPECT_NEAR(half_red(blurred, w, x, y), want, 2e-3f * want + 1e-6f) << lit << " " << x << "," << y;
      }
    EXPECT_EQ(lit_pixels > 100, lit);
  }
}

// Zeroing the blocks a render wrote leaves the three targets zeros alone, and a render over them
// then, without clears, gives the bright picture and the blur a fresh bloom gives, for spots that
// moved to other blocks.
TEST_F(FrameGlTest, BloomCleanedAfterARenderStartsTheNextFromZeros) {
  constexpr std::uint32_t w = 37, h = 21;
  auto picture = [&](std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> spots) {
    std::vector<float> pixels(std::size_t{w} * h * 4, 0.1f);
    for (const auto& [x, y] : spots) {
      float* p = &pixels[(std::size_t{y} * w + x) * 4];
      p[0] = 9.0f, p[1] = 5.0f, p[2] = 3.0f;
    }
    return float_frame(*server_, w, h, pixels).value();
  };
  const auto first = picture({{7, 7}, {36, 20}, {0, 0}});
  const auto second = picture({{23, 12}, {8, 0}, {31, 3}});
  UniformBufferCache buffers(server_);
  const RendererResources& resources = renderer->renderer_resources();
  auto reused = BloomBlur::create(*server_, w, h);
  ASSERT_TRUE(reused.is_ok());
  ASSERT_TRUE(reused.value().render(*server_, first, 1.01f, buffers, resources).is_ok());
  EXPECT_FALSE(reused.value().is_clean());
  auto cleaned = reused.value().clean(*server_, buffers, resources);
  ASSERT_TRUE(cleaned.is_ok());
  EXPECT_EQ(cleaned.value().draw_calls, 1u);
  EXPECT_TRUE(reused.value().is_clean());
  for (std::size_t i = 0; i < 3; ++i) {
    const auto bytes = reused.value().zero_framebuffer->read_pixels(ReadTarget::color(i)).value();
    EXPECT_THAT(bytes, ::testing::Each(0)) << i;
  }
  EXPECT_EQ(reused.value().clean(*server_, buffers, resources).value().draw_calls, 0u);  // nothing left

  ASSERT_TRUE(reused.value().render(*server_, second, 1.01f, buffers, resources).is_ok());
  auto fresh = BloomBlur::create(*server_, w, h);
  ASSERT_TRUE(fresh.is_ok());
  ASSERT_TRUE(fresh.value().render(*server_, second, 1.01f, buffers, resources).is_ok());
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(reused.value().zero_framebuffer->read_pixels(ReadTarget::color(i)).value(),
              fresh.value().zero_framebuffer->read_pixels(ReadTarget::color(i)).value())
        << i;
}

// The built-in sky box behind a cube lit by a point light in front of it: the sky fills the
// corners (no trace of the clear colour), the lit face is bright and neutral.
TEST_F(FrameGlTest, ALitCubeOnTheSkyBox) {
  const TextureResource target = target_texture();
  Scene scene = cube_scene(target);
  scene.sky_box.set_value_silent(SkyBox::builtin());
  PointLightBuilder(BaseLightBuilder(BaseBuilder().with_local_transform(
                        TransformBuilder().with_local_position({0, 0, 1}).build())))
      .with_radius(4.0f)
      .build(scene.graph);
  scene.graph.update(Vector2(W, H), 0.0f, GraphUpdateOptions{});
  ASSERT_NO_FATAL_FAILURE(render(scene, 2));
  const RenderDataContainer& data = renderer->scene_render_data({0, 1})->scene_data;
  const Rgba8Image picture{*data.ldr_frame_buffer()->read_pixels(ReadTarget::color(0)), W};
  const auto centre = picture.at(W / 2, H / 2), corner = picture.at(1, 1);
  EXPECT_GT(int(centre[0]) + centre[1] + centre[2], 3 * 100);
  EXPECT_NE(corner, (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_GE(renderer->statistics().lighting.point_lights_rendered, 1u);
}

// A frame that takes long to draw (here a pass that waits) steps an automatic exposure further
// than a quick one, unless the quality settings fix the step: then two recordings of a scene
// adapt alike, however long their frames took.
TEST_F(FrameGlTest, AFixedAdaptationStepMakesTheExposureIndependentOfTheFrameTimes) {
  struct SlowPass final : UserRenderPass {
    Result<RenderPassStatistics, FrameworkError> on_hdr_render(UserRenderPassContext&) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      return RenderPassStatistics{};
    }
    Result<RenderPassStatistics, FrameworkError> on_ldr_render(UserRenderPassContext&) override {
      return RenderPassStatistics{};
    }
    TypeId source_type_id() const override { return TypeId{1, 2}; }
  };
  QualitySettings settings = renderer->quality_settings();
  settings.adaptation_time_step = 1.0f / 30.0f;
  ASSERT_TRUE(renderer->set_quality_settings(settings).is_ok());
  EXPECT_FLOAT_EQ(renderer->adaptation_time_step(), 1.0f / 30.0f);
  auto recording = [&](Handle<Scene> handle, bool slow) {
    Scene scene;
    CameraBuilder(BaseBuilder()).with_exposure(Exposure(AutoExposure{})).with_hdr_adaptation_speed(2.0f).build(scene.graph);
    MeshBuilder(BaseBuilder().with_local_transform(TransformBuilder().with_local_position({0, 0, 3}).build()))
        .with_surfaces({Surface::new_default_cube()})
        .build(scene.graph);
    PointLightBuilder(BaseLightBuilder(BaseBuilder().with_local_transform(
                          TransformBuilder().with_local_position({0, 0, 1}).build())))
        .with_radius(4.0f)
        .build(scene.graph);
    scene.rendering_options.get_value_mut_and_mark_modified().render_target = target_texture();
    scene.sky_box.set_value_silent(std::nullopt);
    scene.graph.update(Vector2(W, H), 0.0f, GraphUpdateOptions{});
    auto pass = std::make_shared<SlowPass>();
    if (slow) renderer->add_render_pass(pass);
    const Renderer::SceneEntry entry{handle, &scene};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(renderer->render_frame(std::span(&entry, 1), manager, 0.0f).is_ok());
    renderer->remove_render_pass(pass);
    return *renderer->scene_render_data(handle)->scene_data.ldr_frame_buffer()->read_pixels(ReadTarget::color(0));
  };
  const std::vector<std::uint8_t> slow = recording({0, 1}, true);
  const float slow_frame_time = renderer->previous_frame_time();
  const std::vector<std::uint8_t> quick = recording({0, 2}, false);
  // Only the wait is sure to tell the two apart: a loaded machine slows the quick frames too.
  EXPECT_GT(slow_frame_time, 0.15f);
  EXPECT_LT(renderer->previous_frame_time(), slow_frame_time);
  EXPECT_TRUE(slow == quick);
}

// Without a target, the window shows the scene's tone-mapped frame byte for byte: what a
// screenshot reads from the LDR frame is what was put on the screen.
TEST_F(FrameGlTest, TheWindowHoldsTheBytesOfTheSceneFrame) {
  Scene scene = cube_scene(target_texture());
  scene.rendering_options.get_value_mut_and_mark_modified().render_target = std::nullopt;
  scene.sky_box.set_value_silent(SkyBox::builtin());
  scene.graph.update(Vector2(W, H), 0.0f, GraphUpdateOptions{});
  ASSERT_NO_FATAL_FAILURE(render(scene, 2));
  const RenderDataContainer& data = renderer->scene_render_data({0, 1})->scene_data;
  const std::vector<std::uint8_t> frame = *data.ldr_frame_buffer()->read_pixels(ReadTarget::color(0));
  ASSERT_EQ(frame.size(), std::size_t{W} * H * 4);
  // The test window is smaller than the frame: its rows are the frame's rows' first pixels.
  std::vector<std::uint8_t> window(std::size_t{WIDTH} * HEIGHT * 4);
  server().cache().set_read_framebuffer(0);
  gl().glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl().glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, window.data());
  ASSERT_EQ(gl_error(), 0u);
  std::size_t differing = 0;
  for (std::size_t y = 0; y < HEIGHT; ++y)
    for (std::size_t x = 0; x < std::size_t{WIDTH} * 4; ++x)
      differing += window[y * WIDTH * 4 + x] != frame[y * W * 4 + x];
  EXPECT_EQ(differing, 0u);
}

// A probe under the built-in sky: each face lands in its own face of the probe's cube, so the
// face looking up shows the sky and the one looking down the darker ground below the horizon.
TEST_F(FrameGlTest, ProbeFacesLandInTheirCubeFaces) {
  Scene scene;
  const Handle<Node> probe = ReflectionProbeBuilder(BaseBuilder()).with_resolution(16).build(scene.graph);
  scene.graph.update(Vector2(W, H), 0.0f, GraphUpdateOptions{});
  ASSERT_NO_FATAL_FAILURE(render(scene));
  const TextureCacheEntry* cube = renderer->texture_cache().get(
      *server_, manager, scene.graph.typed_component<ReflectionProbe>(probe)->render_target());
  ASSERT_NE(cube, nullptr);
  ASSERT_EQ(cube->gpu_texture->kind(), GpuTextureKind::cube(16));

  // A face is read by copying it into a rectangle first.
  auto face_centre = [&](CubeMapFace face) {
    auto source = server_->create_frame_buffer(
        std::nullopt, {Attachment{AttachmentKind::Color, cube->gpu_texture, 0, face}}).value();
    auto copy = server_->create_2d_render_target("Copy", PixelKind::RGBA8, 16, 16).value();
    auto target = server_->create_frame_buffer(std::nullopt, {Attachment::color(copy)}).value();
    source->blit_to(*target, 0, 0, 16, 16, 0, 0, 16, 16, true, false, false);
    return Rgba8Image{*target->read_pixels(ReadTarget::color(0)), 16}.at(8, 8);
  };
  const auto up = face_centre(CubeMapFace::PositiveY), down = face_centre(CubeMapFace::NegativeY);
  const auto side = face_centre(CubeMapFace::PositiveX);
  EXPECT_GT(int(up[0]) + up[1] + up[2], 0);
  EXPECT_NE(up, down);
  EXPECT_NE(up, side);
}

// A red decal of layer 0 over two cubes: the one whose material writes layer 0 turns red, the one
// of layer 3 stays white, and the background (nothing in the box there) stays cleared.
TEST_F(FrameGlTest, ADecalTouchesOnlySurfacesOfItsLayer) {
  const Rgba8Image diffuse =
      decal_frame({{{1.2f, 0, 3}, 0}, {{-1.2f, 0, 3}, 3}}, {0, 0, 2.5f}, {6, 6, 6}, Color{255, 0, 0, 255}, 0);
  ASSERT_FALSE(HasFailure());
  // The camera looks down +Z with +X to the left of the picture; each cube's face is about ten
  // pixels wide around W / 2 -+ 11.
  EXPECT_EQ(diffuse.at(W / 2 - 11, H / 2), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(diffuse.at(W / 2 + 11, H / 2), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(diffuse.at(W / 2, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

// A half-transparent red decal seen from outside its box: its volume covers each pixel with a
// near and a far face, and the pixel still takes the decal once, halfway from white to red.
TEST_F(FrameGlTest, ATranslucentDecalBlendsOnce) {
  const Rgba8Image diffuse = decal_frame({{{0, 0, 3}, 0}}, {0, 0, 3}, {2, 2, 2}, Color{255, 0, 0, 128}, 0);
  ASSERT_FALSE(HasFailure());
  const std::array<std::uint8_t, 4> middle = diffuse.at(W / 2, H / 2);
  EXPECT_EQ(middle[0], 255);
  // 255 x (1 - 128 / 255) once; twice over it would be 63.
  EXPECT_NEAR(middle[1], 127, 1);
  EXPECT_NEAR(middle[2], 127, 1);
}

// A textured decal whose box reaches past the cube into the empty background: there the scene's
// depth is the far plane, so the box's fragments stand for points far outside the decal, whose
// texture coordinates run to the hundreds. A software rasteriser's anisotropic filter spun for
// minutes on such coordinates; the frame must still come at once, with the cube's face decalled.
TEST_F(FrameGlTest, ATexturedDecalOverTheEmptyBackgroundDrawsAtOnce) {
  std::vector<std::uint8_t> white(16 * 16 * 4, 255);
  const TextureResource texture = *texture_resource::from_bytes(
      Uuid::new_v4(), TextureKind::Rectangle{16, 16}, TexturePixelKind::RGBA8, std::move(white), ResourceKind::Embedded);
  const auto frame = [&] {
    return decal_frame({{{1.2f, 0, 3}, 0}}, {0, 0, 2.5f}, {6, 6, 6}, Color{255, 0, 0, 255}, 0, texture);
  };
  frame();  // the first frame also compiles the programs
  const auto start = std::chrono::steady_clock::now();
  const Rgba8Image diffuse = frame();
  // About 0.1 s here; the spinning filter took 16 s for this frame.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 4.0);
  EXPECT_EQ(diffuse.at(W / 2 - 11, H / 2), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(diffuse.at(W / 2, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

// A decal whose box lies wholly outside the view (behind the camera, far beside it) makes no draw;
// one in front of the camera, around it or reaching in over the edge of the view is drawn.
TEST_F(FrameGlTest, ADecalWhollyOutsideTheViewMakesNoDraw) {
  const auto draws_with_decal = [&](std::optional<Vector3> position) {
    Scene scene;
    CameraBuilder(BaseBuilder()).build(scene.graph);
    if (position)
      DecalBuilder(BaseBuilder().with_local_transform(
                       TransformBuilder().with_local_position(*position).with_local_scale({2, 2, 2}).build()))
          .build(scene.graph);
    frame_into_texture(scene);
    return renderer->statistics().geometry.draw_calls;
  };
  draws_with_decal(std::nullopt);  // the first frame also makes the renderer's own textures
  const std::uint64_t none = draws_with_decal(std::nullopt);
  ASSERT_FALSE(HasFailure());
  // The view reaches about 4.1 to either side at a distance of 3.
  const std::pair<Vector3, std::uint64_t> cases[] = {
      {{0, 0, 3}, 1}, {{0, 0, 0}, 1}, {{4.5f, 0, 3}, 1}, {{0, 0, -3}, 0}, {{40, 0, 3}, 0}, {{0, 40, 3}, 0},
  };
  for (const auto& [position, drawn] : cases)
    EXPECT_EQ(draws_with_decal(position), none + drawn) << position.x << " " << position.y << " " << position.z;
}

// The first camera draws the red clear colour into a texture; a cube that the second camera sees
// samples that texture, so its G-buffer diffuse is the first camera's picture.
TEST_F(FrameGlTest, ACameraTargetIsSampledByAMaterial) {
  std::vector<std::uint8_t> bytes(16 * 16 * 4, 0);
  const TextureResource picture = *texture_resource::from_bytes(
      Uuid::new_v4(), TextureKind::Rectangle{16, 16}, TexturePixelKind::RGBA8, std::move(bytes), ResourceKind::Embedded);
  Scene scene;
  const Handle<Node> first = CameraBuilder(BaseBuilder()).build(scene.graph);
  scene.graph.typed_component<Camera>(first)->set_render_target(picture);
  CameraBuilder(BaseBuilder()).build(scene.graph);
  Surface surface = Surface::new_default_cube();
  MaterialResource material = new_standard_material();
  material.data_ref().get_mut().bind("diffuseTexture", picture);
  surface.set_material(material);
  MeshBuilder(BaseBuilder().with_local_transform(TransformBuilder().with_local_position({0, 0, 3}).build()))
      .with_surfaces({surface})
      .build(scene.graph);
  scene.rendering_options.get_value_mut_and_mark_modified().render_target = target_texture();
  scene.rendering_options.get_value_mut_and_mark_modified().clear_color = Color{255, 0, 0, 255};
  scene.sky_box.set_value_silent(std::nullopt);
  scene.graph.update(Vector2(W, H), 0.0f, GraphUpdateOptions{});

  ASSERT_NO_FATAL_FAILURE(render(scene));
  const RenderDataContainer& data = renderer->scene_render_data({0, 1})->scene_data;
  const auto centre = Rgba8Image{*data.gbuffer().frame_buffer()->read_pixels(ReadTarget::color(0)), W}.at(W / 2, H / 2);
  EXPECT_GT(centre[0], 100);
  EXPECT_LT(centre[1], 20);
  EXPECT_LT(centre[2], 20);
}

// With the parallax search on, a material without a height map draws exactly the G-buffer of one
// whose height map is black everywhere (the search finds no height and gives the coordinates
// back), while a raised map does shift the picture, so the comparison can see the search.
TEST_F(FrameGlTest, AMaterialWithoutAHeightMapDrawsAsOverAFlatOne) {
  ASSERT_TRUE(renderer->quality_settings().use_parallax_mapping);
  auto square = [](std::uint32_t edge, auto texel) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t y = 0; y < edge; ++y)
      for (std::uint32_t x = 0; x < edge; ++x) {
        const std::array<std::uint8_t, 4> c = texel(x, y);
        bytes.insert(bytes.end(), c.begin(), c.end());
      }
    return *texture_resource::from_bytes(Uuid::new_v4(), TextureKind::Rectangle{edge, edge}, TexturePixelKind::RGBA8,
                                         std::move(bytes), ResourceKind::Embedded);
  };
  const TextureResource checker = square(16, [](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t v = ((x / 2 + y / 2) % 2) ? 230 : 20;
    return std::array<std::uint8_t, 4>{v, std::uint8_t(255 - v), std::uint8_t(x * 15), 255};
  });
  auto picture = [&](std::optional<std::uint8_t> height) {
    MaterialResource material = new_standard_material();
    material.data_ref().get_mut().bind("diffuseTexture", checker);
    if (height)
      material.data_ref().get_mut().bind(
          "heightTexture", square(4, [&](std::uint32_t, std::uint32_t) {
            return std::array<std::uint8_t, 4>{*height, *height, *height, 255};
          }));
    return turned_cube_gbuffer(material, 1).at(0);
  };
  const std::vector<std::uint8_t> without = picture(std::nullopt);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(without, picture(0));
  EXPECT_NE(without, picture(255));
}


// A material that leaves its textures to their fallbacks draws through a program that writes their
// samples as the fallbacks' texels: its whole G-buffer is the one of a material that binds textures
// holding those texels everywhere, and one texel off shows.
TEST_F(FrameGlTest, AMaterialOnItsFallbacksDrawsAsOverTexturesOfTheirTexels) {
  auto uniform = [](std::array<std::uint8_t, 4> texel) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 16; ++i) bytes.insert(bytes.end(), texel.begin(), texel.end());
    return *texture_resource::from_bytes(Uuid::new_v4(), TextureKind::Rectangle{4, 4}, TexturePixelKind::RGBA8,
                                         std::move(bytes), ResourceKind::Embedded);
  };
  const std::array<std::uint8_t, 4> WHITE{255, 255, 255, 255}, BLACK{0, 0, 0, 255}, NORMAL{128, 128, 255, 255};
  const std::pair<const char*, std::array<std::uint8_t, 4>> FALLBACKS[] = {
      {"normalTexture", NORMAL}, {"metallicTexture", BLACK}, {"roughnessTexture", WHITE},
      {"emissionTexture", BLACK}, {"lightmapTexture", BLACK}, {"aoTexture", WHITE}};
  auto gbuffer = [&](bool bound, std::array<std::uint8_t, 4> normal) {
    MaterialResource material = new_standard_material();
    if (bound)
      for (const auto& [name, texel] : FALLBACKS)
        material.data_ref().get_mut().bind(name, uniform(std::string_view(name) == "normalTexture" ? normal : texel));
    return turned_cube_gbuffer(material, 4);
  };
  test::LogCapture log;
  const auto fallbacks = gbuffer(false, NORMAL);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(log.count("[WARNING]"), 0u);
  EXPECT_GT(log.count("_Fallbacks"), 0u);  // drawn through a variant
  const auto bound = gbuffer(true, NORMAL);
  for (std::size_t i = 0; i < fallbacks.size(); ++i) EXPECT_EQ(fallbacks[i], bound[i]) << "attachment " << i;
  EXPECT_NE(fallbacks[1], gbuffer(true, {129, 128, 255, 255})[1]);
}

}  // namespace
}  // namespace tesmo::gl
