/*
 * Checks how the renderer's shared resources are built by reading back the GL calls that a fake
 * server records as text. Two tests let creation succeed and look at the labels, counts and order
 * of those calls. The last makes a chosen step fail and checks that later steps never run and that
 * earlier objects are deleted. Nothing is drawn here, so a change to the creation order shows up
 * as a changed call list.
 */
#include "renderer/renderer_resources.hpp"

#include <gmock/gmock.h>

#include "renderer/testing/fake_server.hpp"

namespace tesmo {
namespace {

using ::testing::ElementsAre;

class RendererResourcesTest : public test::FakeServerTest {};

TEST_F(RendererResourcesTest, DummiesStubAndSamplersAreMadeInOrderBeforeTheShaders) {
  auto resources = RendererResources::create(server());
  ASSERT_TRUE(resources.is_ok()) << resources.error().message();
  std::vector<std::string> labels;
  // Keeps the text after the last comma, so the closing quote and parenthesis stay on: a call
  // ending in , "WhiteDummy") yields "WhiteDummy") and the expected strings carry the same tail.
  for (const std::string& call : fake.calls_starting("glObjectLabel(GL_TEXTURE"))
    labels.push_back(call.substr(call.rfind(", ") + 2));
  EXPECT_THAT(labels, ElementsAre("\"WhiteDummy\")", "\"BlackDummy\")", "\"EnvironmentDummy\")", "\"NormalDummy\")",
                                  "\"MetallicDummy\")", "\"VolumeDummy\")"));
  EXPECT_EQ(calls("glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X"), 1u);
  EXPECT_EQ(calls("glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 1"), 1u);
  EXPECT_EQ(calls("glBufferData(GL_UNIFORM_BUFFER, 16320"), 1u);
  EXPECT_EQ(calls("glGenSamplers"), 5u);
  std::size_t mipmapped = 0, nearest = 0;
  for (const std::string& call : fake.calls_starting("glSamplerParameteri")) {
    mipmapped += call.ends_with("GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR)");
    nearest += call.ends_with("GL_TEXTURE_MAG_FILTER, GL_NEAREST)");
  }
  EXPECT_EQ(mipmapped, 1u);
  EXPECT_EQ(nearest, 2u);
  EXPECT_EQ(calls("glCreateProgram"), 34u);  // 32 own passes and the widget's two
  EXPECT_EQ(resources->bone_matrices_stub_uniform_buffer->size(), BONE_MATRICES_STUB_SIZE);
}

TEST_F(RendererResourcesTest, TheUnitQuadAndCubeComeAfterTheSamplersAndBeforeTheShaders) {
  auto resources = RendererResources::create(server());
  ASSERT_TRUE(resources.is_ok()) << resources.error().message();
  EXPECT_EQ(resources->quad->element_count(), 2u);
  EXPECT_EQ(resources->cube->element_count(), 12u);
  std::vector<std::string> order;
  for (const std::string& call : fake.calls()) {
    if (call.starts_with("glGenSamplers")) order.push_back("sampler");
    if (call.find("\"UnitQuadVertexBuffer0\"") != std::string::npos) order.push_back("quad");
    if (call.find("\"UnitCubeVertexBuffer0\"") != std::string::npos) order.push_back("cube");
    // A run of program creations collapses into one entry, so the 34 programs read as a single
    // "program", while one made before the quad would add an entry of its own.
    if (call.starts_with("glCreateProgram") && (order.empty() || order.back() != "program")) order.push_back("program");
  }
  EXPECT_THAT(order, ElementsAre("sampler", "sampler", "sampler", "sampler", "sampler", "quad", "cube", "program"));
  // The quad's and the cube's vertices are StaticVertex: 48 bytes.
  EXPECT_EQ(calls("glVertexAttribPointer(0, 3, GL_FLOAT, false, 48, 0)"), 2u);
}

TEST_F(RendererResourcesTest, TheFirstFailureIsReturnedAndNothingAfterItIsMade) {
  fake.failing.insert("glGenSamplers");
  auto resources = RendererResources::create(server());
  ASSERT_TRUE(resources.is_err());
  EXPECT_EQ(calls("glCreateProgram"), 0u);
  EXPECT_EQ(calls("glDeleteTextures"), 6u);  // the dummies made so far are released

  fake.failing.clear();
  // The record still holds the first half's calls; without this the counts of created and deleted
  // programs below would include them.
  fake.clear_calls();
  auto shaders = RendererShaders::create_from(server(), [](std::size_t i) -> std::string_view {
    // Breaks the definition at index 3, so indices 0 to 2 have already built their programs when
    // parsing fails.
    return i == 3 ? "not a definition" : RendererShaders::text(i);
  });
  ASSERT_TRUE(shaders.is_err());
  EXPECT_THAT(shaders.error().message(), ::testing::StartsWith("Custom error: A parsing error has occurred "));
  EXPECT_EQ(calls("glCreateProgram"), 3u);
  EXPECT_EQ(calls("glDeleteProgram"), 3u);  // the members built before it are released
}

}  // namespace
}  // namespace tesmo
