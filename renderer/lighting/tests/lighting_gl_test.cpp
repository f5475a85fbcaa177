// The lighting stage on llvmpipe: a small scene's G-buffer filled by its bundles, then lit by
// hand-placed lights, and the lit HDR picture read back. The pictures are compared with the
// same scene lit another way (without shadows, without occlusion), so the tests hold for the
// light model as it is and fail when a pass does not do its part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "renderer/lighting/screen_bounds.hpp"
#include "renderer/lighting/tests/lighting_rig.hpp"
#include "renderer/testing/gl_renderer.hpp"
#include "renderer/testing/test_nodes.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/pivot.hpp"
#include "scene/skybox.hpp"
#include "scene/transform.hpp"
#include "texture/height.hpp"

namespace tesmo::gl {
namespace {

constexpr std::uint32_t RIG_W = 128, RIG_H = 72;

class LightingGlTest : public test::RendererGlTest {
 protected:
  void SetUp() override {
    RendererGlTest::SetUp();
    lighting.emplace(DeferredLightRenderer::create(*server_).value());
    // Small maps keep the software rasteriser quick.
    lighting->spot_shadow_renderer = SpotShadowMapRenderer::create(*server_, 256, ShadowMapPrecision::Full).value();
    lighting->point_shadow_renderer = PointShadowMapRenderer::create(*server_, 128, ShadowMapPrecision::Full).value();
    lighting->csm_renderer = CsmRenderer::create(*server_, 256, ShadowMapPrecision::Full).value();
    rig.emplace(server_, RIG_W, RIG_H);
    rig->look(Vector3(0, 6, 4), Vector3(0, 0, -3));
    PivotBuilder(BaseBuilder()).build(scene);
    PivotBuilder(BaseBuilder()).build(empty);
    material = MaterialResource(UntypedResource::new_embedded(std::make_unique<Material>(Material::standard())));
  }
  void TearDown() override {
    lighting.reset();
    rig.reset();
    RendererGlTest::TearDown();
  }

  void add(SurfaceData data, Vector3 position, UnitQuaternion rotation, Vector3 scale) {
    BaseBuilder base;
    base.with_local_transform(TransformBuilder()
                                  .with_local_position(position)
                                  .with_local_rotation(rotation)
                                  .with_local_scale(scale)
                                  .build());
    scene.add_node(Node::make(test::TestDrawer(base.build_base(), new_surface_resource(std::move(data)), material)));
  }
  // A floor at y = 0 facing up, 12 units wide, around (0, 0, -3).
  void floor() {
    add(SurfaceData::make_quad(Matrix4(1.0f)), Vector3(0, 0, -3), glm::angleAxis(glm::radians(90.0f), Vector3(1, 0, 0)),
        Vector3(12.0f));
  }
  // A wall facing the camera (+Z) standing on the floor at z.
  void wall(float z) {
    add(SurfaceData::make_quad(Matrix4(1.0f)), Vector3(0, 3, z), glm::angleAxis(glm::radians(180.0f), Vector3(0, 1, 0)),
        Vector3(12.0f, 6.0f, 1.0f));
  }
  void box(Vector3 center, float size) {
    add(SurfaceData::make_cube(Matrix4(1.0f)), center, UnitQuaternion(1, 0, 0, 0), Vector3(size));
  }

  struct Picture {
    std::vector<Vector4> pixels;
    DeferredLightingResult result;
    Vector4 at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * RIG_W + x]; }
  };

