// Every pass of the 2D, tile, sprite, particle, widget and glTF shaders draws a screen-covering
// quad through the server with its own draw state, into a target of the kind the renderer
// gives that pass, without a GL error.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graphics/testing/gl_fixture.hpp"
#include "material/builtin/tests/pass_drawing.hpp"
#include "material/builtin/tests/shader_tables.hpp"

namespace tesmo::gl {
namespace {

// The shared GL fixture under this file's own suite name.
using FlatShaderDrawGlTest = GlTest;

constexpr int SIZE = 4;

struct Layout {
  std::vector<AttributeDefinition> attributes;
  // The floats of one vertex at a corner (x, y in -1 ... 1).
  std::function<std::vector<float>(float x, float y)> vertex;
};

AttributeDefinition floats(std::uint32_t location, std::uint64_t count) {
  return {location, AttributeKind::Float, count, false, 0};
}

std::shared_ptr<GeometryBuffer> quad(GraphicsServer& server, const Layout& layout) {
  static const TriangleIndices TRIANGLES[] = {{0, 1, 2}, {0, 2, 3}};
  std::vector<float> vertices;
  for (const auto& [x, y] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
    const auto v = layout.vertex(x, y);
    vertices.insert(vertices.end(), v.begin(), v.end());
  }
  return test::make_geometry(server, layout.attributes, vertices, TRIANGLES);
}

std::shared_ptr<GpuFrameBuffer> target_for(GraphicsServer& server, const std::string& pass) {
  const auto rect = GpuTextureKind::rectangle(SIZE, SIZE);
  std::vector<PixelKind> kinds{PixelKind::RGBA8};
  if (pass == "GBuffer")
    kinds = {PixelKind::RGBA8, PixelKind::RGBA8, PixelKind::RGBA8, PixelKind::RGBA8, PixelKind::R32UI};
  else if (pass == "PointShadow")
    kinds = {PixelKind::R32F};
  std::vector<Attachment> colors;
  for (PixelKind kind : kinds) colors.push_back(Attachment::color(test::make_texture(server, rect, kind, {})));
  auto depth = test::make_texture(server, rect, PixelKind::D24S8, {});
  return server.create_frame_buffer(Attachment::depth_stencil(depth), std::move(colors)).value();
}

struct Case {
  const char* path;
  Layout layout;
  // Makes the quad land on screen; the rest stays at the declared defaults.
  std::function<void(test::PassDrawing&)> setup;
};

void camera_facing(test::PassDrawing& d) {
  test::UniformBlock& camera = d.group("tesmo_cameraData");
  camera.set("sideVector", {1, 0, 0});
  camera.set("upVector", {0, 1, 0});
  camera.set("zNear", {1});
  camera.set("zFar", {3});
  camera.set("zRange", {2});
}

std::vector<Case> cases() {
  const auto uv = [](float c) { return (c + 1) / 2; };
  const Layout flat{{floats(0, 3), floats(1, 2), floats(2, 4)},
                    [=](float x, float y) { return std::vector<float>{x, y, 0, uv(x), uv(y), 1, 1, 1, 1}; }};
  return {
      {"standard/standard2d.shader", flat, [](test::PassDrawing&) {}},
      {"standard/tile.shader", flat, [](test::PassDrawing&) {}},
      // Corners sit at the centre and are spread by the per-vertex offsets along the camera axes.
      {"standard/standard_sprite.shader",
       {{floats(0, 3), floats(1, 2), floats(2, 4), floats(3, 4)},
        [=](float x, float y) {
          return std::vector<float>{0, 0, 0, uv(x), uv(y), 1, 0, x, y, 1, 1, 1, 1};
        }},
       camera_facing},
      {"standard/standard_particle_system.shader",
       {{floats(0, 3), floats(1, 2), floats(2, 1), floats(3, 1), floats(4, 4)},
        [=](float x, float y) { return std::vector<float>{0, 0, 0, uv(x), uv(y), 1, 0, 1, 1, 1, 1}; }},
       camera_facing},
      // The widget's projection drops z, which the vertex stage sets to 1.
      {"standard/widget.shader",
       {{floats(0, 2), floats(1, 2), floats(2, 4)},
        [=](float x, float y) { return std::vector<float>{x, y, uv(x), uv(y), 1, 1, 1, 1}; }},
       [](test::PassDrawing& d) {
         d.group("tesmo_widgetData").set("projectionMatrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
         d.group("tesmo_widgetData").set("opacity", {1});
       }},
      {"gltf_standard.shader",
       {{floats(0, 3), floats(1, 2), floats(2, 3), floats(3, 4), floats(4, 4), floats(5, 4), floats(6, 2)},
        [=](float x, float y) {
          return std::vector<float>{x, y, 0, uv(x), uv(y), 0, 0, 1, 1, 0, 0, 1,
                                    1, 0, 0, 0, 0, 0, 0, 0, uv(x), uv(y)};
        }},
       [](test::PassDrawing&) {}},
  };
}

TEST_F(FlatShaderDrawGlTest, EveryPassOfTheFlatAndGltfShadersDraws) {
  for (const Case& c : cases()) {
    const ShaderDefinition definition = test::parsed_builtin(c.path);
    ASSERT_FALSE(definition.passes.empty()) << c.path;
    auto geometry = quad(*server_, c.layout);
    ASSERT_TRUE(geometry);

    for (const RenderPassDefinition& pass : definition.passes) {
      SCOPED_TRACE(std::string(c.path) + " " + pass.name);
      test::PassDrawing drawing(*server_, definition, pass.name);
      ASSERT_TRUE(drawing.ok());
      c.setup(drawing);
      auto target = target_for(*server_, pass.name);
      target->clear(IRect{0, 0, SIZE, SIZE}, Rgba8{0, 0, 0, 0}, 1.0f, 0);

      auto query = server_->create_query().value();
      query->begin(QueryKind::SamplesPassed);
      auto drawn = drawing.draw(*target, *geometry, IRect{0, 0, SIZE, SIZE}, pass.draw_parameters);
      query->end();
      ASSERT_TRUE(drawn.is_ok()) << drawn.error().message();
      server_->finish();
      std::optional<QueryResult> samples;
      for (int i = 0; i < 100 && !samples; ++i) samples = query->try_get_result();
      ASSERT_TRUE(samples);
      EXPECT_EQ(samples->samples, static_cast<std::uint32_t>(SIZE * SIZE));
      EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));

      if (pass.name == "Clip") {
        // GL applies stencil actions only with the stencil test on, so whoever draws clip
        // geometry switches one on that always passes; then the stencil under the geometry goes
        // up and nothing visible changes.
        DrawParameters counting = pass.draw_parameters;
        counting.stencil_test = StencilFunc{CompareFunc::Always, 0, 0xFF};
        ASSERT_TRUE(drawing.draw(*target, *geometry, IRect{0, 0, SIZE, SIZE}, counting).is_ok());
        EXPECT_EQ(target->read_pixels(ReadTarget::color(0)).value(),
                  std::vector<std::uint8_t>(SIZE * SIZE * 4, 0));
        // Depth-stencil pixels read back packed, the stencil in the low byte.
        const auto packed = target->read_pixels(ReadTarget::stencil()).value();
        ASSERT_EQ(packed.size(), static_cast<std::size_t>(SIZE * SIZE * 4));
        for (std::size_t i = 0; i < packed.size(); i += 4) EXPECT_EQ(packed[i], 1) << "pixel " << i / 4;
      }
    }
  }
}

}  // namespace
}  // namespace tesmo::gl
