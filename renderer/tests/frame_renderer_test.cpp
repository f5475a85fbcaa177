// The renderer's frame over the recording GL fake: the order of the passes and what they draw,
// the render data made and re-made, the quality settings' re-creations, texture uploads per
// update and the frame of a minimised window.
#include "renderer/frame_renderer.hpp"

#include <gmock/gmock.h>

#include <algorithm>

#include "renderer/testing/fake_server.hpp"
#include "scene/camera.hpp"
#include "scene/light/point.hpp"
#include "scene/light/spot.hpp"
#include "scene/probe.hpp"
#include "scene/scene_record.hpp"
#include "texture/texture_data.hpp"

namespace tesmo {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class FrameTest : public test::FakeServerTest {
 protected:
  std::unique_ptr<Renderer> make_renderer(std::uint32_t width = 64, std::uint32_t height = 32) {
    auto created = Renderer::create(server_, width, height, manager);
    EXPECT_TRUE(created.is_ok()) << (created.is_ok() ? "" : created.error().message());
    return std::move(created).value();
  }

  // A scene with only its root and the cameras asked for.
  static Scene scene_with_cameras(int cameras) {
    Scene scene;
    for (int i = 0; i < cameras; ++i) CameraBuilder(BaseBuilder()).build(scene.graph);
    scene.graph.update(Vector2(64.0f, 32.0f), 0.0f, GraphUpdateOptions{});
    return scene;
  }

  // One camera and a small reflection probe, whose six faces are due at the first frame.
  static Scene scene_with_probe() {
    Scene scene = scene_with_cameras(1);
    ReflectionProbeBuilder(BaseBuilder()).with_resolution(16).build(scene.graph);
    scene.graph.update(Vector2(64.0f, 32.0f), 0.0f, GraphUpdateOptions{});
    return scene;
  }

  Result<void, FrameworkError> frame(Renderer& renderer, Scene& scene, Handle<Scene> handle = {0, 1}) {
    const Renderer::SceneEntry entry{handle, &scene};
    return renderer.render_frame(std::span(&entry, 1), manager, 0.0f);
  }