  // Fills the G-buffer from `scene`, lights it with the rig's lights and the casters of
  // `casters`, and reads the HDR picture back.
  Picture render(Graph& casters) {
    scene.update(Vector2(1.0f), 0.0f, GraphUpdateOptions{});
    casters.update(Vector2(1.0f), 0.0f, GraphUpdateOptions{});
    auto filled = rig->fill(scene, manager, *resources, textures, geometry, shaders, *memory, *buffers);
    EXPECT_TRUE(filled.is_ok()) << filled.error().message();

    DeferredLightingContext lighting_context =
        rig->context(manager, *resources, textures, geometry, shaders, *memory, *buffers, casters);
    Picture picture;
    auto lit = lighting->render(lighting_context);
    EXPECT_TRUE(lit.is_ok()) << lit.error().message();
    if (lit.is_ok()) picture.result = lit.value();
    const auto bytes = rig->hdr->read_pixels(ReadTarget::color(0)).value();
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      float c[4];
      for (int k = 0; k < 4; ++k) c[k] = half_to_float(static_cast<std::uint16_t>(bytes[i + 2 * k] | bytes[i + 2 * k + 1] << 8));
      picture.pixels.emplace_back(c[0], c[1], c[2], c[3]);
    }
    EXPECT_EQ(gl_error(), 0u);
    return picture;
  }
  Picture render() { return render(scene); }

  // The pixel a world point lands on.
  std::pair<int, int> pixel_of(Vector3 p) const {
    const Vector4 clip = rig->observer.info.view_projection_matrix * Vector4(p, 1.0f);
    const float x = (clip.x / clip.w + 1.0f) * 0.5f * RIG_W;
    const float y = (clip.y / clip.w + 1.0f) * 0.5f * RIG_H;
    return {static_cast<int>(x), static_cast<int>(y)};
  }
  float brightness(const Picture& picture, Vector3 p) const {
    const auto [x, y] = pixel_of(p);
    const Vector4 c = picture.at(x, y);
    return c.r + c.g + c.b;
  }

  std::optional<DeferredLightRenderer> lighting;
  std::optional<test::LightingRig> rig;
  Graph scene;
  Graph empty;  // a scene without casters
  MaterialResource material;
};

TEST_F(LightingGlTest, TheSkyShowsWhereTheGBufferHoldsNothing) {
  floor();
  rig->sky_box = SkyBox::from_single_color(Color{0, 0, 255, 255}).cubemap;
  // Lit by a black ambient colour, not by the sky, the floor stays black.
  rig->environment_source = EnvironmentLightingSource::AmbientColor;
  const Picture picture = render();
  EXPECT_EQ(picture.result.statistics.draw_calls, 1u + 12 + 1);  // sky, convolutions of the sky, ambient
  const Vector4 sky = picture.at(RIG_W / 2, RIG_H - 2);  // above the floor's far edge
  EXPECT_NEAR(sky.b, 1.0f, 0.01f);
  EXPECT_EQ(sky.r, 0.0f);
  // The floor covers the sky where it stands.
  const auto [x, y] = pixel_of(Vector3(0, 0, -1));
  EXPECT_LT(picture.at(x, y).b, 0.01f);

  // Lit by the sky, the white floor takes the sky's colour from the convolved cubes.
  rig->environment_source = EnvironmentLightingSource::SkyBox;
  rig->recalculate_convolution = true;
  const Picture sky_lit = render();
  EXPECT_GT(sky_lit.at(x, y).b, 0.3f);
  EXPECT_LT(sky_lit.at(x, y).r, 0.01f);
}

// The sky is shaded only where no surface stands, and the picture is the one it always was.
TEST_F(LightingGlTest, TheSkyIsShadedOnlyWhereTheGBufferHoldsNothing) {
  floor();
  wall(-8.0f);
  rig->sky_box = SkyBox::from_single_color(Color{0, 0, 255, 255}).cubemap;
  rig->environment_source = EnvironmentLightingSource::AmbientColor;
  server_->begin_pass_profile(true);
  const Picture picture = render();
  const std::vector<PassProfile> profile = server_->end_pass_profile();
  const auto sky = std::find_if(profile.begin(), profile.end(), [](const PassProfile& p) { return p.name == "SkyBox"; });
  ASSERT_NE(sky, profile.end());
  std::uint64_t empty = 0;
  for (const Vector4& p : picture.pixels) empty += p.b > 0.5f;
  EXPECT_GT(empty, 0u);
  EXPECT_LT(empty, std::uint64_t{RIG_W} * RIG_H - 1000);
  EXPECT_EQ(sky->samples_passed, empty);
  // The surfaces under the sky's pixels are lit as before: none of them shows the sky's blue.
  const auto [x, y] = pixel_of(Vector3(0, 0, -1));
  EXPECT_LT(picture.at(x, y).b, 0.01f);
  const auto [wx, wy] = pixel_of(Vector3(0, 3, -8));
  EXPECT_LT(picture.at(wx, wy).b, 0.01f);
}

