// The built-in material shaders drawn the way scenes draw them: one bundle through the bundle
// step, its blocks in uniform memory, its textures through the texture cache, into targets of
// the kinds the passes draw into. The shaders' own pixel tests bind by hand; these show the
// bundle step binds what they need.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>

#include "material/builtin/builtin_shaders.hpp"
#include "renderer/bundle/bundle_drawing.hpp"
#include "renderer/bundle/tests/bundle_scene.hpp"
#include "renderer/testing/fake_server.hpp"
#include "renderer/testing/gl_renderer.hpp"

namespace tesmo::gl {
namespace {

constexpr int SIZE = 4;
constexpr std::uint32_t ALL_SAMPLES = SIZE * SIZE;
using Bytes = std::array<std::uint8_t, 4>;
using U = VertexAttributeUsage;

VertexAttributeDescriptor floats(VertexAttributeUsage usage, std::uint8_t location, std::uint8_t count) {
  return {usage, VertexAttributeDataType::F32, count, 0, location, false};
}

// A quad over -1 ... 1 in x and y, one vertex per corner, counter-clockwise.
SurfaceResource quad(std::vector<VertexAttributeDescriptor> layout, std::function<std::vector<float>(float, float)> vertex) {
  std::vector<float> values;
  for (const auto& [x, y] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
    const auto v = vertex(x, y);
    values.insert(values.end(), v.begin(), v.end());
  }
  std::vector<std::uint8_t> bytes(values.size() * 4);
  std::memcpy(bytes.data(), values.data(), bytes.size());
  auto vertices = VertexBuffer::new_with_layout(layout, 4, BytesStorage(std::move(bytes)));
  EXPECT_TRUE(vertices.is_ok());
  return new_surface_resource(SurfaceData(std::move(vertices).value(), TriangleBuffer({{0, 1, 2}, {0, 2, 3}})));
}

float uv(float c) { return (c + 1) / 2; }

SurfaceResource mesh_quad() {
  return quad({floats(U::Position, 0, 3), floats(U::TexCoord0, 1, 2), floats(U::Normal, 2, 3), floats(U::Tangent, 3, 4),
               floats(U::BoneWeight, 4, 4), floats(U::BoneIndices, 5, 4), floats(U::TexCoord1, 6, 2)},
              [](float x, float y) {
                return std::vector<float>{x, y, 0, uv(x), uv(y), 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, uv(x), uv(y)};
              });
}

ShaderResource builtin(const BuiltInResource& resource) { return ShaderResource(resource.resource); }

class BundleDrawingGlTest : public test::RendererGlTest {
 protected:
  void SetUp() override {
    RendererGlTest::SetUp();
    // The observer's matrices are identities, so world space is clip space; the camera's axes
    // are the world's, and its planes 1 and 3.
    storage.observer_info.z_near = 1.0f;
    storage.observer_info.z_far = 3.0f;
  }

  // The G-buffer's targets for "GBuffer", a float distance for "PointShadow", else one colour;
  // depth and stencil, or a 32-bit float depth alone.
  std::shared_ptr<GpuFrameBuffer> target(std::string_view pass, bool float_depth = false, int size = SIZE) {
    std::vector<PixelKind> kinds{PixelKind::RGBA8};
    if (pass == "GBuffer")
      kinds = {PixelKind::RGBA8, PixelKind::RGB10A2, PixelKind::RGBA16F, PixelKind::RGBA8, PixelKind::R8UI};
    else if (pass == "PointShadow")
      kinds = {PixelKind::R32F};
    std::vector<Attachment> colors;
    for (PixelKind kind : kinds)
      colors.push_back(Attachment::color(server_->create_2d_render_target("Target", kind, size, size).value()));
    auto depth =
        server_->create_2d_render_target("Depth", float_depth ? PixelKind::D32F : PixelKind::D24S8, size, size).value();
    auto fb = server_
                  ->create_frame_buffer(float_depth ? Attachment::depth(depth) : Attachment::depth_stencil(depth),
                                        std::move(colors))
                  .value();
    fb->clear(IRect{0, 0, size, size}, Rgba8{0, 0, 0, 0}, 1.0f, float_depth ? std::nullopt : std::optional<std::int32_t>(0));
    return fb;
  }

