// A screenshot of a frame the deferred renderer drew on llvmpipe: the tone-mapped frame of the
// scene, read back through the runtime's frame renderer and written as a PPM, top row first.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/game/plugin.hpp"
#include "game/game/shots.hpp"
#include "engine/frame_renderer.hpp"
#include "renderer/frame_renderer.hpp"
#include "scene/camera.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/scene_record.hpp"
#include "scene/transform.hpp"
#include "graphics/testing/gl_fixture.hpp"
#include "resource/testing/fakes.hpp"
#include "core/task/task_pool.hpp"

namespace ravonta::game {
namespace {

// Renders one small scene with the deferred renderer, saves it through save_shot and compares the
// file with the texture's read-back byte by byte. The fixture creates the renderer at this size;
// the test then builds and updates the scene, renders it, reads the pixels back and takes the PPM
// apart. Width and height differ, so swapping them would show in the header and in the row
// offsets.
constexpr uint32_t W = 48, H = 32;

class ShotsGlTest : public tesmo::gl::GlTest {
 protected:
  ShotsGlTest() : manager(std::make_shared<tesmo::test::MemoryIo>(), std::make_shared<tesmo::TaskPool>(1)) {}
  void SetUp() override {
    // The base set-up comes first, because the renderer is created from the server_ of the base
    // fixture.
    GlTest::SetUp();
    auto created = tesmo::Renderer::create(server_, W, H, manager);
    ASSERT_TRUE(created.is_ok()) << created.error().message();
    frame = std::make_unique<tesmo::DeferredFrameRenderer>(std::move(created).value());
  }
  void TearDown() override {
    // The renderer is released before the base fixture is torn down, while the graphics server it
    // was created from is still there.
    frame.reset();
    GlTest::TearDown();
  }

  tesmo::ResourceManager manager;
  std::unique_ptr<tesmo::DeferredFrameRenderer> frame;
};

TEST_F(ShotsGlTest, TheDrawnFrameIsWrittenTopRowFirst) {
  // A camera at the origin looking down +Z, a cube above its axis: the cube is in the upper half.
  tesmo::Scene scene;
  tesmo::CameraBuilder(tesmo::BaseBuilder()).build(scene.graph);
  tesmo::MeshBuilder(tesmo::BaseBuilder().with_local_transform(
                         tesmo::TransformBuilder().with_local_position({0, 1.2f, 3}).build()))
      .with_surfaces({tesmo::Surface::new_default_cube()})
      .build(scene.graph);
  scene.rendering_options.get_value_mut_and_mark_modified().clear_color = tesmo::Color{0, 0, 255, 255};
  // With no sky box the blue clear colour fills the background, which is how the loop below tells
  // the cube from what is behind it.
  scene.sky_box.set_value_silent(std::nullopt);
  scene.graph.update(tesmo::Vector2(W, H), 0.0f, tesmo::GraphUpdateOptions{});
  const tesmo::Handle<tesmo::Scene> handle{0, 1};
  const tesmo::Renderer::SceneEntry entry{handle, &scene};
  // Nothing exists for this handle before the first render, so the data found afterwards must come
  // from render_frame.
  ASSERT_EQ(frame->scene_render_data(handle), nullptr);
  ASSERT_TRUE(frame->renderer().render_frame(std::span(&entry, 1), manager, 0.0f).is_ok());

  const tesmo::SceneRenderData* data = frame->scene_render_data(handle);
  ASSERT_NE(data, nullptr);
  const auto& texture = data->scene_data.ldr_frame_texture();
  ASSERT_EQ(texture->kind(), tesmo::GpuTextureKind::rectangle(W, H));
  auto read = texture->read_pixels();
  ASSERT_TRUE(read.is_ok()) << read.error().message();
  const std::vector<uint8_t>& rgba = read.value();
  ASSERT_EQ(rgba, data->scene_data.ldr_frame_buffer()->read_pixels(tesmo::ReadTarget::color(0)).value());

  tesmo::test::ScratchFolder folder;
  tesmo::test::LogCapture log;
  Game game;
  game.shot_path = std::optional<std::string>("ride");
  save_shot(game, *texture);
  EXPECT_TRUE(log.has("[INFO]: RAVONTA_SHOT ride_000.ppm"));
  std::ifstream in("ride_000.ppm", std::ios::binary);
  const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  std::filesystem::remove("ride_000.ppm");
  const std::string header = "P6\n48 32\n255\n";
  // The 13 header bytes plus 48 * 32 * 3 = 4608 bytes of colour make 4621.
  ASSERT_EQ(file.size(), header.size() + size_t{W} * H * 3);
  EXPECT_EQ(file.substr(0, header.size()), header);

  // Row r of the file is row H-1-r of the read-back; the cube's rows are the file's first ones.
  size_t cube_rows_top = 0, cube_rows_bottom = 0, mismatches = 0;
  for (uint32_t r = 0; r < H; ++r) {
    bool cube = false;
    for (uint32_t x = 0; x < W; ++x) {
      const uint8_t* in_file = reinterpret_cast<const uint8_t*>(file.data()) + header.size() + (size_t{r} * W + x) * 3;
      // The read-back starts with the bottom row and has four bytes per pixel, the file three.
      // File row 0 is therefore compared with read-back row 31, and alpha is skipped.
      const uint8_t* in_frame = rgba.data() + (size_t{H - 1 - r} * W + x) * 4;
      for (int c = 0; c < 3; ++c) mismatches += in_file[c] != in_frame[c];
      cube = cube || in_file[0] > 20 || in_file[2] < 100;
    }
    if (cube) ++(r < H / 2 ? cube_rows_top : cube_rows_bottom);
  }
  EXPECT_EQ(mismatches, 0u);
  // The byte comparison relies on this test's own idea of the row order. Finding the cube in the
  // file's upper half alone confirms that order from the scene itself.
  EXPECT_GT(cube_rows_top, 2u);
  EXPECT_EQ(cube_rows_bottom, 0u);
  EXPECT_EQ(gl_error(), 0u);
}

}  // namespace
}  // namespace ravonta::game
