/*
 * Checks embedded shader definitions against hand-written tables and builds the draw states those
 * tables use. expect_matches parses the text, walks its resources with separate counts for
 * textures and groups, then compares the passes in order. Properties and draw states are compared
 * as values first and turned into text only when they differ, to give a readable failure.
 */
#include "material/builtin/tests/shader_tables.hpp"

#include <gtest/gtest.h>

#include "material/builtin/embedded.hpp"
#include "material/shader/reader.hpp"
#include "material/shader/renderer_groups.hpp"
#include "material/shader/writer.hpp"

namespace tesmo::test {
namespace {

// The records print as bytes in a failure; their text form shows which entry differs.
std::string as_text(ShaderDefinition definition) {
  auto text = write_shader_definition(definition);
  return text.is_ok() ? text.value() : text.error().message();
}

void expect_same_properties(const std::vector<ShaderProperty>& actual,
                            const std::vector<ShaderProperty>& expected) {
  // Equality of the records decides the result; the text is made only after a mismatch. The writer
  // takes whole definitions, so each list is wrapped in one that is otherwise empty.
  if (actual == expected) return;
  ShaderDefinition a, e;
  a.resources.push_back({"properties", shader_resource::PropertyGroup{actual}, 0});
  e.resources.push_back({"properties", shader_resource::PropertyGroup{expected}, 0});
  EXPECT_EQ(as_text(a), as_text(e));
}

void expect_same_draw_parameters(const DrawParameters& actual, const DrawParameters& expected) {
  if (actual == expected) return;
  ShaderDefinition a, e;
  a.passes.emplace_back().draw_parameters = actual;
  e.passes.emplace_back().draw_parameters = expected;
  EXPECT_EQ(as_text(a), as_text(e));
}

}  // namespace

// The alpha is weighted by the same factors as the colour. With Add, a source alpha of 0.5 over 0
// gives 0.5 * 0.5 + 0 * 0.5 = 0.25.
BlendParameters alpha_blend(BlendMode alpha_mode) {
  return {{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendFactor::SrcAlpha,
           BlendFactor::OneMinusSrcAlpha},
          {BlendMode::Add, alpha_mode}};
}

DrawParameters pass_state(std::optional<CullFace> cull_face, bool color_write, bool depth_write,
                          std::optional<CompareFunc> depth_test,
                          std::optional<BlendParameters> blend) {
  DrawParameters p;
  p.cull_face = cull_face;
  p.color_write = {color_write, color_write, color_write, color_write};
  p.depth_write = depth_write;
  // Cleared explicitly, so that the expected state does not depend on what DrawParameters starts
  // with.
  p.stencil_test.reset();
  p.depth_test = depth_test;
  p.blend = blend;
  p.stencil_op = {StencilAction::Keep, StencilAction::Keep, StencilAction::Keep, 0xFFFF'FFFF};
  p.scissor_box.reset();
  return p;
}

ShaderDefinition parsed_builtin(std::string_view path) {
  const auto text = builtin_shader_text(path);
  if (!text) {
    ADD_FAILURE() << "no built-in " << path;
    return {};
  }
  auto definition = parse_shader_definition(*text);
  if (definition.is_err()) {
    ADD_FAILURE() << path << ": " << definition.error().message();
    return {};
  }
  return std::move(definition.value());
}

void expect_matches(const ExpectedShader& expected) {
  SCOPED_TRACE(expected.path);
  const auto text = builtin_shader_text(expected.path);
  // The ASSERT checks leave the function at once, since the code after them uses the value they
  // test.
  ASSERT_TRUE(text.has_value()) << "not embedded";
  auto result = parse_shader_definition(*text);
  ASSERT_TRUE(result.is_ok()) << result.error().message();
  const ShaderDefinition& d = result.value();

  EXPECT_EQ(d.name, expected.name);

  std::vector<std::string> groups;
  size_t texture_count = 0;
  for (const ShaderResourceDefinition& resource : d.resources) {
    SCOPED_TRACE(resource.name);
    if (const auto* texture = std::get_if<shader_resource::Texture>(&resource.kind)) {
      const size_t i = texture_count++;
      // Must come before the indexing below, which would run past the table if the text had more
      // textures than expected. Too few are caught by the count after the loop.
      ASSERT_LT(i, expected.textures.size()) << "unexpected texture";
      EXPECT_EQ(resource.name, expected.textures[i].name);
      EXPECT_EQ(texture->kind, expected.textures[i].kind);
      EXPECT_EQ(texture->fallback, expected.textures[i].fallback);
      // A binding is the place among textures alone: the third texture must have binding 2,
      // however many groups stand between.
      EXPECT_EQ(resource.binding, i);
      continue;
    }
    const auto& group = std::get<shader_resource::PropertyGroup>(resource.kind);
    // Compared before the push, when the size is still the number of groups already seen.
    EXPECT_EQ(resource.binding, groups.size());
    groups.push_back(resource.name);
    const auto filled = renderer_group_properties(resource.name);
    if (!filled.empty()) {
      // The text lists nothing for these; the reader supplies the renderer's layout.
      expect_same_properties(group.properties, {filled.begin(), filled.end()});
    } else {
      // A group with no renderer layout must be the material's own, and only that one is held
      // against the expected properties.
      EXPECT_EQ(resource.name, "properties") << "a group the renderer does not know";
      expect_same_properties(group.properties, expected.properties);
    }
  }
  EXPECT_EQ(texture_count, expected.textures.size());
  EXPECT_EQ(groups, expected.groups);

  // The loop indexes both lists with one counter, so a difference in length has to stop the check
  // here.
  ASSERT_EQ(d.passes.size(), expected.passes.size());
  for (size_t i = 0; i < d.passes.size(); ++i) {
    const RenderPassDefinition& pass = d.passes[i];
    SCOPED_TRACE(expected.passes[i].name);
    EXPECT_EQ(pass.name, expected.passes[i].name);
    expect_same_draw_parameters(pass.draw_parameters, expected.passes[i].draw_parameters);
    // Found in the text, so compiler messages point into the definition.
    EXPECT_GT(pass.vertex_shader_line, 0);
    EXPECT_GT(pass.fragment_shader_line, 0);
  }
  EXPECT_EQ(d.disabled_passes, expected.disabled_passes);
}

}  // namespace tesmo::test
