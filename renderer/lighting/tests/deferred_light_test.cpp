// The lighting stage over the recording OpenGL fake: which passes a call draws for a scene's
// lights and settings, what the convolutions and shadow renderers make and count, and the
// rules the per-light values follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>

#include "renderer/brdf_lut.hpp"
#include "renderer/fwd.hpp"
#include "renderer/lighting/light_pass_helpers.hpp"
#include "renderer/lighting/light_passes.hpp"
#include "renderer/lighting/screen_bounds.hpp"
#include "renderer/lighting/tests/lighting_rig.hpp"
#include "renderer/pass_helpers.hpp"
#include "renderer/shadow/csm_renderer.hpp"
#include "renderer/shadow/point/point_shadow_renderer.hpp"
#include "renderer/shadow/shadow_render_context.hpp"
#include "renderer/shadow/spot/spot_shadow_renderer.hpp"
#include "renderer/ssao/ssao_renderer.hpp"
#include "renderer/testing/fake_server.hpp"
#include "scene/pivot.hpp"
#include "texture/height.hpp"

namespace tesmo {
namespace {

using test::LightingRig;

// Fixture that runs the lighting stage against the recording server. The tests set the lights,
// settings and sky box in the rig, call render(), and then compare the returned statistics or the
// recorded GL calls with counts worked out by hand. A draw count is how a test sees which passes
// ran, so a change that adds or saves a draw in one pass shifts the expected numbers in several
// tests.
class DeferredLightFakeTest : public test::FakeServerTest {
 protected:
  DeferredLightFakeTest()
      : resources(RendererResources::create(server()).value()),
        memory(server().capabilities()),
        buffers(server_),
        lighting(DeferredLightRenderer::create(server()).value()),
        rig(server_, 64, 32) {
    // The graph holds nothing but this pivot, which has no geometry. Shadow maps are therefore
    // cleared and counted but add no draws, and the expected counts below rely on that.
    PivotBuilder(BaseBuilder()).build(graph);
    // Switched off because the convolutions would add twelve draws to the first frame of each
    // test; the tests that want them set the flag themselves.
    rig.recalculate_convolution = false;
  }

  // Builds a new context from the fixture's members at each call, so what a test changes in the
  // rig takes effect at the next render. What the renderer and the rig keep, such as shadow maps,
  // convolution cubes and visibility states, carries over from one call to the next.
  Result<DeferredLightingResult, FrameworkError> render() {
    DeferredLightingContext context = rig.context(manager, resources, textures, geometry, shaders, memory, buffers, graph);
    return lighting.render(context);
  }

