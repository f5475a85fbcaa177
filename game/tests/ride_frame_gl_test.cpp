// The ride's frame, drawn on llvmpipe as the game draws it (its city, lights, probe and HUD, the
// autopilot riding) at a fixed seed, start and time, small, for both effects settings, and
// compared pixel for pixel with the pictures kept in data/: work on the renderer's speed must
// keep them. Where a change is meant to alter them, data/bless_ride_frames.sh draws them again
// (TESMO_BLESS=1 writes the pictures instead of comparing).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/log.hpp"
#include "core/testing/own_process.hpp"
#include "engine/engine.hpp"
#include "engine/frame_renderer.hpp"
#include "engine/graphics_context.hpp"
#include "engine/platform/event_loop.hpp"
#include "game/game/plugin.hpp"
#include "graphics/gpu_texture.hpp"
#include "renderer/frame_renderer.hpp"
#include "resource/manager.hpp"
#include "resource/testing/fakes.hpp"
#include "texture/decode.hpp"
#include "texture/png_write.hpp"

extern char** environ;

namespace ravonta::game {
namespace {

constexpr uint32_t FRAME_WIDTH = 320, FRAME_HEIGHT = 180;
constexpr float FRAME_STEP = 1.0f / 60.0f;
// The first two frames show the title without the city; the third is the ride's first.
constexpr int RIDE_FRAMES = 3;

struct FramePicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows top to bottom
};

// The game as its program runs it, in a small window, with only the variables given.
class WindowedRide {
 public:
  explicit WindowedRide(const char* fx) {
    std::vector<std::string> names;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "RAVONTA_", 8) == 0) names.emplace_back(*e, std::strchr(*e, '=') - *e);
    for (const std::string& name : names) unsetenv(name.c_str());
    if (fx) setenv("RAVONTA_FX", fx, 1);
    setenv("RAVONTA_AUTOPILOT", "100", 1);
    setenv("RAVONTA_FISHEYE", "0.22", 1);  // as the program sets it

    tesmo::GraphicsContextParams params;
    params.window_attributes.title = "RAVONTA";
    params.window_attributes.inner_size = tesmo::WindowSize{FRAME_WIDTH, FRAME_HEIGHT};
    params.vsync = false;
    params.named_objects = false;
    engine_ = std::make_unique<tesmo::Engine>(std::move(params));
    engine_->resource_manager.load_registry();
    while (!engine_->resource_manager.registry_is_loaded()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto game = std::make_unique<Game>();
    game_ = game.get();
    engine_->add_plugin(std::move(game));
    engine_->enable_plugins(std::nullopt, true, controller());
    auto made = engine_->initialize_graphics_context(loop_);
    if (made.is_err()) {
      ADD_FAILURE() << "no graphics context: " << made.error().message();
      return;
    }
    engine_->notify_graphics_context_initialized(FRAME_STEP, controller(), lag_);
    wait_for_textures();
  }

  bool ready() const { return engine_ && engine_->graphics_context.is_initialized(); }

  // One fixed step of the ride and the frame after it.
  void step_and_draw() {
    engine_->update(FRAME_STEP, controller(), lag_);
    std::vector<tesmo::Renderer::SceneEntry> scenes;
    for (auto handle : engine_->scenes.handles()) scenes.push_back({handle, &engine_->scenes[handle]});
    auto drawn = renderer().render_frame(scenes, engine_->resource_manager, engine_->elapsed_time,
                                         engine_->user_interfaces);
    ASSERT_TRUE(drawn.is_ok()) << drawn.error().message();
  }

  // The scene's tone-mapped frame, as a screenshot holds it.
  FramePicture picture() {
    FramePicture out;
    const tesmo::SceneRenderData* data = renderer().scene_render_data(game_->state->scene);
    if (!data) return out;
    tesmo::GpuTexture& texture = *data->scene_data.ldr_frame_texture();
    auto read = texture.read_pixels();
    if (read.is_err()) return out;
    out.width = static_cast<uint32_t>(texture.kind().width);
    out.height = static_cast<uint32_t>(texture.kind().height);
    const std::vector<uint8_t>& rgba = read.value();
    if (rgba.size() != std::size_t{out.width} * out.height * 4) return {};
    for (uint32_t y = out.height; y-- > 0;)
      for (uint32_t x = 0; x < out.width; ++x)
        out.rgb.insert(out.rgb.end(), &rgba[(std::size_t{y} * out.width + x) * 4],
                       &rgba[(std::size_t{y} * out.width + x) * 4 + 3]);
    return out;
  }

 private:
  tesmo::LoopController controller() { return tesmo::LoopController::headless(running_); }
  tesmo::FrameRenderer& renderer() { return *engine_->graphics_context.initialized()->renderer; }

