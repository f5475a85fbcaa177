// The standard, two-sided and terrain definitions against their tables. A typo in a name or a
// swapped property would not fail anywhere else: the renderer binds by name and silently
// falls back to defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_tables.hpp"
#include "material/shader/renderer_groups.hpp"

namespace tesmo {
namespace {

using namespace test;
namespace p = shader_property;
using Rows = std::vector<std::string>;

constexpr const char* STANDARD = "standard/standard.shader";
constexpr const char* TWO_SIDES = "standard/standard-two-sides.shader";
constexpr const char* TERRAIN = "standard/terrain.shader";

const Rows STANDARD_TEXTURES{
    "texture 0 diffuseTexture Sampler2D White",   "texture 1 normalTexture Sampler2D Normal",
    "texture 2 metallicTexture Sampler2D Black",  "texture 3 roughnessTexture Sampler2D White",
    "texture 4 heightTexture Sampler2D Black",    "texture 5 emissionTexture Sampler2D Black",
    "texture 6 lightmapTexture Sampler2D Black",  "texture 7 aoTexture Sampler2D White"};

const std::vector<ShaderProperty> STANDARD_PROPERTIES{
    {"texCoordScale", p::Vector2{{1.0f, 1.0f}}},
    {"layerIndex", p::UInt{0}},
    {"emissionStrength", p::Vector3{{2.0f, 2.0f, 2.0f}}},
    {"diffuseColor", p::Color{255, 255, 255, 255}},
    {"parallaxCenter", p::Float{0.0f}},
    {"parallaxScale", p::Float{0.08f}}};

Rows concat(Rows a, const Rows& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(StandardShaderTables, NamesResourcesAndProperties) {
  struct Case {
    const char* path;
    const char* name;
    Rows resources;
    std::vector<ShaderProperty> properties;
  };
  std::vector<ShaderProperty> terrain_properties{{"nodeUvOffsets", p::Vector4{{0, 0, 0, 0}}}};
  terrain_properties.insert(terrain_properties.end(), STANDARD_PROPERTIES.begin(),
                            STANDARD_PROPERTIES.end());
  const Rows standard_resources = concat(
      STANDARD_TEXTURES,
      {"texture 8 blendShapesStorage Sampler3D Volume", "group 0 properties",
       "group 1 tesmo_instanceData", "group 2 tesmo_boneMatrices", "group 3 tesmo_graphicsSettings",
       "group 4 tesmo_cameraData", "group 5 tesmo_lightData"});
  const Case cases[] = {
      {STANDARD, "StandardShader", standard_resources, STANDARD_PROPERTIES},
      {TWO_SIDES, "StandardTwoSidesShader", standard_resources, STANDARD_PROPERTIES},
      {TERRAIN, "StandardTerrainShader",
       concat(STANDARD_TEXTURES,
              {"texture 8 maskTexture Sampler2D White", "texture 9 heightMapTexture Sampler2D White",
               "texture 10 holeMaskTexture Sampler2D White", "group 0 properties",
               "group 1 tesmo_instanceData", "group 2 tesmo_graphicsSettings",
               "group 3 tesmo_cameraData", "group 4 tesmo_lightData"}),
       terrain_properties},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ShaderDefinition d = parsed_builtin(c.path);
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(resource_rows(d), c.resources);
    if (const auto* properties = find_group(d, "properties")) {
      EXPECT_EQ(*properties, c.properties);
    }
    EXPECT_TRUE(d.disabled_passes.empty());
  }
}

TEST(StandardShaderTables, PassesAndDrawParameters) {
  const auto none = std::optional<BlendParameters>{};
  const auto back = std::optional<CullFace>{CullFace::Back};
  const DrawParameters gbuffer = draw_state(back, true, true, CompareFunc::Less, none);
  const DrawParameters forward = draw_state(back, true, true, CompareFunc::Less, alpha_blend());
  const DrawParameters shadow = draw_state(back, false, true, CompareFunc::Less, none);
  const DrawParameters point = draw_state(back, true, true, CompareFunc::Less, none);
  const Rows standard_passes{"GBuffer", "Forward", "DirectionalShadow", "SpotShadow", "PointShadow"};

  struct Case {
    const char* path;
    Rows passes;
    std::vector<DrawParameters> parameters;  // in pass order
  };
  auto two_sided = [](DrawParameters p) {
    p.cull_face.reset();
    return p;
  };
  const Case cases[] = {
      {STANDARD, standard_passes, {gbuffer, forward, shadow, shadow, point}},
      {TWO_SIDES,
       standard_passes,
       {two_sided(gbuffer), two_sided(forward), two_sided(shadow), two_sided(shadow), two_sided(point)}},
      // The terrain lists its spot shadow before the directional one, and blends every layer
      // into the G-buffer keeping the largest alpha.
      {TERRAIN,
       {"GBuffer", "Forward", "SpotShadow", "DirectionalShadow", "PointShadow"},
       {draw_state(back, true, true, CompareFunc::LessOrEqual, alpha_blend(BlendMode::Max)),
        draw_state(back, true, true, CompareFunc::Less, alpha_blend(BlendMode::Max)), shadow, shadow,
        point}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ShaderDefinition d = parsed_builtin(c.path);
    ASSERT_EQ(pass_names(d), c.passes);
    for (std::size_t i = 0; i < d.passes.size(); ++i)
      EXPECT_EQ(d.passes[i].draw_parameters, c.parameters[i]) << d.passes[i].name;
  }
}

// The two-sided shader is the standard one with culling off: any other difference is a copy
// that drifted.
TEST(StandardShaderTables, TwoSidedDiffersOnlyInCulling) {
  ShaderDefinition standard = parsed_builtin(STANDARD);
  ShaderDefinition two_sided = parsed_builtin(TWO_SIDES);
  for (auto& pass : standard.passes) pass.draw_parameters.cull_face.reset();
  two_sided.name = standard.name;
  for (auto* d : {&standard, &two_sided})
    for (auto& pass : d->passes) pass.vertex_shader_line = pass.fragment_shader_line = 0;
  EXPECT_TRUE(standard == two_sided);
}

// Oddities the renderer relies on: "Forward" samples at the unscaled coordinates, and the
// shadow passes test the texture's alpha alone, not the tinted colour. Their pixels are checked
// where the renderer draws them; here the sources are held to it.
TEST(StandardShaderTables, ForwardAndShadowPassesIgnoreScaleAndTint) {
  for (const char* path : {STANDARD, TWO_SIDES, TERRAIN}) {
    const ShaderDefinition d = parsed_builtin(path);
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
TEST(BuiltinShaderTexts, RendererGroupsCarryTheirFixedMembers) {
  for (const EmbeddedFile& file : builtin_shader_files()) {
    const ShaderDefinition d = parsed_builtin(file.path);
    for (const auto& resource : d.resources) {
      if (!resource.name.starts_with("tesmo_") || resource.is_texture()) continue;
      SCOPED_TRACE(std::string(file.path) + " " + resource.name);
      const auto fixed = renderer_group_properties(resource.name);
      ASSERT_FALSE(fixed.empty()) << "not a renderer group";
      EXPECT_EQ(std::get<shader_resource::PropertyGroup>(resource.kind).properties,
                std::vector<ShaderProperty>(fixed.begin(), fixed.end()));
    }
  }
}

}  // namespace
}  // namespace tesmo
