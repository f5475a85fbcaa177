/*
 * Checks how shader text is generated, how compile logs are mapped back to the caller's lines, and
 * how programs are built from their stages. The text and log tests call generate_stage and
 * rebase_compile_log directly, without a server. The build tests go through a server on a fake GL,
 * which is told what to fail or leave out before the call and is then asked which calls it
 * received. Both halves meet in the count of generated lines, which is what lets an error in the
 * full text be reported at the caller's own line.
 */
#include "graphics/gl/program.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "fake_fixture.hpp"

namespace tesmo::gl {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

ShaderResourceDefinition texture(std::string name, std::uint64_t binding) {
  return {std::move(name), shader_resource::Texture{}, binding};
}
// The default single float keeps the block from being empty, because an empty block is left out of
// the text with a warning. Pass {} to get that case.
ShaderResourceDefinition group(std::string name, std::uint64_t binding,
                               std::vector<ShaderProperty> properties = {{"exposure", shader_property::Float{}}}) {
  return {std::move(name), shader_resource::PropertyGroup{std::move(properties)}, binding};
}

// Textures and property groups are checked separately: a texture and a group may share both the
// name diffuse and binding 0, while two textures on binding 2 or two groups named camera are
// refused.
TEST(ProgramResources, SameClassClashesAreRejected) {
  struct Case {
    std::vector<ShaderResourceDefinition> resources;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {{texture("diffuse", 0), group("diffuse", 0)}, nullptr},
      {{texture("a", 2), texture("b", 2)},
       "Custom error: Resource a and b using the same binding point 2 in the Sky_VertexShader GPU program."},
      {{group("camera", 0), group("camera", 1)},
       "Custom error: There are two or more resources with same name camera in the Sky_VertexShader GPU "
       "program."},
  };
  for (const auto& c : cases) {
    auto result = generate_stage("Sky_VertexShader", "void main() {}", c.resources, GlKind::OpenGL);
    // A null error marks a row that must be accepted, so error() is read only where a failure is
    // expected.
    if (c.error)
      EXPECT_EQ(result.error().message(), c.error);
    else
      EXPECT_TRUE(result.is_ok());
  }
}

// Fixes the exact layout of the generated text: the header, then samplers, then blocks, then the
// source. Blocks come out in reverse order of the resource list, so B stands before A.
TEST(ProgramText, DeclarationsOrderHeaderAndLineCount) {
  CapturedLog log;
  std::vector<ShaderResourceDefinition> resources = {
      group("A", 0), texture("diffuse", 0), group("B", 1), group("empty", 2, {})};
  auto stage = generate_stage("S", "void main() {}\n", resources, GlKind::OpenGL).value();
  const std::string& text = stage.text;
  // rfind with position 0 can match only at the start, so this tests the prefix without searching
  // the whole text.
  EXPECT_EQ(text.rfind("#version 330 core\n// include 'shared.glsl'\n// Shared functions", 0), 0u);
  // 18 is the length of the marker with its newline, so the body starts on the line after the
  // shared functions.
  const std::string body = text.substr(text.find("// end of include\n") + 18);
  EXPECT_EQ(body,
            "uniform sampler2D diffuse;\n"
            "struct TB{\n\tfloat exposure;\n};\nlayout(std140) uniform UB { TB B; };\n"
            "struct TA{\n\tfloat exposure;\n};\nlayout(std140) uniform UA { TA A; };\n"
            "void main() {}\n");
  // The source itself contributes one newline, and the rest belong to generated lines. This number
  // must be exact, or compile errors would be reported at the wrong line.
  EXPECT_EQ(stage.generated_lines, std::count(text.begin(), text.end(), '\n') - 1);
  EXPECT_THAT(CapturedLog::lines(), ::testing::Contains("[WARNING]: Uniform block empty is empty and will be ignored!"));
}

TEST(ProgramText, MemberLinesUseMaxLen) {
  shader_property::Vector4Array lights;
  lights.value = {{1, 2, 3, 4}};
  // The value holds one vector but the declaration must reserve 16: the array size comes from
  // max_len and not from the current contents.
  lights.max_len = 16;
  auto stage = generate_stage("S", "", {{group("g", 0, {{"lights", lights}, {"tint", shader_property::Color{}}})}},
                              GlKind::OpenGL).value();
  EXPECT_THAT(stage.text, HasSubstr("struct Tg{\n\tvec4 lights[16];\n\tvec4 tint;\n};\n"));
}

// The ES text has its precision lines between the include marker and the shared functions, so
// those functions are already covered by them.
TEST(ProgramText, EsHeaderHasVersionAndPrecision) {
  auto stage = generate_stage("S", "", {}, GlKind::OpenGLES).value();
  EXPECT_EQ(stage.text.rfind("#version 300 es\n// include 'shared.glsl'\n\n            precision highp float;", 0), 0u);
  EXPECT_THAT(stage.text, HasSubstr("precision highp samplerCube;\n        // Shared functions"));
}

// The offset is added to the row only, for example 452 - 430 = 22. The leading 0 and Mesa's column
// in brackets stay as they are, every line of a longer log is changed, and a row may go below
// zero, as 5 - 10 = -5 shows.
TEST(CompileLog, RowsByVendorAndOnlyLinesRebased) {
  struct Case {
    const char* version;
    const char* vendor;
    const char* log;
    std::int64_t offset;
    const char* expected;
  };
  const Case cases[] = {
      {"4.6.0 NVIDIA 535", "NVIDIA Corporation", "0(452) : error C1008", -430, "0(22) : error C1008"},
      {"4.6.0 Core", "ATI Technologies Inc. (AMD)", "ERROR: 0:452: undeclared identifier", -430,
       "ERROR: 0:22: undeclared identifier"},
      {"4.6 Build 31", "Intel", "ERROR: 0:452: x\nERROR: 0:453: y", -430, "ERROR: 0:22: x\nERROR: 0:23: y"},
      // Mesa reports its own driver vendors; its log has Mesa's form whatever GL_VENDOR says.
      {"4.5 (Core Profile) Mesa 22.3.6", "NVIDIA Corporation", "0:452(12): error: bad", -430,
       "0:22(12): error: bad"},
      {"4.5 (Core Profile) Mesa 22.3.6", "Mesa", "0:5(1): error: x", -10, "0:-5(1): error: x"},
      // A number that does not fit 64 bits stays as it is.
      {"4.5 Mesa", "Mesa", "0:99999999999999999999(1): e", 5, "0:99999999999999999999(1): e"},
      {"4.5 Mesa", "Mesa", "no numbers: here", 5, "no numbers: here"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rebase_compile_log(c.log, c.offset, c.version, c.vendor), c.expected) << c.log;
}

class ProgramFakeTest : public FakeServerTest {};

TEST_F(ProgramFakeTest, CompileFailureReportsRebasedStageError) {
  fake.compile_ok = false;
  fake.vendor = "NVIDIA Corporation";
  fake.version = "4.6.0 NVIDIA 535";
  make();
  // Takes the header length from the generator, so the test still holds when the shared functions
  // grow or shrink. Both stages below have no resources either, which makes the count the same.
  auto header_lines = generate_stage("x", "", {}, GlKind::OpenGL).value().generated_lines;
  // The fake driver reports a row counted in the full text. Taking off the header leaves 3, and
  // the vertex stage's own offset of 0 adds nothing.
  fake.compile_log = fmt::format("0({}) : error C0000", header_lines + 3);
  auto result = iface().create_program("Sky", "void main(){}", 0, "void main(){}", 10, {});
  ASSERT_TRUE(result.is_err());
  // The vertex stage fails first.
  EXPECT_EQ(result.error().message(), "Compilation of \"Sky_VertexShader\" shader has failed: 0(3) : error C0000");
  EXPECT_THAT(CapturedLog::lines(),
              ::testing::Contains("[ERROR]: Failed to compile Sky_VertexShader shader:\n0(3) : error C0000"));
  // The failed shader object is released too, although no program came of it.
  EXPECT_EQ(fake.count("glDeleteShader"), 1u);
}

TEST_F(ProgramFakeTest, ProgramBuildLinksBindsAndReleasesStages) {
  // A block is known to GL by its group name with a U in front, while a sampler keeps its plain
  // name.
  fake.missing_blocks = {"Umissing"};
  fake.missing_uniforms = {"unused"};
  // A log of nothing but blanks must still count as a clean compile, so the success message is
  // expected below.
  fake.compile_log = " \n ";
  std::vector<ShaderResourceDefinition> resources = {texture("diffuseTexture", 0), group("properties", 1),
                                                     group("missing", 2), texture("unused", 1)};
  auto program = iface().create_program("Mat", "void main(){}", 0, "void main(){}", 0, resources);
  ASSERT_TRUE(program.is_ok()) << program.error().message();
  const auto calls = fake.calls();
  // Gives the index of the first call with this prefix, or the number of calls if there is none. A
  // call that was never made thus sorts last, and the second comparison below fails if no shader
  // was deleted.
  auto position = [&](std::string_view prefix) {
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].rfind(prefix, 0) == 0) return i;
    return calls.size();
  };
  // Stages may go only after linking has used them, and they are gone before the program is first
  // made current.
  EXPECT_LT(position("glLinkProgram"), position("glDeleteShader"));
  EXPECT_LT(position("glDeleteShader"), position("glUseProgram"));
  EXPECT_EQ(fake.count("glUniform1i(7, 0)"), 1u);
  // The call above, for location 7 and unit 0, is the only one: the sampler that the program does
  // not have gets no unit.
  EXPECT_EQ(fake.count("glUniform1i"), 1u);
  // Both blocks are looked up, but only the one that is found gets a binding. Its index 3 goes to
  // binding point 1, the one given in the resource list.
  EXPECT_EQ(fake.count("glGetUniformBlockIndex"), 2u);
  EXPECT_EQ(fake.count("glUniformBlockBinding"), 1u);
  EXPECT_THAT(fake.calls_starting("glUniformBlockBinding")[0], HasSubstr(", 3, 1)"));
  EXPECT_THAT(CapturedLog::lines(), ::testing::Contains("[WARNING]: Couldn't find uniform block Umissing"));
  EXPECT_THAT(CapturedLog::lines(), ::testing::Contains("[INFO]: Shader Mat_VertexShader compiled successfully!"));
  EXPECT_THAT(CapturedLog::lines(), ::testing::Contains("[INFO]: Shader Mat linked successfully!"));
  EXPECT_EQ(server().pipeline_statistics().program_binding_changes, 1u);