  struct Drawn {
    RenderPassStatistics statistics;
    std::uint32_t samples = 0;
  };

  // One bundle of one instance through the bundle step, counting the samples that passed.
  Drawn draw(const MaterialResource& material, const SurfaceResource& surface, std::string_view pass,
             GpuFrameBuffer& fb, const Matrix4& world = Matrix4(1.0f)) {
    storage.bundles.clear();
    RenderDataBundle bundle;
    bundle.data = surface;
    bundle.material = material;
    bundle.instances.resize(1);
    bundle.instances[0].world_transform = world;
    storage.bundles.push_back(std::move(bundle));
    memory->clear();
    const Vector3 light_position(0, 0, 2);
    BundleRenderContext context{textures,        ImmutableString(pass), fb,      *memory, manager, light_position,
                                *resources,      IRect{0, 0, SIZE, SIZE}, nullptr, Color{255, 255, 255, 255}, false};
    Drawn out;
    out.samples = samples_passed([&] {
      auto drawn = storage.draw_bundles(*server_, geometry, shaders, context,
                                        [](const RenderDataBundle&) { return true; }, std::nullopt);
      EXPECT_TRUE(drawn.is_ok()) << drawn.error().message();
      if (drawn.is_ok()) out.statistics = drawn.value();
    });
    EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
    return out;
  }

  template <class T>
  static T first_pixel(GpuFrameBuffer& fb, std::uint64_t attachment) {
    const auto pixels = fb.read_pixels(ReadTarget::color(attachment)).value();
    T value{};
    std::memcpy(&value, pixels.data(), sizeof(T));
    return value;
  }

  RenderDataBundleStorage storage;
};

void expect_bytes_near(const Bytes& actual, const Bytes& expected, const char* what) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], expected[c], 1) << what << " channel " << c;
}

TEST_F(BundleDrawingGlTest, EveryPassOfEveryMaterialShaderDrawsThroughTheBundleStep) {
  const auto flat = [] {
    return quad({floats(U::Position, 0, 3), floats(U::TexCoord0, 1, 2), floats(U::Color, 2, 4)},
                [](float x, float y) { return std::vector<float>{x, y, 0, uv(x), uv(y), 1, 1, 1, 1}; });
  };
  // Sprites and particles sit at the centre and are spread along the camera's axes.
  const auto sprite = quad({floats(U::Position, 0, 3), floats(U::TexCoord0, 1, 2), floats(U::Custom0, 2, 4),
                            floats(U::Color, 3, 4)},
                           [](float x, float y) { return std::vector<float>{0, 0, 0, uv(x), uv(y), 1, 0, x, y, 1, 1, 1, 1}; });
  const auto particle = quad({floats(U::Position, 0, 3), floats(U::TexCoord0, 1, 2), floats(U::Custom0, 2, 1),
                              floats(U::Custom1, 3, 1), floats(U::Color, 4, 4)},
                             [](float x, float y) { return std::vector<float>{0, 0, 0, uv(x), uv(y), 1, 0, 1, 1, 1, 1}; });
  // Terrain lies in the xz plane; its world transform shows x and z on screen.
  const auto terrain = quad({floats(U::Position, 0, 3), floats(U::TexCoord0, 1, 2), floats(U::TexCoord1, 6, 2)},
                            [](float x, float z) { return std::vector<float>{x, 0, z, uv(x), uv(z), uv(x), uv(z)}; });
  Matrix4 from_above(0.0f);
  from_above[0][0] = 1.0f;
  from_above[2][1] = 1.0f;
  from_above[3][3] = 1.0f;

  struct Case {
    const char* name;
    const BuiltInResource& shader;
    SurfaceResource surface;
    Matrix4 world;
  };
  const Case cases[] = {
      {"standard", builtin_standard_shader(), mesh_quad(), Matrix4(1.0f)},
      {"two sides", builtin_standard_two_sides_shader(), mesh_quad(), Matrix4(1.0f)},
      {"glTF", builtin_gltf_shader(), mesh_quad(), Matrix4(1.0f)},
      {"terrain", builtin_terrain_shader(), terrain, from_above},
      {"2D", builtin_standard_2d_shader(), flat(), Matrix4(1.0f)},
      {"tile", builtin_tile_shader(), flat(), Matrix4(1.0f)},
      {"sprite", builtin_sprite_shader(), sprite, Matrix4(1.0f)},
      {"particle", builtin_particle_system_shader(), particle, Matrix4(1.0f)},
  };
  for (const Case& c : cases) {
    MaterialResource material = test::material_of(builtin(c.shader));
    if (std::string_view(c.name) == "terrain")
      (void)material.data_ref().get_mut().set_property("nodeUvOffsets", Vector4(0, 0, 1, 1));
    const ShaderDefinition definition = builtin(c.shader).data_ref()->definition;
    ASSERT_FALSE(definition.passes.empty()) << c.name;
    for (const RenderPassDefinition& pass : definition.passes) {
      SCOPED_TRACE(std::string(c.name) + " " + pass.name);
      auto fb = target(pass.name);
      const Drawn drawn = draw(material, c.surface, pass.name, *fb, c.world);
      EXPECT_EQ(drawn.statistics, (RenderPassStatistics{1, 2}));
      EXPECT_EQ(drawn.samples, ALL_SAMPLES);
    }
  }
}

