/*
 * Checks the server's drawing, blitting and shader building on a GL context supplied by the shared
 * fixture, judging the results mostly by pixels read back. Resources are made through server_,
 * while gl() and server() reach past that interface for raw GL calls and for the state cache. The
 * shadow test goes furthest: it uploads a depth map, draws one quad into a float target and
 * compares two values the shader wrote side by side in each pixel. GL holds an error flag until it
 * is read, so a check of gl_error() at the end of a test can catch errors raised by earlier calls.
 */
#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "fake_fixture.hpp"
#include "graphics/testing/gl_fixture.hpp"
#include "graphics/gl/program.hpp"

namespace tesmo::gl {
namespace {

// The shared GL fixture under this file's own suite name.
using ServerGlTest = GlTest;

using ::testing::HasSubstr;

// Expects a desktop context of version 3.3 or later, then proves it is usable by one round trip:
// clear, read back, swap.
TEST_F(ServerGlTest, CreatesACoreContextAndClearsTheWindow) {
  EXPECT_EQ(server().kind(), GlKind::OpenGL);
  EXPECT_TRUE(gl().version.at_least(3, 3));
  EXPECT_FALSE(gl().extension_list.empty());
  EXPECT_GT(server_->capabilities().max_uniform_block_size, 0u);

  // The window is cleared to opaque red, depth 1 and stencil 0, and a single pixel stands for the
  // whole rectangle.
  auto back = server_->back_buffer();
  back->clear(IRect{0, 0, WIDTH, HEIGHT}, Rgba8{255, 0, 0, 255}, 1.0f, 0);
  std::array<std::uint8_t, 4> pixel{};
  gl().glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl().glReadPixels(3, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
  EXPECT_EQ(pixel, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_TRUE(server_->swap_buffers().is_ok());
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

// A frame buffer blit copies the whole rectangle it is given, whatever scissor box an earlier
// draw left switched on.
TEST_F(ServerGlTest, ABlitCopiesPastAScissorBoxLeftOn) {
  // The source has the window's size, so the blit below copies pixel for pixel with no scaling.
  auto texture = server_->create_2d_render_target("BlitSource", PixelKind::RGBA8, WIDTH, HEIGHT);
  ASSERT_TRUE(texture.is_ok());
  // The texture is moved out of its result into the attachment, so `texture` must not be used
  // after this line.
  auto source = server_->create_frame_buffer(std::nullopt, {Attachment::color(std::move(texture).value())});
  ASSERT_TRUE(source.is_ok());
  // The frame buffer was made without a depth or stencil attachment, so only a colour is given to
  // clear.
  source.value()->clear(IRect{0, 0, WIDTH, HEIGHT}, Rgba8{10, 200, 30, 255}, std::nullopt, std::nullopt);
  auto back = server_->back_buffer();
  // Red differs from the source colour, so a window pixel the blit fails to reach still shows 255,
  // 0, 0.
  back->clear(IRect{0, 0, WIDTH, HEIGHT}, Rgba8{255, 0, 0, 255}, 1.0f, 0);
  // The switch goes through the cache so that the cache's record agrees with GL; a raw glEnable
  // would leave it believing the test is off. The box that follows lets only pixel (0, 0) through,
  // and GL applies the scissor test to blits as well as to draws.
  server().cache().set_scissor_test(true);
  gl().glScissor(0, 0, 1, 1);
  source.value()->blit_to(*back, 0, 0, WIDTH, HEIGHT, 0, 0, WIDTH, HEIGHT, true, false, false);
  std::array<std::uint8_t, 4> pixel{};
  gl().glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // glReadPixels reads the read frame buffer, which a blit needs bound to its source. Without
  // binding the window here, the pixel could come from the source itself and the test would pass
  // even if nothing was copied.
  server().cache().set_read_framebuffer(0);
  // This pixel lies near the corner opposite the one-pixel scissor box, so it turns green only if
  // the box was ignored.
  gl().glReadPixels(WIDTH - 2, HEIGHT - 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
  EXPECT_EQ(pixel, (std::array<std::uint8_t, 4>{10, 200, 30, 255}));
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

// Neither source declares the S_ functions, diffuseTexture or properties, so both stages compile
// only if the server adds its shared library and the declarations made from `resources`.
TEST_F(ServerGlTest, SharedLibraryCompilesInBothStagesAndErrorsGiveCallerLines) {
  // Both entries may use binding 0 because a texture's binding is a texture unit and a property
  // group's is a uniform-buffer binding point, which are numbered separately.
  const std::vector<ShaderResourceDefinition> resources = {
      {"diffuseTexture", shader_resource::Texture{}, 0},
      {"properties", shader_resource::PropertyGroup{{{"tint", shader_property::Color{}}}}, 0}};
  auto program = server_->create_program(
      "Lib",
      "layout(location = 0) in vec3 position;\n"
      "void main() { gl_Position = vec4(S_RotateVec2(position.xy, 0.0), position.z, 1.0); }\n",
      0,
      "out vec4 color;\n"
      "void main() { color = S_LinearToSRGB(texture(diffuseTexture, vec2(0.5)) * properties.tint); }\n",
      0, resources);
  ASSERT_TRUE(program.is_ok()) << program.error().message();

  // The caller's source starts at line 10 of its file; the error is on its third line.
  CapturedLog log;
  // The final argument shifts the line numbers in compiler messages. The added declarations and
  // library must not count towards them, or the caller could not find the error in its own file.
  auto broken = server_->create_shader("Broken", ShaderKind::Fragment,
                                       "out vec4 color;\nvoid main() {\n  color = undefined_name;\n}\n",
                                       resources, 10);
  ASSERT_TRUE(broken.is_err());
  const std::string message = broken.error().message();
  EXPECT_THAT(message, HasSubstr("Compilation of \"Broken\" shader has failed: "));
  EXPECT_THAT(message, HasSubstr("0:13("));
}

// The soft spot and cascade shadow reads each texel of its 5 x 5 block once, with the weight of
// the 9 x 9 nearest taps half a texel apart that it stands for: the same factor as the taps.
TEST_F(ServerGlTest, TheSoftShadowFactorEqualsItsNineByNineTaps) {
  // The quad spans 1.1 map widths, so neighbouring pixels lie 1.1 * 16 / 160 = 0.11 texel apart.
  // The samples thus fall at many positions within a texel, and some fall outside the map.
  constexpr int MAP = 16, TARGET = 160;
  // A fixed seed gives the same depths on every run, so a failure can be repeated.
  std::mt19937 random(3);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> depths(MAP * MAP);
  for (float& d : depths) d = unit(random);
  GpuTextureDescriptor map;
  map.name = "ShadowMap";
  map.kind = GpuTextureKind::rectangle(MAP, MAP);
  map.pixel_kind = PixelKind::R32F;
  // The span only views `depths` (256 floats, 1024 bytes), so the vector must stay alive and
  // unchanged until create_texture returns.
  map.data = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(depths.data()), depths.size() * 4);
  auto shadow_map = server_->create_texture(map).value();
  GpuSamplerDescriptor nearest;
  // Nearest filtering makes each tap return one stored depth. Linear filtering would mix depths
  // before the comparison, and the taps would no longer count whole texels. Clamping gives taps
  // beyond the border the edge texel.
  nearest.min_filter = MinificationFilter::Nearest;
  nearest.mag_filter = MagnificationFilter::Nearest;
  nearest.s_wrap_mode = nearest.t_wrap_mode = nearest.r_wrap_mode = WrapMode::ClampToEdge;
  auto sampler = server_->create_sampler(nearest).value();
  GpuTextureDescriptor out;
  out.name = "Factors";
  out.kind = GpuTextureKind::rectangle(TARGET, TARGET);
  // Float channels keep both results unrounded; an 8-bit target would round them to steps of 1/255
  // and blur the exact comparison made below.
  out.pixel_kind = PixelKind::RGBA32F;
  auto factors = server_->create_texture(out).value();
  auto frame = server_->create_frame_buffer(std::nullopt, {Attachment::color(factors)}).value();

  const std::vector<ShaderResourceDefinition> resources = {{"shadowMap", shader_resource::Texture{}, 0}};
  // Red receives the library's factor and green the reference. The reference compares a
  // pseudo-random depth per pixel with 81 taps, from -2 to 2 texels in steps of 0.5 on each axis;
  // 0.5 is exact in binary, so each loop runs exactly 9 times. With 27 taps in shadow, green is 1
  // - 27 / 81 = 0.667. The position is passed as vec3(at, depth) * 2 - 1 with an identity matrix,
  // so that mapping it back to the 0 to 1 range gives the same point and depth as the taps use.
  auto program = server_->create_program(
      "SoftShadow",
      "layout(location = 0) in vec2 position;\nout vec2 at;\n"
      "void main() { at = position * 0.55 + 0.5; gl_Position = vec4(position, 0.0, 1.0); }\n",
      0,
      "in vec2 at;\nout vec4 color;\n"
      "void main() {\n"
      "  float inv = 1.0 / 16.0;\n"
      "  float depth = fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453);\n"
      "  float taps = 0.0;\n"
      "  for (float y = -2.0; y <= 2.0; y += 0.5)\n"
      "    for (float x = -2.0; x <= 2.0; x += 0.5)\n"
      "      if (depth > texture(shadowMap, at + vec2(x, y) * inv).r) taps += 1.0;\n"
      "  float factor = S_SpotShadowFactor(true, true, 0.0, vec3(at, depth) * 2.0 - 1.0, mat4(1.0), inv, shadowMap);\n"
      "  color = vec4(factor, clamp(1.0 - taps / 81.0, 0.0, 1.0), 0.0, 1.0);\n"
      "}\n",
      0, resources);
  ASSERT_TRUE(program.is_ok()) << program.error().message();

  // Four corners in clip space, joined by two triangles along the diagonal 0-2, cover every pixel
  // of the target.
  const std::vector<float> corners = {-1, -1, 1, -1, 1, 1, -1, 1};
  const std::vector<TriangleIndices> triangles = {{0, 1, 2}, {0, 2, 3}};
  GeometryBufferDescriptor quad;
  quad.name = "Quad";
  quad.elements = ElementsDescriptor::of_triangles(triangles);
  // Each vertex is two floats, hence the stride of 8 bytes, and feeds location 0 of the vertex
  // shader.
  quad.buffers.push_back({BufferUsage::StaticDraw,
                          {{0, AttributeKind::Float, 2, false, 0}},
                          {8, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(corners.data()),
                                                            corners.size() * 4)}});
  auto geometry = server_->create_geometry_buffer(quad).value();
  DrawParameters params;
  // Culling is on by default and would make the result depend on the winding of the quad; the
  // depth test is dropped because the frame has no depth attachment.
  params.cull_face.reset();
  params.depth_test.reset();
  const ResourceBinding binding = ResourceBinding::make_texture(shadow_map, sampler, 0);
  // The group only views `binding`, and the draw call views `group`, so both must be named locals
  // that live until the draw returns.
  const ResourceBindGroup group{std::span<const ResourceBinding>(&binding, 1)};
  ASSERT_TRUE(frame->draw(*geometry, IRect{0, 0, TARGET, TARGET}, *program.value(), params,
                          std::span<const ResourceBindGroup>(&group, 1), ElementRange::all())
                  .is_ok());

  const auto bytes = frame->read_pixels(ReadTarget::color(0)).value();
  // The bytes are four floats per pixel, 160 * 160 * 16 in all; copying them into a float vector
  // avoids reading a byte buffer through a float pointer.
  std::vector<float> values(bytes.size() / 4);
  std::memcpy(values.data(), bytes.data(), bytes.size());
  int differing = 0, shaded = 0;
  for (std::size_t i = 0; i + 3 < values.size(); i += 4) {
    const float factor = values[i], taps = values[i + 1];
    // A tap that lands exactly on a texel border may round either way: one tap of 81 at most.
    EXPECT_LE(std::abs(factor - taps), 1.0f / 81.0f + 1e-5f) << "pixel " << i / 4;
    // `differing` counts any inequality, even one within the tolerance above; `shaded` counts
    // pixels whose taps are partly lit and partly in shadow.
    differing += factor != taps;
    shaded += taps > 0.0f && taps < 1.0f;
  }
  // More than 12800 of the 25600 pixels must be partly shaded, since fully lit or fully dark
  // pixels would agree without testing the weights.
  EXPECT_GT(shaded, TARGET * TARGET / 2);
  // The tolerance is meant for rare border cases, so at most 256 pixels, one in a hundred, may use
  // it.
  EXPECT_LE(differing, TARGET * TARGET / 100);
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace tesmo::gl
