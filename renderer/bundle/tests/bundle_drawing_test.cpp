// Drawing bundles over the recording GL fake: what each draw binds and what the bound blocks
// hold, the pass blocks, the skipped bundles with their once-only messages, and the errors that
// end a pass.
#include "renderer/bundle/bundle_drawing.hpp"

#include <gmock/gmock.h>

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <numbers>
#include <numeric>

#include "material/builtin/builtin_shaders.hpp"
#include "renderer/bundle/tests/bundle_scene.hpp"
#include "renderer/cache/geometry_cache.hpp"
#include "renderer/cache/shader_cache.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/renderer_resources.hpp"
#include "renderer/testing/fake_server.hpp"

namespace tesmo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The arguments of a recorded call, "f(a, b, c)" -> {"a", "b", "c"}.
std::vector<std::string> arguments(const std::string& call) {
  std::vector<std::string> out;
  const std::size_t open = call.find('('), close = call.rfind(')');
  std::string inner = call.substr(open + 1, close - open - 1);
  for (std::size_t at = 0; at <= inner.size();) {
    const std::size_t comma = inner.find(", ", at);
    out.push_back(inner.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 2;
  }
  return out;
}

// What a uniform binding point held: a buffer, whole or a range of it.
struct BufferBinding {
  std::string buffer;
  std::optional<std::uint64_t> offset, size;  // none: the whole buffer
  bool operator==(const BufferBinding&) const = default;
};
using BindingState = std::map<std::uint64_t, BufferBinding>;

// The uniform buffer bindings in force at every draw, rebuilt from the calls.
std::vector<BindingState> bindings_at_draws(const std::vector<std::string>& calls) {
  std::vector<BindingState> out;
  BindingState state;
  for (const std::string& call : calls) {
    if (call.starts_with("glBindBufferRange(GL_UNIFORM_BUFFER")) {
      const auto a = arguments(call);
      state[std::stoull(a[1])] = {a[2], std::stoull(a[3]), std::stoull(a[4])};
    } else if (call.starts_with("glBindBufferBase(GL_UNIFORM_BUFFER")) {
      const auto a = arguments(call);
      state[std::stoull(a[1])] = {a[2], std::nullopt, std::nullopt};
    } else if (call.starts_with("glDrawElements")) {
      out.push_back(state);
    }
  }
  return out;
}

template <class T>
T read_at(const UniformMemoryAllocator& memory, std::uint64_t offset) {
  T value;
  std::memcpy(&value, memory.page_bytes(0).data() + offset, sizeof(T));
  return value;
}

constexpr std::string_view RESOURCES = R"(
    (name: "tesmo_lightData", kind: PropertyGroup([]), binding: 0),
    (name: "tesmo_instanceData", kind: PropertyGroup([]), binding: 1),
    (name: "tesmo_cameraData", kind: PropertyGroup([]), binding: 2),
    (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
    (name: "tesmo_lightsBlock", kind: PropertyGroup([]), binding: 3),
    (name: "tesmo_boneMatrices", kind: PropertyGroup([]), binding: 4),
    (name: "properties", kind: PropertyGroup([(name: "x", kind: Float(value: 2.0)), (name: "y", kind: Vector2(value: (7.0, 8.0)))]), binding: 5),
    (name: "tesmo_graphicsSettings", kind: PropertyGroup([]), binding: 6),
    (name: "empty", kind: PropertyGroup([]), binding: 7),
    (name: "tesmo_sceneDepth", kind: Texture(kind: Sampler2D, fallback: White), binding: 1),
)";

std::vector<std::string> programs_at_draws(const std::vector<std::string>& calls);

class DrawBundlesTest : public test::FakeServerTest {
 protected:
  DrawBundlesTest() {
    auto created = RendererResources::create(server());
    EXPECT_TRUE(created.is_ok());
    resources.emplace(std::move(created).value());
    for (const std::string& call : fake.calls())
      if (call.starts_with("glObjectLabel(GL_BUFFER") && call.find("\"BoneMatricesStubBuffer\"") != std::string::npos)
        stub_buffer = arguments(call)[1];
    fake.clear_calls();
    storage.observer_info = test::observer_at({0, 0, 5});
  }

  BundleRenderContext context(std::string_view pass = "Forward") {
    return {textures,   ImmutableString(pass), *target, memory, manager, light_position, *resources, IRect{0, 0, 8, 8},
            nullptr,    Color{255, 128, 0, 255}, true};
  }

  Result<RenderPassStatistics, FrameworkError> draw(std::string_view pass = "Forward",
                                                    std::optional<InstanceFilter> instance_filter = std::nullopt) {
    return storage.draw_bundles(server(), geometry, shaders, context(pass), all, instance_filter);
  }

  // The program in use at every draw of one drawing of the bundles in `pass`.
  std::vector<std::string> programs_of(std::string_view pass) {
    fake.clear_calls();
    EXPECT_TRUE(draw(pass).is_ok());
    return programs_at_draws(fake.calls());
  }

  // A bundle of the given material over a new quad surface, with `n` unskinned instances.
  RenderDataBundle& bundle(const MaterialResource& material, std::size_t n = 1) {
    RenderDataBundle b;
    b.data = test::quad_surface();
    b.material = material;
    b.instances.resize(n);
    storage.bundles.push_back(std::move(b));
    return storage.bundles.back();
  }

  MaterialResource material(std::string_view resources_text, std::vector<std::string_view> passes = {"Forward"},
                            std::string_view extra = "") {
    std::string text = test::definition_text("TestShader", passes, resources_text);
    if (!extra.empty()) text.insert(text.size() - 1, extra);
    return test::material_of(test::shader_from_text(text));
  }

  std::optional<RendererResources> resources;
  TextureCache textures;
  GeometryCache geometry;
  ShaderCache shaders;
  UniformMemoryAllocator memory{server().capabilities()};
  std::shared_ptr<GpuFrameBuffer> target = server().back_buffer();
  Vector3 light_position{1, 2, 3};
  RenderDataBundleStorage storage;
  std::string stub_buffer;
  static constexpr auto all = [](const RenderDataBundle&) { return true; };
};

TEST_F(DrawBundlesTest, EveryDrawBindsThePassBundleAndInstanceBlocksByName) {
  MaterialResource m = material(RESOURCES);
  (void)m.data_ref().get_mut().set_property("x", 5.0f);
  RenderDataBundle& b = bundle(m, 3);
  b.instances[0].world_transform = glm::translate(Matrix4(1.0f), Vector3(1, 0, 0));
  b.instances[1].bone_matrices = {Matrix4(2.0f), Matrix4(3.0f), Matrix4(4.0f)};
  b.instances[1].blend_shapes_weights = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  b.instances[2].node_handle = Handle<Node>(7, 1);

  auto drawn = draw("Forward", [](const SurfaceInstanceData& i) { return i.node_handle != Handle<Node>(7, 1); });
  ASSERT_TRUE(drawn.is_ok()) << drawn.error().message();
  EXPECT_EQ(drawn->draw_calls, 2u);
  EXPECT_EQ(drawn->triangles_rendered, 4u);

  const auto draws = bindings_at_draws(fake.calls());
  ASSERT_EQ(draws.size(), 2u);
  for (const BindingState& at : draws) {
    // Every renderer block and the material group is a segment of the one page; "empty" has no
    // properties, so no block and no binding.
    for (std::uint64_t point : {0, 1, 2, 3, 5, 6}) {
      ASSERT_TRUE(at.count(point)) << point;
      EXPECT_TRUE(at.at(point).offset.has_value()) << point;
    }
    EXPECT_FALSE(at.count(7));
    EXPECT_EQ(*at.at(0).size, 32u);    // tesmo_lightData
    EXPECT_EQ(*at.at(1).size, 656u);   // tesmo_instanceData
    EXPECT_EQ(*at.at(2).size, 128u);   // tesmo_cameraData
    EXPECT_EQ(*at.at(3).size, 1040u);  // tesmo_lightsBlock
    EXPECT_EQ(*at.at(5).size, 16u);    // properties
    EXPECT_EQ(*at.at(6).size, 16u);    // tesmo_graphicsSettings
    EXPECT_EQ(read_at<float>(memory, *at.at(5).offset), 5.0f);
    EXPECT_EQ(read_at<Vector2>(memory, *at.at(5).offset + 8), Vector2(7, 8));
    EXPECT_EQ(read_at<Vector3>(memory, *at.at(0).offset), light_position);
    EXPECT_EQ(read_at<Vector4>(memory, *at.at(0).offset + 16), Vector4(1, 128 / 255.0f, 0, 1));
    EXPECT_EQ(read_at<std::uint32_t>(memory, *at.at(6).offset), 1u);
  }
  // The unskinned instance binds the stub whole; the skinned one its own 255 matrices.
  EXPECT_EQ(draws[0].at(4), (BufferBinding{stub_buffer, std::nullopt, std::nullopt}));
  EXPECT_EQ(read_at<Vector4>(memory, *draws[0].at(1).offset + 48), Vector4(1, 0, 0, 1));
  EXPECT_EQ(*draws[1].at(4).size, 16320u);
  EXPECT_EQ(read_at<Matrix4>(memory, *draws[1].at(4).offset + 64), Matrix4(3.0f));
  EXPECT_EQ(read_at<std::int32_t>(memory, *draws[1].at(1).offset + 128), 5);
  EXPECT_EQ(read_at<std::uint32_t>(memory, *draws[1].at(1).offset + 132), 1u);
}

TEST_F(DrawBundlesTest, InstanceBlocksHoldTheMatricesWeightsAndBones) {
  MaterialResource m = material(RESOURCES);
  RenderDataBundle& b = bundle(m, 2);
  const Matrix4 world = glm::translate(Matrix4(1.0f), Vector3(4, 5, 6));
  b.instances[0].world_transform = world;
  b.instances[0].blend_shapes_weights = {1, 2, 3, 4, 5};
  b.instances[1].bone_matrices = {Matrix4(2.0f), Matrix4(3.0f), Matrix4(4.0f)};
  const Matrix4 view_projection = glm::scale(Matrix4(1.0f), Vector3(2, 3, 4));

  const auto data = b.write_instance_data(view_projection, context());
  ASSERT_TRUE(data.has_value());
  ASSERT_EQ(data->instance_blocks.size(), 2u);
  const InstanceBlocks& plain = data->instance_blocks[0];
  EXPECT_FALSE(plain.bone_matrices.has_value());
  EXPECT_EQ(plain.instance_data.size, 656u);
  const std::uint64_t at = plain.instance_data.offset;
  EXPECT_EQ(read_at<Matrix4>(memory, at), world);
  EXPECT_EQ(read_at<Matrix4>(memory, at + 64), view_projection * world);
  EXPECT_EQ(read_at<std::int32_t>(memory, at + 128), 5);
  EXPECT_EQ(read_at<std::uint32_t>(memory, at + 132), 0u);
  EXPECT_EQ(read_at<Vector4>(memory, at + 144), Vector4(1, 2, 3, 4));
  EXPECT_EQ(read_at<Vector4>(memory, at + 160), Vector4(5, 0, 0, 0));
  EXPECT_EQ(read_at<Vector4>(memory, at + 144 + 31 * 16), Vector4(0.0f));

  const InstanceBlocks& skinned = data->instance_blocks[1];
  ASSERT_TRUE(skinned.bone_matrices.has_value());
  EXPECT_EQ(skinned.bone_matrices->size, 16320u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read_at<Matrix4>(memory, skinned.bone_matrices->offset + 64 * i), Matrix4(2.0f + i));
  for (int i = 3; i < 255; ++i) EXPECT_EQ(read_at<Matrix4>(memory, skinned.bone_matrices->offset + 64 * i), Matrix4(0.0f));
  EXPECT_EQ(read_at<std::uint32_t>(memory, skinned.instance_data.offset + 132), 1u);

  // The material's group: one block for "properties" at its binding, none for "empty".
  ASSERT_EQ(data->property_group_blocks.size(), 1u);
  EXPECT_EQ(data->property_group_blocks[0].binding, 5u);
  EXPECT_EQ(read_at<float>(memory, data->property_group_blocks[0].location.offset), 2.0f);  // the default
}

TEST_F(DrawBundlesTest, BonesAndWeightsBeyondTheBlockCapacitiesAreCutAndLoggedOnce) {
  RenderDataBundle& b = bundle(material(RESOURCES), 1);
  b.instances[0].bone_matrices.assign(300, Matrix4(1.0f));
  b.instances[0].bone_matrices[254] = Matrix4(9.0f);
  b.instances[0].blend_shapes_weights.assign(130, 1.0f);
  for (int frame = 0; frame < 2; ++frame) {
    memory.clear();
    const auto data = b.write_instance_data(Matrix4(1.0f), context());
    const InstanceBlocks& blocks = data->instance_blocks[0];
    EXPECT_EQ(read_at<Matrix4>(memory, blocks.bone_matrices->offset + 64 * 254), Matrix4(9.0f));
    EXPECT_EQ(read_at<std::int32_t>(memory, blocks.instance_data.offset + 128), 128);
    EXPECT_EQ(read_at<Vector4>(memory, blocks.instance_data.offset + 144 + 31 * 16), Vector4(1.0f));
  }
  const auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
              return l.find("has 300 bone matrices; only the first 255 are used.") != std::string::npos;
            }),
            1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
              return l.find("has 130 blend-shape weights; only the first 128 are used.") != std::string::npos;
            }),
            1);
}