  // Every call since the last clear with the debug groups open around it, outermost first.
  struct Scoped {
    std::string call;
    std::vector<std::string> groups;
  };
  std::vector<Scoped> scoped_calls() const {
    std::vector<Scoped> out;
    std::vector<std::string> stack;
    for (const std::string& call : fake.calls()) {
      if (call.starts_with("glPushDebugGroup")) {
        const std::size_t open = call.find('"'), close = call.rfind('"');
        std::string name = call.substr(open + 1, close - open - 1);
        if (auto at = name.find(" 0x"); at != std::string::npos) name.erase(at);
        stack.push_back(std::move(name));
        out.push_back({call, stack});
      } else if (call.starts_with("glPopDebugGroup")) {
        if (!stack.empty()) stack.pop_back();
      } else {
        out.push_back({call, stack});
      }
    }
    return out;
  }
  static bool inside(const Scoped& c, std::string_view group) {
    return std::find(c.groups.begin(), c.groups.end(), group) != c.groups.end();
  }
  // The groups opened, in order, leaving out what the lighting stage opens inside its own.
  std::vector<std::string> groups() const {
    std::vector<std::string> out;
    for (const Scoped& c : scoped_calls()) {
      if (!c.call.starts_with("glPushDebugGroup")) continue;
      const bool nested_in_lighting =
          std::find(c.groups.begin(), c.groups.end() - 1, "DeferredLighting") != c.groups.end() - 1;
      if (!nested_in_lighting) out.push_back(c.groups.back());
    }
    return out;
  }
  // The groups opened inside `group`, in order, at any depth.
  std::vector<std::string> groups_inside(std::string_view group) const {
    std::vector<std::string> out;
    for (const Scoped& c : scoped_calls())
      if (c.call.starts_with("glPushDebugGroup") && std::find(c.groups.begin(), c.groups.end() - 1, group) != c.groups.end() - 1)
        out.push_back(c.groups.back());
    return out;
  }
  std::size_t draws_inside(std::string_view group) const {
    std::size_t n = 0;
    for (const Scoped& c : scoped_calls()) n += c.call.starts_with("glDrawElements") && inside(c, group);
    return n;
  }
};

TEST_F(FrameTest, OneCameraRunsThePassesInOrder) {
  auto renderer = make_renderer();
  Scene scene = scene_with_cameras(1);
  fake.clear_calls();
  ASSERT_TRUE(frame(*renderer, scene).is_ok());
  EXPECT_THAT(groups(),
              ElementsAre("Scene", "Camera", "GBuffer", "DeferredLighting", "ForwardRendering", "HDR",
                          "CalculateFrameLuminance", "CalculateAvgFrameLuminance", "Bloom", "GaussianBlur",
                          "Adaptation", "ToneMap", "BloomClean", "FXAA", "DebugRendering", "DebugRendering"));
}

// The G-buffer's depth reaches the HDR frame buffer once, after the passes that need neither
// (ambient occlusion) are handed over and before the first draw into that frame buffer.
TEST_F(FrameTest, TheDepthIsCopiedRightBeforeTheFirstDrawIntoTheHdrFrame) {
  auto renderer = make_renderer();
  Scene scene = scene_with_cameras(1);
  fake.clear_calls();
  ASSERT_TRUE(frame(*renderer, scene).is_ok());
  const std::vector<Scoped> scoped = scoped_calls();
  std::vector<std::size_t> blits;
  std::size_t last_occlusion = 0, first_hdr_draw = scoped.size();
  for (std::size_t i = 0; i < scoped.size(); ++i) {
    const Scoped& c = scoped[i];
    if (c.call.starts_with("glBlitFramebuffer") && inside(c, "DeferredLighting")) blits.push_back(i);
    if (!c.call.starts_with("glDrawElements")) continue;
    if (inside(c, "SSAO")) last_occlusion = i;
    if ((inside(c, "SkyBox") || inside(c, "AmbientLight")) && first_hdr_draw == scoped.size()) first_hdr_draw = i;
  }
  ASSERT_EQ(blits.size(), 1u);
  ASSERT_GT(last_occlusion, 0u);
  ASSERT_LT(first_hdr_draw, scoped.size());
  EXPECT_LT(last_occlusion, blits[0]);
  EXPECT_LT(blits[0], first_hdr_draw);
}

// A spot light's shadow map is drawn once per frame, ahead of the first pass that reads the
// G-buffer, when no occlusion query decides whether the light draws it; with the queries on it
// is drawn in the light's own turn, after them.
TEST_F(FrameTest, ASpotLightsShadowMapLeadsTheLightingUnlessAQueryDecidesOnIt) {
  for (const bool queries : {false, true}) {
    auto renderer = make_renderer();
    QualitySettings settings;
    settings.use_light_occlusion_culling = queries;
    ASSERT_TRUE(renderer->set_quality_settings(settings).is_ok());
    Scene scene = scene_with_cameras(1);
    // In front of the camera, which looks down -z from the origin, and near enough for shadows.
    Transform transform;
    transform.set_position(Vector3(0.0f, 0.0f, -4.0f));
    SpotLightBuilder(BaseLightBuilder(BaseBuilder().with_local_transform(transform).with_cast_shadows(true)))
        .with_distance(6.0f)
        .build(scene.graph);
    scene.graph.update(Vector2(64.0f, 32.0f), 0.0f, GraphUpdateOptions{});
    fake.clear_calls();
    ASSERT_TRUE(frame(*renderer, scene).is_ok());
    const std::vector<std::string> order = groups_inside("DeferredLighting");
    const auto map = std::find(order.begin(), order.end(), "SpotShadowMap");
    const auto occlusion = std::find(order.begin(), order.end(), "SSAO");
    ASSERT_NE(map, order.end()) << queries;
    ASSERT_NE(occlusion, order.end()) << queries;
    EXPECT_EQ(std::count(order.begin(), order.end(), "SpotShadowMap"), 1) << queries;
    EXPECT_EQ(map < occlusion, !queries) << queries;
    EXPECT_EQ(renderer->statistics().lighting.spot_shadow_maps_rendered, 1u) << queries;
  }
}

// HDR 9 or 3 draws, plus 5 with bloom (the bright pass, two block marks, two blur passes); into
// the LDR frame FXAA 2 when on (the copy that marks the edges, then the edges), else the blit 1.
// The scene's picture goes onto the window by a frame buffer blit, no draw, after the G-buffer's
// depth has gone into the HDR frame by another.
TEST_F(FrameTest, DrawCountsFollowTheSettings) {
  struct Case {
    bool bloom, fxaa;
    LuminanceCalculationMethod method;
    std::size_t hdr;
  };
  // With bloom the tone map is four draws (the bloom's reach, its stencil marks and the two
  // halves), and one more zeroes the blocks the bloom wrote.
  for (const Case& c : {Case{true, true, LuminanceCalculationMethod::DownSampling, 18},
                        Case{false, true, LuminanceCalculationMethod::DownSampling, 9},
                        Case{true, false, LuminanceCalculationMethod::Histogram, 12},
                        Case{false, false, LuminanceCalculationMethod::Histogram, 3}}) {
    auto renderer = make_renderer();
    QualitySettings settings;
    settings.use_bloom = c.bloom;
    settings.fxaa = c.fxaa;
    settings.hdr_luminance_calculation = c.method;
    ASSERT_TRUE(renderer->set_quality_settings(settings).is_ok());
    Scene scene = scene_with_cameras(1);
    fake.clear_calls();
    const auto result = frame(*renderer, scene);
    ASSERT_TRUE(result.is_ok()) << result.error().message();
    const std::string name = std::to_string(c.bloom) + std::to_string(c.fxaa);
    EXPECT_EQ(draws_inside("HDR"), c.hdr) << name;
    EXPECT_EQ(draws_inside("Bloom"), c.bloom ? 5u : 0u) << name;
    EXPECT_EQ(draws_inside("FXAA"), c.fxaa ? 2u : 0u) << name;
    // No lines: nothing reaches GL, but the scene's debug pass still counts its one draw.
    EXPECT_EQ(draws_inside("DebugRendering"), 0u) << name;
    const std::size_t lighting = draws_inside("DeferredLighting");
    EXPECT_EQ(calls("glDrawElements"), lighting + c.hdr + (c.fxaa ? 2 : 1)) << name;
    EXPECT_EQ(calls("glBlitFramebuffer"), 2u) << name;
    EXPECT_EQ(renderer->statistics().geometry.draw_calls, calls("glDrawElements") + 1) << name;
    EXPECT_EQ(renderer->scene_render_data({0, 1})->scene_data.statistics.geometry.draw_calls,
              renderer->statistics().geometry.draw_calls);
  }
}

// A picture over the whole frame is copied into the LDR frame by FXAA itself, which then draws
// the edges over it there; a smaller viewport takes FXAA into the second temporary target and the
// blit after it.
TEST_F(FrameTest, FxaaDrawsOverTheBlittedPictureWhereItCoversTheFrame) {
  struct Draw {
    std::string framebuffer;
    bool fxaa;
  };
  for (const float width : {1.0f, 0.5f}) {
    auto renderer = make_renderer();
    Scene scene;
    CameraBuilder(BaseBuilder()).with_viewport(Rectf(0.0f, 0.0f, width, 1.0f)).build(scene.graph);
    scene.graph.update(Vector2(64.0f, 32.0f), 0.0f, GraphUpdateOptions{});
    fake.clear_calls();
    ASSERT_TRUE(frame(*renderer, scene).is_ok());
    // The draws after the tone map (and the bloom's clean-up): FXAA's, the blit into the LDR frame
    // where FXAA is not drawn there, and the scene's frame buffer blit onto the window.
    std::vector<Draw> draws;
    std::string bound = "0";
    bool toned = false;
    for (const Scoped& c : scoped_calls()) {
      if (c.call.starts_with("glBindFramebuffer(GL_FRAMEBUFFER, ") || c.call.starts_with("glBindFramebuffer(GL_DRAW_FRAMEBUFFER, "))
        bound = c.call.substr(c.call.rfind(' ') + 1);
      const bool blit = c.call.starts_with("glBlitFramebuffer");
      if (!blit && !c.call.starts_with("glDrawElements")) continue;
      if (inside(c, "ToneMap")) {
        toned = true;
        continue;
      }
      if (inside(c, "BloomClean")) continue;
      if (toned) draws.push_back({bound, inside(c, "FXAA")});
    }
    if (width == 1.0f) {
      // FXAA copies and marks, then draws the edges, through a frame buffer of the LDR frame's own
      // colour with a depth-stencil of its own; no blit.
      ASSERT_EQ(draws.size(), 3u);
      EXPECT_TRUE(draws[0].fxaa);
      EXPECT_TRUE(draws[1].fxaa);
      EXPECT_EQ(draws[0].framebuffer, draws[1].framebuffer);
      const RenderDataContainer& data = renderer->scene_render_data({0, 1})->scene_data;
      EXPECT_EQ(data.fxaa_frame_buffer()->color_attachments().at(0).texture, data.ldr_frame_texture());
      EXPECT_NE(data.fxaa_frame_buffer()->depth_attachment()->texture, data.depth_stencil());
    } else {
      ASSERT_EQ(draws.size(), 3u) << width;
      EXPECT_TRUE(draws[0].fxaa);
      EXPECT_FALSE(draws[1].fxaa);
      EXPECT_NE(draws[0].framebuffer, draws[1].framebuffer);
    }
    EXPECT_NE(draws[2].framebuffer, draws[1].framebuffer) << width;
  }
}

TEST_F(FrameTest, TwoCamerasDrawTwiceIntoTheSceneData) {
  auto renderer = make_renderer();
  Scene scene = scene_with_cameras(2);
  fake.clear_calls();
  ASSERT_TRUE(frame(*renderer, scene).is_ok());
  const auto names = groups();
  EXPECT_EQ(std::count(names.begin(), names.end(), "Camera"), 2);
  EXPECT_EQ(std::count(names.begin(), names.end(), "ToneMap"), 2);
  EXPECT_EQ(renderer->scene_render_data_count(), 1u);
  EXPECT_TRUE(renderer->scene_render_data({0, 1})->observer_data.empty());
}

TEST_F(FrameTest, AMinimisedWindowDrawsNothingButTheFrameGoesOn) {
  auto renderer = make_renderer(0, 0);
  Scene scene = scene_with_cameras(1);
  fake.clear_calls();
  ASSERT_TRUE(frame(*renderer, scene).is_ok());
  EXPECT_EQ(calls("glDrawElements"), 0u);
  EXPECT_EQ(renderer->scene_render_data_count(), 0u);
  EXPECT_EQ(renderer->statistics().frame_counter, 1u);
  renderer->set_frame_size(0, 0);
  EXPECT_EQ(renderer->frame_size(), std::make_pair(1u, 1u));
}

TEST_F(FrameTest, AResizeRemakesTheSceneDataOnceWithOneLine) {
  auto renderer = make_renderer(1280, 720);
  Scene scene = scene_with_cameras(1);
  ASSERT_TRUE(frame(*renderer, scene).is_ok());
  EXPECT_EQ(log.count("A new associated scene rendering data was created for scene 0:1!"), 1u);
  ASSERT_TRUE(frame(*renderer, scene).is_ok());
  EXPECT_EQ(log.count("re-created"), 0u);

  renderer->set_frame_size(1280, 721);
  ASSERT_TRUE(frame(*renderer, scene).is_ok());
  ASSERT_TRUE(frame(*renderer, scene).is_ok());
  EXPECT_EQ(log.count("Associated scene rendering data was re-created for 0:1 (tesmo_impl::scene::Scene), because "
                      "render frame size was changed. Old is 1280x720, new 1280x721!"),
            1u);
  EXPECT_EQ(renderer->scene_render_data({0, 1})->scene_data.gbuffer().height(), 721);
}

TEST_F(FrameTest, ARemovedSceneLosesItsDataAtTheNextFrame) {
  auto renderer = make_renderer();
  Scene scene = scene_with_cameras(1);
  ASSERT_TRUE(frame(*renderer, scene, {0, 1}).is_ok());
  ASSERT_TRUE(frame(*renderer, scene, {0, 2}).is_ok());  // slot 0 now holds another generation
  EXPECT_EQ(renderer->scene_render_data({0, 1}), nullptr);
  EXPECT_NE(renderer->scene_render_data({0, 2}), nullptr);
}

TEST_F(FrameTest, QualitySettingsRemakeOnlyWhatChanged) {
  struct Case {
    const char* name;
    void (*change)(QualitySettings&);
    bool spot, point, csm;
  };
  const Case cases[] = {
      {"equal", [](QualitySettings&) {}, false, false, false},
      {"ssao radius", [](QualitySettings& s) { s.ssao_radius = -0.8f; }, false, false, false},
      {"pcf", [](QualitySettings& s) { s.csm_settings.pcf = false; }, false, false, false},
      {"point precision", [](QualitySettings& s) { s.point_shadow_map_precision = ShadowMapPrecision::Half; }, false,
       true, false},
      {"spot size", [](QualitySettings& s) { s.spot_shadow_map_size = 256; }, true, false, false},
      {"csm size", [](QualitySettings& s) { s.csm_settings.size = 512; }, false, false, true},
  };
  for (const Case& c : cases) {
    auto renderer = make_renderer();
    Scene scene = scene_with_cameras(1);
    ASSERT_TRUE(frame(*renderer, scene).is_ok());
    const DeferredLightRenderer& lights = renderer->deferred_light_renderer();
    const auto spot = lights.spot_shadow_renderer.cascades[0];
    const auto point = lights.point_shadow_renderer.cascades[0];
    const auto csm = lights.csm_renderer.cascade_texture(0);
    QualitySettings settings;
    c.change(settings);
    ASSERT_TRUE(renderer->set_quality_settings(settings).is_ok()) << c.name;
    EXPECT_EQ(lights.spot_shadow_renderer.cascades[0] != spot, c.spot) << c.name;
    EXPECT_EQ(lights.point_shadow_renderer.cascades[0] != point, c.point) << c.name;
    EXPECT_EQ(lights.csm_renderer.cascade_texture(0) != csm, c.csm) << c.name;
    EXPECT_EQ(renderer->quality_settings(), settings) << c.name;
    EXPECT_FLOAT_EQ(renderer->scene_render_data({0, 1})->scene_data.ssao_renderer().radius,
                    std::abs(settings.ssao_radius))
        << c.name;
  }
}

// A game sets its settings once, before the renderer has seen a scene: the render data made later
// (the scene's, an observer target's, either one remade for a new size) take the radius too.
TEST_F(FrameTest, TheSsaoRadiusHoldsForRenderDataMadeAfterTheSettings) {
  auto renderer = make_renderer(64, 32);
  QualitySettings settings;
  settings.ssao_radius = -0.8f;
  ASSERT_TRUE(renderer->set_quality_settings(settings).is_ok());
  Scene scene = scene_with_cameras(1);
  const Handle<Node> camera = CameraBuilder(BaseBuilder()).build(scene.graph);
  scene.graph.typed_component<Camera>(camera)->set_render_target(test::rgba_texture(8, 4));
  scene.graph.update(Vector2(64.0f, 32.0f), 0.0f, GraphUpdateOptions{});
  auto radii = [&] {
    const SceneRenderData* data = renderer->scene_render_data({0, 1});
    std::vector<float> out{data->scene_data.ssao_renderer().radius};
    for (const auto& [observer, container] : data->observer_data) out.push_back(container.ssao_renderer().radius);
    return out;
  };
  ASSERT_TRUE(frame(*renderer, scene).is_ok());
  EXPECT_EQ(radii(), std::vector<float>({0.8f, 0.8f}));
  renderer->set_frame_size(64, 33);
  ASSERT_TRUE(frame(*renderer, scene).is_ok());
  EXPECT_EQ(renderer->scene_render_data({0, 1})->scene_data.gbuffer().height(), 33);
  EXPECT_EQ(radii(), std::vector<float>({0.8f, 0.8f}));
}

TEST_F(FrameTest, HalfPrecisionPointShadowsUseSixteenBitDepth) {
  auto renderer = make_renderer();
  QualitySettings settings;
  settings.point_shadow_map_precision = ShadowMapPrecision::Half;
  ASSERT_TRUE(renderer->set_quality_settings(settings).is_ok());
  const auto& point = renderer->deferred_light_renderer().point_shadow_renderer;
  ASSERT_TRUE(point.cascades[0]->depth_attachment().has_value());
  EXPECT_EQ(point.cascades[0]->depth_attachment()->texture->pixel_kind(), PixelKind::D16);
}

TEST_F(FrameTest, SevenLoadedTexturesUploadFiveThenTwo) {
  auto renderer = make_renderer();
  const auto broadcaster = manager.shared_state();
  std::vector<TextureResource> textures;
  for (int i = 0; i < 7; ++i) textures.push_back(test::rgba_texture(2, 2));
  {
    auto state = lock_with_timeout(*broadcaster);
    // A shader event and an Added event in between change nothing.
    state->event_broadcaster->broadcast(
        ResourceEvent{ResourceEvent::Kind::Added, textures[0].untyped(), {}});
    for (const TextureResource& t : textures)
      state->event_broadcaster->broadcast(ResourceEvent{ResourceEvent::Kind::Loaded, t.untyped(), {}});
  }
  renderer->update(manager, 0.0f);
  EXPECT_EQ(renderer->texture_cache().entries().alive_count(), 5u);
  renderer->update(manager, 0.0f);
  EXPECT_EQ(renderer->texture_cache().entries().alive_count(), 7u);
}

TEST_F(FrameTest, FailedUploadsAreLoggedAndDoNotCount) {
  auto renderer = make_renderer();
  std::vector<TextureResource> textures;
  for (int i = 0; i < 7; ++i) textures.push_back(test::rgba_texture(2, 2));
  {
    auto state = lock_with_timeout(*manager.shared_state());
    for (const TextureResource& t : textures)
      state->event_broadcaster->broadcast(ResourceEvent{ResourceEvent::Kind::Reloaded, t.untyped(), {}});
  }
  fake.failing.insert("glGenTextures");
  renderer->update(manager, 0.0f);
  fake.failing.clear();
  EXPECT_EQ(log.count("Failed to upload texture to GPU. Reason: "), 7u);
  EXPECT_EQ(renderer->texture_cache().entries().alive_count(), 0u);
}

TEST_F(FrameTest, RemovingAnAbsentPassChangesNothing) {
  struct Pass final : UserRenderPass {
    Result<RenderPassStatistics, FrameworkError> on_hdr_render(UserRenderPassContext&) override {
      ++hdr;
      return RenderPassStatistics{2, 4};
    }
    Result<RenderPassStatistics, FrameworkError> on_ldr_render(UserRenderPassContext&) override {
      ++ldr;
      return RenderPassStatistics{};
    }
    TypeId source_type_id() const override { return TypeId{1, 2}; }
    int hdr = 0, ldr = 0;
  };
  auto renderer = make_renderer();
  auto a = std::make_shared<Pass>(), b = std::make_shared<Pass>(), absent = std::make_shared<Pass>();
  renderer->add_render_pass(a);
  renderer->add_render_pass(b);
  renderer->remove_render_pass(absent);
  EXPECT_THAT(renderer->user_render_passes(), ElementsAre(a, b));
  Scene scene = scene_with_cameras(1);
  ASSERT_TRUE(frame(*renderer, scene).is_ok());
  EXPECT_EQ(a->hdr, 1);
  EXPECT_EQ(b->ldr, 1);
  renderer->remove_render_pass(a);
  EXPECT_THAT(renderer->user_render_passes(), ElementsAre(b));
}

}  // namespace
}  // namespace tesmo

