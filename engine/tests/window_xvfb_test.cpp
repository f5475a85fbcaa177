// The windowed executor on a real X display: the window opens at its size, frames are drawn and
// presented, the audio output opens with the graphics context, and a close request ends the run.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>

#include "engine/tests/support.hpp"

namespace tesmo::test {
namespace {

constexpr int FRAMES = 10;

struct Seen {
  WindowSize window{};
  bool audio = false;
  int frames = 0;
  bool closed = false;
};

// Runs an executor with the game's settings until FRAMES frames were drawn, then asks the
// window to close, as its close button would.
Seen run_windowed(LogCapture& log) {
  Seen seen;
  auto loop = EventLoop::create();
  EXPECT_TRUE(loop.is_ok()) << (loop.is_err() ? loop.error() : "");
  if (loop.is_err()) return seen;
  GraphicsContextParams params;
  params.window_attributes.title = "RAVONTA";
  params.window_attributes.inner_size = WindowSize{1280, 720};
  params.multisample_count = 4;
  params.vsync = true;
  Executor executor(std::move(loop).value(), std::move(params));
  executor.resource_hot_reloading = false;
  executor.command_line = std::vector<std::string>{"game"};

  auto plugin = std::make_unique<RecordingPlugin>();
  RecordingPlugin& recording = *plugin;
  recording.before_rendering_hook = [&](PluginContext& context) {
    InitializedGraphicsContext* graphics = context.graphics_context.initialized();
    if (!graphics) return HookResult{};
    seen.window = graphics->window.inner_size();
    seen.audio = context.scenes.sound_engine().state()->output_device != nullptr;
    if (++seen.frames == FRAMES) {
      SDL_Event close{};
      close.type = SDL_WINDOWEVENT;
      close.window.event = SDL_WINDOWEVENT_CLOSE;
      close.window.windowID = graphics->window.id().value;
      SDL_PushEvent(&close);
    }
    return HookResult{};
  };
  recording.os_event_hook = [&](const Event& event, PluginContext&) {
    if (const auto* window = std::get_if<WindowEvent>(&event))
      if (std::holds_alternative<window_event::CloseRequested>(window->event)) seen.closed = true;
    return HookResult{};
  };
  executor.add_plugin(std::move(plugin));
  Executor::run(std::move(executor));
  (void)log;
  return seen;
}

class Windowed : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    saved_ = driver ? std::optional<std::string>(driver) : std::nullopt;
  }
  void TearDown() override {
    if (saved_) setenv("SDL_AUDIODRIVER", saved_->c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
  }
  ScratchFolder folder;
  LogCapture log;
  std::optional<std::string> saved_;
};

TEST_F(Windowed, OpensDrawsAndClosesWithSound) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "mix.raw", 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  Seen seen = run_windowed(log);
  EXPECT_EQ(seen.window, (WindowSize{1280, 720}));
  // The close request is handled in the turn after it was sent, which may still draw.
  EXPECT_GE(seen.frames, FRAMES);
  EXPECT_LE(seen.frames, FRAMES + 1);
  EXPECT_TRUE(seen.audio);
  EXPECT_TRUE(seen.closed);
  EXPECT_FALSE(log.has("Unable to initialize audio output device!"));
  EXPECT_EQ(journal_of("plugin:init").size(), 1u);
  EXPECT_EQ(journal_of("plugin:on_graphics_context_initialized").size(), 1u);
  EXPECT_EQ(journal_of("plugin:on_deinit").size(), 1u);
}

TEST_F(Windowed, RunsOnWithoutAnAudioDevice) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  Seen seen = run_windowed(log);
  // The close request is handled in the turn after it was sent, which may still draw.
  EXPECT_GE(seen.frames, FRAMES);
  EXPECT_LE(seen.frames, FRAMES + 1);
  EXPECT_FALSE(seen.audio);
  EXPECT_EQ(log.count("[ERROR]: Unable to initialize audio output device! Reason: "), 1u);
}

}  // namespace
}  // namespace tesmo::test