TEST_F(LightingGlTest, TheObserversOwnEnvironmentComesBeforeTheProbesAndTheProbesBeforeTheSky) {
  floor();
  rig->sky_box = SkyBox::from_single_color(Color{0, 0, 255, 255}).cubemap;
  const auto probe = SkyBox::from_single_color(Color{0, 255, 0, 255}).cubemap;
  const auto own = SkyBox::from_single_color(Color{255, 0, 0, 255}).cubemap;
  struct Case {
    const char* name;
    bool with_probe, with_own;
    int channel;  // the one the floor takes
  };
  const Case cases[] = {{"sky", false, false, 2}, {"probe", true, false, 1}, {"own", true, true, 0}};
  const auto [x, y] = pixel_of(Vector3(0, 0, -1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig->storage.environment_map = c.with_probe ? probe : std::nullopt;
    rig->observer.environment_map = c.with_own ? own : std::nullopt;
    rig->recalculate_convolution = true;
    const Vector4 floor_colour = render().at(x, y);
    for (int k = 0; k < 3; ++k) {
      if (k == c.channel)
        EXPECT_GT(floor_colour[k], 0.3f);
      else
        EXPECT_LT(floor_colour[k], 0.01f);
    }
  }
}

TEST_F(LightingGlTest, APointLightLightsItsRadiusOnly) {
  floor();
  rig->storage.light_sources = {test::point_light(Vector3(0, 1, -3), 3.0f)};
  const Picture picture = render();
  EXPECT_EQ(picture.result.lighting.point_lights_rendered, 1u);
  struct Point {
    Vector3 position;
    bool lit;
  };
  const Point points[] = {{{0, 0, -3}, true},   {{2, 0, -3}, true},  {{0, 0, -1}, true},  {{-2.5f, 0, -3}, true},
                          {{4, 0, -3}, false},  {{-4, 0, -3}, false}, {{0, 0, 1.5f}, false}, {{0, 0, -7.5f}, false},
                          {{5, 0, 0}, false}};
  for (const Point& p : points) {
    SCOPED_TRACE(testing::Message() << p.position.x << ", " << p.position.z);
    const float b = brightness(picture, p.position);
    if (p.lit)
      EXPECT_GT(b, 0.01f);
    else
      EXPECT_EQ(b, 0.0f);
  }
  // Nearer the light is brighter.
  EXPECT_GT(brightness(picture, {0, 0, -3}), brightness(picture, {2, 0, -3}));
}

struct ShadowCase {
  const char* name;
  LightSource light;
};

TEST_F(LightingGlTest, ABoxShadowsTheFloorUnderEachLightKind) {
  floor();
  box(Vector3(0, 1.5f, -3), 2.0f);
  rig->look(Vector3(0, 5, 2), Vector3(0, 0, -3));
  const Vector3 light_position(-3, 4, -3);
  const Vector3 towards_box = glm::normalize(Vector3(3, -3, 0));
  // (1.6, 0, -3), beside the box as the camera sees it, lies in the box's shadow from each.
  const Vector3 shadowed(1.6f, 0, -3);
  ShadowCase cases[] = {
      {"point", test::point_light(light_position, 15.0f)},
      {"spot", test::spot_light(light_position, towards_box, 1.6f, 15.0f)},
      {"directional", test::directional_light(glm::normalize(Vector3(1, -2, 0)))},
  };
  // A map of 256 texels spreads a cascade thin: the sun needs more bias than its default.
  std::get<DirectionalLightProperties>(cases[2].light.kind).csm_options.shadow_bias = 0.002f;
  const Vector3 open(-2, 0, -5.5f);  // sees every light freely
  for (const ShadowCase& c : cases) {
    SCOPED_TRACE(c.name);
    LightSource light = c.light;
    rig->storage.light_sources = {light};
    const Picture unshadowed = render();
    light.cast_shadows = true;
    rig->storage.light_sources = {light};
    const Picture with_shadows = render();
    const auto& counters = with_shadows.result.lighting;
    EXPECT_EQ(counters.point_shadow_maps_rendered + counters.spot_shadow_maps_rendered + counters.csm_rendered, 1u);
    ASSERT_GT(brightness(unshadowed, shadowed), 0.05f);
    ASSERT_GT(brightness(unshadowed, open), 0.05f);
    EXPECT_LT(brightness(with_shadows, shadowed), 0.3f * brightness(unshadowed, shadowed));
    EXPECT_NEAR(brightness(with_shadows, open), brightness(unshadowed, open), 0.1f * brightness(unshadowed, open));
  }
}

// The cascades draw a caster only where its shadow can fall into the view: one up the light
// and out of sight still darkens the floor; one that a cascade's box holds but whose shadow
// falls away from the view is left out and changes nothing.
TEST_F(LightingGlTest, TheCascadesDrawOnlyTheCastersWhoseShadowsCanReachTheView) {
  floor();
  const Vector3 shine = glm::normalize(Vector3(1, -2, 0));
  LightSource light = test::directional_light(shine);
  CsmOptions& options = std::get<DirectionalLightProperties>(light.kind).csm_options;
  options.shadow_bias = 0.002f;
  options.split_options = frustum_split::Absolute{{2.0f, 6.0f, 12.0f}};  // fine texels: a narrow margin
  light.cast_shadows = true;
  rig->storage.light_sources = {light};
  const Vector3 open(-2, 0, -5.5f);
  auto cube_at = [](Graph& graph, Vector3 position) {
    MeshBuilder(BaseBuilder().with_local_transform(TransformBuilder().with_local_position(position).build()))
        .with_surfaces({Surface::new_default_cube()})
        .build(graph);
    graph.update(Vector2(1.0f), 0.0f, GraphUpdateOptions{});
    AxisAlignedBoundingBox bounds;
    bounds.min = position - Vector3(0.5f);
    bounds.max = position + Vector3(0.5f);
    return bounds;
  };
  const Frustum view = *Frustum::from_view_projection(rig->observer.info.view_projection_matrix);

  Graph casters;
  PivotBuilder(BaseBuilder()).build(casters);
  render(casters);  // the first frame also convolves the environment
  const Picture bare = render(casters);
  // Twelve units up the light from the open spot, above what the camera sees.
  const AxisAlignedBoundingBox above = cube_at(casters, open - 12.0f * shine);
  ASSERT_FALSE(view.intersects_aabb(above));
  const Picture shadowed = render(casters);
  ASSERT_GT(brightness(bare, open), 0.05f);
  EXPECT_LT(brightness(shadowed, open), 0.5f * brightness(bare, open));
  EXPECT_GT(shadowed.result.statistics.draw_calls, bare.result.statistics.draw_calls);

  // Out of sight, inside a cascade's box, and with a shadow that falls away from all the view
  // holds up to the last cascade's end (followed down the light from its corners and centre),
  // farther than the soft kernel reaches in the coarsest cascade (4 of its 256 texels, under a
  // metre): found on a grid.
  const float reach = 2.0f;
  auto in_a_cascade = [&](const AxisAlignedBoundingBox& b) {
    for (const ShadowCascade& cascade : lighting->csm_renderer.cascades)
      if (auto box = Frustum::from_view_projection(cascade.view_proj_matrix); box && box->intersects_aabb(b))
        return true;
    return false;
  };
  auto shadow_reaches_view = [&](const AxisAlignedBoundingBox& b) {
    for (int corner = 0; corner < 9; ++corner) {
      const Vector3 from = corner == 8 ? 0.5f * (b.min + b.max)
                                       : Vector3(corner & 1 ? b.max.x : b.min.x, corner & 2 ? b.max.y : b.min.y,
                                                 corner & 4 ? b.max.z : b.min.z);
      for (float t = 0.0f; t < 300.0f; t += 0.5f) {
        const Vector3 p = from + t * shine;
        bool inside = -(rig->observer.info.view_matrix * Vector4(p, 1.0f)).z <= 12.0f + reach;
        for (const Plane& plane : view.planes()) inside = inside && glm::dot(plane.normal, p) + plane.d >= -reach;
        if (inside) return true;
      }
    }
    return false;
  };
  std::optional<Vector3> beside;
  for (float y = 0.5f; y <= 30.0f && !beside; y += 2.0f)
    for (float x = -40.0f; x <= 40.0f && !beside; x += 2.0f)
      for (float z = -40.0f; z <= 20.0f && !beside; z += 2.0f) {
        AxisAlignedBoundingBox b;
        b.min = Vector3(x, y, z);
        b.max = Vector3(x + 1.0f, y + 1.0f, z + 1.0f);
        if (!view.intersects_aabb(b) && in_a_cascade(b) && !shadow_reaches_view(b)) beside = b.min + 0.5f;
      }
  ASSERT_TRUE(beside) << "no place for the second caster";
  cube_at(casters, *beside);
  const Picture again = render(casters);
  EXPECT_EQ(again.result.statistics.draw_calls, shadowed.result.statistics.draw_calls);
  EXPECT_EQ(again.pixels, shadowed.pixels);
}

TEST_F(LightingGlTest, AFloorThatCastsNoShadowStaysLitByAShadowedPointLight) {
  // The cube holds distances; where nothing was drawn it must read as far, not as one unit.
  floor();
  LightSource light = test::point_light(Vector3(0, 3, -3), 10.0f);
  rig->storage.light_sources = {light};
  const Picture unshadowed = render(empty);
  light.cast_shadows = true;
  rig->storage.light_sources = {light};
  const Picture with_shadows = render(empty);
  EXPECT_EQ(with_shadows.result.lighting.point_shadow_maps_rendered, 1u);
  for (const Vector3 p : {Vector3(0, 0, -3), Vector3(2, 0, -4), Vector3(-3, 0, -1)}) {
    SCOPED_TRACE(testing::Message() << p.x << ", " << p.z);
    ASSERT_GT(brightness(unshadowed, p), 0.05f);
    EXPECT_NEAR(brightness(with_shadows, p), brightness(unshadowed, p), 0.02f * brightness(unshadowed, p));
  }
}

TEST_F(LightingGlTest, AFloorThatShadowsItselfDoesNotStripeUnderAFarPointLight) {
  // The light stands beyond 0.4 of the shadow distance from the camera, so it takes the smallest
  // cascade: 256 texels a face. Seen from the light the floor grazes away, and a texel there spans
  // more distance than the light's default bias of 0.025.
  lighting->point_shadow_renderer = PointShadowMapRenderer::create(*server_, 1024, ShadowMapPrecision::Full).value();
  floor();
  rig->look(Vector3(0, 4, 5), Vector3(0, 0, -3));
  LightSource light = test::point_light(Vector3(0, 2, -3), 7.0f);
  std::get<PointLightProperties>(light.kind).shadow_bias = 0.025f;
  ASSERT_GT(glm::length(light.position - Vector3(0, 4, 5)), 0.4f * rig->settings.point_shadows_distance);
  rig->storage.light_sources = {light};
  const Picture unshadowed = render();
  light.cast_shadows = true;
  rig->storage.light_sources = {light};
  const Picture with_shadows = render();
  EXPECT_EQ(with_shadows.result.lighting.point_shadow_maps_rendered, 1u);
  // Nothing stands between the light and the floor: every lit pixel keeps its light.
  int lit = 0, darkened = 0;
  float worst = 1.0f;
  for (std::size_t i = 0; i < unshadowed.pixels.size(); ++i) {
    const Vector4 a = unshadowed.pixels[i], b = with_shadows.pixels[i];
    const float plain = a.r + a.g + a.b;
    if (plain < 0.01f) continue;
    ++lit;
    const float ratio = (b.r + b.g + b.b) / plain;
    worst = std::min(worst, ratio);
    darkened += ratio < 0.98f;
  }
  EXPECT_GT(lit, 1500);
  EXPECT_EQ(darkened, 0) << "worst ratio " << worst;

  // What a caster hides from the same light stays dark.
  box(Vector3(2, 0.6f, -3), 0.8f);
  const Vector3 behind_the_box(3, 0, -3);
  light.cast_shadows = false;
  rig->storage.light_sources = {light};
  const float open = brightness(render(), behind_the_box);
  light.cast_shadows = true;
  rig->storage.light_sources = {light};
  ASSERT_GT(open, 0.02f);
  EXPECT_LT(brightness(render(), behind_the_box), 0.3f * open);
}

TEST_F(LightingGlTest, AmbientOcclusionDarkensTheCornerOfFloorAndWall) {
  // Floor and wall both at 45 degrees to the view, their corner in the middle of the picture.
  floor();
  wall(-3.0f);
  rig->look(Vector3(0, 4, 1), Vector3(0, 0, -3));
  rig->ambient_color = Color{255, 255, 255, 255};
  rig->environment_source = EnvironmentLightingSource::AmbientColor;
  rig->ssao->set_radius(1.0f);
  render();  // the convolutions of the first frame
  const Picture plain = render();
  rig->settings.use_ssao = true;
  const Picture occluded = render();
  EXPECT_EQ(occluded.result.statistics.draw_calls, plain.result.statistics.draw_calls + 2);
  const Vector3 corner(0, 0.05f, -2.95f);
  auto ratio = [&](Vector3 p) {
    EXPECT_GT(brightness(plain, p), 0.05f);
    return brightness(occluded, p) / brightness(plain, p);
  };
  const float in_corner = ratio(corner);
  EXPECT_LT(in_corner, 0.88f);
  for (const Vector3 open : {Vector3(0, 0, -1), Vector3(0, 2, -3), Vector3(2, 0, -1.5f)}) {
    SCOPED_TRACE(testing::Message() << open.x << ", " << open.y << ", " << open.z);
    const float r = ratio(open);
    EXPECT_GT(r, in_corner + 0.08f);
  }
}

// The occlusion pass is drawn without a clear first: it writes every pixel of its target, so
// what the target held before does not show.
TEST_F(LightingGlTest, TheOcclusionOverwritesWhatItsTargetHeld) {
  floor();
  wall(-3.0f);
  rig->look(Vector3(0, 4, 1), Vector3(0, 0, -3));
  rig->ambient_color = Color{255, 255, 255, 255};
  rig->environment_source = EnvironmentLightingSource::AmbientColor;
  rig->settings.use_ssao = true;
  render();
  GpuFrameBuffer& occlusion = *rig->ssao->frame_buffer;
  occlusion.clear_color_float({0, 0, 1, 1}, {0.0f, 0.0f, 0.0f, 0.0f});
  const Picture first = render();
  const auto written = occlusion.read_pixels(ReadTarget::color(0)).value();
  occlusion.clear_color_float({0, 0, 1, 1}, {0.25f, 0.0f, 0.0f, 0.0f});
  const Picture second = render();
  EXPECT_EQ(occlusion.read_pixels(ReadTarget::color(0)).value(), written);
  ASSERT_EQ(first.pixels.size(), second.pixels.size());
  for (std::size_t i = 0; i < first.pixels.size(); ++i) ASSERT_EQ(first.pixels[i], second.pixels[i]) << i;
}

TEST_F(LightingGlTest, NoFadeRangeGivesNoNotANumber) {
  floor();
  box(Vector3(0, 1, -3), 1.0f);
  rig->settings.point_shadows_fade_out_range = 0.0f;
  rig->settings.spot_shadows_fade_out_range = 0.0f;
  LightSource point = test::point_light(Vector3(-3, 4, -3), 15.0f);
  LightSource spot = test::spot_light(Vector3(-3, 4, -3), glm::normalize(Vector3(3, -3, 0)), 1.2f, 15.0f);
  point.cast_shadows = spot.cast_shadows = true;
  rig->storage.light_sources = {point, spot};
  // The lights stand about 7.9 from the camera: within the shadow distance, then beyond it.
  for (float distance : {15.0f, 5.0f}) {
    SCOPED_TRACE(distance);
    rig->settings.point_shadows_distance = rig->settings.spot_shadows_distance = distance;
    const Picture picture = render();
    int lit = 0;
    for (const Vector4& c : picture.pixels) {
      ASSERT_TRUE(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a));
      lit += c.r > 0.0f;
    }
    EXPECT_GT(lit, 100);
  }
}

