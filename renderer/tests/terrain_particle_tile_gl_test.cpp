// A terrain, particle systems and a tile map collected from a graph and drawn through the bundle
// step on llvmpipe: the terrain into the G-buffer, the particles and tiles forward. Each picture
// is written to screenshots/ under the working directory for a look, and checked pixel by pixel.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "core/save_file.hpp"
#include "material/builtin/builtin_shaders.hpp"
#include "material/material_data.hpp"
#include "renderer/bundle/bundle_drawing.hpp"
#include "renderer/testing/gl_renderer.hpp"
#include "scene/graph/graph.hpp"
#include "scene/particle_system/particle_system.hpp"
#include "scene/pivot.hpp"
#include "scene/terrain/terrain.hpp"
#include "scene/tilemap/tilemap.hpp"
#include "scene/transform.hpp"
#include "texture/png_write.hpp"

namespace tesmo::gl {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// The colour attachment as RGBA8, rows bottom first as GL reads them.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;

  // x from the left, y from the top.
  Rgba at(int x, int y) const {
    const size_t i = (size_t(height - 1 - y) * width + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }

  // Top row first, as image files hold them; alpha dropped so the picture shows what blending made.
  void save(const std::string& name) const {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const Rgba p = at(x, y);
        rgb.insert(rgb.end(), {p[0], p[1], p[2]});
      }
    auto png = encode_png(PngImage{std::uint32_t(width), std::uint32_t(height), PngColour::Rgb, 8, rgb, {}});
    ASSERT_TRUE(png.is_ok()) << png.error();
    std::filesystem::create_directories("screenshots");
    ASSERT_TRUE(save_file("screenshots/" + name + ".png", png.value()).is_ok());
  }
};

void expect_near(const Rgba& actual, const Rgba& expected, int tolerance, const std::string& what) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], expected[c], tolerance) << what << " channel " << c;
}

ObserverInfo observer(Vector3 position, Vector3 forward, Vector3 up, const Matrix4& projection, float z_near,
                      float z_far) {
  ObserverInfo info;
  info.view_matrix = glm::lookAt(position, position + forward, up);
  info.projection_matrix = projection;
  info.view_projection_matrix = projection * info.view_matrix;
  info.observer_position = position;
  info.z_near = z_near;
  info.z_far = z_far;
  return info;
}

BaseBuilder placed(Vector3 position) {
  return BaseBuilder().with_local_transform(TransformBuilder().with_local_position(position).build());
}

MaterialResource embedded(Material material) {
  return MaterialResource(UntypedResource::new_embedded(std::make_unique<Material>(std::move(material))));
}

class TerrainParticleTileGlTest : public test::RendererGlTest {
 protected:
  void SetUp() override {
    RendererGlTest::SetUp();
    PivotBuilder(BaseBuilder().with_name("Root")).build(graph);
  }

  // Colour targets of the pass's kinds and a depth target, cleared to black and the far plane.
  std::shared_ptr<GpuFrameBuffer> target(std::string_view pass, int width, int height) {
    std::vector<PixelKind> kinds{PixelKind::RGBA8};
    if (pass == "GBuffer")
      kinds = {PixelKind::RGBA8, PixelKind::RGB10A2, PixelKind::RGBA16F, PixelKind::RGBA8, PixelKind::R8UI};
    std::vector<Attachment> colors;
    for (PixelKind kind : kinds)
      colors.push_back(Attachment::color(server_->create_2d_render_target("Target", kind, width, height).value()));
    auto depth = server_->create_2d_render_target("Depth", PixelKind::D24S8, width, height).value();
    auto fb = server_->create_frame_buffer(Attachment::depth_stencil(depth), std::move(colors)).value();
    fb->clear(IRect{0, 0, width, height}, Rgba8{0, 0, 0, 0}, 1.0f, 0);
    return fb;
  }