TEST_F(BundleDrawingGlTest, TheStandardGBufferWritesItsDefaultsTheEmissionTextureAndTheDecalLayer) {
  MaterialResource material = test::material_of(builtin(builtin_standard_shader()));
  {
    auto m = material.data_ref();
    // Emission is black by default; white shows the default strength of 2, above 1 in the float
    // ambient target.
    m.get_mut().bind("emissionTexture", std::optional<TextureResource>(test::rgba_texture(1, 1, 255)));
    (void)m.get_mut().set_property("layerIndex", std::uint32_t{7});
  }
  auto fb = target("GBuffer");
  ASSERT_EQ(draw(material, mesh_quad(), "GBuffer", *fb).samples, ALL_SAMPLES);
  expect_bytes_near(first_pixel<Bytes>(*fb, 0), {255, 255, 255, 255}, "colour");
  // The flat normal texel (128, 128, 255) leaves the surface normal +z; 10 bits a channel, red
  // lowest.
  const auto normal = first_pixel<std::uint32_t>(*fb, 1);
  EXPECT_NEAR(double(normal & 0x3FF), 128.0 / 255 * 1023, 1.0);
  EXPECT_NEAR(double((normal >> 10) & 0x3FF), 128.0 / 255 * 1023, 1.0);
  EXPECT_EQ((normal >> 20) & 0x3FF, 1023u);
  const auto ambient = first_pixel<std::array<std::uint16_t, 4>>(*fb, 2);
  EXPECT_EQ(ambient, (std::array<std::uint16_t, 4>{0x4000, 0x4000, 0x4000, 0x3C00}));  // half floats 2, 2, 2, 1
  expect_bytes_near(first_pixel<Bytes>(*fb, 3), {0, 255, 255, 255}, "material");
  EXPECT_EQ(first_pixel<std::uint8_t>(*fb, 4), 7u);
}

TEST_F(BundleDrawingGlTest, TheGltfGBufferAmbientIsTwiceItsWhiteFallbackInTheFloatTarget) {
  MaterialResource material = test::material_of(builtin(builtin_gltf_shader()));
  auto fb = target("GBuffer");
  ASSERT_EQ(draw(material, mesh_quad(), "GBuffer", *fb).samples, ALL_SAMPLES);
  EXPECT_EQ((first_pixel<std::array<std::uint16_t, 4>>(*fb, 2)), (std::array<std::uint16_t, 4>{0x4000, 0x4000, 0x4000, 0x3C00}));
  EXPECT_EQ(first_pixel<std::uint8_t>(*fb, 4), 0u);
}