LightSource light_of(LightKindProperties kind, Vector3 position, Color color = Color{255, 0, 51, 7}) {
  LightSource light;
  light.kind = std::move(kind);
  light.position = position;
  light.up_vector = Vector3(0, 2, 0);
  light.color = color;
  return light;
}

TEST_F(DrawBundlesTest, TheLightsBlockTakesTheFirstSixteenLightsByKind) {
  const float radians_60 = std::numbers::pi_v<float> / 3.0f, radians_30 = std::numbers::pi_v<float> / 6.0f;
  storage.light_sources.push_back(light_of(SpotLightProperties{radians_60, radians_30, 0.0f, 12.0f, {}}, {1, 2, 3}));
  storage.light_sources.push_back(light_of(DirectionalLightProperties{}, {4, 5, 6}));
  storage.light_sources.push_back(light_of(PointLightProperties{0.0f, 3.5f}, {7, 8, 9}));
  for (int i = 3; i < 20; ++i) storage.light_sources.push_back(light_of(PointLightProperties{0.0f, float(i)}, {0, 0, float(i)}));

  const PassBlocks blocks = write_light_blocks(storage, context());
  EXPECT_EQ(blocks.lights.size, 1040u);
  const std::uint64_t at = blocks.lights.offset;
  EXPECT_EQ(read_at<std::int32_t>(memory, at), 16);
  EXPECT_EQ(read_at<Vector4>(memory, at + 16), Vector4(1, 0, 0.2f, 12.0f));
  EXPECT_EQ(read_at<Vector4>(memory, at + 32), Vector4(1, 0, 0.2f, std::numeric_limits<float>::infinity()));
  EXPECT_EQ(read_at<Vector4>(memory, at + 48), Vector4(1, 0, 0.2f, 3.5f));
  EXPECT_EQ(read_at<float>(memory, at + 16 + 15 * 16 + 12), 15.0f);  // the 16th light; the 17th is not there
  EXPECT_NEAR(read_at<float>(memory, at + 272), std::cos(radians_30), 1e-6f);
  EXPECT_NEAR(read_at<float>(memory, at + 276), std::cos(std::numbers::pi_v<float> / 4.0f), 1e-6f);
  EXPECT_EQ(read_at<Vector2>(memory, at + 288), Vector2(-1, -1));
  EXPECT_EQ(read_at<Vector2>(memory, at + 304), Vector2(-1, -1));
  EXPECT_EQ(read_at<Vector3>(memory, at + 528), Vector3(1, 2, 3));
  EXPECT_EQ(read_at<Vector3>(memory, at + 544), Vector3(4, 5, 6));
  EXPECT_EQ(read_at<Vector3>(memory, at + 784), Vector3(0, 2, 0));

  // No lights: the count and every array zero.
  storage.light_sources.clear();
  memory.clear();
  const PassBlocks empty = write_light_blocks(storage, context());
  for (std::uint64_t offset = 0; offset < 1040; offset += 4)
    ASSERT_EQ(read_at<std::uint32_t>(memory, empty.lights.offset + offset), 0u) << offset;
}