  RendererResources resources;
  UniformMemoryAllocator memory;
  UniformBufferCache buffers;
  TextureCache textures;
  GeometryCache geometry;
  ShaderCache shaders;
  // Lives as long as the fixture, so a test that renders twice uses the same shadow maps and
  // cascades both times.
  DeferredLightRenderer lighting;
  // Holds the inputs the tests alter and also what the stage writes back: the cleared
  // recalculation flag, the specular cube and the visibility cache.
  LightingRig rig;
  Graph graph;
};

TEST_F(DeferredLightFakeTest, CreationMakesTheLightingShapesTheTableAndTheShadowTargets) {
  // Two triangles for each of the six faces. The convolutions count the same twelve triangles per
  // draw.
  EXPECT_EQ(lighting.sky_box_cube->element_count(), 12u);
  EXPECT_EQ(lighting.spot_shadow_renderer.size, 1024u);
  EXPECT_EQ(lighting.point_shadow_renderer.size, 1024u);
  EXPECT_EQ(lighting.csm_renderer.size, 2048u);
  EXPECT_EQ(lighting.brdf_lut->pixel_kind(), PixelKind::RG16F);
  // The edge has to agree with the table that BrdfTable checks: 256 x 256 texels of four bytes are
  // its 262144 bytes.
  EXPECT_EQ(lighting.brdf_lut->kind(), GpuTextureKind::rectangle(256, 256));
}

// One combination of the stages that run without lights. Here `draws` is the whole frame's count
// with the ambient pass included, unlike in LightCase.
struct StageCase {
  const char* name;
  bool sky_box, ssao, convolution;
  std::uint64_t draws;
};

TEST_F(DeferredLightFakeTest, WithoutLightsTheStagesDrawTheirFixedCounts) {
  // Each count starts from the one ambient draw: 1 + 1 for the sky box, 1 + 2 for occlusion and
  // its blur, 1 + 6 + 6 for the two convolutions.
  const StageCase cases[] = {
      {"ambient only", false, false, false, 1},
      {"sky box and ambient", true, false, false, 2},
      {"SSAO adds its pass and its blur", false, true, false, 3},
      // The environment dummy is a cube of edge 1: one level of six faces and the six of the
      // irradiance cube.
      {"convolutions of the dummy environment", false, false, true, 13},
  };
  for (const StageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigned in both directions, since the rig is shared by the cases and a sky box left from
    // the case before would add its draw.
    rig.sky_box = c.sky_box ? std::optional(test::rgba_texture(1, 1)) : std::nullopt;
    rig.settings.use_ssao = c.ssao;
    rig.recalculate_convolution = c.convolution;
    auto result = render();
    ASSERT_TRUE(result.is_ok()) << result.error().message();
    EXPECT_EQ(result.value().statistics.draw_calls, c.draws);
    EXPECT_EQ(result.value().lighting, LightingStatistics{});
    // The stage clears the request once it has served it, which is why the flag is set again for
    // each case and why a caller that wants another convolution must ask again.
    EXPECT_FALSE(rig.recalculate_convolution);
  }
}

// One light with the settings it needs. `settings` edits a fresh set of defaults, so a row states
// only what differs from them, and `counters` is compared as a whole, so a counter the row leaves
// out must be zero.
struct LightCase {
  const char* name;
  LightSource light;
  std::function<void(LightingSettings&)> settings;
  std::uint64_t draws;  // beyond the ambient pass
  LightingStatistics counters;
};

// Takes the light by value and returns the changed copy, so that a table row can adjust one field
// inside an expression without touching a shared light.
LightSource with(LightSource light, std::function<void(LightSource&)> change) {
  change(light);
  return light;
}

// The counts are built from the same parts. A point light is one mark and one pass, a spot light
// two marks and one pass, scattering one mark and one pass more, and an occlusion query one draw
// more. A shadow map adds only to its counter, because the scene has no geometry.
TEST_F(DeferredLightFakeTest, EachLightDrawsItsMarksItsPassAndWhatItsSettingsAdd) {
  auto none = [](LightingSettings&) {};
  const Vector3 ahead(0, 0, -5);
  // Some rows turn on a distance. The light at z = -99 with radius 2 reaches z = -101, and its
  // volume then needs the second mark draw. The shadowed light of radius 0.01 gets no cube because
  // its radius is the cube's far plane, which must lie beyond the near plane; PointShadowFaces
  // checks that limit.
  const LightCase cases[] = {
      {"point light: one mark and its pass", test::point_light(ahead, 2), none, 2, {.point_lights_rendered = 1}},
      {"a point light past the far plane marks in two draws", test::point_light({0, 0, -99}, 2), none, 3,
       {.point_lights_rendered = 1}},
      {"point light behind the camera is culled", test::point_light({0, 0, 10}, 2), none, 0, {}},
      {"a shadowed point light draws its (empty) cube", with(test::point_light(ahead, 2), [](LightSource& l) { l.cast_shadows = true; }),
       none, 2, {.point_lights_rendered = 1, .point_shadow_maps_rendered = 1}},
      {"beyond the point shadow distance no cube is drawn",
       with(test::point_light({0, 0, -20}, 2), [](LightSource& l) { l.cast_shadows = true; }), none, 2,
       {.point_lights_rendered = 1}},
      {"a far plane at the near plane gives no cube",
       with(test::point_light(ahead, 0.01f), [](LightSource& l) { l.cast_shadows = true; }), none, 2,
       {.point_lights_rendered = 1}},
      {"scattering adds its mark and its pass", with(test::point_light(ahead, 2), [](LightSource& l) { l.scatter_enabled = true; }),
       [](LightingSettings& s) { s.light_scatter_enabled = true; }, 4, {.point_lights_rendered = 1}},
      {"scattering needs the setting too", with(test::point_light(ahead, 2), [](LightSource& l) { l.scatter_enabled = true; }),
       none, 2, {.point_lights_rendered = 1}},
      {"a first query is drawn and the pending light lit", test::point_light(ahead, 2),
       [](LightingSettings& s) { s.use_light_occlusion_culling = true; }, 3, {.point_lights_rendered = 1}},
      {"spot light", test::spot_light({0, 0, -2}, {0, 0, -1}, 0.8f, 5), none, 3, {.spot_lights_rendered = 1}},
      {"shadowed spot light", with(test::spot_light({0, 0, -2}, {0, 0, -1}, 0.8f, 5), [](LightSource& l) { l.cast_shadows = true; }),
       none, 3, {.spot_lights_rendered = 1, .spot_shadow_maps_rendered = 1}},
      {"directional light is never culled", test::directional_light({0, -1, 0}), none, 2,
       {.directional_lights_rendered = 1}},
      {"directional light is never queried", test::directional_light({0, -1, 0}),
       [](LightingSettings& s) { s.use_light_occlusion_culling = true; }, 2, {.directional_lights_rendered = 1}},
      {"a directional light scatters nothing",
       with(test::directional_light({0, -1, 0}), [](LightSource& l) { l.scatter_enabled = true; }),
       [](LightingSettings& s) { s.light_scatter_enabled = true; }, 2, {.directional_lights_rendered = 1}},
      // With the soft kernel (the default) the light itself is a near and a far draw.
      {"shadowed directional light draws its (empty) cascades",
       with(test::directional_light({0, -1, 0}), [](LightSource& l) { l.cast_shadows = true; }), none, 3,
       {.csm_rendered = 1, .directional_lights_rendered = 1}},
      {"cascades need their setting", with(test::directional_light({0, -1, 0}), [](LightSource& l) { l.cast_shadows = true; }),
       [](LightingSettings& s) { s.csm_enabled = false; }, 2, {.directional_lights_rendered = 1}},
  };
  for (const LightCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset before each row, and the row's own edit runs last so that it can turn a feature back
    // on. Occlusion would add two draws to each row, and scattering would add two to the rows
    // whose light has it enabled.
    rig.settings = LightingSettings{};
    rig.settings.use_ssao = false;
    rig.settings.light_scatter_enabled = false;
    c.settings(rig.settings);
    // A fresh cache forgets the queries and states of the rows before, so that the row with
    // culling on sees its light for the first time and has to draw a query.
    rig.visibility.emplace(rig.observer.info.observer_position);
    rig.storage.light_sources = {c.light};
    auto result = render();
    ASSERT_TRUE(result.is_ok()) << result.error().message();
    // The added one is the ambient pass, which is drawn even when the light is culled.
    EXPECT_EQ(result.value().statistics.draw_calls, 1 + c.draws);
    EXPECT_EQ(result.value().lighting, c.counters);
  }
}

// Ten draws: ambient 1, point 2, spot 3, point 2, directional 2. The directional light stands last
// on purpose, because the marks it leaves would cost a point light after it one more draw, as the
// next test shows.
TEST_F(DeferredLightFakeTest, LightsAreLitInListOrderAndTheirCountsAdd) {
  rig.storage.light_sources = {test::point_light({0, 0, -5}, 2), test::spot_light({0, 0, -2}, {0, 0, -1}, 0.8f, 5),
                               test::point_light({1, 0, -5}, 2), test::directional_light({0, -1, 0})};
  fake.clear_calls();
  auto result = render();
  ASSERT_TRUE(result.is_ok()) << result.error().message();
  // Each pass leaves a clean stencil, so the spot light alone marks in two draws.
  EXPECT_EQ(result.value().statistics.draw_calls, 1u + 2 + 3 + 2 + 2);
  EXPECT_EQ(result.value().lighting,
            (LightingStatistics{.point_lights_rendered = 2, .spot_lights_rendered = 1, .directional_lights_rendered = 1}));
}

// A light marks its volume in one draw of both faces only over a clean stencil: after the marks a
// directional light leaves (its marker ball holds the eye, so it may mark anywhere), the next one counts.
TEST_F(DeferredLightFakeTest, MarksLeftByAnEarlierLightAreCountedOn) {
  // The order matters. The first point light follows the directional light's leftover marks and
  // needs two counted mark draws before its pass, three in all. That pass zeroes the marks, so the
  // second point light is back to two.
  rig.storage.light_sources = {test::directional_light({0, -1, 0}), test::point_light({0, 0, -5}, 2),
                               test::point_light({1, 0, -5}, 2)};
  fake.clear_calls();
  auto result = render();
  ASSERT_TRUE(result.is_ok()) << result.error().message();
  EXPECT_EQ(result.value().statistics.draw_calls, 1u + 2 + 3 + 2);
  // The inverting operation belongs to the single-draw mark. Of the three lights only the middle
  // one marks by counting, which leaves two.
  EXPECT_EQ(calls("glStencilOp(GL_KEEP, GL_INVERT, GL_KEEP)"), 2u);
}

// The first shadowed directional light's cascades are drawn before anything reads the G-buffer;
// a later one's still right before its own pass, which would otherwise light with the first's maps.
TEST_F(DeferredLightFakeTest, TheFirstShadowedDirectionalLightsCascadesLeadTheStage) {
  auto shadowed = [](Vector3 direction) {
    return with(test::directional_light(direction), [](LightSource& l) { l.cast_shadows = true; });
  };
  // Occlusion is on because it is the reader of the G-buffer that the leading cascades must come
  // before in the recorded order.
  rig.settings.use_ssao = true;
  rig.storage.light_sources = {test::point_light({0, 0, -5}, 2), test::directional_light({1, -1, 0}),
                               shadowed({0, -1, 0}), shadowed({0, -1, 1})};
  fake.clear_calls();
  auto result = render();
  ASSERT_TRUE(result.is_ok()) << result.error().message();
  // Both shadowed lights count a cascade render, though only the first one's is moved to the front
  // of the stage.
  EXPECT_EQ(result.value().lighting, (LightingStatistics{.point_lights_rendered = 1, .csm_rendered = 2,
                                                         .directional_lights_rendered = 3}));
  std::vector<std::string> groups;
  // Keeps the named debug groups in the order they were opened, so an outer group comes before the
  // groups inside it. The quotes are part of the search text, so that a longer label which merely
  // contains one of the names does not match.
  for (const std::string& call : fake.calls())
    if (call.rfind("glPushDebugGroup", 0) == 0)
      for (const char* name : {"\"SSAO\"", "\"CascadedShadowMap\"", "\"DirectionalLight\"", "\"PointLight\""})
        if (call.find(name) != std::string::npos) groups.emplace_back(name);
  // The first pair is the third light's cascades, drawn ahead. Then come occlusion, the point
  // light, the unshadowed directional light and the third light's own pass, which opens no cascade
  // group because its maps are ready. The last pair is the fourth light, which draws its cascades
  // on the spot.
  const std::vector<std::string> expected = {
      "\"DirectionalLight\"", "\"CascadedShadowMap\"", "\"SSAO\"", "\"PointLight\"", "\"DirectionalLight\"",
      "\"DirectionalLight\"", "\"DirectionalLight\"", "\"CascadedShadowMap\""};
  EXPECT_EQ(groups, expected);
}

// A single value that is not a number must take its light out of the frame without failing the
// render or disturbing the other lights.
TEST_F(DeferredLightFakeTest, ALightThatIsNotFiniteDrawsNothingAndIsSaidOnce) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The bad value sits in a different place each time: the position, the radius, the transform and
  // the shadow bias. The last one shows that the cascade options are checked as well as the
  // light's placement.
  const LightSource lights[] = {
      with(test::point_light({0, 0, -5}, 2), [&](LightSource& l) { l.position.y = nan; }),
      with(test::point_light({0, 0, -5}, nan), [](LightSource& l) { l.cast_shadows = true; }),
      with(test::spot_light({0, 0, -2}, {0, 0, -1}, 0.8f, 5), [&](LightSource& l) { l.global_transform[1].x = nan; }),
      with(test::directional_light({0, -1, 0}), [&](LightSource& l) {
        std::get<DirectionalLightProperties>(l.kind).csm_options.shadow_bias = nan;
        l.cast_shadows = true;
      }),
  };
  std::uint32_t node = 0;
  for (LightSource light : lights) {
    light.handle = Handle<Node>(++node, 1);  // the message names the node, once per node
    rig.settings.use_ssao = false;
    // The finite light beside the bad one proves that the stage goes on after skipping; it
    // accounts for the two draws and the single counter expected below.
    rig.storage.light_sources = {light, test::point_light({1, 0, -5}, 2)};
    // Made anew for each light, so the count below covers that light's two frames and nothing
    // else.
    test::LogCapture captured;
    // The second frame shows both halves of the rule: the light stays unlit, and the message is
    // not repeated.
    for (int frame = 0; frame < 2; ++frame) {
      auto result = render();
      ASSERT_TRUE(result.is_ok()) << result.error().message();
      // The ambient pass and the finite light's two draws only.
      EXPECT_EQ(result.value().statistics.draw_calls, 1u + 2);
      EXPECT_EQ(result.value().lighting, (LightingStatistics{.point_lights_rendered = 1}));
    }
    // The text names the light by its handle, index first and then the second handle value, which
    // is 1 for these lights.
    EXPECT_EQ(captured.count("Light " + std::to_string(node) + ":1 is not lit: its transform or settings are not finite "
                             "numbers."),
              1u);
  }
}

// A light recorded as invisible loses its light pass and its counter, but its scattering is still
// drawn and it is queried again, as otherwise it could not be found visible later.
TEST_F(DeferredLightFakeTest, ALightFoundHiddenIsQueriedEachFrameAndOnlyScattered) {
  const Handle<Node> node = PivotBuilder(BaseBuilder()).build(graph);
  LightSource light = test::point_light({0, 0, -5}, 2);
  // The visibility states are kept per node, so the light must carry the handle under which the
  // state is planted below.
  light.handle = node;
  light.scatter_enabled = true;
  rig.storage.light_sources = {light};
  rig.settings.use_light_occlusion_culling = true;
  rig.settings.light_scatter_enabled = true;
  VisibilityCache& cache = *rig.visibility;
  // Puts the answer of an earlier query straight into the cell the observer stands in. The cell is
  // found with the cache's own granularity, since a state stored under another cell would not
  // apply to this observer.
  cache.cells[cell_of(rig.observer.info.observer_position, cache.granularity)][node] = VisibilityState::Invisible;
  auto result = render();
  ASSERT_TRUE(result.is_ok()) << result.error().message();
  // Ambient, the mark, the query and the scattering's two draws; no light pass.
  EXPECT_EQ(result.value().statistics.draw_calls, 1u + 1 + 1 + 2);
  EXPECT_EQ(result.value().lighting, LightingStatistics{});
  // The query drawn in this frame is waiting for its result.
  EXPECT_EQ(cache.pending_queries.size(), 1u);
  // Once seen, it is lit without a query.
  cache.cells[cell_of(rig.observer.info.observer_position, cache.granularity)][node] = VisibilityState::Visible;
  result = render();
  ASSERT_TRUE(result.is_ok());
  // Five draws again, but of another make-up: the light pass has taken the place of the query. The
  // total cannot tell the two frames apart, so the counter below and the number of pending queries
  // have to.
  EXPECT_EQ(result.value().statistics.draw_calls, 1u + 1 + 1 + 2);
  EXPECT_EQ(result.value().lighting.point_lights_rendered, 1u);
  EXPECT_EQ(cache.pending_queries.size(), 1u);
}

// The scattering clears the stencil before it marks its volume, unless no pixel can hold a mark:
// after a light pass, which zeroes every mark, there is nothing to clear.
TEST_F(DeferredLightFakeTest, ScatteringClearsTheStencilOnlyWhenMarksMayBeLeft) {
  const Handle<Node> node = PivotBuilder(BaseBuilder()).build(graph);
  LightSource light = test::point_light({0, 0, -5}, 2);
  light.handle = node;
  light.scatter_enabled = true;
  LightSource spot = test::spot_light({0, 0, -2}, {0, 0, -1}, 0.8f, 5);
  spot.scatter_enabled = true;
  // `hidden` picks the state planted for the point light's node, and `clears` is the number of
  // stencil clears expected in the whole frame.
  struct Case {
    const char* name;
    std::vector<LightSource> lights;
    bool hidden;
    std::size_t clears;
  };
  // What decides is whether a light pass runs between the marks and the scattering. A lit light's
  // pass zeroes the marks, even those a directional light left before it. The hidden light marks
  // its volume for the query but has no pass, so its marks are still there and one clear is
  // needed.
  const Case cases[] = {
      {"a lit point light", {light}, false, 0},
      {"a lit spot light", {spot}, false, 0},
      {"a point light found hidden keeps its marks", {light}, true, 1},
      {"after a directional light's marks, a lit light zeroes them", {test::directional_light({0, -1, 0}), light}, false, 0},
  };
  rig.settings.light_scatter_enabled = true;
  rig.settings.use_light_occlusion_culling = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the cache over so that neither a state nor a pending query from the previous case
    // decides this one.
    rig.visibility.emplace(rig.observer.info.observer_position);
    rig.visibility->cells[cell_of(rig.observer.info.observer_position, rig.visibility->granularity)][node] =
        c.hidden ? VisibilityState::Invisible : VisibilityState::Visible;
    rig.storage.light_sources = c.lights;
    fake.clear_calls();
    auto result = render();
    ASSERT_TRUE(result.is_ok()) << result.error().message();
    EXPECT_EQ(calls("glClearBufferiv(GL_STENCIL"), c.clears);
  }
}