  // The graph's bundles for the pass, drawn into a new target; the first colour attachment back.
  // Forward passes see a scene depth at the far plane, so soft particles stand clear of it.
  Picture draw(std::string_view pass, const ObserverInfo& seen_by, int width, int height) {
    graph.update(Vector2(float(width), float(height)), 0.0f, GraphUpdateOptions{});
    DynamicSurfaceCache cache;
    const ImmutableString pass_name(pass);
    RenderDataBundleStorage storage =
        RenderDataBundleStorage::collect(graph, 0xFFFFFFFFu, 0.0f, seen_by, pass_name, false, cache);
    auto fb = target(pass, width, height);
    std::shared_ptr<GpuTexture> scene_depth;
    if (pass != "GBuffer") {
      scene_depth = server_->create_2d_render_target("SceneDepth", PixelKind::D24S8, width, height).value();
      auto depth_only = server_->create_frame_buffer(Attachment::depth_stencil(scene_depth), {}).value();
      depth_only->clear(IRect{0, 0, width, height}, std::nullopt, 1.0f, std::nullopt);
    }
    memory->clear();
    const Vector3 light_position(0.0f);
    BundleRenderContext context{textures,  pass_name, *fb,        *memory,   manager, light_position, *resources,
                                IRect{0, 0, width, height}, scene_depth, Color{255, 255, 255, 255}, false};
    auto drawn = storage.draw_bundles(*server_, geometry, shaders, context,
                                      [](const RenderDataBundle&) { return true; }, std::nullopt);
    EXPECT_TRUE(drawn.is_ok()) << drawn.error().message();
    EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
    Picture picture{width, height, fb->read_pixels(ReadTarget::color(0)).value()};
    return picture;
  }

  Graph graph;
};

// One chunk of 16 x 16 metres, flat, seen from straight above so that screen x is world x and
// screen y is world z. Layer 0 is red over the whole chunk; layer 1 is blue and its mask covers
// the left half of the chunk.
TEST_F(TerrainParticleTileGlTest, TerrainLayersBlendWhereTheirMasksSay) {
  auto layer = [](Color color) {
    Layer l;
    Material material = Material::from_shader(ShaderResource(builtin_terrain_shader().resource));
    EXPECT_TRUE(material.set_property("diffuseColor", MaterialColor(color)).is_ok());
    l.material = embedded(std::move(material));
    return l;
  };
  std::vector<Layer> layers;
  layers.push_back(layer(Color{255, 0, 0, 255}));
  layers.push_back(layer(Color{0, 0, 255, 255}));
  const Handle<Node> h = TerrainBuilder(BaseBuilder().with_name("Terrain"))
                             .with_width_chunks({0, 1})
                             .with_length_chunks({0, 1})
                             .with_height_map_size({5, 5})
                             .with_block_size({3, 3})
                             .with_mask_size({4, 4})
                             .with_layers(std::move(layers))
                             .build(graph);
  const Terrain& terrain = *graph.typed_component<Terrain>(h);
  ASSERT_EQ(terrain.chunks().size(), 1u);
  {
    auto mask = terrain.chunks()[0].layer_masks()[1].data_ref();
    std::vector<std::uint8_t>& bytes = mask.get_mut().bytes.bytes;
    ASSERT_EQ(bytes.size(), 16u);
    for (size_t i = 0; i < 16; ++i) bytes[i] = i % 4 < 2 ? 255 : 0;
    ++mask.get_mut().modifications_counter;
  }

  constexpr int SIZE = 32;
  const Picture picture = draw("GBuffer",
                               observer(Vector3(8, 20, 8), Vector3(0, -1, 0), Vector3(0, 0, -1),
                                        glm::ortho(-8.0f, 8.0f, -8.0f, 8.0f, 1.0f, 40.0f), 1.0f, 40.0f),
                               SIZE, SIZE);
  picture.save("terrain_two_layers");
  // The mask's texels sit at a quarter's middles: its two full columns reach 3/8 of the chunk
  // untouched, its two empty ones the last 3/8; between them the layers mix linearly.
  for (int y : {2, 16, 29}) {
    for (int x : {1, 6, 10}) expect_near(picture.at(x, y), {0, 0, 255, 255}, 1, "left " + std::to_string(x));
    for (int x : {21, 26, 30}) expect_near(picture.at(x, y), {255, 0, 0, 255}, 1, "right " + std::to_string(x));
    const Rgba middle = picture.at(16, y);
    EXPECT_NEAR(middle[0] + middle[2], 255, 3);
    EXPECT_GT(middle[0], 60);
    EXPECT_GT(middle[2], 60);
  }
}

