// The renderer's built-in shader set on a real OpenGL (llvmpipe): every member compiles and
// links, in order, from its own text.
#include <gmock/gmock.h>

#include <string>

#include "graphics/testing/gl_fixture.hpp"
#include "material/shader/shader.hpp"
#include "renderer/renderer_resources.hpp"
#include "resource/testing/fakes.hpp"

namespace tesmo::gl {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Entry i has to match index i of RendererShaders::text() and members(). The tests below index
// this array by that number up to RendererShaders::COUNT, so a new member needs its name at the
// same position here.
constexpr std::string_view NAMES[] = {
    "Decal", "DeferredSpotLight", "DeferredPointLight", "DeferredDirectionalLight", "AmbientLight",
    "VolumeMarkerLighting", "PixelCounter", "Debug", "FXAA", "SpotVolumetric", "PointVolumetric",
    "VolumeMarkerVolume", "VisibilityOptimizer", "SSAO", "Visibility", "Blit", "HdrAdaptation",
    "HdrLuminance", "HdrDownscale", "HdrMap", "Bloom", "SkyBox", "GaussianBlur", "Blur", "Widget",
    "ReflectionCubeMapPrefilter", "IrradianceShader",
};

// The names come in the iteration order of set.passes, so callers compare them without regard to
// order.
std::vector<std::string> pass_names(const ProgramSet& set) {
  std::vector<std::string> out;
  for (const auto& [name, pass] : set.passes) out.push_back(name.text());
  return out;
}

TEST_F(GlTest, EveryRendererShaderCompilesInTheOrderOfTheSet) {
  // The capture starts before the shaders are created, so that messages logged while they compile
  // and link are counted.
  test::LogCapture log;
  auto resources = RendererResources::create(*server_);
  ASSERT_TRUE(resources.is_ok()) << resources.error().message();
  EXPECT_EQ(log.count("[ERROR]"), 0u);
  EXPECT_EQ(log.count("Couldn't find uniform block"), 0u);
  for (std::size_t i = 0; i < RendererShaders::COUNT; ++i) {
    auto definition = Shader::from_string(RendererShaders::text(i));
    ASSERT_TRUE(definition.is_ok()) << i;
    EXPECT_EQ(definition->definition.name, NAMES[i]) << i;
    // members()[i] is a pointer to a member of RendererShaders, and the .* picks the program set
    // that belongs to the text and name of the same index.
    const ProgramSet& set = resources->shaders.*RendererShaders::members()[i];
    // The widget shader has its own two passes and leaves the loop here, because its resources are
    // not held to the layout checked below.
    if (NAMES[i] == "Widget") {
      EXPECT_THAT(pass_names(set), UnorderedElementsAre("Forward", "Clip"));
      continue;
    }
    if (NAMES[i] == "Bloom")
      EXPECT_THAT(pass_names(set), UnorderedElementsAre("Primary", "Marked", "Blocks", "Dilate", "Zero"));
    else if (NAMES[i] == "HdrMap")
      EXPECT_THAT(pass_names(set), UnorderedElementsAre("Primary", "BloomReach", "BloomMarks"));
    else
      EXPECT_THAT(pass_names(set), UnorderedElementsAre("Primary")) << NAMES[i];
    // The common shape: textures first from binding 0, then "properties" at binding 0.
    ASSERT_FALSE(set.resources.empty());
    // The block and the first texture can both have binding 0, since OpenGL numbers uniform buffer
    // bindings and texture units separately.
    EXPECT_EQ(set.resources.back().name, "properties") << NAMES[i];
    EXPECT_EQ(set.resources.back().binding, 0u);
    // Written as t + 1 < size to leave out the last entry, the block. With three resources t runs
    // over 0 and 1.
    for (std::size_t t = 0; t + 1 < set.resources.size(); ++t) {
      EXPECT_EQ(set.resources[t].binding, t) << NAMES[i];
      // std::get throws when the entry is not a texture, so another kind of resource in front of
      // the block also fails the test.
      const auto& texture = std::get<shader_resource::Texture>(set.resources[t].kind);
      EXPECT_EQ(texture.fallback, SamplerFallback::White);
    }
  }
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlTest, ABrokenMemberStopsTheBuildWithTheProgramName) {
  // A copy that can be edited. It has to outlive create_from, because the callback hands out a
  // view into it.
  std::string broken(RendererShaders::text(0));
  const std::size_t at = broken.find("outDiffuseMap = properties.color");
  // Inserting at npos would throw, so a changed shader text stops the test here with a clear
  // failure.
  ASSERT_NE(at, std::string::npos);
  broken.insert(at, "undeclaredValue = 1.0;\n    ");
  std::vector<std::size_t> asked;
  // The callback supplies the text for each index and records the request, which shows how far the
  // build got.
  auto shaders = RendererShaders::create_from(*server_, [&](std::size_t i) -> std::string_view {
    asked.push_back(i);
    return i == 0 ? std::string_view(broken) : RendererShaders::text(i);
  });
  ASSERT_TRUE(shaders.is_err());
  EXPECT_THAT(shaders.error().message(),
              StartsWith("Custom error: Failed to create Decal_Primary shader' GPU program. Reason: "));
  EXPECT_THAT(shaders.error().message(), HasSubstr("undeclaredValue"));
  // Index 0 failed and index 1 was not asked for: the build ends at the first error.
  EXPECT_EQ(asked, std::vector<std::size_t>{0});
}


TEST_F(GlTest, EverySwitchedProgramOfTheRendererShadersBuilds) {
  auto resources = RendererResources::create(*server_);
  ASSERT_TRUE(resources.is_ok()) << resources.error().message();
  // Started after the creation, so the counts below cover just the switched programs.
  test::LogCapture log;
  std::size_t switched = 0;
  for (std::size_t i = 0; i < RendererShaders::COUNT; ++i) {
    const ProgramSet& set = resources->shaders.*RendererShaders::members()[i];
    for (const auto& [name, pass] : set.passes)
      for (std::uint32_t values = 0; values < (1u << pass.switches.size()) && !pass.switches.empty(); ++values) {
        // A switched program is a separate object from the pass's own, also for values 0.
        EXPECT_NE(&switched_program(pass, values, set.resources), pass.program.get()) << NAMES[i] << " " << values;
        ++switched;
      }
  }
  // Ambient, point, spot and directional lights, occlusion, blur and tone map; the widget's flag
  // lies in a block the renderer fills itself.
  EXPECT_EQ(switched, 2u + 4u + 8u + 8u + 2u + 2u + 8u);
  EXPECT_EQ(log.count("[WARNING]"), 0u);
  EXPECT_EQ(log.count("[ERROR]"), 0u);
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace tesmo::gl