TEST_F(LightingGlTest, ScatteredLightBrightensTheAirInsideTheVolumeOnly) {
  floor();
  rig->settings.light_scatter_enabled = true;
  render();  // the convolutions of the first frame
  for (const LightSource& light :
       {test::point_light(Vector3(0, 2, -3), 3.0f), test::spot_light(Vector3(0, 3, -3), Vector3(0, -1, 0), 0.8f, 4.0f)}) {
    SCOPED_TRACE(light.kind.index());
    LightSource scattering = light;
    scattering.scatter_enabled = true;
    scattering.scatter = Vector3(1.0f);
    rig->storage.light_sources = {light};
    const Picture plain = render();
    rig->storage.light_sources = {scattering};
    const Picture scattered = render();
    EXPECT_EQ(scattered.result.statistics.draw_calls, plain.result.statistics.draw_calls + 2);
    double gained = 0.0;
    for (std::size_t i = 0; i < plain.pixels.size(); ++i) {
      ASSERT_GE(scattered.pixels[i].r, plain.pixels[i].r - 1e-3f);
      gained += scattered.pixels[i].r - plain.pixels[i].r;
    }
    EXPECT_GT(gained, 1.0);
    // A view ray that passes the volume by keeps its colour.
    EXPECT_EQ(brightness(scattered, {-4, 0, -1}), brightness(plain, {-4, 0, -1}));
  }
}

