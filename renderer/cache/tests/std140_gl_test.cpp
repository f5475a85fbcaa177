// The std140 writers against what OpenGL itself reports for the blocks the server declares:
// every member's offset (and array and matrix strides) equals the writer's, and the padded block
// covers GL's block size, for every property kind, every renderer-filled block and every group
// of the renderer's own shaders.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/gl/program.hpp"
#include "graphics/testing/gl_fixture.hpp"
#include "material/shader/renderer_groups.hpp"
#include "renderer/cache/shader_cache.hpp"
#include "renderer/cache/uniform_block.hpp"
#include "renderer/renderer_resources.hpp"

namespace tesmo::gl {
namespace {

namespace p = shader_property;

// Fixture for a live GL context. It holds the three query functions the checks need, a helper that
// links a small test program, and check_group, which replays a property list through the writer
// and asks GL about each member in turn.
class Std140Test : public GlTest {
 protected:
  // The base SetUp has to run first, because SDL_GL_GetProcAddress needs the GL library loaded
  // and, on some platforms, a current context. A null pointer fails the assertion here, and
  // googletest then skips the test body, so no test calls through it.
  void SetUp() override {
    GlTest::SetUp();
    get_indices = reinterpret_cast<PFNGLGETUNIFORMINDICESPROC>(SDL_GL_GetProcAddress("glGetUniformIndices"));
    get_uniforms = reinterpret_cast<PFNGLGETACTIVEUNIFORMSIVPROC>(SDL_GL_GetProcAddress("glGetActiveUniformsiv"));
    get_block = reinterpret_cast<PFNGLGETACTIVEUNIFORMBLOCKIVPROC>(SDL_GL_GetProcAddress("glGetActiveUniformBlockiv"));
    ASSERT_TRUE(get_indices && get_uniforms && get_block);
  }

  // GL leaves the output untouched when a query fails, so the start value of -1 shows up as a
  // mismatch: no offset or stride the writer gives is negative.
  GLint uniform_value(GLuint program, GLuint index, GLenum what) {
    GLint value = -1;
    get_uniforms(program, 1, &index, what, &value);
    return value;
  }

