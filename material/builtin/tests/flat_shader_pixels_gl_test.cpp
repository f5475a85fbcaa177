// What the 2D, tile, widget and particle shaders compute: 2D lighting from the ambient colour and
// spot cones, tile coordinates in texels, and the degenerate inputs (gradient stops at the ends
// of the stop arrays or on top of each other, particles at or behind the scene surface).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "graphics/testing/gl_fixture.hpp"
#include "material/builtin/tests/pass_drawing.hpp"
#include "material/builtin/tests/shader_tables.hpp"

namespace tesmo::gl {
namespace {

using Rgba = std::array<float, 4>;

// Raw output: no culling, depth test, blending or stencil in the way.
DrawParameters raw_output() {
  // Stencil settings stay at the defaults of DrawParameters. With blending off, the alpha a shader
  // writes reaches the target unchanged, which the particle test relies on.
  DrawParameters p;
  p.cull_face.reset();
  p.depth_write = false;
  p.depth_test.reset();
  p.blend.reset();
  return p;
}

// A colour texture and the frame buffer that draws into it. The width is kept because read-back
// pixels come as one flat run and `at` needs the row length.
struct Target {
  std::shared_ptr<GpuTexture> color;
  std::shared_ptr<GpuFrameBuffer> frame_buffer;
  int width = 0;