TEST_F(DrawBundlesTest, TheCameraBlockAndTheGraphicsSettings) {
  storage.observer_info.view_matrix = glm::rotate(glm::translate(Matrix4(1.0f), Vector3(0, 0, -5)),
                                                  std::numbers::pi_v<float> / 2.0f, Vector3(0, 0, 1));
  storage.observer_info.observer_position = Vector3(0, 0, 5);
  storage.observer_info.z_near = 0.5f;
  storage.observer_info.z_far = 40.0f;
  PassBlocks blocks = write_light_blocks(storage, context());
  EXPECT_EQ(blocks.camera.size, 128u);
  const std::uint64_t at = blocks.camera.offset;
  const ObserverInfo& o = storage.observer_info;
  EXPECT_EQ(read_at<Matrix4>(memory, at), o.projection_matrix * o.view_matrix);
  EXPECT_EQ(read_at<Vector3>(memory, at + 64), Vector3(0, 0, 5));
  const Matrix4 inverse = glm::inverse(o.view_matrix);
  EXPECT_EQ(read_at<Vector3>(memory, at + 80), Vector3(inverse[1]));
  EXPECT_EQ(read_at<Vector3>(memory, at + 96), Vector3(inverse[0]));
  EXPECT_EQ(read_at<float>(memory, at + 108), 0.5f);
  EXPECT_EQ(read_at<float>(memory, at + 112), 40.0f);
  EXPECT_EQ(read_at<float>(memory, at + 116), 39.5f);
  EXPECT_EQ(read_at<std::uint32_t>(memory, blocks.graphics_settings.offset), 1u);

  storage.observer_info.view_matrix = Matrix4(0.0f);
  memory.clear();
  blocks = write_light_blocks(storage, context());
  EXPECT_EQ(read_at<Vector3>(memory, blocks.camera.offset + 80), Vector3(0.0f));
  EXPECT_EQ(read_at<Vector3>(memory, blocks.camera.offset + 96), Vector3(0.0f));
}