  // Deleting the current program makes the cache forget it.
  program.value().reset();
  EXPECT_EQ(server().cache().program(), 0u);
  EXPECT_EQ(fake.count("glDeleteProgram"), 1u);
}

TEST_F(ProgramFakeTest, TheFragmentStageDeclaresOnlyTheBlocksItNames) {
  // The vertex stage declares every block, so the program keeps them all with their bindings.
  std::vector<ShaderResourceDefinition> resources = {texture("diffuseTexture", 0), group("properties", 1),
                                                     group("tesmo_boneMatrices", 2), group("unnamed", 3)};
  // Each body mentions one block by name, and the fragment stage is filtered by that mention.
  // Samplers are not filtered: diffuseTexture is declared there although the body does not use it.
  auto program = iface().create_program("Mat", "void main(){ tesmo_boneMatrices; }", 0,
                                        "void main(){ properties; }", 0, resources);
  ASSERT_TRUE(program.is_ok()) << program.error().message();
  ASSERT_EQ(fake.shader_sources.size(), 2u);
  const std::string& vertex = fake.shader_sources.begin()->second;
  // The vertex shader is created first, so it is the first entry in the container and the fragment
  // shader is the last.
  const std::string& fragment = fake.shader_sources.rbegin()->second;
  for (const char* block : {"Uproperties", "Utesmo_boneMatrices", "Uunnamed"})
    EXPECT_THAT(vertex, HasSubstr(block));
  EXPECT_THAT(fragment, HasSubstr("uniform Uproperties"));
  EXPECT_THAT(fragment, HasSubstr("uniform sampler2D diffuseTexture;"));
  EXPECT_THAT(fragment, Not(HasSubstr("Utesmo_boneMatrices")));
  EXPECT_THAT(fragment, Not(HasSubstr("Uunnamed")));
  // All three blocks keep a binding, including the two missing from the fragment text, because the
  // vertex stage still declares them.
  EXPECT_EQ(fake.count("glUniformBlockBinding"), 3u);
  EXPECT_THAT(CapturedLog::lines(), Not(::testing::Contains(HasSubstr("Couldn't find uniform block"))));
}