  // Reads the whole attachment back on every call and scales one RGBA8 pixel to 0..1. Row 0 comes
  // first: in a target 4 wide, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36. The caller keeps
  // x and y inside the target.
  Rgba at(int x, int y) {
    const auto pixels = frame_buffer->read_pixels(ReadTarget::color(0)).value();
    const std::size_t i = static_cast<std::size_t>((y * width + x) * 4);
    return {pixels[i] / 255.0f, pixels[i + 1] / 255.0f, pixels[i + 2] / 255.0f, pixels[i + 3] / 255.0f};
  }
};

// Clears to transparent black, so a pixel the draw misses reads as all zeros and cannot pass for
// any of the colours expected here.
Target make_target(GraphicsServer& server, int width, int height) {
  Target t;
  t.width = width;
  t.color = test::make_texture(server, GpuTextureKind::rectangle(width, height), PixelKind::RGBA8, {});
  t.frame_buffer = server.create_frame_buffer(std::nullopt, {Attachment::color(t.color)}).value();
  t.frame_buffer->clear(IRect{0, 0, width, height}, Rgba8{0, 0, 0, 0}, std::nullopt, std::nullopt);
  return t;
}

// Allows 2.5 steps of an 8-bit channel: room for rounding, yet less than one pixel's shift in the
// first gradient case, where neighbours differ by 0.02, about 5 steps.
void expect_near(const Rgba& actual, const Rgba& expected, const char* what) {
  for (int c = 0; c < 4; ++c)
    EXPECT_NEAR(actual[c], expected[c], 2.5f / 255.0f) << what << " channel " << c;
}

constexpr Rgba RED{1, 0, 0, 1}, GREEN{0, 1, 0, 1}, BLUE{0, 0, 1, 1};
// Parked in the slot after the last point: a gradient that shows it read too far.
constexpr Rgba SENTINEL{1, 0, 1, 1};

// One gradient and the colours it must give. The arrays may be shorter than the sixteen shader
// slots, and the test pads the rest.
struct GradientCase {
  const char* name;
  // Handed to the shader as it stands, independent of the array lengths, so a case can claim no
  // points or more than there are slots.
  int point_count;
  std::vector<float> stops;
  std::vector<Rgba> colors;
  std::vector<std::pair<float, Rgba>> samples;  // t, expected colour
};

TEST_F(GlTest, WidgetGradientStaysInsideItsPointsAndSurvivesEqualStops) {
  // Pixel x sits at t = x / 100.
  constexpr int W = 101;
  const ShaderDefinition widget = test::parsed_builtin("standard/widget.shader");
  test::PassDrawing drawing(*server_, widget, "Forward");
  ASSERT_TRUE(drawing.ok());

  // Eight floats a vertex: position 2, texture coordinates 2, white colour 4, in the order of the
  // attributes declared below.
  const float quad[] = {-1, -1, 0, 0, 1, 1, 1, 1,  1, -1, 1, 0, 1, 1, 1, 1,
                        1,  1,  1, 1, 1, 1, 1, 1,  -1, 1, 0, 1, 1, 1, 1, 1};
  const TriangleIndices triangles[] = {{0, 1, 2}, {0, 2, 3}};
  auto geometry = test::make_geometry(*server_,
                                      {{0, AttributeKind::Float, 2, false, 0},
                                       {1, AttributeKind::Float, 2, false, 0},
                                       {2, AttributeKind::Float, 4, false, 0}},
                                      quad, triangles);

  // Stops climb from 0 to exactly 0.5, and only the sixteenth point is blue. Any sample past 0.5
  // therefore turns red if the last point is dropped.
  std::vector<float> sixteen_stops;
  std::vector<Rgba> sixteen_colors;
  for (int i = 0; i < 16; ++i) {
    sixteen_stops.push_back(0.5f * static_cast<float>(i) / 15.0f);
    sixteen_colors.push_back(i == 15 ? BLUE : RED);
  }

  // Expected mixes are linear between the two stops around t. With stops 0.5 and 1, t = 0.7 lies
  // 0.4 of the way, giving 0.6 green and 0.4 blue; with 0.25 and 0.5, t = 0.35 is also 0.4 along,
  // giving 0.6 red and 0.4 green. No sample sits exactly on a doubled stop, where either colour
  // could be argued for. With no points, the colour in slot 0 is expected.
  const std::vector<GradientCase> cases = {
      {"between stops, before the first, past the last",
       2,
       {0.25f, 0.75f, 0.0f},
       {RED, BLUE, SENTINEL},
       {{0.1f, RED}, {0.5f, {0.5f, 0, 0.5f, 1}}, {0.9f, BLUE}}},
      {"all sixteen points used", 16, sixteen_stops, sixteen_colors, {{0.75f, BLUE}, {0.99f, BLUE}}},
      {"more points claimed than the arrays hold", 40, sixteen_stops, sixteen_colors, {{0.9f, BLUE}}},
      {"first two stops equal", 3, {0.5f, 0.5f, 1.0f}, {RED, GREEN, BLUE},
       {{0.3f, RED}, {0.7f, {0, 0.6f, 0.4f, 1}}}},
      {"last two stops equal", 3, {0.25f, 0.5f, 0.5f, 0.0f}, {RED, GREEN, BLUE, SENTINEL},
       {{0.35f, {0.6f, 0.4f, 0, 1}}, {0.9f, BLUE}}},
      {"no points", 0, {0.0f}, {GREEN}, {{0.5f, GREEN}}},
  };

  for (const GradientCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::UniformBlock& data = drawing.group("tesmo_widgetData");
    data.set("resolution", {float(W), 1});
    // The bounds are moved in by half a pixel because pixel centres lie at x + 0.5: pixel 30 has
    // its centre at 30.5, and (30.5 - 0.5) / 100 is 0.3.
    data.set("boundsMin", {0.5f, 0});
    data.set("boundsMax", {100.5f, 1});
    data.set("gradientOrigin", {0, 0});
    data.set("gradientEnd", {1, 0});
    data.set_int("brushType", 1);
    data.set("opacity", {1});
    data.set_int("gradientPointCount", c.point_count);
    // Writes all sixteen slots for each case, since the uniform block is reused and would
    // otherwise still hold the previous gradient. Slots beyond a case's colours get the sentinel,
    // so reading one shows up as magenta.
    for (int i = 0; i < 16; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      data.set("gradientStops", {k < c.stops.size() ? c.stops[k] : 0.0f}, k);
      const Rgba color = k < c.colors.size() ? c.colors[k] : SENTINEL;
      data.set("gradientColors", std::span<const float>(color), k);
    }

    Target target = make_target(*server_, W, 1);
    ASSERT_TRUE(drawing.draw(*target.frame_buffer, *geometry, IRect{0, 0, W, 1}, raw_output()).is_ok());
    for (const auto& [t, expected] : c.samples) {
      // Rounds instead of truncating, as the float product could land just below a whole number
      // and pick the pixel to the left.
      const int x = static_cast<int>(std::lround(t * 100.0f));
      expect_near(target.at(x, 0), expected, "colour");
    }
  }
  // GL keeps an error flag set until it is queried, so one check after the loop covers errors the
  // draws leave behind.
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

// The expected alpha is the linear depth gap between scene and particle times the sharpness,
// clamped to 0..1.
TEST_F(GlTest, ParticleFadesLinearlyFromTheSceneSurface) {
  const ShaderDefinition particles = test::parsed_builtin("standard/standard_particle_system.shader");
  test::PassDrawing drawing(*server_, particles, "Forward");
  ASSERT_TRUE(drawing.ok());

  // One particle of size 1 at the centre of depth: its corners come from the texture
  // coordinates, so it covers the whole target.
  const float quad[] = {0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1,  0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1,
                        0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1,  0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1};
  const TriangleIndices triangles[] = {{0, 1, 2}, {0, 2, 3}};
  // Eleven floats a vertex: position 3, texture coordinates 2, the size, one more float left at 0,
  // and a white colour 4.
  auto geometry = test::make_geometry(*server_,
                                      {{0, AttributeKind::Float, 3, false, 0},
                                       {1, AttributeKind::Float, 2, false, 0},
                                       {2, AttributeKind::Float, 1, false, 0},
                                       {3, AttributeKind::Float, 1, false, 0},
                                       {4, AttributeKind::Float, 4, false, 0}},
                                      quad, triangles);

  constexpr float Z_NEAR = 1.0f, Z_FAR = 3.0f;
  // Turns a depth-buffer value into linear depth: 0 gives the near distance 1, 1 gives the far
  // distance 3, and the steps between are uneven.
  auto linear = [&](float z) { return Z_FAR * Z_NEAR / (Z_FAR - z * (Z_FAR - Z_NEAR)); };
  // The inverse: the depth-buffer value whose linear depth is `d`.
  auto buffer_depth = [&](float d) { return (Z_FAR - Z_FAR * Z_NEAR / d) / (Z_FAR - Z_NEAR); };
  // 3 * 1 / (3 - 0.5 * 2) = 1.5, so the gaps below put the scene between depths 1.2 and 2.5,
  // inside the near and far distances.
  const float particle_depth = linear(0.5f);  // clip z 0 lands on depth 0.5

  struct Case {
    float sharpness;
    // Positive when the scene lies farther away than the particle.
    float scene_minus_particle;  // linear depth
    float opacity;
  };
  const Case cases[] = {
      {2.0f, 0.25f, 0.5f},    // on the ramp
      {100.0f, 0.004f, 0.4f}, // the default sharpness, just clear of the surface
      {2.0f, 0.0f, 0.0f},     // touching the scene
      {2.0f, -0.3f, 0.0f},    // behind it: no negative alpha
      {2.0f, 1.0f, 1.0f},     // well clear: never above 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sharpness " << c.sharpness << ", gap " << c.scene_minus_particle);
    test::UniformBlock& camera = drawing.group("tesmo_cameraData");
    camera.set("sideVector", {1, 0, 0});
    camera.set("upVector", {0, 1, 0});
    // These must be the same constants the two conversions use, or the shader's linear depths no
    // longer match the gaps in the table. The range is a separate uniform and has to equal far
    // minus near.
    camera.set("zNear", {Z_NEAR});
    camera.set("zFar", {Z_FAR});
    camera.set("zRange", {Z_FAR - Z_NEAR});
    drawing.group("properties").set("softBoundarySharpnessFactor", {c.sharpness});

    // For a gap of 0.25 the scene is at linear depth 1.75, stored as (3 - 3 / 1.75) / 2, about
    // 0.643.
    const float scene = buffer_depth(particle_depth + c.scene_minus_particle);
    // A single float texel gives every fragment the same scene depth. R32F keeps the precision
    // that the gap of 0.004 needs; 8 bits would lose it.
    drawing.set_texture("tesmo_sceneDepth",
                        test::make_texture(*server_, GpuTextureKind::rectangle(1, 1), PixelKind::R32F,
                                           {reinterpret_cast<const std::uint8_t*>(&scene), 4}));

    Target target = make_target(*server_, 4, 4);
    ASSERT_TRUE(drawing.draw(*target.frame_buffer, *geometry, IRect{0, 0, 4, 4}, raw_output()).is_ok());
    // The colour stays white even at zero alpha. As the target was cleared to black, this also
    // proves that the fully faded particle was drawn and not skipped.
    expect_near(target.at(1, 2), {1, 1, 1, c.opacity}, "output");
  }
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

// Vertices of the 2D layout: position 3, texture coordinates 2, colour 4; white, facing the
// screen, texture coordinates from (0, 0) to `uv_max` across the quad.
std::shared_ptr<GeometryBuffer> flat_quad(GraphicsServer& server, float u_max, float v_max) {
  // The largest texture coordinates sit at corner (1, 1), so they grow with pixel x and y. With
  // `u_max` equal to the target width, pixel x samples at x + 0.5.
  const float quad[] = {-1, -1, 0, 0,     0,     1, 1, 1, 1,  1,  -1, 0, u_max, 0,     1, 1, 1, 1,
                        1,  1,  0, u_max, v_max, 1, 1, 1, 1,  -1, 1,  0, 0,     v_max, 1, 1, 1, 1};
  static const TriangleIndices TRIANGLES[] = {{0, 1, 2}, {0, 2, 3}};
  return test::make_geometry(server,
                             {{0, AttributeKind::Float, 3, false, 0},
                              {1, AttributeKind::Float, 2, false, 0},
                              {2, AttributeKind::Float, 4, false, 0}},
                             quad, TRIANGLES);
}

// One light, spread by the test over four parallel uniform arrays at the same index. Directions
// have unit length, so their dot products are plain cosines.
struct Light {
  std::array<float, 3> position;
  std::array<float, 3> direction;
  // Red, green and blue, then the radius.
  std::array<float, 4> color_radius;
  // The hotspot cosine comes first and is the larger, because the narrower angle has the higher
  // cosine.
  std::array<float, 2> hotspot_and_cone_cosines;
};

TEST_F(GlTest, TwoDLightingAddsAttenuatedSpotLightsToTheAmbientColour) {
  constexpr int SIZE = 4;
  const ShaderDefinition flat = test::parsed_builtin("standard/standard2d.shader");
  test::PassDrawing drawing(*server_, flat, "Forward");
  ASSERT_TRUE(drawing.ok());
  auto geometry = flat_quad(*server_, 1, 1);

  // Every light hangs 1 above the first pixel's centre (-0.75, -0.75, 0) with radius 2, so its
  // distance attenuation is 1 - 1 / 4; the cone cosines 0.9 and 0.5 ramp the spot factor.
  const std::array<float, 3> above{-0.75f, -0.75f, 1};
  const std::array<float, 4> orange{1, 0.5f, 0.25f, 2};
  const std::array<float, 4> blue{0, 0, 1, 2};
  // Straight down at the first pixel the spot cosine is 1, past the hotspot's 0.9, so only the
  // distance factor of 0.75 remains.
  const Light down{above, {0, 0, -1}, orange, {0.9f, 0.5f}};
  // At a spot cosine of 0.7, halfway between the cone's cosines.
  const Light slanted{above, {std::sqrt(1 - 0.49f), 0, -0.7f}, orange, {0.9f, 0.5f}};
  // Perpendicular to the way down, so the spot cosine is 0, below the cone's 0.5, and the light
  // adds nothing.
  const Light away{above, {1, 0, 0}, orange, {0.9f, 0.5f}};
  const Light blue_down{above, {0, 0, -1}, blue, {0.9f, 0.5f}};
  const Rgba ambient{0.1f, 0.2f, 0.3f, 1};

  struct Case {
    const char* name;
    std::vector<Light> lights;
    Rgba expected;
  };
  // Each light adds colour * distance factor * spot factor. The slanted one has (0.7 - 0.5) / (0.9
  // - 0.5) = 0.5, so its red is 1 * 0.75 * 0.5 = 0.375. Alpha stays 1 however many lights there
  // are.
  const Case cases[] = {
      {"ambient only", {}, ambient},
      {"inside the hotspot", {down}, {0.1f + 0.75f, 0.2f + 0.375f, 0.3f + 0.1875f, 1}},
      {"between hotspot and cone", {slanted}, {0.1f + 0.375f, 0.2f + 0.1875f, 0.3f + 0.09375f, 1}},
      {"outside the cone", {away}, ambient},
      {"two lights add up", {down, blue_down}, {0.1f + 0.75f, 0.2f + 0.375f, 0.3f + 0.1875f + 0.75f, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drawing.group("tesmo_lightData").set("ambientLightColor", std::span<const float>(ambient));
    test::UniformBlock& lights = drawing.group("tesmo_lightsBlock");
    // Only slots below this count are filled, so the count is what tells the shader where the
    // lights end.
    lights.set_int("lightCount", static_cast<std::int32_t>(c.lights.size()));
    for (std::size_t i = 0; i < c.lights.size(); ++i) {
      lights.set("lightsPosition", std::span<const float>(c.lights[i].position), i);
      lights.set("lightsDirection", std::span<const float>(c.lights[i].direction), i);
      lights.set("lightsColorRadius", std::span<const float>(c.lights[i].color_radius), i);
      lights.set("lightsParameters", std::span<const float>(c.lights[i].hotspot_and_cone_cosines), i);
    }

    // A float target instead of `make_target`: the two-light case reaches 1.2375 in blue, which
    // RGBA8 would clamp to 1, and the 1e-5 tolerance is far finer than an 8-bit step.
    auto color = test::make_texture(*server_, GpuTextureKind::rectangle(SIZE, SIZE), PixelKind::RGBA32F, {});
    auto target = server_->create_frame_buffer(std::nullopt, {Attachment::color(color)}).value();
    target->clear(IRect{0, 0, SIZE, SIZE}, Rgba8{0, 0, 0, 0}, std::nullopt, std::nullopt);
    ASSERT_TRUE(drawing.draw(*target, *geometry, IRect{0, 0, SIZE, SIZE}, raw_output()).is_ok());
    Rgba first{};
    // The first sixteen bytes are pixel (0, 0), the one directly below the lights. Other pixels
    // are farther away and would need other expected values.
    std::memcpy(first.data(), target->read_pixels(ReadTarget::color(0)).value().data(), sizeof first);
    for (int channel = 0; channel < 4; ++channel)
      EXPECT_NEAR(first[channel], c.expected[channel], 1e-5f) << "channel " << channel;
  }
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlTest, TileCoordinatesAreTexels) {
  constexpr int W = 4;
  const std::uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  const Rgba expected[] = {RED, GREEN, BLUE, {1, 1, 1, 1}};
  for (const char* path : {"standard/tile.shader", "standard/standard2d.shader"}) {
    SCOPED_TRACE(path);
    // Compares the text through a string_view; comparing two char pointers would test addresses.
    const bool tile = std::string_view(path) == "standard/tile.shader";
    const ShaderDefinition definition = test::parsed_builtin(path);
    test::PassDrawing drawing(*server_, definition, "Forward");
    ASSERT_TRUE(drawing.ok());
    drawing.set_texture("diffuseTexture",
                        test::make_texture(*server_, GpuTextureKind::rectangle(W, 1), PixelKind::RGBA8, texels));
    // White ambient light leaves the texel colour unchanged, so the output shows directly which
    // texel was read.
    drawing.group("tesmo_lightData").set("ambientLightColor", {1, 1, 1, 1});
    // The quad spans the texture's four texels: 4 texels across, 1 down.
    auto geometry = flat_quad(*server_, W, 1);

    Target target = make_target(*server_, W, 1);
    ASSERT_TRUE(drawing.draw(*target.frame_buffer, *geometry, IRect{0, 0, W, 1}, raw_output()).is_ok());
    // The tile shader divides by the width of 4, so pixel 0 reads 0.5 / 4 = 0.125, the centre of
    // the first texel. Undivided, 0.5 falls on the edge between the second and third texels and is
    // expected to give the third, while 1.5 and up are held at the last. The expected colours thus
    // depend on nearest filtering and clamping to the edge.
    for (int x = 0; x < W; ++x) {
      // Read as unit coordinates, the first pixel's 0.5 is the texture's middle and the rest
      // run off its edge.
      const Rgba want = tile ? expected[x] : (x == 0 ? expected[2] : expected[W - 1]);
      expect_near(target.at(x, 0), want, "texel");
    }
  }
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace tesmo::gl