namespace tesmo {
namespace {

TextureResource cube_texture(std::uint32_t size) {
  std::vector<std::uint8_t> bytes(std::size_t{size} * size * 4 * 6, 0);
  return *texture_resource::from_bytes(Uuid::new_v4(), TextureKind::Cube{size}, TexturePixelKind::RGBA8,
                                       std::move(bytes), ResourceKind::Embedded);
}

TEST_F(FrameTest, ASceneWithARenderTargetDrawsIntoItsTexture) {
  auto renderer = make_renderer();
  Scene scene = scene_with_cameras(1);
  const TextureResource target = test::rgba_texture(16, 8);
  scene.rendering_options.get_value_mut_and_mark_modified().render_target = target;
  ASSERT_TRUE(frame(*renderer, scene).is_ok());
  const RenderDataContainer& data = renderer->scene_render_data({0, 1})->scene_data;
  EXPECT_EQ(data.gbuffer().width(), 16);
  EXPECT_EQ(data.gbuffer().height(), 8);
  const TextureCacheEntry* entry = renderer->texture_cache().get(server(), manager, target);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->gpu_texture, data.ldr_frame_texture());
}

// The window's clears of a frame: a scene without a render target copies its picture over the
// whole window, so its colour is not cleared first, and its depth and stencil are cleared only
// when screen-space lines are drawn against them.
TEST_F(FrameTest, TheWindowIsClearedOnlyWhereNoScenesPictureCoversIt) {
  constexpr unsigned long COLOR = 0x4000, DEPTH = 0x100, STENCIL = 0x400;
  struct Case {
    const char* name;
    bool own_target, enabled, lines;
    std::vector<unsigned long> clears;
  };
  const Case cases[] = {
      {"drawn into the window", false, true, false, {}},
      {"drawn into the window, with lines", false, true, true, {DEPTH | STENCIL}},
      {"drawn into its own target", true, true, false, {COLOR | DEPTH | STENCIL}},
      {"disabled", false, false, true, {COLOR | DEPTH | STENCIL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto renderer = make_renderer();
    Scene scene = scene_with_cameras(1);
    if (c.own_target) scene.rendering_options.get_value_mut_and_mark_modified().render_target = test::rgba_texture(16, 8);
    scene.enabled.set_value_and_mark_modified(c.enabled);
    std::vector<Line> lines;
    if (c.lines) lines.push_back({Vector3(0.0f), Vector3(1.0f), Color{255, 0, 0, 255}});
    renderer->screen_space_debug_renderer().set_lines(lines);
    fake.clear_calls();
    ASSERT_TRUE(frame(*renderer, scene).is_ok());
    std::vector<unsigned long> clears;
    for (const std::string& call : fake.calls())
      if (call.starts_with("glClear(")) clears.push_back(std::stoul(call.substr(8), nullptr, 0));
    EXPECT_EQ(clears, c.clears);
  }
}

TEST_F(FrameTest, CameraTargetsGetRenderDataOfTheirOwn) {
  struct Case {
    const char* name;
    TextureResource target;
    bool cube;
  };
  for (const Case& c : {Case{"rectangle", test::rgba_texture(8, 4), false}, Case{"cube", cube_texture(4), true}}) {
    const std::size_t made_before = log.count("A new associated scene rendering data was created for observer");
    auto renderer = make_renderer();
    Scene scene;
    const Handle<Node> camera = CameraBuilder(BaseBuilder()).build(scene.graph);
    scene.graph.typed_component<Camera>(camera)->set_render_target(c.target);
    scene.graph.update(Vector2(64.0f, 32.0f), 0.0f, GraphUpdateOptions{});
    ASSERT_TRUE(frame(*renderer, scene).is_ok()) << c.name;
    ASSERT_TRUE(frame(*renderer, scene).is_ok()) << c.name;
    const SceneRenderData* data = renderer->scene_render_data({0, 1});
    ASSERT_EQ(data->observer_data.size(), 1u) << c.name;
    const RenderDataContainer& own = data->observer_data.begin()->second;
    EXPECT_EQ(own.ldr_frame_texture()->kind().type == GpuTextureKind::Type::Cube, c.cube) << c.name;
    EXPECT_EQ(renderer->texture_cache().get(server(), manager, c.target)->gpu_texture, own.ldr_frame_texture());
    EXPECT_EQ(log.count("A new associated scene rendering data was created for observer") - made_before, 1u)
        << c.name;
  }
}

// A target still loading is no error of the frame: the observer waits, and says so once.
TEST_F(FrameTest, ACameraTargetStillLoadingIsSkipped) {
  auto renderer = make_renderer();
  Scene scene;
  const Handle<Node> camera = CameraBuilder(BaseBuilder()).build(scene.graph);
  scene.graph.typed_component<Camera>(camera)->set_render_target(
      TextureResource(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::Embedded)));
  scene.graph.update(Vector2(64.0f, 32.0f), 0.0f, GraphUpdateOptions{});
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(frame(*renderer, scene).is_ok());
  EXPECT_EQ(log.count("is still loading"), 1u);
  EXPECT_TRUE(renderer->scene_render_data({0, 1})->observer_data.empty());
}

TEST_F(FrameTest, ASceneTargetNotLoadedSkipsTheScene) {
  auto renderer = make_renderer();
  Scene scene = scene_with_cameras(1);
  scene.rendering_options.get_value_mut_and_mark_modified().render_target =
      TextureResource(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::Embedded));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(frame(*renderer, scene).is_ok());
  EXPECT_EQ(log.count("is not a loaded texture"), 1u);
  EXPECT_EQ(renderer->scene_render_data_count(), 0u);
}

TEST_F(FrameTest, ACameraTargetThatIsNoTextureFailsTheFrame) {
  auto renderer = make_renderer();
  Scene scene;
  const Handle<Node> camera = CameraBuilder(BaseBuilder()).build(scene.graph);
  scene.graph.typed_component<Camera>(camera)->set_render_target(TextureResource(UntypedResource::new_load_error(
      ResourceKind::External, "missing.png", LoadError::message("not found"))));
  scene.graph.update(Vector2(64.0f, 32.0f), 0.0f, GraphUpdateOptions{});
  const auto result = frame(*renderer, scene);
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().message(), "Custom error: Render target must be a valid rectangle or cube texture!");
}