  // Every resource the set-up asked for has loaded and every texture among them is on the GPU:
  // a picture drawn while one still loads would show its fallback.
  void wait_for_textures() {
    const auto pending = [&] {
      auto state = engine_->resource_manager.state();
      for (const tesmo::ListedResource& listed : state->resources)
        if (listed.resource.is_loading()) return true;
      return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (pending() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(pending()) << "resources still loading after two minutes";
    // Each update uploads a few of the loaded textures.
    for (int i = 0; i < 400; ++i) renderer().update(engine_->resource_manager, 0.0f);
  }

  tesmo::ActiveEventLoop loop_;
  bool running_ = true;
  float lag_ = 0.0f;
  std::unique_ptr<tesmo::Engine> engine_;
  Game* game_ = nullptr;
};

std::string ride_golden_path(std::string_view name) {
  const char* root = std::getenv("TESMO_SOURCE_DIR");
  return fmt::format("{}/game/tests/data/ride_frame_{}.png", root ? root : ".", name);
}

std::vector<uint8_t> golden_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> png_of_frame(const FramePicture& picture) {
  tesmo::PngImage image;
  image.width = picture.width;
  image.height = picture.height;
  image.colour = tesmo::PngColour::Rgb;
  image.pixels = picture.rgb;
  auto encoded = tesmo::encode_png(image);
  EXPECT_TRUE(encoded.is_ok()) << encoded.error();
  return encoded.is_ok() ? std::move(encoded).value() : std::vector<uint8_t>{};
}

std::optional<FramePicture> read_golden_png(const std::string& path) {
  const std::vector<uint8_t> bytes = golden_file_bytes(path);
  if (bytes.empty()) return std::nullopt;
  tesmo::TextureImportOptions options;
  options.minification_filter = tesmo::TextureMinificationFilter::Linear;  // level 0 alone
  auto texture = tesmo::load_texture_from_memory(bytes, options);
  if (texture.is_err() || texture.value().pixel_kind != tesmo::TexturePixelKind::RGB8) return std::nullopt;
  const auto* rectangle = texture.value().kind.get_if<tesmo::TextureKind::Rectangle>();
  if (!rectangle) return std::nullopt;
  return FramePicture{rectangle->width, rectangle->height, texture.value().bytes.bytes};
}

// The ride's frame drawn with the effects `fx` (none: every effect) and compared with its picture.
void check_the_rides_frame(const char* fx) {
  const std::string name = fx ? fmt::format("fx_{}", fx) : "fx_default";
  const std::filesystem::path build_folder = std::filesystem::current_path();
  FramePicture drawn;
  {
    // The game writes where it runs: in a folder of its own, with the generated models.
    tesmo::test::ScratchFolder folder;
    std::filesystem::create_directory_symlink(std::filesystem::path(TESMO_ASSETS_PARENT_DIR) / "assets", "assets");
    tesmo::test::LogCapture log;
    {
      WindowedRide ride(fx);
      ASSERT_TRUE(ride.ready());
      for (int i = 0; i < RIDE_FRAMES; ++i) ASSERT_NO_FATAL_FAILURE(ride.step_and_draw());
      drawn = ride.picture();
    }
    std::filesystem::remove_all("data");
    std::filesystem::remove("assets");
  }
  ASSERT_EQ(drawn.width, FRAME_WIDTH);
  ASSERT_EQ(drawn.height, FRAME_HEIGHT);

  const std::string golden = ride_golden_path(name);
  if (const char* bless = std::getenv("TESMO_BLESS"); bless && std::string(bless) == "1") {
    std::ofstream out(golden, std::ios::binary);
    const std::vector<uint8_t> png = png_of_frame(drawn);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    ASSERT_TRUE(out.good()) << golden;
    GTEST_SKIP() << "wrote " << golden;
  }
  const std::optional<FramePicture> kept = read_golden_png(golden);
  ASSERT_TRUE(kept) << "no picture at " << golden;
  ASSERT_EQ(kept->width, drawn.width);
  ASSERT_EQ(kept->height, drawn.height);
  std::size_t differing = 0;
  std::string first;
  for (std::size_t i = 0; i < drawn.rgb.size(); i += 3)
    if (std::memcmp(&drawn.rgb[i], &kept->rgb[i], 3) != 0) {
      if (differing++ < 8) first += fmt::format(" ({}, {})", (i / 3) % FRAME_WIDTH, (i / 3) / FRAME_WIDTH);
    }
  if (differing > 0) {
    const std::string actual = (build_folder / fmt::format("ride_frame_{}.actual.png", name)).string();
    const std::vector<uint8_t> png = png_of_frame(drawn);
    std::ofstream(actual, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                  static_cast<std::streamsize>(png.size()));
    ADD_FAILURE() << differing << " pixels differ from " << golden << ", first at" << first << "; the frame is in "
                  << actual;
  }
}

class RideFrameGlTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RideFrameGlTest, TheRidesFrameKeepsItsPixels) {
  // The renderer reads the fisheye's strength once per process, and the ride's frame is drawn
  // with the program's: in a process of its own, where no frame was drawn before.
  tesmo::test::in_own_process([&] { check_the_rides_frame(GetParam()); });
}

// The default (every effect) and RAVONTA_FX=low.
INSTANTIATE_TEST_SUITE_P(Effects, RideFrameGlTest, ::testing::Values(nullptr, "low"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param ? "Low" : "Default");
                         });

}  // namespace
}  // namespace ravonta::game
