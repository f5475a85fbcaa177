// The standard, two-sided and terrain definitions against their tables. A typo in a name or a
// swapped property would not fail anywhere else: the renderer binds by name and silently
// falls back to defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "material/builtin/embedded.hpp"
#include "material/builtin/tests/shader_tables.hpp"
#include "material/shader/renderer_groups.hpp"

namespace tesmo {
namespace {

using test::ExpectedShader;
using test::ExpectedTexture;
using test::pass_state;
namespace p = shader_property;

constexpr const char* STANDARD_FILE = "standard/standard.shader";
constexpr const char* TWO_SIDES_FILE = "standard/standard-two-sides.shader";
constexpr const char* TERRAIN_FILE = "standard/terrain.shader";

const std::vector<ExpectedTexture> STANDARD_TEXTURES{
    {"diffuseTexture", SamplerKind::Sampler2D, SamplerFallback::White},
    {"normalTexture", SamplerKind::Sampler2D, SamplerFallback::Normal},
    {"metallicTexture", SamplerKind::Sampler2D, SamplerFallback::Black},
    {"roughnessTexture", SamplerKind::Sampler2D, SamplerFallback::White},
    {"heightTexture", SamplerKind::Sampler2D, SamplerFallback::Black},
    {"emissionTexture", SamplerKind::Sampler2D, SamplerFallback::Black},
    {"lightmapTexture", SamplerKind::Sampler2D, SamplerFallback::Black},
    {"aoTexture", SamplerKind::Sampler2D, SamplerFallback::White}};

const std::vector<ShaderProperty> STANDARD_PROPERTIES{
    {"texCoordScale", p::Vector2{{1.0f, 1.0f}}},
    {"layerIndex", p::UInt{0}},
    {"emissionStrength", p::Vector3{{2.0f, 2.0f, 2.0f}}},
    {"diffuseColor", p::Color{255, 255, 255, 255}},
    {"parallaxCenter", p::Float{0.0f}},
    {"parallaxScale", p::Float{0.08f}}};

template <class T>
std::vector<T> concat(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<ExpectedShader> expected_standard_shaders() {
  const auto none = std::optional<BlendParameters>{};
  const DrawParameters gbuffer = pass_state(CullFace::Back, true, true, CompareFunc::Less, none);
  const DrawParameters forward =
      pass_state(CullFace::Back, true, true, CompareFunc::Less, test::alpha_blend(BlendMode::Add));
  const DrawParameters shadow = pass_state(CullFace::Back, false, true, CompareFunc::Less, none);
  const DrawParameters point = gbuffer;
  auto both_sides = [](DrawParameters p) {
    p.cull_face.reset();
    return p;
  };

  const auto standard_textures =
      concat(STANDARD_TEXTURES, {{"blendShapesStorage", SamplerKind::Sampler3D, SamplerFallback::Volume}});
  const std::vector<std::string> standard_groups{"properties",         "tesmo_instanceData",
                                                 "tesmo_boneMatrices", "tesmo_graphicsSettings",
                                                 "tesmo_cameraData",   "tesmo_lightData"};
  return {
      {STANDARD_FILE,
       "StandardShader",
       standard_textures,
       standard_groups,
       STANDARD_PROPERTIES,
       {{"GBuffer", gbuffer},
        {"Forward", forward},
        {"DirectionalShadow", shadow},
        {"SpotShadow", shadow},
        {"PointShadow", point}},
       {}},
      {TWO_SIDES_FILE,
       "StandardTwoSidesShader",
       standard_textures,
       standard_groups,
       STANDARD_PROPERTIES,
       {{"GBuffer", both_sides(gbuffer)},
        {"Forward", both_sides(forward)},
        {"DirectionalShadow", both_sides(shadow)},
        {"SpotShadow", both_sides(shadow)},
        {"PointShadow", both_sides(point)}},
       {}},
      // The terrain lists its spot shadow before the directional one, and blends every layer
      // into the G-buffer keeping the largest alpha.
      {TERRAIN_FILE,
       "StandardTerrainShader",
       concat(STANDARD_TEXTURES, {{"maskTexture", SamplerKind::Sampler2D, SamplerFallback::White},
                                  {"heightMapTexture", SamplerKind::Sampler2D, SamplerFallback::White},
                                  {"holeMaskTexture", SamplerKind::Sampler2D, SamplerFallback::White}}),
       {"properties", "tesmo_instanceData", "tesmo_graphicsSettings", "tesmo_cameraData",
        "tesmo_lightData"},
       concat({{"nodeUvOffsets", p::Vector4{{0, 0, 0, 0}}}}, STANDARD_PROPERTIES),
       {{"GBuffer", pass_state(CullFace::Back, true, true, CompareFunc::LessOrEqual,
                               test::alpha_blend(BlendMode::Max))},
        {"Forward", pass_state(CullFace::Back, true, true, CompareFunc::Less,
                               test::alpha_blend(BlendMode::Max))},
        {"SpotShadow", shadow},
        {"DirectionalShadow", shadow},
        {"PointShadow", point}},
       {}},
  };
}

TEST(StandardShaderTables, EveryDefinitionMatchesItsTable) {
  for (const ExpectedShader& expected : expected_standard_shaders()) test::expect_matches(expected);
}

// The two-sided shader is the standard one with culling off: any other difference is a copy
// that drifted.
TEST(StandardShaderTables, TwoSidedDiffersOnlyInCulling) {
  ShaderDefinition standard = test::parsed_builtin(STANDARD_FILE);
  ShaderDefinition two_sided = test::parsed_builtin(TWO_SIDES_FILE);
  ASSERT_FALSE(standard.passes.empty());
  for (auto& pass : standard.passes) pass.draw_parameters.cull_face.reset();
  two_sided.name = standard.name;
  // Only the header comments differ in length, so the sources open on the same lines.
  EXPECT_TRUE(standard == two_sided);
}

// Oddities the renderer relies on: "Forward" samples at the unscaled coordinates, and the
// shadow passes test the texture's alpha alone, not the tinted colour. Their pixels are checked
// where the renderer draws them; here the sources are held to it.
TEST(StandardShaderTables, ForwardAndShadowPassesIgnoreScaleAndTint) {
  for (const char* path : {STANDARD_FILE, TWO_SIDES_FILE, TERRAIN_FILE}) {
    const ShaderDefinition d = test::parsed_builtin(path);
    ASSERT_FALSE(d.passes.empty()) << path;
    for (const auto& pass : d.passes) {
      SCOPED_TRACE(std::string(path) + " " + pass.name);
      const std::string& fragment = pass.fragment_shader.code;
      const bool gbuffer = pass.name == "GBuffer";
      EXPECT_EQ(fragment.find("texCoordScale") != std::string::npos, gbuffer);
      const bool tinted = gbuffer || pass.name == "Forward";
      EXPECT_EQ(fragment.find("diffuseColor") != std::string::npos, tinted);
      if (!tinted) {
        EXPECT_NE(fragment.find("texture(diffuseTexture, texCoord).a < 0.2"), std::string::npos);
      }
    }
  }
}

// The texts declare the renderer's groups empty; parsing gives them the renderer's members.
// Held for every embedded file, also one that has no table yet.
TEST(BuiltinShaderTexts, RendererGroupsCarryTheirFixedMembers) {
  for (const EmbeddedFile& file : builtin_shader_files()) {
    const ShaderDefinition d = test::parsed_builtin(file.path);
    for (const auto& resource : d.resources) {
      if (!resource.name.starts_with("tesmo_") || resource.is_texture()) continue;
      SCOPED_TRACE(std::string(file.path) + " " + resource.name);
      const auto fixed = renderer_group_properties(resource.name);
      ASSERT_FALSE(fixed.empty()) << "not a renderer group";
      EXPECT_TRUE(std::get<shader_resource::PropertyGroup>(resource.kind).properties ==
                  std::vector<ShaderProperty>(fixed.begin(), fixed.end()));
    }
  }
}

}  // namespace
}  // namespace tesmo