// The convolutions of the camera's environment are redrawn in its first frame, then only in a
// frame where a probe was captured before it.
TEST_F(FrameTest, ACameraAfterAProbeRedrawsItsConvolutions) {
  auto renderer = make_renderer();
  Scene scene = scene_with_cameras(1);
  auto convolutions_in_camera = [&] {
    std::size_t n = 0;
    for (const Scoped& c : scoped_calls())
      n += c.call.starts_with("glPushDebugGroup") && c.groups.back() == "EnvironmentMapIrradianceConvolution" &&
           inside(c, "Camera");
    return n;
  };
  const std::size_t expected[] = {1, 0, 1, 0};
  for (int frame_index = 0; frame_index < 4; ++frame_index) {
    if (frame_index == 2) {
      ReflectionProbeBuilder(BaseBuilder()).with_resolution(16).build(scene.graph);
      scene.graph.update(Vector2(64.0f, 32.0f), 0.0f, GraphUpdateOptions{});
    }
    fake.clear_calls();
    ASSERT_TRUE(frame(*renderer, scene).is_ok());
    EXPECT_EQ(convolutions_in_camera(), expected[frame_index]) << frame_index;
  }
}

// A probe face is exposed by hand: nothing reads a luminance measured for it.
TEST_F(FrameTest, ProbeFacesMeasureNoLuminanceAndCamerasDo) {
  auto renderer = make_renderer();
  Scene scene = scene_with_probe();
  fake.clear_calls();
  ASSERT_TRUE(frame(*renderer, scene).is_ok());
  std::size_t probe_tone_maps = 0, probe_measures = 0, camera_measures = 0;
  for (const Scoped& c : scoped_calls()) {
    if (!c.call.starts_with("glPushDebugGroup")) continue;
    const bool measure = c.groups.back() == "CalculateFrameLuminance" || c.groups.back() == "Adaptation";
    if (inside(c, "Reflection Probe")) {
      probe_tone_maps += c.groups.back() == "ToneMap";
      probe_measures += measure;
    } else if (inside(c, "Camera")) {
      camera_measures += measure;
    }
  }
  EXPECT_EQ(probe_tone_maps, 6u);
  EXPECT_EQ(probe_measures, 0u);
  EXPECT_EQ(camera_measures, 2u);
}