// The G-buffer tests the tinted colour at 0.5; the shadow passes the texture's alpha at 0.2.
TEST_F(BundleDrawingGlTest, AlphaTestsDiscardButTheDrawIsStillCounted) {
  struct Case {
    const char* shader;
    const char* pass;
    std::uint8_t tint_alpha;
    std::uint8_t texture_alpha;
    bool drawn;
  };
  const Case cases[] = {
      {"standard", "GBuffer", 125, 255, false}, {"standard", "GBuffer", 128, 255, true},
      {"standard", "SpotShadow", 0, 40, false}, {"standard", "SpotShadow", 0, 60, true},
      {"glTF", "GBuffer", 255, 26, false},      {"glTF", "PointShadow", 255, 26, false},
      {"glTF", "PointShadow", 26, 255, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shader) + " " + c.pass + " tint " + std::to_string(c.tint_alpha) + " texture " +
                 std::to_string(c.texture_alpha));
    const bool gltf = std::string_view(c.shader) == "glTF";
    MaterialResource material = test::material_of(builtin(gltf ? builtin_gltf_shader() : builtin_standard_shader()));
    {
      auto m = material.data_ref();
      (void)m.get_mut().set_property("diffuseColor", MaterialColor(Color{255, 255, 255, c.tint_alpha}));
      m.get_mut().bind("diffuseTexture", std::optional<TextureResource>(*texture_resource::from_bytes(
                                             Uuid::new_v4(), TextureKind::Rectangle{1, 1}, TexturePixelKind::RGBA8,
                                             {255, 255, 255, c.texture_alpha}, ResourceKind::Embedded)));
    }
    auto fb = target(c.pass);
    const Drawn drawn = draw(material, mesh_quad(), c.pass, *fb);
    EXPECT_EQ(drawn.statistics.draw_calls, 1u);
    EXPECT_EQ(drawn.samples, c.drawn ? ALL_SAMPLES : 0u);
  }
}

// Materials whose texture can never fail the shadow passes' alpha test are drawn without it; the
// maps must hold what the test gives: the holes of a texture that has them, the full quad, and
// the distance to the light, whatever the texture's kind.
TEST_F(BundleDrawingGlTest, ShadowCastersCastTheSameMapsWithAndWithoutTheirAlphaTest) {
  constexpr std::uint32_t HOLES = ALL_SAMPLES + 1;
  auto alphas = [](std::initializer_list<std::uint8_t> values) {
    std::vector<std::uint8_t> texels;
    for (std::uint8_t a : values) texels.insert(texels.end(), {0, 0, 0, a});
    return texels;
  };
  struct Case {
    const char* what;
    std::optional<TexturePixelKind> kind;  // none: nothing bound, the white fallback
    std::vector<std::uint8_t> texels;      // 4 x 1
    std::uint32_t samples;                 // HOLES: some, not all
  };
  const Case cases[] = {
      {"no texture", std::nullopt, {}, ALL_SAMPLES},
      {"no alpha channel", TexturePixelKind::RGB8, std::vector<std::uint8_t>(12, 0), ALL_SAMPLES},
      {"opaque alpha", TexturePixelKind::RGBA8, alphas({255, 70, 255, 90}), ALL_SAMPLES},
      {"all transparent", TexturePixelKind::RGBA8, alphas({0, 0, 0, 0}), 0},
      {"holes", TexturePixelKind::RGBA8, alphas({0, 0, 255, 255}), HOLES},
      {"just above the cut-off", TexturePixelKind::RGBA8, alphas({52, 255, 52, 255}), ALL_SAMPLES},
  };
  for (const char* pass : {"DirectionalShadow", "SpotShadow", "PointShadow"}) {
    for (const BuiltInResource* shader : {&builtin_standard_shader(), &builtin_gltf_shader()}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(pass) + " " + shader->id + " " + c.what);
        MaterialResource material = test::material_of(builtin(*shader));
        if (c.kind) {
          auto texture = *texture_resource::from_bytes(Uuid::new_v4(), TextureKind::Rectangle{4, 1}, *c.kind, c.texels,
                                                       ResourceKind::Embedded);
          material.data_ref().get_mut().bind("diffuseTexture", std::optional<TextureResource>(texture));
        }
        auto fb = target(pass);
        const Drawn drawn = draw(material, mesh_quad(), pass, *fb);
        EXPECT_EQ(drawn.statistics.draw_calls, 1u);
        if (c.samples == HOLES) {
          EXPECT_GT(drawn.samples, 0u);
          EXPECT_LT(drawn.samples, ALL_SAMPLES);
        } else {
          EXPECT_EQ(drawn.samples, c.samples);
        }
        // The quad lies at z 0 and the light at (0, 0, 2): the far corner pixel's distance.
        if (std::string_view(pass) == "PointShadow" && c.samples == ALL_SAMPLES) {
          const float d = first_pixel<float>(*fb, 0);
          EXPECT_NEAR(d, std::sqrt(2.0f * 0.75f * 0.75f + 4.0f), 1e-3f);
        }
      }
    }
  }
}

