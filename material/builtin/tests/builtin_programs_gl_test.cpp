// Every pass of every built-in definition compiles and links through the server's program
// builder, with the declarations the server generates from the definition's resources.
#include <gtest/gtest.h>

#include <string>

#include "material/builtin/embedded.hpp"
#include "material/builtin/tests/shader_tables.hpp"
#include "graphics/testing/gl_fixture.hpp"

namespace tesmo::gl {
namespace {

// The shared GL fixture under this file's own suite name.
using BuiltinProgramsGlTest = GlTest;

TEST_F(BuiltinProgramsGlTest, EveryPassOfEveryBuiltinShaderCompilesAndLinks) {
  ASSERT_FALSE(builtin_shader_files().empty());
  for (const EmbeddedFile& file : builtin_shader_files()) {
    const ShaderDefinition d = test::parsed_builtin(file.path);
    EXPECT_FALSE(d.passes.empty()) << file.path;
    for (const RenderPassDefinition& pass : d.passes) {
      const std::string name = d.name + "_" + pass.name;
      auto program = server_->create_program(name, pass.vertex_shader.code, pass.vertex_shader_line,
                                             pass.fragment_shader.code, pass.fragment_shader_line,
                                             d.resources);
      EXPECT_TRUE(program.is_ok()) << file.path << " " << pass.name << ": "
                                   << (program.is_ok() ? "" : program.error().message());
    }
  }
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace tesmo::gl