TEST_F(DrawBundlesTest, BundlesThatCannotBeDrawnAreSkippedWithTheirMessagesOnce) {
  // In storage order: still loading, no such pass, the pass declined, too many resources to
  // compile, geometry not loaded, and one that draws.
  MaterialResource loading(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External));
  bundle(loading);
  MaterialResource no_pass = material("", {"GBuffer"});
  bundle(no_pass);
  bundle(material("", {"GBuffer"}, ", disabled_passes: [\"Forward\"]"));
  std::string many;
  for (int i = 0; i < 33; ++i) many += "(name: \"t" + std::to_string(i) + "\", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),";
  MaterialResource too_many = material(many);
  bundle(too_many);
  RenderDataBundle& unloaded = bundle(material(""));
  unloaded.data = SurfaceResource(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External));
  bundle(material(""));

  for (int frame = 0; frame < 2; ++frame) {
    memory.clear();
    auto drawn = draw();
    ASSERT_TRUE(drawn.is_ok()) << drawn.error().message();
    EXPECT_EQ(drawn->draw_calls, 1u);
  }
  std::vector<std::string> errors;
  for (std::string line : log.lines())
    if (line.find("Unable") != std::string::npos || line.find("no render pass") != std::string::npos)
      errors.push_back(line.substr(line.find("]: ") + 3));
  const std::string shader_uuid = too_many.data_ref()->shader.resource_uuid().to_string();
  EXPECT_THAT(errors, ElementsAre("There's no render pass Forward in TestShader shader! If it is not needed, add it to "
                                  "disabled passes.",
                                  "Unable to get a compiled shader set for material " + shader_uuid + "!",
                                  ::testing::MatchesRegex("Unable to get geometry for rendering! Reason: Custom error: "
                                                          "Surface data .* is not loaded!")));
}

// A software rasteriser can spin for minutes on a vertex that is not a number: no such value
// reaches a draw. The draw is left out and said once; the rest of the pass is drawn.
TEST_F(DrawBundlesTest, ValuesThatAreNotFiniteKeepTheirDrawsOutAndAreLoggedOnce) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::function<void(RenderDataBundle&)> spoil;
    std::size_t draws;  // of the three instances
    const char* message;
  };
  const Case cases[] = {
      {"world transform", [&](RenderDataBundle& b) { b.instances[1].world_transform[3].x = nan; }, 2,
       "its transform, bones or blend-shape weights are not finite numbers"},
      {"bone matrix", [&](RenderDataBundle& b) { b.instances[0].bone_matrices = {Matrix4(inf)}; }, 2,
       "its transform, bones or blend-shape weights are not finite numbers"},
      {"blend-shape weight", [&](RenderDataBundle& b) { b.instances[2].blend_shapes_weights = {0.5f, nan}; }, 2,
       "its transform, bones or blend-shape weights are not finite numbers"},
      // A weight past the block's capacity is not written, so it does not count.
      {"weight beyond the block", [&](RenderDataBundle& b) {
         b.instances[2].blend_shapes_weights.assign(129, 1.0f);
         b.instances[2].blend_shapes_weights[128] = nan;
       }, 3, nullptr},
      {"material value", [&](RenderDataBundle& b) { (void)b.material.data_ref().get_mut().set_property("x", nan); }, 0,
       "a value of its material is not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storage.bundles.clear();
    RenderDataBundle& spoilt = bundle(material(RESOURCES), 3);
    c.spoil(spoilt);
    bundle(material(RESOURCES), 1);  // drawn whatever the other holds
    test::LogCapture captured;
    for (int frame = 0; frame < 2; ++frame) {
      memory.clear();
      fake.clear_calls();
      auto drawn = draw();
      ASSERT_TRUE(drawn.is_ok()) << drawn.error().message();
      EXPECT_EQ(drawn->draw_calls, c.draws + 1);
      EXPECT_EQ(calls("glDrawElements"), c.draws + 1);
    }
    const auto lines = captured.lines();
    const auto said = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return c.message && l.find(c.message) != std::string::npos;
    });
    EXPECT_EQ(said, c.message ? 1 : 0);
  }

  // The observer's own numbers would be in every draw: the pass draws nothing.
  storage.bundles.clear();
  bundle(material(RESOURCES), 2);
  storage.observer_info.view_matrix[0][0] = nan;
  fake.clear_calls();
  test::LogCapture captured;
  auto drawn = draw();
  ASSERT_TRUE(drawn.is_ok());
  EXPECT_EQ(drawn->draw_calls, 0u);
  EXPECT_EQ(calls("glDrawElements"), 0u);
  EXPECT_TRUE(captured.has("Nothing was drawn in pass Forward: the observer's matrices or position are not finite "
                           "numbers."));
}