// An instance without bones or blend-shape weights draws through the program without skinning
// and blend shapes; it must give what the full program gives. A full program that skins with one
// identity bone of weight 1 computes the same positions, normals and tangents, so the two draws of
// every pass must write the same bytes, depth included, into a 32-bit float depth target.
TEST_F(BundleDrawingGlTest, RigidAndSkinnedInstancesWriteTheSameBytes) {
  const Matrix4 world = glm::rotate(glm::translate(Matrix4(1.0f), Vector3(0.1f, -0.2f, 0.3f)), 0.6f,
                                    glm::normalize(Vector3(1.0f, 0.5f, 0.25f))) *
                        glm::scale(Matrix4(1.0f), Vector3(0.7f));
  const auto draw_instance = [&](const MaterialResource& material, std::string_view pass, bool skinned) {
    auto fb = target(pass, true);
    storage.bundles.clear();
    RenderDataBundle bundle;
    bundle.data = mesh_quad();
    bundle.material = material;
    bundle.instances.resize(1);
    bundle.instances[0].world_transform = world;
    if (skinned) bundle.instances[0].bone_matrices = {Matrix4(1.0f)};
    storage.bundles.push_back(std::move(bundle));
    memory->clear();
    const Vector3 light_position(0, 0, 2);
    BundleRenderContext context{textures,   ImmutableString(pass),   *fb,     *memory, manager, light_position,
                                *resources, IRect{0, 0, SIZE, SIZE}, nullptr, Color{255, 255, 255, 255}, false};
    auto drawn = storage.draw_bundles(*server_, geometry, shaders, context,
                                      [](const RenderDataBundle&) { return true; }, std::nullopt);
    EXPECT_TRUE(drawn.is_ok()) << drawn.error().message();
    std::vector<std::vector<std::uint8_t>> bytes{fb->read_pixels(ReadTarget::depth()).value()};
    for (std::uint64_t i = 0; i < fb->color_attachments().size(); ++i)
      bytes.push_back(fb->read_pixels(ReadTarget::color(i)).value());
    return bytes;
  };
  for (const BuiltInResource* shader : {&builtin_standard_shader(), &builtin_gltf_shader()}) {
    const MaterialResource material = test::material_of(builtin(*shader));
    for (const char* pass : {"GBuffer", "Forward", "DirectionalShadow", "SpotShadow", "PointShadow"}) {
      SCOPED_TRACE(shader->id + " " + pass);
      const auto rigid = draw_instance(material, pass, false);
      const auto skinned = draw_instance(material, pass, true);
      // Something was drawn, and the same.
      float nearest = 1.0f;
      for (std::size_t at = 0; at + 4 <= rigid[0].size(); at += 4) {
        float d;
        std::memcpy(&d, rigid[0].data() + at, 4);
        nearest = std::min(nearest, d);
      }
      EXPECT_LT(nearest, 1.0f);
      EXPECT_EQ(rigid, skinned);
    }
  }
}