TEST_F(FrameTest, AProbeFaceDrawsIntoItsFaceOfTheProbeCube) {
  auto renderer = make_renderer();
  Scene scene = scene_with_probe();
  fake.clear_calls();
  ASSERT_TRUE(frame(*renderer, scene).is_ok());
  const auto names = groups();
  EXPECT_EQ(std::count(names.begin(), names.end(), "Reflection Probe"), 6);
  const auto last_face = std::find(names.rbegin(), names.rend(), "Reflection Probe");
  EXPECT_LT(names.rend() - last_face - 1, std::find(names.begin(), names.end(), "Camera") - names.begin());
  // Each face attaches its own face of the cube before it draws, to the LDR frame and to FXAA's
  // frame buffer over the same cube.
  std::vector<std::string> attached;
  for (const Scoped& c : scoped_calls())
    if (c.call.starts_with("glFramebufferTexture2D") && !c.groups.empty() && c.groups.back() == "Reflection Probe")
      if (auto at = c.call.find("GL_TEXTURE_CUBE_MAP_"); at != std::string::npos)
        attached.push_back(c.call.substr(at + 20, c.call.find(',', at) - at - 20));
  // The first face's group also makes the probe's render data, whose cube starts at +X.
  ASSERT_GE(attached.size(), 12u);
  EXPECT_THAT(std::vector(attached.end() - 12, attached.end()),
              ElementsAre("POSITIVE_X", "POSITIVE_X", "NEGATIVE_X", "NEGATIVE_X", "POSITIVE_Y", "POSITIVE_Y",
                          "NEGATIVE_Y", "NEGATIVE_Y", "POSITIVE_Z", "POSITIVE_Z", "NEGATIVE_Z", "NEGATIVE_Z"));
  const SceneRenderData* data = renderer->scene_render_data({0, 1});
  ASSERT_EQ(data->observer_data.size(), 1u);
  EXPECT_EQ(data->observer_data.begin()->second.ldr_frame_texture()->kind(), GpuTextureKind::cube(16));
}