TEST_F(DrawBundlesTest, ALightThatIsNotFiniteIsLeftOutOfTheLightsBlock) {
  storage.light_sources.push_back(light_of(PointLightProperties{0.0f, 2.0f}, {1, 2, 3}));
  storage.light_sources.push_back(light_of(PointLightProperties{0.0f, std::numeric_limits<float>::infinity()}, {4, 5, 6}));
  storage.light_sources.push_back(light_of(PointLightProperties{0.0f, 3.0f}, {std::nanf(""), 0, 0}));
  storage.light_sources.push_back(light_of(PointLightProperties{0.0f, 4.0f}, {7, 8, 9}));
  EXPECT_FALSE(light_is_finite(storage.light_sources[2]));
  const PassBlocks blocks = write_light_blocks(storage, context());
  const std::uint64_t at = blocks.lights.offset;
  EXPECT_EQ(read_at<std::int32_t>(memory, at), 2);
  EXPECT_EQ(read_at<Vector4>(memory, at + 16).w, 2.0f);
  EXPECT_EQ(read_at<Vector4>(memory, at + 32).w, 4.0f);
}

TEST_F(DrawBundlesTest, AMaterialThatStopsBeingUsableBetweenThePhasesIsSkippedWithItsMessage) {
  MaterialResource m = material("");
  bundle(m);
  int asked = 0;
  auto flip = [&](const RenderDataBundle&) {
    // The second question comes in the drawing phase, after the blocks were written.
    if (++asked == 2) m.untyped().make_pending();
    return true;
  };
  auto drawn = storage.draw_bundles(server(), geometry, shaders, context(), flip, std::nullopt);
  ASSERT_TRUE(drawn.is_ok());
  EXPECT_EQ(drawn->draw_calls, 0u);
  EXPECT_EQ(log.count("Unable to use material Embedded, because it is in invalid state (failed to load or still "
                      "loading)!"),
            1u);
}

TEST_F(DrawBundlesTest, TheFilterChoosesBundlesAndAnEmptyPassStillWritesAndUploads) {
  MaterialResource m = material("", {"Forward", "GBuffer"});
  bundle(m).render_path = RenderPath::Deferred;
  bundle(m).render_path = RenderPath::Forward;
  auto forward_only = [](const RenderDataBundle& b) { return b.render_path != RenderPath::Deferred; };
  auto drawn = storage.draw_bundles(server(), geometry, shaders, context(), forward_only, std::nullopt);
  EXPECT_EQ(drawn->draw_calls, 1u);

  storage.bundles.clear();
  memory.clear();
  fake.clear_calls();
  drawn = draw();
  EXPECT_EQ(drawn.value(), RenderPassStatistics{});
  EXPECT_EQ(memory.page_count(), 1u);  // the three pass blocks
  EXPECT_GE(calls("glBufferSubData(GL_UNIFORM_BUFFER") + calls("glBufferData(GL_UNIFORM_BUFFER"), 1u);
}

TEST_F(DrawBundlesTest, ADrawErrorEndsThePass) {
  MaterialResource m = material("");
  bundle(m, 1).instances[0].element_range = ElementRange::specific(5, 1);  // beyond the quad's 2
  bundle(m, 1);
  EXPECT_TRUE(draw().is_err());
  EXPECT_EQ(calls("glDrawElements"), 0u);
}

TEST_F(DrawBundlesTest, AnUploadErrorEndsThePassBeforeAnyDraw) {
  bundle(material(""), 1);
  fake.failing.insert("glGenBuffers");
  EXPECT_TRUE(draw().is_err());
  EXPECT_EQ(calls("glDrawElements"), 0u);
}

// The program in use at every draw, rebuilt from the calls.
std::vector<std::string> programs_at_draws(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  std::string program;
  for (const std::string& call : calls) {
    if (call.starts_with("glUseProgram")) program = arguments(call)[0];
    if (call.starts_with("glDrawElements")) out.push_back(program);
  }
  return out;
}

// An instance without bones and blend-shape weights draws through the program whose vertex stage
// has neither; one with either keeps the full program. The rigid program is one per pass.
TEST_F(DrawBundlesTest, RigidInstancesDrawThroughTheProgramWithoutSkinningOrBlendShapes) {
  MaterialResource m = test::material_of(ShaderResource(builtin_standard_shader().resource));
  RenderDataBundle& b = bundle(m, 4);
  b.instances[1].bone_matrices = {Matrix4(1.0f)};
  b.instances[2].blend_shapes_weights = {0.5f};
  bundle(m, 1);
  for (const char* pass : {"GBuffer", "DirectionalShadow", "SpotShadow", "PointShadow"}) {
    SCOPED_TRACE(pass);
    const auto programs = programs_of(pass);
    ASSERT_EQ(programs.size(), 5u);
    EXPECT_NE(programs[0], programs[1]);
    EXPECT_EQ(programs[2], programs[1]);
    EXPECT_EQ(programs[3], programs[0]);
    EXPECT_EQ(programs[4], programs[0]);
  }
}

// The draw calls recorded, "glDrawElements" for one instance and the instance count of each
// instanced draw.
std::vector<std::string> draws_made(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const std::string& call : calls) {
    if (call.starts_with("glDrawElements(")) out.push_back("glDrawElements");
    if (call.starts_with("glDrawElementsInstanced(")) out.push_back(arguments(call).back());
  }
  return out;
}

