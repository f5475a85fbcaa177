#include <gmock/gmock.h>

#include <array>
#include <cstring>
#include <vector>

#include "fake_fixture.hpp"
#include "graphics/testing/gl_fixture.hpp"
#include "graphics/gl/program.hpp"

namespace tesmo::gl {
namespace {

// The shared GL fixture under this file's own suite name.
using ServerGlTest = GlTest;

using ::testing::HasSubstr;

TEST_F(ServerGlTest, CreatesACoreContextAndClearsTheWindow) {
  EXPECT_EQ(server().kind(), GlKind::OpenGL);
  EXPECT_TRUE(gl().version.at_least(3, 3));
  EXPECT_FALSE(gl().extension_list.empty());
  EXPECT_GT(server_->capabilities().max_uniform_block_size, 0u);

  auto back = server_->back_buffer();
  back->clear(IRect{0, 0, WIDTH, HEIGHT}, Rgba8{255, 0, 0, 255}, 1.0f, 0);
  std::array<std::uint8_t, 4> pixel{};
  gl().glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl().glReadPixels(3, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
  EXPECT_EQ(pixel, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_TRUE(server_->swap_buffers().is_ok());
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ServerGlTest, SharedLibraryCompilesInBothStagesAndErrorsGiveCallerLines) {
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
  auto broken = server_->create_shader("Broken", ShaderKind::Fragment,
                                       "out vec4 color;\nvoid main() {\n  color = undefined_name;\n}\n",
                                       resources, 10);
  ASSERT_TRUE(broken.is_err());
  const std::string message = broken.error().message();
  EXPECT_THAT(message, HasSubstr("Compilation of \"Broken\" shader has failed: "));
  EXPECT_THAT(message, HasSubstr("0:13("));
}

}  // namespace
}  // namespace tesmo::gl