// A shadowed point light lit by a probe's six faces and then by the camera has its cube drawn
// once per scene render; a second render of the scene draws it again.
TEST_F(FrameTest, APointShadowCubeIsDrawnOncePerSceneRender) {
  auto renderer = make_renderer();
  Scene scene = scene_with_cameras(1);
  PointLightBuilder(BaseLightBuilder(BaseBuilder().with_local_transform(
                        TransformBuilder().with_local_position({0.0f, 0.0f, -2.0f}).build())))
      .with_radius(4.0f)
      .build(scene.graph);
  const Handle<Node> probe = ReflectionProbeBuilder(BaseBuilder()).with_resolution(16).build(scene.graph);
  scene.graph.update(Vector2(64.0f, 32.0f), 0.0f, GraphUpdateOptions{});
  auto cube_face_clears = [&] {
    std::size_t n = 0;
    for (const Scoped& c : scoped_calls())
      n += c.call.starts_with("glClearBufferfv(GL_DEPTH") && inside(c, "PointShadowMap");
    return n;
  };
  fake.clear_calls();
  ASSERT_TRUE(frame(*renderer, scene).is_ok());
  std::size_t lit_in_probe = 0, lit_in_camera = 0;
  for (const Scoped& c : scoped_calls())
    if (c.call.starts_with("glPushDebugGroup") && c.groups.back() == "PointShadowMap")
      (inside(c, "Camera") ? lit_in_camera : lit_in_probe) += 1;
  ASSERT_EQ(lit_in_probe, 6u);
  ASSERT_EQ(lit_in_camera, 1u);
  EXPECT_EQ(cube_face_clears(), 6u);

  // The steps one by one: each render of the scene draws the cube anew.
  scene.graph.typed_component<ReflectionProbe>(probe)->request_capture();
  scene.graph.update(Vector2(64.0f, 32.0f), 0.0f, GraphUpdateOptions{});
  fake.clear_calls();
  const Handle<Scene> live[] = {{0, 1}};
  ASSERT_TRUE(renderer->begin_frame(live));
  ASSERT_TRUE(renderer->render_scene({0, 1}, scene, 0.0f, 0.0f, manager).is_ok());
  ASSERT_TRUE(renderer->render_scene({0, 1}, scene, 0.0f, 0.0f, manager).is_ok());
  ASSERT_TRUE(renderer->end_frame().is_ok());
  EXPECT_EQ(cube_face_clears(), 12u);
}

}  // namespace
}  // namespace tesmo
