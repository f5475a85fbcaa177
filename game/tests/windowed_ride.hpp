// The game as its program runs it, in a window of a given size, with only the variables given
// (and the autopilot riding), stepped and drawn by the test one fixed step and one frame at a
// time: what the ride's pixel tests draw.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/frame_renderer.hpp"
#include "engine/graphics_context.hpp"
#include "engine/platform/event_loop.hpp"
#include "game/game/plugin.hpp"
#include "graphics/gpu_texture.hpp"
#include "renderer/frame_renderer.hpp"
#include "resource/manager.hpp"
#include "scene/probe.hpp"
#include "texture/png_write.hpp"

extern char** environ;

namespace ravonta::game::test {

inline constexpr float RIDE_STEP = 1.0f / 60.0f;

struct FramePicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows top to bottom
};

// The picture as a PNG file, for a kept frame or one a failing test leaves to look at.
inline void write_picture_png(const FramePicture& picture, const std::string& path) {
  tesmo::PngImage image;
  image.width = picture.width;
  image.height = picture.height;
  image.colour = tesmo::PngColour::Rgb;
  image.pixels = picture.rgb;
  auto encoded = tesmo::encode_png(image);
  ASSERT_TRUE(encoded.is_ok()) << encoded.error();
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(encoded.value().data()), static_cast<std::streamsize>(encoded.value().size()));
  ASSERT_TRUE(out.good()) << path;
}

class WindowedRide {
 public:
  using Variables = std::vector<std::pair<std::string, std::string>>;

  // `step` is the length of each step of the ride.
  WindowedRide(const char* fx, uint32_t width, uint32_t height, const Variables& variables = {},
               float step = RIDE_STEP)
      : step_(step) {
    std::vector<std::string> names;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "RAVONTA_", 8) == 0) names.emplace_back(*e, std::strchr(*e, '=') - *e);
    for (const std::string& name : names) unsetenv(name.c_str());
    if (fx) setenv("RAVONTA_FX", fx, 1);
    setenv("RAVONTA_AUTOPILOT", "100", 1);
    setenv("RAVONTA_FISHEYE", "0.22", 1);  // as the program sets it
    for (const auto& [name, value] : variables) setenv(name.c_str(), value.c_str(), 1);

    tesmo::GraphicsContextParams params;
    params.window_attributes.title = "RAVONTA";
    params.window_attributes.inner_size = tesmo::WindowSize{width, height};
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
    engine_->notify_graphics_context_initialized(step_, controller(), lag_);
    wait_for_textures();
  }

  bool ready() const { return engine_ && engine_->graphics_context.is_initialized(); }

  // One fixed step of the ride.
  void step() { engine_->update(step_, controller(), lag_); }

  // The frame of the ride as it stands.
  void draw() {
    std::vector<tesmo::Renderer::SceneEntry> scenes;
    for (auto handle : engine_->scenes.handles()) scenes.push_back({handle, &engine_->scenes[handle]});
    auto drawn = renderer().render_frame(scenes, engine_->resource_manager, engine_->elapsed_time,
                                         engine_->user_interfaces);
    ASSERT_TRUE(drawn.is_ok()) << drawn.error().message();
  }

  // One fixed step of the ride and the frame after it.
  void step_and_draw() {
    step();
    draw();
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

  // The next frame captures the reflection probe, where the ride has one.
  void request_probe_capture() {
    tesmo::Scene& scene = engine_->scenes[game_->state->scene];
    if (auto* probe = scene.graph.typed_component<tesmo::ReflectionProbe>(game_->state->probe)) probe->request_capture();
  }

  tesmo::FrameRenderer& renderer() { return *engine_->graphics_context.initialized()->renderer; }
  tesmo::Engine& engine() { return *engine_; }

 private:
  tesmo::LoopController controller() { return tesmo::LoopController::headless(running_); }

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

  float step_;
  tesmo::ActiveEventLoop loop_;
  bool running_ = true;
  float lag_ = 0.0f;
  std::unique_ptr<tesmo::Engine> engine_;
  Game* game_ = nullptr;
};

}  // namespace ravonta::game::test