struct StencilCase {
  const char* name;
  std::vector<LightSource> lights;
  bool scatter;
  bool marks_left;
};

LightSource scattering(LightSource light) {
  light.scatter_enabled = true;
  return light;
}

TEST_F(LightingGlTest, PointAndSpotPassesClearTheirMarksAndADirectionalLightLeavesItsOwn) {
  floor();
  // The directional light's marker sphere stands on the floor, so some floor lies inside it.
  LightSource sun = test::directional_light(Vector3(0, -1, 0));
  sun.position = Vector3(0, 0, -3);
  sun.global_transform[3] = Vector4(sun.position, 1.0f);
  const LightSource point = test::point_light(Vector3(0, 1, -3), 3.0f);
  const LightSource spot = test::spot_light(Vector3(0, 3, -3), Vector3(0, -1, 0), 1.0f, 6.0f);
  const StencilCase cases[] = {
      {"point", {point}, false, false},
      {"spot", {spot}, false, false},
      {"scattering point", {scattering(point)}, true, false},
      {"scattering spot", {scattering(spot)}, true, false},
      {"directional", {sun}, false, true},
      // The next point light lights the marks left with its own and clears them all, also where
      // they lie outside its own volume.
      {"directional, then a point light", {sun, point}, false, false},
      {"directional, then a point light elsewhere", {sun, test::point_light(Vector3(4, 1, -7), 1.5f)}, false, false},
      {"directional, then a spot light elsewhere",
       {sun, test::spot_light(Vector3(-4, 2, -7), Vector3(0, -1, 0), 0.6f, 3.0f)}, false, false},
  };
  for (const StencilCase& c : cases) {
    SCOPED_TRACE(c.name);
    rig->settings.light_scatter_enabled = c.scatter;
    rig->storage.light_sources = c.lights;
    const Picture picture = render();
    const auto packed = rig->hdr->read_pixels(ReadTarget::stencil()).value();
    ASSERT_EQ(packed.size(), std::size_t{RIG_W} * RIG_H * 4);
    std::size_t marked = 0;
    for (std::size_t i = 0; i < packed.size(); i += 4) marked += packed[i] != 0;  // the low byte of depth-24, stencil-8
    if (c.marks_left)
      EXPECT_GT(marked, 0u);
    else
      EXPECT_EQ(marked, 0u);
    // A directional light lights the whole floor whatever the stencil holds.
    if (c.lights.front().kind.index() == 2) { EXPECT_GT(brightness(picture, {5, 0, -8}), 0.05f); }
  }
}