// Rigid instances that follow one another with the same elements are drawn as one instanced draw
// of up to 128, their matrices in one block; a deformed instance, a change of elements and a run
// of one are drawn alone, and instances that draw nothing (filtered out, not finite) do not end a
// run. The first frame writes before its shader is compiled, so it draws every instance alone.
TEST_F(DrawBundlesTest, RunsOfRigidInstancesAreDrawnInstancedChunkByChunk) {
  MaterialResource m = test::material_of(ShaderResource(builtin_standard_shader().resource));
  RenderDataBundle& b = bundle(m, 140);
  for (std::size_t i = 0; i < b.instances.size(); ++i)
    b.instances[i].world_transform = glm::translate(Matrix4(1.0f), Vector3(float(i), 0, 0));
  b.instances[2].bone_matrices = {Matrix4(1.0f)};
  b.instances[3].node_handle = Handle<Node>(7, 1);
  b.instances[4].world_transform[3].y = std::numeric_limits<float>::quiet_NaN();
  b.instances[135].element_range = ElementRange::specific(0, 1);
  const auto shown = [](const SurfaceInstanceData& i) { return i.node_handle != Handle<Node>(7, 1); };

  auto drawn = draw("GBuffer", shown);
  ASSERT_TRUE(drawn.is_ok()) << drawn.error().message();
  EXPECT_EQ(drawn->draw_calls, 138u);
  EXPECT_EQ(drawn->triangles_rendered, 275u);

  memory.clear();
  fake.clear_calls();
  drawn = draw("GBuffer", shown);
  ASSERT_TRUE(drawn.is_ok()) << drawn.error().message();
  EXPECT_EQ(drawn->draw_calls, 6u);
  EXPECT_EQ(drawn->triangles_rendered, 275u);
  EXPECT_THAT(draws_made(fake.calls()), ElementsAre("2", "glDrawElements", "128", "2", "glDrawElements", "4"));
  EXPECT_EQ(log.count("An instance of surface"), 1u);  // the one that is not finite, said once

  // Each instanced draw binds its run's matrices, the world and world-view-projection matrix of
  // each instance in turn, as the whole block; the instance and bone blocks are the zero stub.
  const ProgramSet* set = shaders.get(server(), m.data_ref()->shader);
  ASSERT_NE(set, nullptr);
  const RenderPassData& pass = *set->find_pass(ImmutableString("GBuffer"));
  std::uint64_t instance_point = 0, bones_point = 0;
  for (std::size_t i = 0; i < set->resources.size(); ++i) {
    if (set->resource_info[i].engine == EngineResource::InstanceData) instance_point = set->resources[i].binding;
    if (set->resource_info[i].engine == EngineResource::BoneMatrices) bones_point = set->resources[i].binding;
  }
  const auto at_draws = bindings_at_draws(fake.calls());
  ASSERT_EQ(at_draws.size(), 6u);
  const Matrix4 view_projection = storage.observer_info.projection_matrix * storage.observer_info.view_matrix;
  const auto members = [](std::size_t first, std::size_t count) {
    std::vector<std::size_t> out(count);
    std::iota(out.begin(), out.end(), first);
    return out;
  };
  const std::pair<std::size_t, std::vector<std::size_t>> runs[] = {
      {0, members(0, 2)}, {2, members(5, 128)}, {3, members(133, 2)}, {5, members(136, 4)}};
  // This frame's blocks fit the first page.
  for (std::size_t page = 1; page < memory.page_count(); ++page) ASSERT_TRUE(memory.page_bytes(page).empty());
  for (const auto& [draw_index, instances] : runs) {
    SCOPED_TRACE(draw_index);
    const BindingState& at = at_draws[draw_index];
    ASSERT_TRUE(at.count(pass.instances_binding));
    const BufferBinding& matrices = at.at(pass.instances_binding);
    EXPECT_EQ(matrices.size, 16384u);
    EXPECT_EQ(at.at(instance_point), (BufferBinding{stub_buffer, std::nullopt, std::nullopt}));
    EXPECT_EQ(at.at(bones_point), (BufferBinding{stub_buffer, std::nullopt, std::nullopt}));
    for (std::size_t k = 0; k < instances.size(); ++k) {
      const Matrix4& world = b.instances[instances[k]].world_transform;
      EXPECT_EQ(read_at<Matrix4>(memory, *matrices.offset + 128 * k), world);
      EXPECT_EQ(read_at<Matrix4>(memory, *matrices.offset + 128 * k + 64), view_projection * world);
    }
  }
  // The instances drawn alone bind their own blocks.
  EXPECT_EQ(*at_draws[1].at(instance_point).size, 656u);
  EXPECT_EQ(read_at<Matrix4>(memory, *at_draws[4].at(instance_point).offset), b.instances[135].world_transform);

  // What was written: no block for the instances of runs and the filtered one.
  memory.clear();
  const auto data = b.write_instance_data(view_projection, context("GBuffer"), &shaders, InstanceFilter(shown));
  ASSERT_TRUE(data.has_value());
  using D = InstanceDrawing;
  EXPECT_THAT(std::vector<D>(data->drawing.begin(), data->drawing.begin() + 7),
              ElementsAre(D::InRun, D::InRun, D::Alone, D::Filtered, D::Alone, D::InRun, D::InRun));
  EXPECT_EQ(data->drawing[135], D::Alone);
  ASSERT_EQ(data->runs.size(), 4u);
  EXPECT_EQ(data->runs[1].first, 5u);
  EXPECT_EQ(data->runs[1].count, 128u);
  EXPECT_EQ(data->runs[2].first, 133u);
  EXPECT_FALSE(data->instance_blocks[4].finite);
  for (std::size_t i : {0, 3, 4, 5, 139}) EXPECT_EQ(data->instance_blocks[i].instance_data.size, 0u) << i;
  EXPECT_EQ(data->instance_blocks[2].instance_data.size, 656u);
}