  // Compares one property group of a linked program with the writer.
  void check_group(const GpuProgram& gpu_program, const std::string& group, std::span<const ShaderProperty> properties) {
    SCOPED_TRACE(group);
    // The cast to a reference throws std::bad_cast for a program that is not a GlProgram, so a
    // wrong backend ends the test instead of yielding a bogus id.
    const GLuint program = dynamic_cast<const GlProgram&>(gpu_program).id();
    PropertyGroupBlock block;
    for (const ShaderProperty& property : properties) {
      SCOPED_TRACE(property.name);
      // The block is built up in declaration order and each offset depends on what was pushed
      // before, so one wrong size or alignment also shifts members after it. The first failing
      // name in the trace is the one to look at.
      const std::uint32_t offset = block.push_property_value(property.kind);
      // The lambda is generic, so the requires expression gives false for a kind without max_len
      // instead of failing to compile. Kinds that have it are treated as arrays.
      const bool is_array = std::visit([](const auto& k) { return requires { k.max_len; }; }, property.kind);
      // GL reports an array in a block under the name of its first element, so property "o" of
      // group "properties" is asked for as "properties.o[0]".
      const std::string name = group + "." + property.name + (is_array ? "[0]" : "");
      const GLchar* names[] = {name.c_str()};
      GLuint index = GL_INVALID_INDEX;
      get_indices(program, 1, names, &index);
      // An unknown name leaves GL_INVALID_INDEX. The assertion returns from check_group alone; the
      // calling test goes on with its next group.
      ASSERT_NE(index, GL_INVALID_INDEX) << name;
      EXPECT_EQ(uniform_value(program, index, GL_UNIFORM_OFFSET), static_cast<GLint>(offset));
      const Std140Shape shape = std140_shape(property.kind);
      if (is_array) {
        // std140 rounds the distance between array elements up to a multiple of 16 bytes, so three
        // floats lie at 0, 16 and 32 rather than 0, 4 and 8.
        EXPECT_EQ(uniform_value(program, index, GL_UNIFORM_ARRAY_STRIDE),
                  static_cast<GLint>(std140_array_stride(shape)));
      }
      if (shape == Std140Shape::Mat2 || shape == Std140Shape::Mat3 || shape == Std140Shape::Mat4) {
        // Each matrix column takes a full vec4 slot in std140, also for Mat2: its two columns
        // start 16 bytes apart and it fills 32 bytes.
        EXPECT_EQ(uniform_value(program, index, GL_UNIFORM_MATRIX_STRIDE), 16);
      }
    }
    block.finish();
    EXPECT_EQ(block.len(), std140_group_size(properties));
    const GLuint block_index = gl().glGetUniformBlockIndex(program, ("U" + group).c_str());
    ASSERT_NE(block_index, GL_INVALID_INDEX);
    GLint size = 0;
    get_block(program, block_index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    // The padded block may be longer than GL asks for but not shorter, since a uniform buffer must
    // cover the whole block.
    EXPECT_GE(static_cast<GLint>(block.len()), size);
    // Size starts at 0, which would satisfy the comparison above if the query wrote nothing; this
    // line rules that out.
    EXPECT_GT(size, 0);
  }

  // Googletest's ASSERT macros need a function returning void, so a failure is recorded with
  // EXPECT and an empty set comes back. Callers must check the pass count before they dereference
  // passes.begin().
  ProgramSet compile(ShaderDefinition definition) {
    auto set = ShaderCache::create_program_set(*server_, Shader(std::move(definition)));
    EXPECT_TRUE(set.is_ok()) << (set.is_ok() ? "" : set.error().message());
    return set.is_ok() ? std::move(set).value() : ProgramSet{};
  }

  // The text in use is pasted into a one-argument vec4 constructor, so it should be a scalar GLSL
  // expression. Nothing is drawn; the program only has to link.
  static ShaderDefinition definition(std::vector<ShaderResourceDefinition> resources, std::string use) {
    ShaderDefinition d;
    d.name = "Layout";
    RenderPassDefinition pass;
    pass.name = "Primary";
    pass.vertex_shader.code = "void main() { gl_Position = vec4(0.0); }";
    pass.fragment_shader.code = "out vec4 c;\nvoid main() { c = vec4(" + use + "); }";
    d.passes.push_back(pass);
    d.resources = std::move(resources);
    return d;
  }

  PFNGLGETUNIFORMINDICESPROC get_indices = nullptr;
  PFNGLGETACTIVEUNIFORMSIVPROC get_uniforms = nullptr;
  PFNGLGETACTIVEUNIFORMBLOCKIVPROC get_block = nullptr;
};

TEST_F(Std140Test, EveryPropertyKindLiesWhereTheWriterPutsIt) {
  const Mat2f m2{1, 2, 3, 4};
  // The order forces padding at many places. Float a lies at 0, vec3 b moves up to 16, c fills 28,
  // bool d takes 32, and vec2 e skips 36 for 40 because it aligns to 8.
  const std::vector<ShaderProperty> properties{
      {"a", p::Float{1}},
      {"b", p::Vector3{{1, 2, 3}}},
      {"c", p::Float{4}},  // in the vec3's fourth slot
      {"d", p::Bool{true}},
      {"e", p::Vector2{}},
      {"f", p::Int{}},
      {"g", p::UInt{}},
      {"h", p::Vector4{}},
      {"i", p::Matrix2{m2}},
      {"j", p::Float{}},
      {"k", p::Matrix3{}},
      {"l", p::Float{}},
      {"m", p::Matrix4{}},
      {"n", p::Color{}},
      {"o", p::FloatArray{{1, 2}, 3}},
      {"q", p::IntArray{{}, 2}},
      {"r", p::UIntArray{{}, 2}},
      {"s", p::Vector2Array{{}, 3}},
      {"t", p::Vector3Array{{}, 2}},
      {"u", p::Vector4Array{{}, 2}},
      {"v", p::Matrix2Array{{}, 2}},
      {"w", p::Matrix3Array{{}, 2}},
      {"x", p::Matrix4Array{{}, 2}},
      {"y", p::Bool{}},
      {"z", p::Vector3{}},
  };
  // The shader reads a alone. GL keeps every member of a std140 block active even when unread, so
  // the other names can still be queried.
  ProgramSet set = compile(definition({{"properties", shader_resource::PropertyGroup{properties}, 0}}, "properties.a"));
  ASSERT_EQ(set.passes.size(), 1u);
  check_group(*set.passes.begin()->second.program, "properties", properties);
}

TEST_F(Std140Test, RendererFilledBlocksLieWhereTheWriterPutsThem) {
  std::vector<ShaderResourceDefinition> resources;
  std::uint64_t binding = 0;
  // The groups are declared without properties and with rising binding numbers;
  // fill_renderer_groups puts the members in and has to run before compile, as the shader text
  // reads them.
  for (std::string_view name : renderer_group_names())
    resources.push_back({std::string(name), shader_resource::PropertyGroup{}, binding++});
  ShaderDefinition d = definition(
      resources,
      "float(tesmo_instanceData.blendShapesCount) + tesmo_boneMatrices.matrices[0][0][0] + "
      "float(tesmo_graphicsSettings.usePOM) + tesmo_cameraData.zNear + tesmo_lightData.lightPosition.x + "
      "float(tesmo_lightsBlock.lightCount) + tesmo_widgetData.opacity");
  fill_renderer_groups(d);
  ProgramSet set = compile(d);
  ASSERT_EQ(set.passes.size(), 1u);
  for (std::string_view name : renderer_group_names())
    check_group(*set.passes.begin()->second.program, std::string(name), renderer_group_properties(name));
}

TEST_F(Std140Test, EveryGroupOfTheRendererShadersLiesWhereTheWriterPutsIt) {
  auto shaders = RendererShaders::create(*server_);
  ASSERT_TRUE(shaders.is_ok()) << shaders.error().message();
  for (auto member : RendererShaders::members()) {
    // members() yields pointers to data members, so this picks one ProgramSet out of the created
    // shaders per round.
    const ProgramSet& set = shaders.value().*member;
    for (const ShaderResourceDefinition& resource : set.resources) {
      const auto* group = std::get_if<shader_resource::PropertyGroup>(&resource.kind);
      if (!group) continue;
      // Every pass is linked as its own program, so the same group is checked again in each.
      for (const auto& [pass_name, pass] : set.passes) {
        SCOPED_TRACE(pass_name.text());
        check_group(*pass.program, resource.name, group->properties);
      }
    }
  }
}

}  // namespace
}  // namespace tesmo::gl