// A light pass and the scattering reach only as far as their scissor, the projected volume: a
// volume beside the eye, across its plane and cut by the near plane, or far off to the side,
// leaves no mark behind, so its scissor held every pixel it marked.
TEST_F(LightingGlTest, VolumesBesideAndAcrossTheEyesPlaneLeaveNoMarkOutsideTheirScissor) {
  floor();
  wall(-8.0f);
  const Vector3 eye = rig->observer.info.observer_position;
  struct Case {
    const char* name;
    LightSource light;
    Vector3 lit;  // a floor point inside the volume
  };
  const Case cases[] = {
      {"a point light across the eye's plane", test::point_light(Vector3(7, 4, 3), 4.5f), Vector3(5.5f, 0, 2.5f)},
      {"a point light off to the side", test::point_light(Vector3(-5, 1, -1), 2.0f), Vector3(-5, 0, -1)},
      {"a spot light ahead", test::spot_light(Vector3(2, 3, -4), Vector3(0, -1, 0), 0.9f, 5.0f), Vector3(2, 0, -4)},
  };
  for (const Case& c : cases) {
    if (const auto* point = std::get_if<PointLightProperties>(&c.light.kind)) {
      // The eye is outside the volume, and its box is less than the whole picture.
      ASSERT_GT(glm::length(c.light.position - eye), 1.05f * point->radius);
      const Matrix4 shape =
          glm::translate(Matrix4(1.0f), c.light.position) * glm::scale(Matrix4(1.0f), Vector3(1.05f * point->radius));
      const IRect whole{0, 0, static_cast<std::int32_t>(RIG_W), static_cast<std::int32_t>(RIG_H)};
      const IRect box = lighting::ball_screen_bounds(rig->observer.info.view_projection_matrix * shape, whole);
      EXPECT_LT(box.w * box.h, static_cast<std::int32_t>(RIG_W * RIG_H));
    }
    for (bool scatter : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (scatter ? ", scattering" : ""));
      rig->settings.light_scatter_enabled = scatter;
      rig->storage.light_sources = {scatter ? scattering(c.light) : c.light};
      const Picture picture = render();
      EXPECT_GT(brightness(picture, c.lit), 0.02f);
      const auto packed = rig->hdr->read_pixels(ReadTarget::stencil()).value();
      std::size_t marked = 0;
      for (std::size_t i = 0; i < packed.size(); i += 4) marked += packed[i] != 0;
      EXPECT_EQ(marked, 0u);
    }
  }
}

