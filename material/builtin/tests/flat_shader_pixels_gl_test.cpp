// What the widget and particle shaders compute where their inputs are degenerate: gradient
// stops at the ends of the stop arrays or on top of each other, and particles at or behind the
// scene surface.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "graphics/testing/gl_fixture.hpp"
#include "material/builtin/tests/pass_drawing.hpp"
#include "material/builtin/tests/shader_tables.hpp"

namespace tesmo::gl {
namespace {

using Rgba = std::array<float, 4>;

// Raw output: no culling, depth test, blending or stencil in the way.
DrawParameters raw_output() {
  DrawParameters p;
  p.cull_face.reset();
  p.depth_write = false;
  p.depth_test.reset();
  p.blend.reset();
  return p;
}

struct Target {
  std::shared_ptr<GpuTexture> color;
  std::shared_ptr<GpuFrameBuffer> frame_buffer;
  int width = 0;

  Rgba at(int x, int y) {
    const auto pixels = frame_buffer->read_pixels(ReadTarget::color(0)).value();
    const std::size_t i = static_cast<std::size_t>((y * width + x) * 4);
    return {pixels[i] / 255.0f, pixels[i + 1] / 255.0f, pixels[i + 2] / 255.0f, pixels[i + 3] / 255.0f};
  }
};

Target make_target(GraphicsServer& server, int width, int height) {
  Target t;
  t.width = width;
  t.color = test::make_texture(server, GpuTextureKind::rectangle(width, height), PixelKind::RGBA8, {});
  t.frame_buffer = server.create_frame_buffer(std::nullopt, {Attachment::color(t.color)}).value();
  t.frame_buffer->clear(IRect{0, 0, width, height}, Rgba8{0, 0, 0, 0}, std::nullopt, std::nullopt);
  return t;
}

void expect_near(const Rgba& actual, const Rgba& expected, const char* what) {
  for (int c = 0; c < 4; ++c)
    EXPECT_NEAR(actual[c], expected[c], 2.5f / 255.0f) << what << " channel " << c;
}

constexpr Rgba RED{1, 0, 0, 1}, GREEN{0, 1, 0, 1}, BLUE{0, 0, 1, 1};
// Parked in the slot after the last point: a gradient that shows it read too far.
constexpr Rgba SENTINEL{1, 0, 1, 1};

struct GradientCase {
  const char* name;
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

  const float quad[] = {-1, -1, 0, 0, 1, 1, 1, 1,  1, -1, 1, 0, 1, 1, 1, 1,
                        1,  1,  1, 1, 1, 1, 1, 1,  -1, 1, 0, 1, 1, 1, 1, 1};
  const TriangleIndices triangles[] = {{0, 1, 2}, {0, 2, 3}};
  auto geometry = test::make_geometry(*server_,
                                      {{0, AttributeKind::Float, 2, false, 0},
                                       {1, AttributeKind::Float, 2, false, 0},
                                       {2, AttributeKind::Float, 4, false, 0}},
                                      quad, triangles);

  std::vector<float> sixteen_stops;
  std::vector<Rgba> sixteen_colors;
  for (int i = 0; i < 16; ++i) {
    sixteen_stops.push_back(0.5f * static_cast<float>(i) / 15.0f);
    sixteen_colors.push_back(i == 15 ? BLUE : RED);
  }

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
    data.set("boundsMin", {0.5f, 0});
    data.set("boundsMax", {100.5f, 1});
    data.set("gradientOrigin", {0, 0});
    data.set("gradientEnd", {1, 0});
    data.set_int("brushType", 1);
    data.set("opacity", {1});
    data.set_int("gradientPointCount", c.point_count);
    for (int i = 0; i < 16; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      data.set("gradientStops", {k < c.stops.size() ? c.stops[k] : 0.0f}, k);
      const Rgba color = k < c.colors.size() ? c.colors[k] : SENTINEL;
      data.set("gradientColors", std::span<const float>(color), k);
    }

    Target target = make_target(*server_, W, 1);
    ASSERT_TRUE(drawing.draw(*target.frame_buffer, *geometry, IRect{0, 0, W, 1}, raw_output()).is_ok());
    for (const auto& [t, expected] : c.samples) {
      const int x = static_cast<int>(std::lround(t * 100.0f));
      expect_near(target.at(x, 0), expected, "colour");
    }
  }
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlTest, ParticleFadesLinearlyFromTheSceneSurface) {
  const ShaderDefinition particles = test::parsed_builtin("standard/standard_particle_system.shader");
  test::PassDrawing drawing(*server_, particles, "Forward");
  ASSERT_TRUE(drawing.ok());

  // One particle of size 1 at the centre of depth: its corners come from the texture
  // coordinates, so it covers the whole target.
  const float quad[] = {0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1,  0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1,
                        0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1,  0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1};
  const TriangleIndices triangles[] = {{0, 1, 2}, {0, 2, 3}};
  auto geometry = test::make_geometry(*server_,
                                      {{0, AttributeKind::Float, 3, false, 0},
                                       {1, AttributeKind::Float, 2, false, 0},
                                       {2, AttributeKind::Float, 1, false, 0},
                                       {3, AttributeKind::Float, 1, false, 0},
                                       {4, AttributeKind::Float, 4, false, 0}},
                                      quad, triangles);

  constexpr float Z_NEAR = 1.0f, Z_FAR = 3.0f;
  auto linear = [&](float z) { return Z_FAR * Z_NEAR / (Z_FAR - z * (Z_FAR - Z_NEAR)); };
  // The inverse: the depth-buffer value whose linear depth is `d`.
  auto buffer_depth = [&](float d) { return (Z_FAR - Z_FAR * Z_NEAR / d) / (Z_FAR - Z_NEAR); };
  const float particle_depth = linear(0.5f);  // clip z 0 lands on depth 0.5

  struct Case {
    float sharpness;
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
    camera.set("zNear", {Z_NEAR});
    camera.set("zFar", {Z_FAR});
    camera.set("zRange", {Z_FAR - Z_NEAR});
    drawing.group("properties").set("softBoundarySharpnessFactor", {c.sharpness});

    const float scene = buffer_depth(particle_depth + c.scene_minus_particle);
    drawing.set_texture("tesmo_sceneDepth",
                        test::make_texture(*server_, GpuTextureKind::rectangle(1, 1), PixelKind::R32F,
                                           {reinterpret_cast<const std::uint8_t*>(&scene), 4}));

    Target target = make_target(*server_, 4, 4);
    ASSERT_TRUE(drawing.draw(*target.frame_buffer, *geometry, IRect{0, 0, 4, 4}, raw_output()).is_ok());
    expect_near(target.at(1, 2), {1, 1, 1, c.opacity}, "output");
  }
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace tesmo::gl