TEST_F(ProgramFakeTest, LinkFailureAndFailingCreators) {
  fake.link_ok = false;
  fake.link_log = "bad link";
  auto result = iface().create_program("P", "", 0, "", 0, {});
  EXPECT_EQ(result.error().message(), "Linking shader \"P\" failed: bad link");
  // Linking works again from here on, so the errors that follow can come only from the creation
  // calls set to fail.
  fake.link_ok = true;
  fake.failing = {"glCreateShader"};
  EXPECT_EQ(iface().create_shader("s", ShaderKind::Vertex, "", {}, 0).error().message(),
            "Custom error: Unable to create Shader object");
  fake.failing = {"glCreateProgram"};
  EXPECT_EQ(iface().create_program("P", "", 0, "", 0, {}).error().message(),
            "Custom error: Unable to create Program object");
}

// Shaders handed in by the caller stay the caller's: unlike the stages create_program makes for
// itself, they are not deleted after linking and can serve another program.
TEST_F(ProgramFakeTest, ProgramFromShadersKeepsTheShaders) {
  auto vs = iface().create_shader("v", ShaderKind::Vertex, "void main(){}", {}, 0).value();
  auto fs = iface().create_shader("f", ShaderKind::Fragment, "void main(){}", {}, 0).value();
  auto program = iface().create_program_from_shaders("P", vs, fs, {});
  ASSERT_TRUE(program.is_ok());
  EXPECT_EQ(fake.count("glDeleteShader"), 0u);
  // A shader type that does not come from this backend. It is passed as the fragment stage next to
  // a valid vertex shader, so the cast of this one must produce the error.
  struct Foreign : GpuShader {};
  auto foreign = std::make_shared<Foreign>();
  EXPECT_EQ(iface().create_program_from_shaders("P", vs, foreign, {}).error().message(),
            "Custom error: Unable to downcast the shader to GlShader!");
}

}  // namespace
}  // namespace tesmo::gl

namespace tesmo::gl {
namespace {

TEST(ProgramEs, EsServerCompilesWithTheEsHeader) {
  // Declared before the server, so it is destroyed after it and is still there for the GL calls
  // made while the server shuts down.
  FakeGl fake;
  auto server = fake.make_server(false, true);
  auto shader = server->create_shader("s", ShaderKind::Fragment, "void main(){}", {}, 0);
  ASSERT_TRUE(shader.is_ok());
  // Makes sure one source arrived before begin() is dereferenced on the next line.
  ASSERT_EQ(fake.shader_sources.size(), 1u);
  EXPECT_EQ(fake.shader_sources.begin()->second.rfind("#version 300 es\n", 0), 0u);
}

}  // namespace
}  // namespace tesmo::gl