// Runs of rigid instances are drawn as instanced draws of up to 128; GL draws the instances in
// their order, so every pass must write the bytes that drawing them one by one writes. The
// bundle's 300 instances hold three runs longer than a draw takes, a deformed instance, one the
// filter leaves out and one that is not finite inside runs, and runs of other elements; tilted
// quads of many depths overlap in a 16 x 16 target. One by one is the same instances as bundles
// of one instance each, which are always drawn alone.
TEST_F(BundleDrawingGlTest, RunsOfRigidInstancesWriteTheBytesOfDrawsOneByOne) {
  constexpr int TARGET = 16;
  constexpr std::size_t COUNT = 300;
  const SurfaceResource surface = mesh_quad();
  std::vector<SurfaceInstanceData> instances(COUNT);
  for (std::size_t i = 0; i < COUNT; ++i) {
    const float x = -0.9f + 1.8f * float(i % 17) / 16.0f, y = -0.9f + 1.8f * float(i * 7 % 19) / 18.0f;
    const float z = -0.8f + 1.6f * float(i * 13 % 23) / 22.0f;
    instances[i].world_transform =
        glm::rotate(glm::translate(Matrix4(1.0f), Vector3(x, y, z)), 0.05f * float(i),
                    glm::normalize(Vector3(1.0f, float(i % 3), 0.5f))) *
        glm::scale(Matrix4(1.0f), Vector3(0.3f));
  }
  instances[7].bone_matrices = {Matrix4(1.0f)};
  instances[50].node_handle = Handle<Node>(9, 1);
  instances[90].world_transform[3].x = std::numeric_limits<float>::infinity();
  for (std::size_t i = 140; i < 150; ++i) instances[i].element_range = ElementRange::specific(0, 1);
  for (std::size_t i = 150; i < 155; ++i) instances[i].element_range = ElementRange::specific(1, 1);
  const auto shown = [](const SurfaceInstanceData& i) { return i.node_handle != Handle<Node>(9, 1); };

  const auto draw_all = [&](const MaterialResource& material, std::string_view pass, bool one_by_one) {
    auto fb = target(pass, true, TARGET);
    storage.bundles.clear();
    for (std::size_t i = 0; i < (one_by_one ? COUNT : 1); ++i) {
      RenderDataBundle bundle;
      bundle.data = surface;
      bundle.material = material;
      if (one_by_one)
        bundle.instances = {instances[i]};
      else
        bundle.instances = instances;
      storage.bundles.push_back(std::move(bundle));
    }
    memory->clear();
    const Vector3 light_position(0, 0, 2);
    BundleRenderContext context{textures,   ImmutableString(pass),       *fb,     *memory, manager, light_position,
                                *resources, IRect{0, 0, TARGET, TARGET}, nullptr, Color{255, 255, 255, 255}, false};
    auto drawn = storage.draw_bundles(*server_, geometry, shaders, context,
                                      [](const RenderDataBundle&) { return true; }, InstanceFilter(shown));
    EXPECT_TRUE(drawn.is_ok()) << drawn.error().message();
    EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<std::vector<std::uint8_t>> bytes{fb->read_pixels(ReadTarget::depth()).value()};
    for (std::uint64_t i = 0; i < fb->color_attachments().size(); ++i)
      bytes.push_back(fb->read_pixels(ReadTarget::color(i)).value());
    return std::pair{drawn.is_ok() ? drawn.value() : RenderPassStatistics{}, bytes};
  };
  for (const BuiltInResource* shader : {&builtin_standard_shader(), &builtin_gltf_shader()}) {
    const MaterialResource material = test::material_of(builtin(*shader));
    // Compiled before the first write, as in every frame after a scene's first.
    ASSERT_NE(shaders.get(*server_, material.data_ref()->shader), nullptr);
    for (const char* pass : {"GBuffer", "Forward", "DirectionalShadow", "SpotShadow", "PointShadow"}) {
      SCOPED_TRACE(shader->id + " " + pass);
      const auto [instanced, instanced_bytes] = draw_all(material, pass, false);
      const auto [alone, alone_bytes] = draw_all(material, pass, true);
      // 0-6, 7 alone, 8-139 without 50 and 90 in 128 and 2, 140-149, 150-154, 155-299 in 128 and 17.
      EXPECT_EQ(instanced.draw_calls, 8u);
      EXPECT_EQ(alone.draw_calls, COUNT - 2);
      EXPECT_EQ(instanced.triangles_rendered, alone.triangles_rendered);
      // Something was drawn at many depths, and the same.
      std::set<float> depths;
      for (std::size_t at = 0; at + 4 <= alone_bytes[0].size(); at += 4) {
        float d;
        std::memcpy(&d, alone_bytes[0].data() + at, 4);
        depths.insert(d);
      }
      EXPECT_GT(depths.size(), 50u);
      ASSERT_EQ(instanced_bytes.size(), alone_bytes.size());
      for (std::size_t i = 0; i < alone_bytes.size(); ++i) EXPECT_TRUE(instanced_bytes[i] == alone_bytes[i]) << "target " << i;
    }
  }
}