TEST_F(DeferredLightFakeTest, AZeroSizedGBufferLightsNothing) {
  // Only the width is zero, so one empty side is enough. The call still succeeds, with empty
  // statistics and one log entry, and the light in the list is not drawn.
  rig.width = 0;
  rig.storage.light_sources = {test::point_light({0, 0, -5}, 2)};
  auto result = render();
  ASSERT_TRUE(result.is_ok());
  EXPECT_EQ(result.value().statistics, RenderPassStatistics{});
  EXPECT_EQ(log.count("zero size"), 1u);
}

// ---- Ambient occlusion.

TEST(SsaoKernel, SamplesLieInTheUpperHemisphereCrowdingTowardsTheCentre) {
  const SsaoSamples samples = make_ssao_samples();
  const auto& kernel = samples.kernel;
  // The lengths grow with the square of the index, which packs the samples near the centre. Sample
  // 0 has length 0.1, and sample 16 has t = 0.5 and so 0.1 + 0.9 * 0.25 = 0.325.
  for (std::size_t i = 0; i < SSAO_KERNEL_SIZE; ++i) {
    const float t = static_cast<float>(i) / 32.0f;
    EXPECT_NEAR(glm::length(kernel[i]), 0.1f + 0.9f * t * t, 1e-5f);
    // The kernel is a hemisphere around +Z; a negative z would put a sample on the other side of
    // the plane.
    EXPECT_GE(kernel[i].z, 0.0f);
  }
  EXPECT_EQ(make_ssao_samples().kernel, kernel);  // one fixed seed: every run shades alike
  const auto& noise = samples.noise;
  // The noise is a run of bytes taken three at a time, matching the RGB8 texture made from it. The
  // third byte stays zero, so only the first two channels vary.
  for (std::size_t i = 0; i < noise.size(); i += 3) {
    EXPECT_LT(noise[i], 255);
    EXPECT_LT(noise[i + 1], 255);
    EXPECT_EQ(noise[i + 2], 0);
  }
}