// Where the instanced program does not build, the runs of that frame draw alone with blocks
// written after the upload, and later frames write every instance's block again.
TEST_F(DrawBundlesTest, RunsWhoseProgramDoesNotBuildAreDrawnAlone) {
  MaterialResource m = test::material_of(ShaderResource(builtin_standard_shader().resource));
  RenderDataBundle& b = bundle(m, 3);
  for (std::size_t i = 0; i < 3; ++i) b.instances[i].world_transform = glm::translate(Matrix4(1.0f), Vector3(float(i), 0, 0));
  ASSERT_NE(shaders.get(server(), m.data_ref()->shader), nullptr);
  fake.link_ok = false;  // the other variants fail too: the pass's own program draws
  std::size_t uploads[2] = {};
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    memory.clear();
    fake.clear_calls();
    auto drawn = draw("GBuffer");
    uploads[frame] = calls("glBufferSubData(GL_UNIFORM_BUFFER") + calls("glBufferData(GL_UNIFORM_BUFFER");
    ASSERT_TRUE(drawn.is_ok()) << drawn.error().message();
    EXPECT_EQ(drawn->draw_calls, 3u);
    EXPECT_THAT(draws_made(fake.calls()), ElementsAre("glDrawElements", "glDrawElements", "glDrawElements"));
    const auto at_draws = bindings_at_draws(fake.calls());
    ASSERT_EQ(at_draws.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      for (const auto& [point, binding] : at_draws[i]) {
        if (binding.size == 656u) {
          EXPECT_EQ(read_at<Matrix4>(memory, *binding.offset), b.instances[i].world_transform);
        }
      }
    }
  }
  EXPECT_GT(uploads[0], uploads[1]);
  EXPECT_EQ(log.count("_Instanced shader' GPU program; the pass draws with StandardShader_GBuffer."), 1u);
}

// A shadow caster skips its alpha test only where the bound texture cannot fail it: nothing bound,
// no alpha channel, every texel opaque; a transparent texel or a reachable border keeps the test.
TEST_F(DrawBundlesTest, ShadowCastersDropTheirAlphaTestOnlyWhereTheTextureCannotFailIt) {
  auto textured = [&](TexturePixelKind kind, std::vector<std::uint8_t> bytes, bool border = false) {
    MaterialResource m = test::material_of(ShaderResource(builtin_standard_shader().resource));
    auto texture = *texture_resource::from_bytes(Uuid::new_v4(), TextureKind::Rectangle{1, 1}, kind, std::move(bytes),
                                                 ResourceKind::Embedded);
    if (border) texture.data_ref().get_mut().t_wrap_mode = TextureWrapMode::ClampToBorder;
    m.data_ref().get_mut().bind("diffuseTexture", std::optional<TextureResource>(texture));
    return m;
  };
  const MaterialResource materials[] = {
      test::material_of(ShaderResource(builtin_standard_shader().resource)),
      textured(TexturePixelKind::RGB8, {1, 2, 3}),
      textured(TexturePixelKind::RGBA8, {1, 2, 3, 255}),
      textured(TexturePixelKind::RGBA8, {1, 2, 3, 0}),
      textured(TexturePixelKind::RGBA8, {1, 2, 3, 60}),  // above the cut-off, but too close to it
      textured(TexturePixelKind::RGBA8, {1, 2, 3, 255}, true),
  };
  for (const MaterialResource& m : materials) bundle(m);
  for (const char* pass : {"DirectionalShadow", "SpotShadow", "PointShadow"}) {
    SCOPED_TRACE(pass);
    const auto programs = programs_of(pass);
    ASSERT_EQ(programs.size(), 6u);
    EXPECT_EQ(programs[1], programs[0]);
    EXPECT_EQ(programs[2], programs[0]);
    EXPECT_NE(programs[3], programs[0]);
    EXPECT_EQ(programs[4], programs[3]);
    EXPECT_EQ(programs[5], programs[3]);
  }
  // The G-buffer tests the diffuse colour times the texture's alpha against its own cut-off: the
  // opaque textures drop the test, the others keep it. The first material's diffuse sample is
  // its fallback's texel, a program of its own.
  const auto programs = programs_of("GBuffer");
  ASSERT_EQ(programs.size(), 6u);
  EXPECT_EQ(programs[2], programs[1]);
  EXPECT_NE(programs[3], programs[1]);
  EXPECT_EQ(programs[4], programs[3]);
  EXPECT_EQ(programs[5], programs[3]);
  EXPECT_NE(programs[0], programs[1]);
  EXPECT_NE(programs[0], programs[3]);
}

// An opaque texture under a diffuse colour that is not opaque enough keeps the G-buffer's alpha
// test; a colour of another kind than a colour is not taken as one.
TEST_F(DrawBundlesTest, TheGBufferKeepsItsAlphaTestUnderATranslucentDiffuseColour) {
  auto coloured = [&](std::optional<MaterialProperty> color) {
    MaterialResource m = test::material_of(ShaderResource(builtin_standard_shader().resource));
    auto texture = *texture_resource::from_bytes(Uuid::new_v4(), TextureKind::Rectangle{1, 1}, TexturePixelKind::RGBA8,
                                                 {1, 2, 3, 255}, ResourceKind::Embedded);
    m.data_ref().get_mut().bind("diffuseTexture", std::optional<TextureResource>(texture));
    if (color) {
      EXPECT_TRUE(m.data_ref().get_mut().set_property("diffuseColor", *color).is_ok());
    }
    return m;
  };
  const MaterialResource materials[] = {
      coloured(std::nullopt),                               // the shader's opaque default
      coloured(MaterialColor(Color{255, 255, 255, 255})),
      coloured(MaterialColor(Color{255, 255, 255, 128})),  // 0.5: the test may still cut
      coloured(MaterialProperty(Vector4(1.0f))),
  };
  for (const MaterialResource& m : materials) bundle(m);
  const auto programs = programs_of("GBuffer");
  ASSERT_EQ(programs.size(), 4u);
  EXPECT_EQ(programs[1], programs[0]);
  EXPECT_NE(programs[2], programs[0]);
  EXPECT_EQ(programs[3], programs[2]);
}