// Walked nearest first, the G-buffer holds the same bytes as walked in the storage's order: a
// quad in front of two that lie in one plane shows where it covers them, and where the two tie
// the one first in the storage is kept, as before.
TEST_F(BundleDrawingGlTest, TheGBufferWalkedNearestFirstHoldsTheBytesOfTheStoredWalk) {
  auto coloured = [&](Color color, std::uint32_t layer) {
    MaterialResource m = test::material_of(builtin(builtin_gltf_shader()));
    auto data = m.data_ref();
    EXPECT_TRUE(data.get_mut().set_property("diffuseColor", MaterialColor(color)).is_ok());
    EXPECT_TRUE(data.get_mut().set_property("layerIndex", layer).is_ok());
    return m;
  };
  // Farthest first, as the storage holds them: the two in the plane z = 0, then one nearer that
  // covers the left half.
  const Matrix4 left_half = glm::scale(glm::translate(Matrix4(1.0f), Vector3(-0.5f, 0.0f, -0.5f)), Vector3(0.5f, 1, 1));
  const std::pair<MaterialResource, Matrix4> bundles[] = {
      {coloured(Color{255, 0, 0, 255}, 1), Matrix4(1.0f)},
      {coloured(Color{0, 255, 0, 255}, 2), Matrix4(1.0f)},
      {coloured(Color{0, 0, 255, 255}, 3), left_half},
  };
  auto drawn = [&](BundleWalk walk) {
    storage.bundles.clear();
    for (const auto& [material, world] : bundles) {
      RenderDataBundle bundle;
      bundle.data = mesh_quad();
      bundle.material = material;
      bundle.instances.resize(1);
      bundle.instances[0].world_transform = world;
      storage.bundles.push_back(std::move(bundle));
    }
    memory->clear();
    auto fb = target("GBuffer");
    const Vector3 light_position(0, 0, 2);
    BundleRenderContext context{textures,   ImmutableString("GBuffer"), *fb,     *memory, manager, light_position,
                                *resources, IRect{0, 0, SIZE, SIZE},    nullptr, Color{255, 255, 255, 255}, false};
    context.walk = walk;
    auto result = storage.draw_bundles(*server_, geometry, shaders, context,
                                       [](const RenderDataBundle&) { return true; }, std::nullopt);
    EXPECT_TRUE(result.is_ok()) << result.error().message();
    std::vector<std::vector<std::uint8_t>> out;
    for (std::uint64_t attachment = 0; attachment < 5; ++attachment)
      out.push_back(fb->read_pixels(ReadTarget::color(attachment)).value());
    out.push_back(fb->read_pixels(ReadTarget::depth()).value());
    return out;
  };
  const auto stored = drawn(BundleWalk::Stored);
  EXPECT_EQ(drawn(BundleWalk::NearestFirst), stored);
  // The decal layers tell the quads apart: the near one on the left, the first of the tied on
  // the right.
  EXPECT_EQ(stored[4][0], 3u);
  EXPECT_EQ(stored[4][SIZE - 1], 1u);
}