TEST_F(DeferredLightFakeTest, OcclusionTargetsAreHalfTheFrameAndNeverEmpty) {
  struct Case {
    std::uint32_t w, h, tw, th;
  };
  // Halves are rounded down and then held at one: 3 x 1 gives 1 and 0, and the 0 becomes 1. Even a
  // frame of 0 x 0 gets a target of one pixel, so creation does not fail on an empty window.
  for (const Case c : {Case{1280, 720, 640, 360}, Case{1, 1, 1, 1}, Case{3, 1, 1, 1}, Case{0, 0, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    auto ssao = SsaoRenderer::create(server(), c.w, c.h);
    ASSERT_TRUE(ssao.is_ok());
    EXPECT_EQ(ssao.value().width, c.tw);
    EXPECT_EQ(ssao.value().height, c.th);
    EXPECT_EQ(ssao.value().blurred_occlusion()->kind(), GpuTextureKind::rectangle(c.tw, c.th));
    EXPECT_EQ(ssao.value().blurred_occlusion()->pixel_kind(), PixelKind::R32F);
    EXPECT_EQ(ssao.value().noise->pixel_kind(), PixelKind::RGB8);
  }
}

// ---- Environment convolutions.

TEST_F(DeferredLightFakeTest, SpecularConvolutionLevelsFollowTheEdgeAndDrawSixFacesEach) {
  struct Case {
    std::uint32_t edge, levels;
  };
  // The level count is the number of halvings down to one, plus one. 512 is 2 to the 9th and gives
  // 10; 300 lies between 256 and 512 and gives 9; an edge of 1 has just its own level.
  for (const Case c : {Case{512, 10}, Case{300, 9}, Case{1, 1}}) {
    SCOPED_TRACE(c.edge);
    EXPECT_EQ(specular_convolution_mip_count(c.edge), c.levels);
    auto convolution = EnvironmentMapSpecularConvolution::create(server(), c.edge);
    ASSERT_TRUE(convolution.is_ok());
    // Drops the calls made while the cube was created, so that the count of face attachments below
    // belongs to the rendering alone.
    fake.clear_calls();
    auto drawn = convolution.value().render(server(), resources.environment_dummy, buffers, resources);
    ASSERT_TRUE(drawn.is_ok()) << drawn.error().message();
    // One draw for each face of each level, so an edge of 512 takes 60 draws and 720 triangles.
    EXPECT_EQ(drawn.value().draw_calls, 6u * c.levels);
    EXPECT_EQ(drawn.value().triangles_rendered, 12u * 6 * c.levels);
    // Each level attaches its -Z face once, so counting this one face counts the levels that were
    // really drawn to.
    EXPECT_EQ(calls("glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z"),
              c.levels);
  }
  // Unlike the specular cube, the irradiance cube has a single level whatever its edge: at 32 it
  // still takes six draws.
  auto irradiance = EnvironmentMapIrradianceConvolution::create(server(), 32);
  ASSERT_TRUE(irradiance.is_ok());
  auto drawn = irradiance.value().render(server(), resources.environment_dummy, buffers, resources);
  ASSERT_TRUE(drawn.is_ok());
  EXPECT_EQ(drawn.value().draw_calls, 6u);
}

TEST_F(DeferredLightFakeTest, TheSpecularCubeIsRemadeOnlyWhenTheEnvironmentEdgeChanges) {
  rig.recalculate_convolution = true;
  ASSERT_TRUE(render().is_ok());
  ASSERT_TRUE(rig.specular.has_value());
  // The rig has no sky box yet, so the environment is the dummy with an edge of 1, and the cube
  // takes that size.
  EXPECT_EQ(rig.specular->size, 1u);
  // Kept for its address alone: while later renders show the same address, the cube has been drawn
  // into again and not replaced.
  const GpuFrameBuffer* first = rig.specular->framebuffer.get();
  // The first render cleared the flag, so it is set again to ask for a second convolution of the
  // same environment.
  rig.recalculate_convolution = true;
  ASSERT_TRUE(render().is_ok());
  EXPECT_EQ(rig.specular->framebuffer.get(), first);
  // Unset, the old cubes stay even though the environment is another.
  rig.sky_box = test::rgba_texture(4, 4);
  auto result = render();
  ASSERT_TRUE(result.is_ok());
  // The sky box and the ambient pass. A convolution would have shown up as many more draws.
  EXPECT_EQ(result.value().statistics.draw_calls, 2u);
  EXPECT_EQ(rig.specular->framebuffer.get(), first);
}

TEST(CubeFaceMatrices, TheProjectionIsTheNinetyDegreeOneOfTheConvolutions) {
  // Face +Z looks along +Z with up -Y: the point (0, 0, 10) lands in the middle of the face.
  const Vector4 clip = cube_face_view_projections()[4] * Vector4(0, 0, 10, 1);
  EXPECT_NEAR(clip.x / clip.w, 0.0f, 1e-6f);
  EXPECT_NEAR(clip.y / clip.w, 0.0f, 1e-6f);
  // Multiplying by the inverse of face 0's view, which looks along +X with up -Y, cancels the view
  // and leaves the bare projection. Its entries can then be checked alone.
  const Matrix4 at_origin = cube_face_view_projections()[0] * glm::inverse(look_at_view_matrix(Vector3(0), Vector3(1, 0, 0), Vector3(0, -1, 0)));
  // In this kind of projection the two entries are -(f + n) / (f - n) and -2fn / (f - n), so
  // together they pin down both the near and the far plane. Changing either plane shows up here.
  EXPECT_NEAR(at_origin[2][2], -1.0007817f, 1e-6f);
  EXPECT_NEAR(at_origin[3][2], -0.02500977f, 1e-7f);
  EXPECT_EQ(at_origin[2][3], -1.0f);
}

// ---- Shadow renderers.

TEST_F(DeferredLightFakeTest, ShadowCascadesHalveTheirEdgeDownToOne) {
  struct Case {
    std::uint64_t size, c1, c2;
  };
  // Each cascade has half the edge of the one before, rounded down but held at one: 1024 gives 512
  // and 256, while 3 gives 1 and then 1 again, not 0.
  for (const Case c : {Case{1024, 512, 256}, Case{3, 1, 1}, Case{1, 1, 1}, Case{512, 256, 128}}) {
    EXPECT_EQ(shadow_cascade_size(c.size, 0), c.size);
    EXPECT_EQ(shadow_cascade_size(c.size, 1), c.c1);
    EXPECT_EQ(shadow_cascade_size(c.size, 2), c.c2);
  }
  fake.clear_calls();
  ASSERT_TRUE(SpotShadowMapRenderer::create(server(), 3, ShadowMapPrecision::Half).is_ok());
  // The spot renderer makes its maps at those sizes. An edge of 3 gives one map of 3 x 3 and two
  // of 1 x 1, in the 16-bit depth format that half precision selects.
  EXPECT_EQ(calls("glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, 3, 3"), 1u);
  EXPECT_EQ(calls("glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, 1, 1"), 2u);
}

TEST_F(DeferredLightFakeTest, APointShadowCascadeIsADepthTargetAndAHalfFloatCube) {
  // The precision chooses the depth format only; the colour cube stays a half float in both cases.
  for (const auto& [precision, depth] : {std::pair{ShadowMapPrecision::Half, "GL_DEPTH_COMPONENT16"},
                                          {ShadowMapPrecision::Full, "GL_DEPTH_COMPONENT32F"}}) {
    fake.clear_calls();
    auto made = make_point_shadow_cube_map(server(), 1, precision);
    ASSERT_TRUE(made.is_ok());
    const GpuFrameBuffer& fb = *made.value();
    ASSERT_EQ(fb.color_attachments().size(), 1u);
    EXPECT_EQ(fb.color_attachments()[0].texture->kind(), GpuTextureKind::cube(1));
    EXPECT_EQ(fb.color_attachments()[0].texture->pixel_kind(), PixelKind::R16F);
    EXPECT_EQ(fb.depth_attachment()->texture->pixel_kind(),
              precision == ShadowMapPrecision::Half ? PixelKind::D16 : PixelKind::D32F);
    // The depth target is a single 2D texture and not a cube. The six faces share it, so it has to
    // be cleared before each face is drawn.
    EXPECT_EQ(calls(std::string("glTexImage2D(GL_TEXTURE_2D, 0, ") + depth), 1u);
  }
}

TEST_F(DeferredLightFakeTest, ARefusedCascadeReleasesTheTexturesMadeForIt) {
  // Makes the fake report the framebuffer as incomplete. That answer comes only after the textures
  // have been attached, so the failing path has something to release.
  fake.framebuffer_status = 0;
  const auto before = server().memory_usage();
  auto made = make_point_shadow_cube_map(server(), 8, ShadowMapPrecision::Full);
  EXPECT_TRUE(made.is_err());
  // Equal usage before and after means that the textures made for the refused framebuffer are no
  // longer counted as held.
  EXPECT_EQ(server().memory_usage(), before);
}

TEST_F(DeferredLightFakeTest, APointShadowRenderClearsAndDrawsTheSixFacesInOrder) {
  auto renderer = PointShadowMapRenderer::create(server(), 2, ShadowMapPrecision::Full).value();
  DynamicSurfaceCache surfaces;
  // The mask has its bits all set, so it excludes no observer layer. The context names no scene
  // render, and without one a cascade is not reused.
  const ShadowRenderContext context{server(), graph, UINT32_MAX, 0.0f, geometry, shaders, textures,
                                    manager, resources, memory, surfaces};
  fake.clear_calls();
  auto drawn = renderer.render(context, Vector3(0.0f), 10.0f, 1);
  ASSERT_TRUE(drawn.is_ok());
  std::vector<std::string> faces;
  // The search text GL_TEXTURE_CUBE_MAP_ is 20 characters long, and each face name after it, such
  // as POSITIVE_X, is 10. A change in how the fake prints the call would break this cut.
  for (const std::string& call : fake.calls_starting("glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0"))
    faces.push_back(call.substr(call.find("GL_TEXTURE_CUBE_MAP_") + 20, 10));
  EXPECT_EQ(faces, (std::vector<std::string>{"POSITIVE_X", "NEGATIVE_X", "POSITIVE_Y", "NEGATIVE_Y", "POSITIVE_Z",
                                             "NEGATIVE_Z"}));
  // Each face's colour is cleared with floats (the far distance) and its depth apart.
  EXPECT_EQ(calls("glClearBufferfv(GL_COLOR, 0"), 6u);
  // Six clears of the one shared depth texture. Without them a face would be tested against the
  // depths of the face drawn before it.
  EXPECT_EQ(calls("glClearBufferfv(GL_DEPTH, 0"), 6u);
}

// A cascade asked for again within one scene render for the same light is kept; anything that
// could change what it holds draws it anew.
TEST_F(DeferredLightFakeTest, AShadowCascadeIsDrawnOncePerSceneRenderForTheSameLight) {
  // The first render is the same in each case: cascade 1, position (1, 1, 1) and the full mask.
  // The fields describe the second one, and `drawn_again` tells whether it must draw instead of
  // keeping what the first left.
  struct Case {
    const char* name;
    std::uint64_t first_render, render;
    std::uint32_t mask;
    Vector3 position;
    std::size_t cascade;
    bool drawn_again;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The first row repeats the first render exactly and is the only one that keeps the map; the
  // others change a single thing. Number 0 stands for no known scene render, so two renders with 0
  // do not count as the same one.
  const Case cases[] = {
      {"the same light in the same scene render", 7, 7, UINT32_MAX, Vector3(1.0f), 1, false},
      {"renders of no known scene render", 0, 0, UINT32_MAX, Vector3(1.0f), 1, true},
      {"the next scene render", 7, 8, UINT32_MAX, Vector3(1.0f), 1, true},
      {"another observer mask", 7, 7, 1, Vector3(1.0f), 1, true},
      {"another light position", 7, 7, UINT32_MAX, Vector3(1.0f, 2.0f, 1.0f), 1, true},
      {"another cascade, never drawn", 7, 7, UINT32_MAX, Vector3(1.0f), 2, true},
      {"a position that is not a number", 7, 7, UINT32_MAX, Vector3(nan), 1, true},
  };
  DynamicSurfaceCache surfaces;
  // Varies just the mask and the scene render's number, so nothing else in the context can explain
  // a redraw.
  const auto context = [&](std::uint64_t render, std::uint32_t mask) {
    return ShadowRenderContext{server(), graph,     mask,      0.0f,   geometry, shaders,
                               textures, manager, resources, memory, surfaces, render};
  };
  for (const Case& c : cases) {
    // New renderers for each case, because a map kept from the case before could be taken for the
    // first render's.
    auto point = PointShadowMapRenderer::create(server(), 4, ShadowMapPrecision::Full).value();
    auto spot = SpotShadowMapRenderer::create(server(), 4, ShadowMapPrecision::Full).value();
    // The view follows the light's position as it would in a scene. In the first row it equals the
    // view of the first render, which the spot renderer needs to see before it keeps its map.
    const Matrix4 view = glm::translate(Matrix4(1.0f), -c.position);
    ASSERT_TRUE(point.render(context(c.first_render, UINT32_MAX), Vector3(1.0f), 10.0f, 1).is_ok());
    ASSERT_TRUE(spot.render(context(c.first_render, UINT32_MAX), Vector3(1.0f), glm::translate(Matrix4(1.0f), -Vector3(1.0f)), 10.0f,
                            Matrix4(1.0f), 1)
                    .is_ok());
    // Forgets the clears of the first renders, so the counts below tell only what the repeated
    // ones did.
    fake.clear_calls();
    ASSERT_TRUE(point.render(context(c.render, c.mask), c.position, 10.0f, c.cascade).is_ok());
    // The clears stand for drawing, since the scene is empty and gives no draws to count. A point
    // map drawn again clears its depth once per face, six times; the spot map below clears once.
    EXPECT_EQ(calls("glClearBufferfv(GL_DEPTH"), c.drawn_again ? 6u : 0u) << c.name;
    fake.clear_calls();
    ASSERT_TRUE(spot.render(context(c.render, c.mask), c.position, view, 10.0f, Matrix4(1.0f), c.cascade).is_ok());
    EXPECT_EQ(calls("glClearBufferfv(GL_DEPTH"), c.drawn_again ? 1u : 0u) << c.name;
  }
}

// Two lights taking turns in one cascade each find the other's map there and draw their own.
TEST_F(DeferredLightFakeTest, LightsSharingACascadeRedrawItEachTime) {
  auto point = PointShadowMapRenderer::create(server(), 4, ShadowMapPrecision::Full).value();
  DynamicSurfaceCache surfaces;
  const ShadowRenderContext context{server(), graph, UINT32_MAX, 0.0f, geometry, shaders, textures,
                                    manager, resources, memory, surfaces, 3};
  fake.clear_calls();
  // The third light finds the second's map and draws its own over it; the fourth call finds its
  // own map and keeps it. Three drawn maps of six faces make the 18 clears. A cascade remembers
  // only the last light, not a history.
  for (const Vector3& light : {Vector3(0.0f), Vector3(5.0f), Vector3(0.0f), Vector3(0.0f)})
    ASSERT_TRUE(point.render(context, light, 10.0f, 0).is_ok());
  EXPECT_EQ(calls("glClearBufferfv(GL_DEPTH"), 18u);
}

TEST_F(DeferredLightFakeTest, ASpotShadowRenderClearsOnlyItsCascade) {
  auto renderer = SpotShadowMapRenderer::create(server(), 64, ShadowMapPrecision::Full).value();
  DynamicSurfaceCache surfaces;
  const ShadowRenderContext context{server(), graph, UINT32_MAX, 0.0f, geometry, shaders, textures,
                                    manager, resources, memory, surfaces};
  fake.clear_calls();
  // Cascade 2 of an edge of 64 is 16 pixels wide. The viewport has to follow that size and not the
  // renderer's full edge.
  auto drawn = renderer.render(context, Vector3(0.0f), Matrix4(1.0f), 10.0f, Matrix4(1.0f), 2);
  ASSERT_TRUE(drawn.is_ok());
  // No draws are counted for the empty scene, yet the map is still cleared, so it cannot keep the
  // depths of an earlier light.
  EXPECT_EQ(drawn.value(), RenderPassStatistics{});
  EXPECT_EQ(calls("glClearBufferfv(GL_DEPTH"), 1u);
  EXPECT_EQ(calls("glViewport(0, 0, 16, 16)"), 1u);
  EXPECT_EQ(renderer.cascade_size(2), 16u);
}

// The split settings given to the light and the far plane expected of each of the three cascades.
struct CsmCase {
  const char* name;
  FrustumSplitOptions splits;
  std::array<float, 3> z_far;
};

TEST_F(DeferredLightFakeTest, CascadesTakeTheLightsSplitsAsTheyStand) {
  auto csm = CsmRenderer::create(server(), 16, ShadowMapPrecision::Half).value();
  DynamicSurfaceCache surfaces;
  const ShadowRenderContext shadow{server(), graph, UINT32_MAX, 0.0f, geometry, shaders, textures,
                                   manager, resources, memory, surfaces};
  // A copy with planes of its own, so the rig's observer is left alone and the relative splits
  // have a far plane of 200 to scale.
  ObserverInfo observer = rig.observer.info;
  observer.z_near = 0.1f;
  observer.z_far = 200.0f;
  // Fractions multiply the observer's far plane: 0.125 * 200 = 25 and 0.25 * 200 = 50. Absolute
  // values stand even beyond 200 or in falling order. Two equal splits would leave a slice with no
  // depth, so the second is moved up by a tiny share of itself.
  const CsmCase cases[] = {
      {"default far planes", frustum_split::Absolute{{5, 25, 64}}, {5, 25, 64}},
      {"fractions of the far plane", frustum_split::Relative{{0.125f, 0.25f, 1.0f}}, {25, 50, 200}},
      {"beyond the observer's far plane", frustum_split::Absolute{{5, 250, 400}}, {5, 250, 400}},
      {"equal splits are moved apart", frustum_split::Absolute{{10, 10, 20}}, {10, 10 + 10 * 2.3841858e-7f, 20}},
      {"decreasing splits", frustum_split::Absolute{{30, 20, 10}}, {30, 20, 10}},
  };
  for (const CsmCase& c : cases) {
    SCOPED_TRACE(c.name);
    LightSource light = test::directional_light({0, -1, 0});
    std::get<DirectionalLightProperties>(light.kind).csm_options.split_options = c.splits;
    fake.clear_calls();
    auto drawn = csm.render({shadow, light, rig.observer.projection, observer, Vector2(64, 32), std::nullopt});
    ASSERT_TRUE(drawn.is_ok()) << drawn.error().message();
    EXPECT_EQ(drawn.value(), RenderPassStatistics{});
    // One clear for each of the three cascades.
    EXPECT_EQ(calls("glClearBufferfv(GL_DEPTH"), 3u);  // cleared also when nothing is drawn
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(csm.cascades[i].z_far, c.z_far[i]);
      // A zero matrix is the sign of a slice that got no projection, so this shows that the odd
      // splits, such as the falling ones, still gave usable slices.
      EXPECT_NE(csm.cascades[i].view_proj_matrix, Matrix4(0.0f));
    }
  }
  // Another kind of light leaves the cascades as they are.
  const Matrix4 kept = csm.cascades[0].view_proj_matrix;
  fake.clear_calls();
  // The cascades belong to directional lights. A point light makes the call succeed without a
  // clear, and the matrices of the last directional light stay in place.
  auto drawn = csm.render({shadow, test::point_light({0, 0, -5}, 2), rig.observer.projection, observer, Vector2(64, 32),
                           std::nullopt});
  ASSERT_TRUE(drawn.is_ok());
  EXPECT_EQ(calls("glClearBufferfv"), 0u);
  EXPECT_EQ(csm.cascades[0].view_proj_matrix, kept);
}

TEST_F(DeferredLightFakeTest, ASliceWithoutAProjectionStaysUndrawnWithAZeroMatrix) {
  auto csm = CsmRenderer::create(server(), 16, ShadowMapPrecision::Full).value();
  DynamicSurfaceCache surfaces;
  const ShadowRenderContext shadow{server(), graph, UINT32_MAX, 0.0f, geometry, shaders, textures,
                                   manager, resources, memory, surfaces};
  LightSource light = test::directional_light({0, -1, 0});
  // A split that is not a number (a damaged scene file) bounds the first two slices.
  std::get<DirectionalLightProperties>(light.kind).csm_options.split_options =
      frustum_split::Absolute{{std::numeric_limits<float>::quiet_NaN(), 25, 64}};
  auto drawn = csm.render({shadow, light, rig.observer.projection, rig.observer.info, Vector2(64, 32), std::nullopt});
  ASSERT_TRUE(drawn.is_ok());
  // The bad value is the far plane of the first slice and the near plane of the second, so both
  // lose their projection. The third runs from 25 to 64 and is unaffected. The call as a whole
  // still succeeds, so a reader of the cascades has to look at the matrices.
  EXPECT_EQ(csm.cascades[0].view_proj_matrix, Matrix4(0.0f));
  EXPECT_EQ(csm.cascades[1].view_proj_matrix, Matrix4(0.0f));
  EXPECT_NE(csm.cascades[2].view_proj_matrix, Matrix4(0.0f));
}

TEST(PointShadowFaces, PositiveAndNegativeYTurnTheirUpVectors) {
  const auto& faces = point_shadow_faces();
  // The two faces that look along Y cannot use an up vector along Y, as the two would be parallel
  // and give no sideways axis. They take +Z and -Z instead; the other four keep -Y.
  EXPECT_EQ(faces[2].look, Vector3(0, 1, 0));
  EXPECT_EQ(faces[2].up, Vector3(0, 0, 1));
  EXPECT_EQ(faces[3].up, Vector3(0, 0, -1));
  for (std::size_t i : {0, 1, 4, 5}) EXPECT_EQ(faces[i].up, Vector3(0, -1, 0));
  const Matrix4 p = point_shadow_projection(10.0f);
  // With a far plane of 10 and a near plane of 0.01, the sum is 10.01, the difference 9.99 and
  // twice the product 0.2.
  EXPECT_FLOAT_EQ(p[2][2], -10.01f / 9.99f);
  EXPECT_FLOAT_EQ(p[3][2], -0.2f / 9.99f);
  EXPECT_EQ(p[2][3], -1.0f);
  // A far plane equal to the near plane would divide by zero in the projection, so the first
  // distance is refused and 0.02 is accepted.
  EXPECT_FALSE(point_shadow_far_plane_usable(0.01f));
  EXPECT_TRUE(point_shadow_far_plane_usable(0.02f));
}

TEST(LookAtViewMatrix, LooksDownMinusZFromTheEye) {
  EXPECT_EQ(look_at_view_matrix(Vector3(0), Vector3(0, 0, -1), Vector3(0, 1, 0)), Matrix4(1.0f));
  Matrix4 moved(1.0f);
  // The matrix is stored by columns, so column 3 is the translation: an eye at z = 5 moves the
  // world by -5.
  moved[3] = Vector4(0, 0, -5, 1);
  EXPECT_EQ(look_at_view_matrix(Vector3(0, 0, 5), Vector3(0), Vector3(0, 1, 0)), moved);
}

TEST_F(DeferredLightFakeTest, ABlurFrameBufferIsOneHalfFloatTargetWithoutDepth) {
  auto made = create_blur_frame_buffer(server(), "HBlur", 640, 360);
  ASSERT_TRUE(made.is_ok());
  const GpuFrameBuffer& fb = *made.value();
  EXPECT_FALSE(fb.depth_attachment().has_value());
  ASSERT_EQ(fb.color_attachments().size(), 1u);
  EXPECT_EQ(fb.color_attachments()[0].texture->kind(), GpuTextureKind::rectangle(640, 360));
  // Four half-float channels, and the size is taken as given: this function does not halve it.
  EXPECT_EQ(fb.color_attachments()[0].texture->pixel_kind(), PixelKind::RGBA16F);
}

// ---- The per-light rules.

TEST(ShadowCascadeIndex, NearLightsAndLightsAroundTheCameraUseTheLargestMap) {
  struct Case {
    float d, radius;
    std::size_t cascade;
  };
  // With D = 15 a fifth is 3. Distance 2 lies below it and takes cascade 0, 4.5 takes cascade 1
  // and 7 takes cascade 2. Exactly 3 belongs to neither nearer range and drops to cascade 2. In
  // the last two rows the radius exceeds the distance, so the camera is inside the light and the
  // largest map is used at any of these distances.
  const Case cases[] = {{2, 1, 0}, {4.5f, 1, 1}, {7, 1, 2}, {3, 1, 2} /* exactly a fifth of D */, {7, 8, 0},
                        {4.5f, 5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_EQ(lighting::shadow_cascade_index(c.d, c.radius, 15.0f), c.cascade);
  }
}

// The directional light's near and far draws: each depth test keeps every fragment placed a
// little beyond (near) or before (far) the split on its side, and a projection that cannot tell
// the split by depth alone, or a split outside the depth range, leaves the draw over every pixel.
TEST(CascadeDraws, TheSplitsDepthTestsKeepEachSideWithAMargin) {
  const Matrix4 perspective = glm::perspective(1.0f, 1.5f, 0.1f, 100.0f);
  Matrix4 oblique = perspective;
  // Column 0, row 2: clip depth now also changes with x. Fragments at the same distance then
  // differ in depth across the screen, and one quad depth can no longer stand for the split.
  oblique[0][2] = 0.1f;  // a clip plane tilted into the depth
  const Matrix4 orthographic = glm::ortho(-5.0f, 5.0f, -3.0f, 3.0f, 0.5f, 50.0f);
  // The depth after the divide, from -1 to 1, of a point `d` straight ahead of the eye. It works
  // for both kinds of projection because it divides by whatever w they give.
  auto device_depth = [](const Matrix4& p, float d) {
    const Vector4 clip = p * Vector4(0.0f, 0.0f, -d, 1.0f);
    return clip.z / clip.w;
  };
  // `near_tested` and `far_tested` tell whether each draw may carry a depth test. The projection
  // is held by reference, so the matrices above must outlive the table.
  struct Case {
    const char* name;
    const Matrix4& projection;
    float split;
    bool near_tested, far_tested;
  };
  // At 99.5 only one side can be tested. The near draw's quad would have to lie beyond 99.5 * (1 +
  // 1/128), about 100.3, which is past the far plane at 100. The far draw's quad lies before the
  // split and still fits.
  const Case cases[] = {
      {"perspective", perspective, 10.0f, true, true},
      {"orthographic", orthographic, 10.0f, true, true},
      {"split beyond the far plane", perspective, 200.0f, false, false},
      {"split at the far plane", perspective, 99.5f, false, true},
      {"split before the near plane", perspective, 0.05f, false, false},
      {"depth tilted by x", oblique, 10.0f, false, false},
      {"no split distance", perspective, 0.0f, false, false},
      {"split not finite", perspective, std::numeric_limits<float>::infinity(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The order of the two draws is fixed: the near one first, then the far one.
    const std::vector<lighting::CascadeDraw> draws = lighting::cascade_draws(true, c.projection, c.split);
    ASSERT_EQ(draws.size(), 2u);
    const lighting::CascadeDraw& near = draws[0];
    const lighting::CascadeDraw& far = draws[1];
    EXPECT_TRUE(near.near);
    EXPECT_FALSE(far.near);
    EXPECT_EQ(near.depth_test.has_value(), c.near_tested);
    EXPECT_EQ(far.depth_test.has_value(), c.far_tested);
    // A fragment a hundredth of a share off the split, either way, passes the draw of its side.
    const float nearer = device_depth(c.projection, c.split * (1.0f - 1.0f / 128.0f));
    // For a split at 10 the two probes lie at about 9.92 and 10.08. Both draws must keep both
    // probes, so the draws overlap around the split and rounding cannot leave a gap between them.
    const float farther = device_depth(c.projection, c.split * (1.0f + 1.0f / 128.0f));
    if (near.depth_test) {
      // The quad is compared with the stored depth. Drawn a little beyond the split with Greater,
      // it passes where the scene is nearer than the quad, which is the near side.
      EXPECT_EQ(*near.depth_test, CompareFunc::Greater);
      EXPECT_GT(near.quad_depth, farther);
      // Strictly inside the depth range, as a quad outside it would be clipped and the draw would
      // light nothing. The far draw has the same rule at -1.
      EXPECT_LT(near.quad_depth, 1.0f);
    }
    if (far.depth_test) {
      // The mirror of the near draw: a quad a little before the split passes with Less where the
      // scene lies farther away.
      EXPECT_EQ(*far.depth_test, CompareFunc::Less);
      EXPECT_LT(far.quad_depth, nearer);
      EXPECT_GT(far.quad_depth, -1.0f);
    }
  }
  // Without the division into near and far there is one draw, not marked as near, and it covers
  // the pixels without a depth test even though this split could have been tested.
  const std::vector<lighting::CascadeDraw> one = lighting::cascade_draws(false, perspective, 10.0f);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_FALSE(one[0].near);
  EXPECT_FALSE(one[0].depth_test.has_value());
}

TEST(ShadowAlpha, FadesOverTheRangeBeforeTheDistanceAndStaysFinite) {
  struct Case {
    float d, distance, fade, alpha;
  };
  // The fade ends at the distance: at 14.5 of 15 with a range of 1, half is left. In the row 3, 2,
  // 5 the fade would begin at 2 - 5, below zero; the expected value fits a start held at 0, as 1 -
  // 3/5 = 0.4. With a range of zero or less the shadow is whole up to the distance and gone beyond
  // it.
  const Case cases[] = {
      {5, 15, 1, 1},    {14, 15, 1, 1},  {14.5f, 15, 1, 0.5f}, {15, 15, 1, 0}, {20, 15, 1, 0},
      {15, 15, 0, 1},   {15.5f, 15, 0, 0}, {3, 2, 5, 0.4f},     {1, 15, -2, 1}, {16, 15, -2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.d << " " << c.distance << " " << c.fade);
    const float alpha = lighting::shadow_alpha(c.d, c.distance, c.fade);
    // The row with distance 15, light at 15 and no range is where a plain division would be zero
    // by zero.
    EXPECT_TRUE(std::isfinite(alpha));
    EXPECT_NEAR(alpha, c.alpha, 1e-6f);
  }
}

TEST(CsmSplits, AbsoluteFarPlanesStandAndFractionsScaleTheObserversFarPlane) {
  LightSource light = test::directional_light({0, -1, 0});
  // Four values bound three slices: the observer's near plane comes first, then the far plane of
  // each slice. The light's default splits are absolute, so the far plane of 200 does not change
  // them.
  EXPECT_EQ(csm_split_distances(light, 0.1f, 200.0f), (std::array<float, 4>{0.1f, 5, 25, 64}));
  std::get<DirectionalLightProperties>(light.kind).csm_options.split_options =
      frustum_split::Relative{{0.125f, 0.25f, 1.0f}};
  EXPECT_EQ(csm_split_distances(light, 0.1f, 200.0f), (std::array<float, 4>{0.1f, 25, 50, 200}));
}

TEST(LinearColor, RaisesTheColourChannelsAndKeepsAlpha) {
  // The colour channels are raised to 2.2, so 128 becomes about 0.22. Alpha is a plain share, 51 /
  // 255 = 0.2, because it is coverage and not a light intensity.
  const Vector4 c = pass_helpers::linear_color(Color{255, 128, 0, 51});
  EXPECT_FLOAT_EQ(c.r, 1.0f);
  EXPECT_NEAR(c.g, std::pow(128.0f / 255.0f, 2.2f), 1e-6f);
  EXPECT_EQ(c.b, 0.0f);
  EXPECT_FLOAT_EQ(c.a, 0.2f);
}

TEST(NearestRotation, TakesScaleAndShearOutOfABasis) {
  const Matrix4 turned = glm::rotate(Matrix4(1.0f), 0.7f, glm::normalize(Vector3(1, 2, 3)));
  // The scale stands on the right, so it stretches the columns of the rotation by 2, 3 and 0.5.
  // Taking that out must give the first rotation back.
  const Matrix3 scaled = Matrix3(turned) * Matrix3(glm::scale(Matrix4(1.0f), Vector3(2, 3, 0.5f)));
  const Matrix3 r = lighting::nearest_rotation(scaled, 1.1920929e-06f);
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r[c][k], turned[c][k], 1e-4f);
  // A basis scaled to nothing still gives a rotation.
  const Matrix3 zero = lighting::nearest_rotation(Matrix3(0.0f), 1.1920929e-06f);
  // A light whose transform is scaled to zero has no direction left to recover; the identity keeps
  // the values worked out from it finite.
  EXPECT_EQ(zero, Matrix3(1.0f));
}

TEST(BrdfTable, ItsCornersHoldTheSplitSumScaleAndBias) {
  const auto table = brdf_lut_table();
  // 256 x 256 texels, each with two half floats of two bytes.
  ASSERT_EQ(table.size(), 262144u);
  // N.V along x, roughness along y: where the ambient pass samples it.
  auto texel = [&](std::size_t n_dot_v, std::size_t roughness) {
    // Four bytes a texel, row by row, with roughness choosing the row. Each half float is stored
    // low byte first, so the second byte is shifted up by eight.
    const std::size_t at = (roughness * BRDF_LUT_SIZE + n_dot_v) * 4;
    return Vector2(half_to_float(static_cast<std::uint16_t>(table[at] | table[at + 1] << 8)),
                   half_to_float(static_cast<std::uint16_t>(table[at + 2] | table[at + 3] << 8)));
  };
  struct Corner {
    std::size_t n_dot_v, roughness;
    Vector2 value;
  };
  // The first value scales the reflectance at normal incidence and the second is added to it. Seen
  // head on, a smooth surface keeps its reflectance, 1 and 0. At a grazing angle nearly everything
  // comes from the bias, 0.010 and 0.988. Swapped axes would exchange the second and third
  // corners.
  const Corner corners[] = {{0, 0, {0.010f, 0.988f}}, {0, 255, {0.586f, 0.020f}}, {255, 0, {1.0f, 0.0f}},
                            {255, 255, {0.311f, 0.0f}}};
  for (const Corner& c : corners) {
    SCOPED_TRACE(testing::Message() << c.n_dot_v << ", " << c.roughness);
    EXPECT_NEAR(texel(c.n_dot_v, c.roughness).x, c.value.x, 0.01f);
    EXPECT_NEAR(texel(c.n_dot_v, c.roughness).y, c.value.y, 0.01f);
  }
}

// Points of the shape in shape space, over its inside and its surface, to be projected.
std::vector<Vector3> ball_samples() {
  std::vector<Vector3> points;
  constexpr int N = 32;
  // A grid in steps of 1/16 from -1 to 1 along each axis, of which the points outside the unit
  // ball are dropped.
  for (int i = 0; i <= N; ++i)
    for (int j = 0; j <= N; ++j)
      for (int k = 0; k <= N; ++k) {
        const Vector3 p(2.0f * i / N - 1.0f, 2.0f * j / N - 1.0f, 2.0f * k / N - 1.0f);
        if (glm::length(p) <= 1.0f) points.push_back(p);
      }
  // The grid misses much of the surface, and the surface decides the outline, so it gets points of
  // its own every two degrees. The poles are repeated for each `j`, which does no harm to a
  // minimum or maximum.
  for (int i = 0; i <= 90; ++i)
    for (int j = 0; j < 180; ++j) {
      const float theta = glm::radians(2.0f * static_cast<float>(i)), phi = glm::radians(2.0f * static_cast<float>(j));
      points.emplace_back(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
    }
  return points;
}

std::vector<Vector3> cone_samples(float base_radius) {
  std::vector<Vector3> points;
  // `t` runs from the apex at the origin to the base at y = -1 while the radius grows with it, and
  // `r` goes from the axis to the side in tenths. This is the same cone that cone_screen_bounds
  // describes.
  for (int i = 0; i <= 50; ++i)
    for (int r = 0; r <= 10; ++r)
      for (int j = 0; j < 180; ++j) {
        const float t = static_cast<float>(i) / 50.0f, radius = base_radius * t * static_cast<float>(r) / 10.0f;
        const float phi = glm::radians(2.0f * static_cast<float>(j));
        points.emplace_back(radius * std::cos(phi), -t, radius * std::sin(phi));
      }
  return points;
}

TEST(ShapeScreenBounds, HoldEveryPixelOfTheShapeInFrontOfTheNearPlaneAndLittleMore) {
  constexpr std::int32_t W = 1280, H = 720;
  const IRect viewport{0, 0, W, H};
  const Matrix4 projection = glm::perspective(1.3089969f, 16.0f / 9.0f, 0.025f, 2048.0f);
  const Matrix4 view = glm::lookAt(Vector3(1, 2, 3), Vector3(1, 1.5f, -7), Vector3(0, 1, 0));
  // Scales first, then turns about a slanted axis, then moves. The turn keeps an ellipsoid's axes
  // off the screen's axes, so bounds that only held for upright shapes would fail.
  auto place = [](Vector3 at, Vector3 scale) {
    return glm::translate(Matrix4(1.0f), at) * glm::rotate(Matrix4(1.0f), 0.4f, glm::normalize(Vector3(1, 2, 0.5f))) *
           glm::scale(Matrix4(1.0f), scale);
  };
  // Tight bounds must hold the samples and stay within a few pixels of them. The other two are the
  // fallbacks for a shape that reaches the eye's plane or, for the cone, the near plane, and for a
  // shape wholly behind.
  enum class Expect { Tight, Viewport, Empty };
  struct Case {
    const char* name;
    bool cone;
    Matrix4 shape;
    Expect expect;
  };
  const Case cases[] = {
      {"a ball ahead", false, place({1, 1, -12}, Vector3(2.5f)), Expect::Tight},
      {"a ball beside the eye, across its plane", false, place({9, 2, 2}, Vector3(6)), Expect::Tight},
      {"an ellipsoid far ahead", false, place({-6, 0, -40}, Vector3(1, 4, 0.5f)), Expect::Tight},
      {"a ball around the eye", false, place({1.5f, 2, 2}, Vector3(3)), Expect::Viewport},
      {"a ball behind the eye", false, place({1, 2, 9}, Vector3(2)), Expect::Empty},
      {"a cone ahead", true, glm::translate(Matrix4(1.0f), Vector3(1, 2, 1)) *
                                 glm::rotate(Matrix4(1.0f), 1.4f, Vector3(1, 0, 0)) * glm::scale(Matrix4(1.0f), Vector3(9, 20, 9)),
       Expect::Tight},
      {"a cone through the near plane", true, glm::translate(Matrix4(1.0f), Vector3(1, 2, 5)) *
                                                  glm::rotate(Matrix4(1.0f), 1.4f, Vector3(1, 0, 0)) *
                                                  glm::scale(Matrix4(1.0f), Vector3(9, 20, 9)),
       Expect::Viewport},
  };
  const std::vector<Vector3> ball = ball_samples(), cone = cone_samples(0.5f);
  // Where the samples in front of the near plane land in the viewport: x0, x1, y0, y1 in pixels.
  auto sampled_box = [&](const Matrix4& m, const std::vector<Vector3>& samples) {
    // Starts turned inside out, so that x0 > x1 still holds when no sample was visible; the checks
    // below use that as the sign of an empty box.
    std::array<float, 4> box{1e9f, -1e9f, 1e9f, -1e9f};
    for (const Vector3& p : samples) {
      const Vector4 clip = m * Vector4(p, 1.0f);
      if (clip.z + clip.w < 0.0f) continue;  // clipped away by the near plane
      const float x = (clip.x / clip.w * 0.5f + 0.5f) * W, y = (clip.y / clip.w * 0.5f + 0.5f) * H;
      // Samples off the viewport are dropped and not moved to its edge, since the bounds only
      // promise to hold pixels of the viewport.
      if (!(x >= 0.0f && x < W && y >= 0.0f && y < H)) continue;
      box = {std::min(box[0], x), std::max(box[1], x), std::min(box[2], y), std::max(box[3], y)};
    }
    return box;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Matrix4 m = projection * view * c.shape;
    const IRect box = c.cone ? lighting::cone_screen_bounds(m, 0.5f, viewport)
                             : lighting::ball_screen_bounds(m, viewport);
    if (c.expect == Expect::Viewport) {
      EXPECT_EQ(box, viewport);
      continue;
    }
    const auto [x0, x1, y0, y1] = sampled_box(m, c.cone ? cone : ball);
    if (c.expect == Expect::Empty) {
      EXPECT_GT(x0, x1);  // no sample in front of the near plane
      EXPECT_EQ(box.w * box.h, 0);
      continue;
    }
    ASSERT_LE(x0, x1);
    // The bounds are compared in whole pixels. A sample at 100.4 lies in pixel 100, so the box
    // must start there or before; one at 200.7 lies in pixel 200, and as the right edge is
    // exclusive the box must end at 201 or beyond.
    EXPECT_LE(box.x, std::floor(x0));
    EXPECT_GE(box.x + box.w, std::floor(x1) + 1.0f);
    EXPECT_LE(box.y, std::floor(y0));
    EXPECT_GE(box.y + box.h, std::floor(y1) + 1.0f);
    // No wider than the samples' box and the rounding margins, but where the samples thin out;
    // a shape that runs off the viewport runs to its edge.
    EXPECT_LE(box.w, std::min(x1 + 3.0f, float(W)) - std::max(x0 - 3.0f, 0.0f));
    EXPECT_LE(box.h, std::min(y1 + 3.0f, float(H)) - std::max(y0 - 3.0f, 0.0f));
    // A second limit on size: a bound that gave up and returned the whole viewport would fail
    // here.
    EXPECT_LT(box.w * box.h, W * H * 3 / 4);
  }
  // Balls and cones anywhere around the eye: never a sample outside the box.
  std::uint32_t seed = 12345;
  // A small generator with a fixed seed, so a failure can be repeated. The unsigned multiplication
  // wraps by design, and the upper 24 bits divided by 2 to the 24th give a share from 0 up to but
  // not including 1.
  auto uniform = [&](float low, float high) {
    seed = seed * 1664525u + 1013904223u;
    return low + (high - low) * static_cast<float>(seed >> 8) / 16777216.0f;
  };
  // 40 cones and 80 balls. Only containment is checked here, because a shape near the eye may
  // rightly get the whole viewport.
  for (int i = 0; i < 120; ++i) {
    const bool is_cone = i % 3 == 0;
    const Vector3 at(uniform(-20, 20), uniform(-10, 10), uniform(-30, 15));
    const Matrix4 shape = glm::translate(Matrix4(1.0f), at) *
                          glm::rotate(Matrix4(1.0f), uniform(0, 6.28f), glm::normalize(Vector3(uniform(-1, 1), 1, uniform(-1, 1)))) *
                          glm::scale(Matrix4(1.0f), Vector3(uniform(0.3f, 9), uniform(0.3f, 9), uniform(0.3f, 9)));
    const Matrix4 m = projection * view * shape;
    SCOPED_TRACE(testing::Message() << "shape " << i);
    const IRect box = is_cone ? lighting::cone_screen_bounds(m, 0.5f, viewport)
                              : lighting::ball_screen_bounds(m, viewport);
    const auto [x0, x1, y0, y1] = sampled_box(m, is_cone ? cone : ball);
    // With no visible sample there is nothing the box must hold.
    if (x0 > x1) continue;
    EXPECT_LE(box.x, std::floor(x0));
    EXPECT_GE(box.x + box.w, std::floor(x1) + 1.0f);
    EXPECT_LE(box.y, std::floor(y0));
    EXPECT_GE(box.y + box.h, std::floor(y1) + 1.0f);
  }
}

TEST(BoxesInBallScreenPieces, HoldEveryPixelWhereABoxMeetsTheBallAndLeaveOutTheRest) {
  constexpr std::int32_t W = 1280, H = 720;
  const IRect viewport{0, 0, W, H};
  const Matrix4 projection = glm::perspective(1.3089969f, 16.0f / 9.0f, 0.025f, 2048.0f);
  const Matrix4 view = glm::lookAt(Vector3(0, 1.5f, 0), Vector3(0, 1.5f, -10), Vector3(0, 1, 0));
  const Matrix4 vp = projection * view;
  auto box = [](Vector3 lo, Vector3 hi) {
    AxisAlignedBoundingBox b;
    b.add_point(lo);
    b.add_point(hi);
    return b;
  };
  // A street: the road under and ahead of the eye (through the near plane), a wall on the right
  // and a kiosk far ahead.
  const AxisAlignedBoundingBox road = box({-8, -0.1f, -200}, {8, 0, 50});
  const AxisAlignedBoundingBox wall = box({6, 0, -60}, {7, 12, 10});
  const AxisAlignedBoundingBox kiosk = box({-2, 0, -90}, {2, 3, -86});
  const std::vector<AxisAlignedBoundingBox> street{road, wall, kiosk};
  struct Case {
    const char* name;
    Vector3 centre;
    float radius;
    bool empty;
  };
  // The two empty rows differ in their reason. The high lamp reaches down to y = 30 while the
  // tallest box ends at 12, so the ball meets nothing. The lamp at z = 30 does meet the road,
  // which runs on to z = 50, but that part lies behind the eye.
  const Case cases[] = {
      {"a lamp around the eye", {1, 4, -2}, 9.0f, false},
      {"a lamp ahead over the road", {-3, 5, -25}, 6.0f, false},
      {"a lamp at the wall", {5, 3, -15}, 4.0f, false},
      {"a lamp high above everything", {0, 40, -20}, 10.0f, true},
      {"a lamp behind the eye", {0, 2, 30}, 5.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const lighting::ScreenPieces found =
        lighting::boxes_in_ball_screen_pieces(street, c.centre, c.radius, vp, viewport);
    const IRect rect = found.bounds;
    for (std::size_t i = 0; i < found.pieces.size(); ++i) {
      const IRect& piece = found.pieces[i];
      // A piece that is unchanged when cut to the bounds lies inside them; the loop below then
      // checks that no two pieces share a pixel, so none is drawn twice.
      EXPECT_EQ(lighting::intersect(piece, rect), piece);
      for (std::size_t j = i + 1; j < found.pieces.size(); ++j)
        EXPECT_EQ(lighting::intersect(piece, found.pieces[j]).w * lighting::intersect(piece, found.pieces[j]).h, 0);
    }
    // Left and bottom edges belong to a piece, right and top edges do not, so touching pieces do
    // not both claim a pixel.
    auto in_a_piece = [&](std::int32_t px, std::int32_t py) {
      return std::any_of(found.pieces.begin(), found.pieces.end(), [&](const IRect& r) {
        return px >= r.x && px < r.x + r.w && py >= r.y && py < r.y + r.h;
      });
    };
    // Points of the boxes inside the ball that the eye sees land inside the bounds, in a piece.
    std::int32_t x0 = W, x1 = -1, y0 = H, y1 = -1;
    std::int32_t outside = 0;
    // 25 points along each edge of each box, faces included. They are filtered as the bounds are
    // meant to be: inside the ball, in front of the near plane, on the viewport.
    for (const AxisAlignedBoundingBox& b : street)
      for (int i = 0; i <= 24; ++i)
        for (int j = 0; j <= 24; ++j)
          for (int k = 0; k <= 24; ++k) {
            const Vector3 t(i / 24.0f, j / 24.0f, k / 24.0f);
            const Vector3 p = b.min + t * (b.max - b.min);
            if (glm::length(p - c.centre) > c.radius) continue;
            const Vector4 clip = vp * Vector4(p, 1.0f);
            if (clip.z + clip.w < 0.0f) continue;
            const float x = (clip.x / clip.w * 0.5f + 0.5f) * W, y = (clip.y / clip.w * 0.5f + 0.5f) * H;
            if (!(x >= 0.0f && x < W && y >= 0.0f && y < H)) continue;
            // The coordinates are known to be at least zero here, so cutting off the fraction
            // gives the pixel that holds the point.
            const auto px = static_cast<std::int32_t>(x), py = static_cast<std::int32_t>(y);
            x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
            outside += in_a_piece(px, py) ? 0 : 1;
          }
    // The pieces must hold the visible samples on their own; lying inside the bounds alone would
    // hide a missing tile.
    EXPECT_EQ(outside, 0);
    if (c.empty) {
      EXPECT_GT(x0, x1);
      EXPECT_EQ(rect.w * rect.h, 0);
      EXPECT_TRUE(found.pieces.empty());
      continue;
    }
    ASSERT_LE(x0, x1);
    EXPECT_LE(rect.x, x0);
    EXPECT_GE(rect.x + rect.w, x1 + 1);
    EXPECT_LE(rect.y, y0);
    EXPECT_GE(rect.y + rect.h, y1 + 1);
  }
  // Without the wall, the lamp around the eye lights the road below the horizon alone, where the
  // ball's own bounds are the whole viewport.
  const IRect around = lighting::boxes_in_ball_screen_pieces(std::vector<AxisAlignedBoundingBox>{road, kiosk},
                                                                    {1, 4, -2}, 9.0f, vp, viewport)
                           .bounds;
  EXPECT_EQ(around.w, W);
  // The eye looks level, so the horizon is at half the height, row 360. The road's top is below
  // the eye and so stays under that row, and the kiosk is far outside the ball. The two extra rows
  // allow for rounding.
  EXPECT_LE(around.y + around.h, H / 2 + 2);
  const IRect kiosk_only = lighting::boxes_in_ball_screen_pieces(
      std::vector<AxisAlignedBoundingBox>{kiosk}, {0, 2, -88}, 3.0f, vp, viewport).bounds;
  // Less than a hundredth of the viewport, 9216 pixels: a small far box must not bring the tiles
  // around it into the bounds.
  EXPECT_LT(kiosk_only.w * kiosk_only.h, W * H / 100);
  // A lamp between the wall and a far kiosk: two pieces apart, not the span between them.
  const lighting::ScreenPieces apart = lighting::boxes_in_ball_screen_pieces(
      std::vector<AxisAlignedBoundingBox>{box({-30, 0, -40}, {-29, 4, -39}), box({29, 0, -40}, {30, 4, -39})},
      {0, 2, -40}, 31.0f, vp, viewport);
  // The pieces do not overlap, so the sum of their areas is the area that would be drawn. It must
  // be under half of the bounds, which stretch across the gap between the two boxes.
  std::int64_t pieces_area = 0;
  for (const IRect& r : apart.pieces) pieces_area += std::int64_t{r.w} * r.h;
  EXPECT_GE(apart.pieces.size(), 2u);
  EXPECT_LT(pieces_area * 2, std::int64_t{apart.bounds.w} * apart.bounds.h);
  EXPECT_EQ(lighting::intersect({0, 0, 10, 10}, {5, 5, 10, 10}), (IRect{5, 5, 5, 5}));
  // The first rectangle ends at 10 and the second starts at 20. A plain difference would give a
  // width of -10, but the result is held at zero, so that an area worked out from it is not
  // negative.
  EXPECT_EQ(lighting::intersect({0, 0, 10, 10}, {20, 0, 10, 10}).w, 0);
}

TEST(InverseOrZero, ASingularMatrixGivesZeros) {
  // The determinant is zero, so a plain inverse would divide by it and spread values that are not
  // finite. A matrix that can be inverted gets its usual inverse, here 0.5 for a diagonal of 2.
  EXPECT_EQ(pass_helpers::inverse_or_zero(Matrix4(0.0f)), Matrix4(0.0f));
  EXPECT_EQ(pass_helpers::inverse_or_zero(Matrix4(2.0f))[0][0], 0.5f);
}

}  // namespace
}  // namespace tesmo
