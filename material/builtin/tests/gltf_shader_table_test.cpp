// The shader imported glTF materials are drawn with, against its tables.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "material/builtin/embedded.hpp"
#include "material/builtin/tests/shader_tables.hpp"
#include "material/shader/reader.hpp"

namespace tesmo {
namespace {

namespace p = shader_property;
using test::pass_state;

// The lists are compared entry by entry, so their order matters: a texture's or group's place is
// the binding it must have. For example, heightTexture stands fourth and must have binding 3,
// while tesmo_boneMatrices stands third among the groups and must have binding 2.
TEST(GltfShaderTable, DefinitionMatchesItsTable) {
  const DrawParameters opaque = pass_state(CullFace::Back, true, true, CompareFunc::Less, std::nullopt);
  // The second argument turns off all four colour channels, so passes with this state write depth
  // alone.
  const DrawParameters depth_only =
      pass_state(CullFace::Back, false, true, CompareFunc::Less, std::nullopt);
  const DrawParameters blended =
      pass_state(CullFace::Back, true, true, CompareFunc::Less, test::alpha_blend(BlendMode::Add));

  // PointShadow takes the opaque state and so keeps its colour writes, unlike the other two shadow
  // passes. The property list is compared with the "properties" group alone; the tesmo_ groups are
  // checked against the renderer's own layouts. The empty last list means that no pass may be
  // declined.
  test::expect_matches({
      "gltf_standard.shader",
      "GLTFShader",
      {{"diffuseTexture", SamplerKind::Sampler2D, SamplerFallback::White},
       {"normalTexture", SamplerKind::Sampler2D, SamplerFallback::Normal},
       {"metallicRoughnessTexture", SamplerKind::Sampler2D, SamplerFallback::White},
       {"heightTexture", SamplerKind::Sampler2D, SamplerFallback::Black},
       {"emissionTexture", SamplerKind::Sampler2D, SamplerFallback::White},
       {"lightmapTexture", SamplerKind::Sampler2D, SamplerFallback::Black},
       {"aoTexture", SamplerKind::Sampler2D, SamplerFallback::White},
       {"blendShapesStorage", SamplerKind::Sampler3D, SamplerFallback::Volume}},
      {"properties", "tesmo_instanceData", "tesmo_boneMatrices", "tesmo_graphicsSettings",
       "tesmo_cameraData", "tesmo_lightData"},
      {{"texCoordScale", p::Vector2{{1.0f, 1.0f}}},
       {"layerIndex", p::UInt{0}},
       {"emissionStrength", p::Vector3{{2.0f, 2.0f, 2.0f}}},
       {"diffuseColor", p::Color{255, 255, 255, 255}},
       {"parallaxCenter", p::Float{0.0f}},
       {"parallaxScale", p::Float{0.08f}},
       {"metallicFactor", p::Float{1.0f}},
       {"roughnessFactor", p::Float{1.0f}}},
      {{"GBuffer", opaque},
       {"Forward", blended},
       {"DirectionalShadow", depth_only},
       {"SpotShadow", depth_only},
       {"PointShadow", opaque}},
      {},
  });
}

}  // namespace
}  // namespace tesmo
