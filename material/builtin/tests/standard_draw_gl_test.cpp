// Draws a quad with every pass of the standard, two-sided and terrain shaders through the
// server, into targets of the kinds the renderer uses for each pass. The uniform blocks are
// packed here by hand (std140) with just what makes the quad visible; the renderer's own packing
// and fallback textures come with the renderer.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "material/builtin/embedded.hpp"
#include "material/builtin/tests/shader_tables.hpp"
#include "graphics/testing/gl_fixture.hpp"

namespace tesmo::gl {
namespace {

constexpr int SIZE = 8;
// Every block buffer is this large and zero unless set: larger than the biggest block the
// shaders declare (255 bone matrices), so no binding is ever short.
constexpr std::size_t BLOCK_BYTES = 16 * 1024;

using Mat4 = std::array<float, 16>;
constexpr Mat4 IDENTITY{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Terrain lies in the xz plane with its height in y: show x and z on screen, depth 0.5.
constexpr Mat4 XZ_TO_SCREEN{1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

class Block {
 public:
  Block() : bytes_(BLOCK_BYTES, 0) {}
  template <class T>
  Block& at(std::size_t offset, const T& value) {
    std::memcpy(bytes_.data() + offset, &value, sizeof(T));
    return *this;
  }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

class StandardDrawTest : public GlTest {
 protected:
  std::shared_ptr<GpuTexture> texture(GpuTextureKind kind, PixelKind pixel,
                                      std::optional<std::vector<std::uint8_t>> data = std::nullopt) {
    GpuTextureDescriptor desc;
    desc.name = "t";
    desc.kind = kind;
    desc.pixel_kind = pixel;
    if (data) desc.data = std::span<const std::uint8_t>(*data);
    auto made = server_->create_texture(desc);
    EXPECT_TRUE(made.is_ok()) << made.error().message();
    return made.is_ok() ? made.value() : nullptr;
  }

  std::shared_ptr<GpuBuffer> uniform_buffer(const Block& block) {
    auto made = server_->create_buffer({"block", BLOCK_BYTES, BufferKind::Uniform, BufferUsage::StaticDraw});
    EXPECT_TRUE(made.is_ok());
    EXPECT_TRUE(made.value()->write_data(block.bytes()).is_ok());
    return made.value();
  }

  // The target of a pass: the G-buffer's four colour layers and integer decal mask, the point
  // shadow's float distance, or one colour layer.
  std::shared_ptr<GpuFrameBuffer> target(const std::string& pass) {
    std::vector<Attachment> colors;
    const auto rect = GpuTextureKind::rectangle(SIZE, SIZE);
    if (pass == "GBuffer") {
      for (int i = 0; i < 4; ++i) colors.push_back(Attachment::color(texture(rect, PixelKind::RGBA8)));
      colors.push_back(Attachment::color(texture(rect, PixelKind::R32UI)));
    } else if (pass == "PointShadow") {
      colors.push_back(Attachment::color(texture(rect, PixelKind::R32F)));
    } else {
      colors.push_back(Attachment::color(texture(rect, PixelKind::RGBA8)));
    }
    auto fb = server_->create_frame_buffer(Attachment::depth_stencil(texture(rect, PixelKind::D24S8)),
                                           std::move(colors));
    EXPECT_TRUE(fb.is_ok()) << fb.error().message();
    return fb.value();
  }

  // One bound texture per declared texture, of its sampler kind and as its fallback looks.
  std::vector<ResourceBinding> bindings(const ShaderDefinition& d,
                                        const std::map<std::string, Block>& blocks) {
    auto sampler = server_->create_sampler({}).value();
    std::vector<ResourceBinding> out;
    for (const auto& resource : d.resources) {
      const auto unit = static_cast<std::uint32_t>(resource.binding);
      if (const auto* t = std::get_if<shader_resource::Texture>(&resource.kind)) {
        if (t->kind == SamplerKind::Sampler3D) {
          out.push_back(ResourceBinding::make_texture(
              texture(GpuTextureKind::volume(16, 1, 1), PixelKind::RGBA8, std::vector<std::uint8_t>(64, 0)),
              sampler, unit));
          continue;
        }
        std::vector<std::uint8_t> texel{255, 255, 255, 255};
        if (t->fallback == SamplerFallback::Black) texel = {0, 0, 0, 255};
        if (t->fallback == SamplerFallback::Normal) texel = {128, 128, 255, 255};
        out.push_back(ResourceBinding::make_texture(
            texture(GpuTextureKind::rectangle(1, 1), PixelKind::RGBA8, texel), sampler, unit));
      } else {
        const auto found = blocks.find(resource.name);
        out.push_back(ResourceBinding::make_buffer(
            uniform_buffer(found == blocks.end() ? Block{} : found->second), unit));
      }
    }
    return out;
  }

  // Draws the quad with every pass; each draw must succeed, leave no GL error and pass samples.
  void draw_every_pass(const ShaderDefinition& d, const GeometryBuffer& quad,
                       const std::map<std::string, Block>& blocks) {
    const auto resources = bindings(d, blocks);
    const ResourceBindGroup group{resources};
    for (const auto& pass : d.passes) {
      SCOPED_TRACE(d.name + " " + pass.name);
      auto program = server_->create_program(pass.name, pass.vertex_shader.code, 0,
                                             pass.fragment_shader.code, 0, d.resources);
      ASSERT_TRUE(program.is_ok()) << program.error().message();
      auto fb = target(pass.name);
      fb->clear(IRect{0, 0, SIZE, SIZE}, Rgba8{0, 0, 0, 0}, 1.0f, 0);
      auto query = server_->create_query().value();
      query->begin(QueryKind::SamplesPassed);
      auto drawn = fb->draw(quad, IRect{0, 0, SIZE, SIZE}, *program.value(), pass.draw_parameters,
                            {&group, 1}, ElementRange::all());
      query->end();
      ASSERT_TRUE(drawn.is_ok()) << drawn.error().message();
      EXPECT_EQ(drawn.value().triangles, 2u);
      server_->finish();
      std::optional<QueryResult> samples;
      for (int i = 0; i < 100 && !samples; ++i) samples = query->try_get_result();
      ASSERT_TRUE(samples);
      EXPECT_EQ(samples->samples, static_cast<std::uint32_t>(SIZE * SIZE));
      EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
    }
  }

  std::shared_ptr<GeometryBuffer> quad(const std::vector<float>& vertices, std::size_t floats_per_vertex,
                                       const std::vector<std::pair<std::uint32_t, std::uint64_t>>& layout) {
    static const std::vector<TriangleIndices> TRIANGLES{{0, 1, 2}, {0, 2, 3}};
    GeometryBufferDescriptor desc;
    desc.name = "Quad";
    desc.elements = ElementsDescriptor::of_triangles(TRIANGLES);
    VertexBufferDescriptor buffer;
    for (const auto& [location, count] : layout)
      buffer.attributes.push_back({location, AttributeKind::Float, count, false, 0});
    buffer.data = {floats_per_vertex * 4,
                   std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(vertices.data()),
                                                 vertices.size() * 4)};
    desc.buffers.push_back(std::move(buffer));
    auto made = server_->create_geometry_buffer(desc);
    EXPECT_TRUE(made.is_ok()) << made.error().message();
    return made.value();
  }
};

// Mesh vertices: position 3, uv 2, normal 3, tangent 4, bone weights 4, bone indices 4, uv2 2.
std::vector<float> mesh_quad() {
  std::vector<float> v;
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (const auto& c : corners) {
    const float vertex[] = {c[0], c[1], 0,  (c[0] + 1) / 2, (c[1] + 1) / 2, 0, 0, 1, 1, 0, 0, 1,
                            1,    0,    0,  0,              0,              0, 0, 0, (c[0] + 1) / 2,
                            (c[1] + 1) / 2};
    v.insert(v.end(), std::begin(vertex), std::end(vertex));
  }
  return v;
}

TEST_F(StandardDrawTest, StandardShadersDrawEveryPass) {
  auto geometry = quad(mesh_quad(), 22, {{0, 3}, {1, 2}, {2, 3}, {3, 4}, {4, 4}, {5, 4}, {6, 2}});
  ASSERT_TRUE(geometry);
  const std::array<float, 4> white{1, 1, 1, 1};

  // std140 offsets: worldMatrix 0, worldViewProjection 64, blendShapesCount 128,
  // useSkeletalAnimation 132; properties' diffuseColor 32.
  Block instance;
  instance.at(0, IDENTITY).at(64, IDENTITY);
  Block properties;
  properties.at(0, std::array<float, 2>{1, 1}).at(32, white);
  // Skinned by bone 0 (identity, weight 1) with one blend shape of weight 0: the same quad
  // through the deformation paths.
  Block skinned = instance;
  skinned.at(128, std::int32_t{1}).at(132, std::uint32_t{1});
  Block bones;
  bones.at(0, IDENTITY);

  for (const char* path : {"standard/standard.shader", "standard/standard-two-sides.shader"}) {
    const ShaderDefinition d = test::parsed_builtin(path);
    draw_every_pass(d, *geometry, {{"tesmo_instanceData", instance}, {"properties", properties}});
    draw_every_pass(d, *geometry,
                    {{"tesmo_instanceData", skinned}, {"tesmo_boneMatrices", bones}, {"properties", properties}});
  }
}

TEST_F(StandardDrawTest, TerrainDrawsEveryPass) {
  // Terrain vertices: position 3 (x and z used), chunk uv 2, light-map uv 2.
  std::vector<float> v;
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (const auto& c : corners) {
    const float vertex[] = {c[0], 0, c[1], (c[0] + 1) / 2, (c[1] + 1) / 2, (c[0] + 1) / 2, (c[1] + 1) / 2};
    v.insert(v.end(), std::begin(vertex), std::end(vertex));
  }
  auto geometry = quad(v, 7, {{0, 3}, {1, 2}, {6, 2}});
  ASSERT_TRUE(geometry);
  // The height map's white fallback lifts the quad to y = 1, which the projection drops.
  Block instance;
  instance.at(0, IDENTITY).at(64, XZ_TO_SCREEN);
  // std140 offsets: nodeUvOffsets 0, texCoordScale 16, diffuseColor 48.
  Block properties;
  properties.at(0, std::array<float, 4>{0, 0, 1, 1})
      .at(16, std::array<float, 2>{1, 1})
      .at(48, std::array<float, 4>{1, 1, 1, 1});
  draw_every_pass(test::parsed_builtin("standard/terrain.shader"), *geometry,
                  {{"tesmo_instanceData", instance}, {"properties", properties}});
}

}  // namespace
}  // namespace tesmo::gl
