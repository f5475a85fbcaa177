// The 2D, tile, sprite, particle and widget definitions against the tables the renderer and the
// default materials rely on. A misspelt resource or a property out of order parses fine and only
// shows up as a blank draw, so every name, binding, default and draw state is pinned here.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "material/builtin/tests/shader_tables.hpp"

namespace tesmo {
namespace {

using test::ExpectedShader;
using test::pass_state;

namespace p = shader_property;

const std::vector<std::string> NOT_IN_DEFERRED{"GBuffer", "DirectionalShadow", "PointShadow",
                                               "SpotShadow"};

std::vector<ExpectedShader> expected_shaders() {
  const auto blend = test::alpha_blend(BlendMode::Add);
  const DrawParameters flat = pass_state(std::nullopt, true, true, CompareFunc::LessOrEqual, blend);
  const DrawParameters billboard = pass_state(std::nullopt, true, false, CompareFunc::Less, blend);
  DrawParameters clip = pass_state(std::nullopt, false, false, std::nullopt, std::nullopt);
  clip.stencil_op.zpass = StencilAction::Incr;

  const std::vector<std::string> lit_2d_groups{"tesmo_instanceData", "tesmo_lightData",
                                               "tesmo_lightsBlock"};
  return {
      {"standard/standard2d.shader",
       "Standard2DShader",
       {{"diffuseTexture", SamplerKind::Sampler2D, SamplerFallback::White}},
       lit_2d_groups,
       {},
       {{"Forward", flat}},
       NOT_IN_DEFERRED},
      // The tile shader shares the 2D shader's name; resource, identifier and UUID tell them apart.
      {"standard/tile.shader",
       "Standard2DShader",
       {{"diffuseTexture", SamplerKind::Sampler2D, SamplerFallback::White}},
       lit_2d_groups,
       {},
       {{"Forward", flat}},
       NOT_IN_DEFERRED},
      {"standard/standard_sprite.shader",
       "StandardSpriteShader",
       {{"diffuseTexture", SamplerKind::Sampler2D, SamplerFallback::White}},
       {"tesmo_instanceData", "tesmo_cameraData"},
       {},
       {{"Forward", billboard}},
       NOT_IN_DEFERRED},
      {"standard/standard_particle_system.shader",
       "StandardParticleSystemShader",
       {{"diffuseTexture", SamplerKind::Sampler2D, SamplerFallback::White},
        {"tesmo_sceneDepth", SamplerKind::Sampler2D, SamplerFallback::White}},
       {"properties", "tesmo_instanceData", "tesmo_cameraData", "tesmo_lightsBlock",
        "tesmo_lightData"},
       {{"softBoundarySharpnessFactor", p::Float{100.0f}}, {"useLighting", p::Bool{false}}},
       {{"Forward", billboard}},
       NOT_IN_DEFERRED},
      // The user-interface renderer sets the state of each widget draw itself, so "Forward"
      // carries what a pass without draw parameters gets.
      {"standard/widget.shader",
       "Widget",
       {{"tesmo_widgetTexture", SamplerKind::Sampler2D, SamplerFallback::White}},
       {"tesmo_widgetData"},
       {},
       {{"Forward", default_pass_draw_parameters()}, {"Clip", clip}},
       NOT_IN_DEFERRED},
  };
}

TEST(FlatShaderTables, EveryDefinitionMatchesItsTable) {
  for (const ExpectedShader& expected : expected_shaders()) test::expect_matches(expected);
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Tile vertices carry texel coordinates; apart from turning those into the unit square the tile
// shader must stay the 2D shader, or the two drift apart unnoticed.
TEST(FlatShaderTables, TileDiffersFromTwoDOnlyInTheTexelDivision) {
  ShaderDefinition flat = test::parsed_builtin("standard/standard2d.shader");
  ShaderDefinition tile = test::parsed_builtin("standard/tile.shader");
  ASSERT_EQ(flat.passes.size(), 1u);
  ASSERT_EQ(tile.passes.size(), 1u);

  const auto flat_lines = lines_of(flat.passes[0].vertex_shader.code);
  const auto tile_lines = lines_of(tile.passes[0].vertex_shader.code);
  ASSERT_EQ(flat_lines.size(), tile_lines.size());
  std::vector<std::string> changed;
  for (size_t i = 0; i < tile_lines.size(); ++i)
    if (flat_lines[i] != tile_lines[i]) changed.push_back(tile_lines[i]);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_NE(changed[0].find("/ vec2(textureSize(diffuseTexture, 0))"), std::string::npos)
      << changed[0];

  // Everything else, line fields included, is the same.
  tile.passes[0].vertex_shader = flat.passes[0].vertex_shader;
  EXPECT_EQ(tile, flat);
}

}  // namespace
}  // namespace tesmo