// A point light found hidden keeps its marks, so they can be read: every pixel whose surface lies
// well inside the marker ball (its faces lie between 0.9 and 1 times its radius) is marked, and
// none whose surface lies outside it or that shows no surface. The cases mark in one draw of both
// faces (the eye outside, inside, the volume behind a wall) and in two (past the far plane, where
// the back faces are cut away behind the surfaces in front of the volume).
TEST_F(LightingGlTest, APointLightMarksThePixelsWhoseSurfaceLiesInsideItsVolume) {
  floor();
  wall(-8.0f);
  // Far off, in front of the volume that reaches past the far plane.
  add(SurfaceData::make_quad(Matrix4(1.0f)), Vector3(0, 0, -96), glm::angleAxis(glm::radians(180.0f), Vector3(0, 1, 0)),
      Vector3(400.0f, 400.0f, 1.0f));
  const Handle<Node> node = PivotBuilder(BaseBuilder()).build(scene);
  struct Case {
    const char* name;
    Vector3 eye, target;
    LightSource light;
    bool marks;
  };
  const Case cases[] = {
      {"the eye outside, the floor through the volume", Vector3(0, 6, 4), Vector3(0, 0, -3),
       test::point_light(Vector3(1, 1, -3), 3.0f), true},
      {"the eye inside the volume", Vector3(0, 6, 4), Vector3(0, 0, -3), test::point_light(Vector3(0, 4, 2), 6.0f), true},
      {"across the eye's plane", Vector3(0, 6, 4), Vector3(0, 0, -3), test::point_light(Vector3(7, 4, 3), 4.5f), true},
      {"behind a wall", Vector3(0, 6, 4), Vector3(0, 0, -3), test::point_light(Vector3(0, 1, -10), 1.5f), false},
      {"past the far plane", Vector3(0, 1, 0), Vector3(0, 1, -1), test::point_light(Vector3(0, 1, -99.5f), 2.0f), false},
  };
  rig->settings.use_light_occlusion_culling = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig->look(c.eye, c.target);
    rig->visibility.emplace(c.eye);
    rig->visibility->cells[cell_of(c.eye, rig->visibility->granularity)][node] = VisibilityState::Invisible;
    LightSource light = c.light;
    light.handle = node;
    rig->storage.light_sources = {light};
    render();
    const auto packed = rig->hdr->read_pixels(ReadTarget::depth()).value();
    ASSERT_EQ(packed.size(), std::size_t{RIG_W} * RIG_H * 4);
    const Matrix4 unproject = glm::inverse(rig->observer.info.view_projection_matrix);
    const float radius = 1.05f * std::get<PointLightProperties>(light.kind).radius;
    std::size_t marked = 0, missed = 0, stray = 0;
    for (std::uint32_t y = 0; y < RIG_H; ++y)
      for (std::uint32_t x = 0; x < RIG_W; ++x) {
        const std::size_t i = (std::size_t{y} * RIG_W + x) * 4;
        const std::uint32_t word = packed[i] | packed[i + 1] << 8 | packed[i + 2] << 16 | std::uint32_t{packed[i + 3]} << 24;
        const bool mark = (word & 0xFF) != 0;
        const std::uint32_t depth = word >> 8;
        const Vector4 ndc((x + 0.5f) / RIG_W * 2 - 1, (y + 0.5f) / RIG_H * 2 - 1, depth / 16777215.0f * 2 - 1, 1.0f);
        const Vector4 world = unproject * ndc;
        const float distance = glm::length(Vector3(world) / world.w - light.position);
        marked += mark;
        if (depth == 0xFF'FFFF || distance > 1.02f * radius) stray += mark;
        else if (distance < 0.9f * radius) missed += !mark;
      }
    EXPECT_EQ(missed, 0u);
    EXPECT_EQ(stray, 0u);
    if (c.marks) { EXPECT_GT(marked, 20u); }
  }
}

}  // namespace
}  // namespace tesmo::gl