// Three systems of one white particle each, all 5 m from the observer: one well inside its visible
// distance, one halfway through its fade margin, one past the margin.
TEST_F(TerrainParticleTileGlTest, ParticlesFadeWithDistance) {
  auto system = [&](float x, float visible, float margin) {
    Particle particle;
    particle.initial_lifetime = 1000.0f;
    ParticleSystemBuilder(placed(Vector3(x, 0.0f, -4.0f)))
        .with_particles({particle})
        .with_visible_distance(visible)
        .with_fadeout_margin(margin)
        .build(graph);
  };
  system(-3.0f, 10.0f, 1.0f);  // 5 m: inside
  system(3.0f, 2.5f, 5.0f);    // 2.5 m into a margin of 5: half
  system(0.0f, 2.0f, 1.0f);    // 4 m, past 2 + 1: not drawn

  constexpr int WIDTH = 64, HEIGHT = 32;
  const Picture picture = draw("Forward",
                               observer(Vector3(0.0f), Vector3(0, 0, -1), Vector3(0, 1, 0),
                                        glm::perspective(glm::radians(90.0f), 2.0f, 0.1f, 100.0f), 0.1f, 100.0f),
                               WIDTH, HEIGHT);
  picture.save("particles_fading");
  // At 4 m the view is 16 m wide: 4 pixels a metre, and each particle is 2 m across.
  expect_near(picture.at(20, 16), {255, 255, 255, 255}, 1, "near");
  expect_near(picture.at(44, 16), {127, 127, 127, 255}, 2, "fading");
  expect_near(picture.at(32, 16), {0, 0, 0, 0}, 0, "past the margin");
  expect_near(picture.at(20, 4), {0, 0, 0, 0}, 0, "above the near one");
}

// Cells (0, 0) and (2, 1) hold a green and a yellow freeform tile; (1, 0) names a tile the set
// does not have. A tile map mirrors x: cell (x, y) covers -x - 1 ... -x and y ... y + 1.
TEST_F(TerrainParticleTileGlTest, TilesSitOnTheirCells) {
  TileSet set;
  TileGridMap<TileDefinition> freeform;
  auto definition = [](Color color) {
    TileDefinition d;
    d.material_bounds.bounds = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    d.data.color = color;
    return d;
  };
  freeform.map[{0, 0}] = definition(Color{0, 255, 0, 255});
  freeform.map[{1, 0}] = definition(Color{255, 255, 0, 255});
  set.pages[{0, 0}] = {TileDefinitionHandle{I16Vector2(0, 0), I16Vector2(0, 0)}, page_source::Freeform{freeform}};
  TileMapData cells;
  cells.set({0, 0}, TileDefinitionHandle{I16Vector2(0, 0), I16Vector2(0, 0)});
  cells.set({2, 1}, TileDefinitionHandle{I16Vector2(0, 0), I16Vector2(1, 0)});
  cells.set({1, 0}, TileDefinitionHandle{I16Vector2(0, 0), I16Vector2(7, 7)});
  TileMapBuilder(BaseBuilder().with_name("Tiles"))
      .with_tile_set(TileSetResource(UntypedResource::new_embedded(std::make_unique<TileSet>(std::move(set)))))
      .with_tiles(std::move(cells))
      .build(graph);

  // Three cells across, two up: 16 pixels a cell.
  constexpr int WIDTH = 48, HEIGHT = 32;
  const Picture picture = draw("Forward",
                               observer(Vector3(-1.5f, 1.0f, 5.0f), Vector3(0, 0, -1), Vector3(0, 1, 0),
                                        glm::ortho(-1.5f, 1.5f, -1.0f, 1.0f, 0.1f, 10.0f), 0.1f, 10.0f),
                               WIDTH, HEIGHT);
  picture.save("tiles_on_cells");
  struct Cell {
    int column, row;  // of the picture, from the left and the top
    Rgba color;
  };
  const Cell expected[] = {
      {2, 1, {0, 255, 0, 255}},  // cell (0, 0): right, bottom
      {0, 0, {255, 255, 0, 255}},  // cell (2, 1): left, top
      {1, 1, {0, 0, 0, 0}},        // cell (1, 0): a tile the set lacks
      {2, 0, {0, 0, 0, 0}},        // cell (0, 1): empty
      {0, 1, {0, 0, 0, 0}},        // cell (2, 0): empty
  };
  for (const Cell& c : expected) {
    for (int dx : {2, 8, 13})
      for (int dy : {2, 8, 13})
        expect_near(picture.at(c.column * 16 + dx, c.row * 16 + dy), c.color, 1,
                    "cell column " + std::to_string(c.column) + " row " + std::to_string(c.row));
  }
}

}  // namespace
}  // namespace tesmo::gl