// A material that binds a texture of one texel draws through a program that reads the texel as a
// constant, and writes the floats that a texture of the same texel four times over gives, which
// is sampled: for every byte value in each channel, under every filter and wrap, at coordinates
// well outside the texture; and for float texels.
TEST_F(BundleDrawingGlTest, ATextureOfOneTexelReadsTheFloatsItsSampleReads) {
  const std::string_view definition = R"((name: "OneTexel", passes: [(name: "Forward",
      vertex_shader: "layout(location = 0) in vec3 vertexPosition; layout(location = 1) in vec2 vertexTexCoord; out vec2 uv; void main() { uv = vertexTexCoord * 5.3 - 1.7; gl_Position = tesmo_instanceData.worldViewProjection * vec4(vertexPosition, 1.0); }",
      fragment_shader: "in vec2 uv; out vec4 color; void main() { color = texture(diffuseTexture, uv); }")],
    resources: [(name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
                (name: "tesmo_instanceData", kind: PropertyGroup([]), binding: 1)]))";
  const ShaderResource shader = test::shader_from_text(definition);
  struct Sampling {
    TextureMinificationFilter min;
    TextureMagnificationFilter mag;
    TextureWrapMode wrap;
  };
  const Sampling samplings[] = {
      {TextureMinificationFilter::LinearMipMapLinear, TextureMagnificationFilter::Linear, TextureWrapMode::Repeat},
      {TextureMinificationFilter::Nearest, TextureMagnificationFilter::Nearest, TextureWrapMode::ClampToEdge},
      {TextureMinificationFilter::Linear, TextureMagnificationFilter::Linear, TextureWrapMode::MirroredRepeat},
  };
  auto material_with = [&](TexturePixelKind kind, std::uint32_t side, const std::vector<std::uint8_t>& texel,
                           const Sampling& sampling) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < side * side; ++i) bytes.insert(bytes.end(), texel.begin(), texel.end());
    auto texture = *texture_resource::from_bytes(Uuid::new_v4(), TextureKind::Rectangle{side, side}, kind,
                                                 std::move(bytes), ResourceKind::Embedded);
    {
      auto data = texture.data_ref();
      data.get_mut().anisotropy = 1.0f;
      data.get_mut().minification_filter = sampling.min;
      data.get_mut().magnification_filter = sampling.mag;
      data.get_mut().s_wrap_mode = sampling.wrap;
      data.get_mut().t_wrap_mode = sampling.wrap;
    }
    MaterialResource m = test::material_of(shader);
    m.data_ref().get_mut().bind("diffuseTexture", std::optional<TextureResource>(texture));
    return m;
  };
  // The floats drawn, and the program drawn with.
  auto drawn = [&](const MaterialResource& material) {
    auto color = server_->create_2d_render_target("Target", PixelKind::RGBA32F, SIZE, SIZE).value();
    auto fb = server_->create_frame_buffer(std::nullopt, {Attachment::color(color)}).value();
    fb->clear(IRect{0, 0, SIZE, SIZE}, Rgba8{0, 0, 0, 0}, std::nullopt, std::nullopt);
    EXPECT_EQ(draw(material, mesh_quad(), "Forward", *fb).statistics.draw_calls, 1u);
    GLint program = 0;
    gl().glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    return std::pair{fb->read_pixels(ReadTarget::color(0)).value(), program};
  };
  // A byte that drivers may read in two ways a bit apart stays sampled.
  const auto reads_alike = [](std::uint32_t k) {
    return static_cast<float>(k) / 255.0f == static_cast<float>(k) * (1.0f / 255.0f);
  };
  std::set<GLint> constant_programs;
  std::size_t alike = 0;
  for (const Sampling& sampling : samplings)
    for (std::uint32_t k = 0; k < 256; ++k) {
      const auto byte = static_cast<std::uint8_t>(k);
      const std::vector<std::uint8_t> texel = {byte, byte, byte, static_cast<std::uint8_t>(k == 0 ? 255 : 128)};
      const auto [one, one_program] = drawn(material_with(TexturePixelKind::RGBA8, 1, texel, sampling));
      const auto [four, four_program] = drawn(material_with(TexturePixelKind::RGBA8, 2, texel, sampling));
      ASSERT_EQ(one, four) << "texel " << k;
      EXPECT_EQ(one_program != four_program, reads_alike(k)) << "texel " << k;
      if (reads_alike(k)) constant_programs.insert(one_program);
      alike += reads_alike(k);
    }
  EXPECT_EQ(alike, 3u * 130u);
  EXPECT_EQ(constant_programs.size(), 130u);  // one a texel; the samplers do not count
  // Floats read as they are, but for a subnormal (which a sample may flush) and a negative zero.
  struct Floats {
    std::vector<float> values;
    bool constant;
  };
  const Floats floats[] = {
      {{0.1f, -2.5f, 1e20f, 0.3333333f}, true},
      {{0.0f, 7.0f, -1e-30f, 1.0f}, true},
      {{std::numeric_limits<float>::denorm_min(), 0.5f, 0.5f, 1.0f}, false},
      {{-0.0f, 0.5f, 0.5f, 1.0f}, false},
  };
  for (const Floats& f : floats) {
    std::vector<std::uint8_t> texel(16);
    std::memcpy(texel.data(), f.values.data(), 16);
    const auto [one, one_program] = drawn(material_with(TexturePixelKind::RGBA32F, 1, texel, samplings[0]));
    const auto [four, four_program] = drawn(material_with(TexturePixelKind::RGBA32F, 2, texel, samplings[0]));
    EXPECT_EQ(one, four) << f.values[0];
    EXPECT_EQ(one_program != four_program, f.constant) << f.values[0];
  }
}

}  // namespace
}  // namespace tesmo::gl