// The draw parameters of a pass as the definition text writes them: the defaults but for the
// fields given.
std::string pass_parameters(std::string_view depth_test, std::string_view blend = "None",
                            std::string_view stencil_test = "None", bool depth_write = true) {
  return fmt::format(
      "(cull_face: Some(Back), color_write: (red: true, green: true, blue: true, alpha: true), depth_write: {}, "
      "stencil_test: {}, depth_test: {}, blend: {}, stencil_op: (fail: Keep, zfail: Keep, zpass: Keep, write_mask: "
      "0xFFFF_FFFF), scissor_box: None)",
      depth_write, stencil_test, depth_test, blend);
}

// The program and the depth test in force at every draw.
std::vector<std::pair<std::string, std::string>> programs_and_depth_tests(const std::vector<std::string>& calls) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string program, depth = "GL_LESS";
  for (const std::string& call : calls) {
    if (call.starts_with("glUseProgram")) program = arguments(call)[0];
    if (call.starts_with("glDepthFunc")) depth = arguments(call)[0];
    if (call.starts_with("glDrawElements")) out.emplace_back(program, depth);
  }
  return out;
}

// Nearest first, each run of bundles that keep the nearest fragment with one depth test is drawn
// backwards with that test turned round; a bundle that blends, keeps stencil values, writes no
// depth or tests it otherwise keeps its place and ends a run, and so does a change of depth test.
// A bundle that draws nothing in the pass does not end one. Stored, the order is the storage's.
TEST_F(DrawBundlesTest, NearestFirstWalksRunsOfBundlesThatKeepTheNearestFragmentBackwards) {
  const std::string less = pass_parameters("Some(Less)");
  const std::string less_or_equal = pass_parameters("Some(LessOrEqual)");
  const std::string blending = pass_parameters(
      "Some(Less)", "Some((func: (sfactor: SrcAlpha, dfactor: OneMinusSrcAlpha, alpha_sfactor: SrcAlpha, "
                    "alpha_dfactor: OneMinusSrcAlpha), equation: (rgb: Add, alpha: Add)))");
  const std::string stencilled =
      pass_parameters("Some(Less)", "None", "Some(StencilFunc(func: Equal, ref_value: 1, mask: 0xFFFF_FFFF))");
  const std::string no_depth_write = pass_parameters("Some(Less)", "None", "None", false);
  const std::string greater = pass_parameters("Some(Greater)");
  auto with = [&](const std::string& parameters) {
    std::string text = test::definition_text("TestShader", {"GBuffer"}, "");
    const std::string pass = "(name: \"GBuffer\", ";
    text.replace(text.find(pass), pass.size(), pass + "draw_parameters: " + parameters + ", ");
    return test::material_of(test::shader_from_text(text));
  };
  // Neither drawn nor logged: its shader leaves the pass out on purpose.
  const MaterialResource nothing = material("", {"Forward"}, ", disabled_passes: [\"GBuffer\"]");
  const std::vector<MaterialResource> materials = {
      with(less),         with(less),           with(blending), with(less),    with(less_or_equal),
      with(less_or_equal), with(no_depth_write), with(less),     nothing,       with(less),
      with(less),         with(stencilled),     with(greater),  with(less),    with(less),
  };
  for (const MaterialResource& m : materials) bundle(m);

  fake.clear_calls();
  BundleRenderContext stored = context("GBuffer");
  ASSERT_TRUE(storage.draw_bundles(server(), geometry, shaders, stored, all, std::nullopt).is_ok());
  const auto in_storage = programs_and_depth_tests(fake.calls());
  ASSERT_EQ(in_storage.size(), materials.size() - 1);
  // Drawn bundle i (the one that draws nothing aside) at in_storage[drawn(i)].
  const auto drawn = [](std::size_t i) { return i < 8 ? i : i - 1; };
  EXPECT_EQ(in_storage[drawn(4)].second, "GL_LEQUAL");
  EXPECT_EQ(in_storage[drawn(12)].second, "GL_GREATER");

  fake.clear_calls();
  BundleRenderContext nearest_first = context("GBuffer");
  nearest_first.walk = BundleWalk::NearestFirst;
  ASSERT_TRUE(storage.draw_bundles(server(), geometry, shaders, nearest_first, all, std::nullopt).is_ok());
  const auto walked = programs_and_depth_tests(fake.calls());
  struct Step {
    std::size_t bundle;
    std::string depth_test;
  };
  const Step expected[] = {
      {1, "GL_LEQUAL"}, {0, "GL_LEQUAL"},  // a run of two
      {2, "GL_LESS"},                      // blends
      {3, "GL_LESS"},                      // a run of one: the next tests less or equal
      {5, "GL_LESS"},   {4, "GL_LESS"},    // turned round the other way
      {6, "GL_LESS"},                      // writes no depth
      {10, "GL_LEQUAL"}, {9, "GL_LEQUAL"}, {7, "GL_LEQUAL"},  // across the one that draws nothing
      {11, "GL_LESS"},                     // tests stencil values
      {12, "GL_GREATER"},
      {14, "GL_LEQUAL"}, {13, "GL_LEQUAL"},
  };
  ASSERT_EQ(walked.size(), std::size(expected));
  for (std::size_t at = 0; at < walked.size(); ++at) {
    SCOPED_TRACE(at);
    EXPECT_EQ(walked[at].first, in_storage[drawn(expected[at].bundle)].first);
    EXPECT_EQ(walked[at].second, expected[at].depth_test);
  }
  EXPECT_EQ(log.count("There's no render pass"), 0u);
}

}  // namespace
}  // namespace tesmo
