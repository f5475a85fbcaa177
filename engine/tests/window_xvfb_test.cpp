// The windowed executor on a real X display: the window opens at its size, frames are drawn and
// presented, the audio output opens with the graphics context, and a close request ends the run.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <csignal>
#include <cstdlib>
#include <thread>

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
    // The journal is the program's: what the tests run before wrote stays in it.
    journal().clear();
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
  // A display without swap control still presents: that is information, not an error.
  EXPECT_FALSE(log.has("[ERROR]: Operation failed!"));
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

// A slow start leaves half a second of lag: thirty fixed steps in the first tick. What arrives
// during one of them (a key tap, a close request, a termination signal) is taken before the
// next.
struct DuringATick {
  int updates = 0;
  std::vector<int> space_pressed_in;
  std::optional<int> termination;
  bool deinit = false;
};

DuringATick run_with(const std::function<void(int update, Window&)>& during_update) {
  DuringATick seen;
  auto loop = EventLoop::create();
  EXPECT_TRUE(loop.is_ok()) << (loop.is_err() ? loop.error() : "");
  if (loop.is_err()) return seen;
  GraphicsContextParams params;
  params.window_attributes.inner_size = WindowSize{320, 200};
  Executor executor(std::move(loop).value(), std::move(params));
  executor.resource_hot_reloading = false;
  executor.command_line = std::vector<std::string>{"game"};
  auto plugin = std::make_unique<RecordingPlugin>();
  plugin->init_hook = [](PluginContext&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return HookResult{};
  };
  plugin->update_hook = [&](PluginContext& context) {
    InitializedGraphicsContext* graphics = context.graphics_context.initialized();
    if (!graphics) return HookResult{};
    ++seen.updates;
    if (context.input_state.is_key_pressed(KeyCode::Space)) seen.space_pressed_in.push_back(seen.updates);
    during_update(seen.updates, graphics->window);
    // Nothing else ends this run: a step that nothing stops is a failure, not a hang.
    if (seen.updates == 40) context.loop_controller.exit();
    return HookResult{};
  };
  plugin->os_event_hook = [&](const Event& event, PluginContext&) {
    if (const auto* request = std::get_if<TerminationRequested>(&event)) seen.termination = request->signal;
    return HookResult{};
  };
  plugin->on_deinit_hook = [&](PluginContext&) {
    seen.deinit = true;
    return HookResult{};
  };
  executor.add_plugin(std::move(plugin));
  Executor::run(std::move(executor));
  return seen;
}

void push_key(SDL_Scancode code, bool down) {
  SDL_Event key{};
  key.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  key.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  key.key.keysym.scancode = code;
  SDL_PushEvent(&key);
}

TEST_F(Windowed, WhatComesInDuringALongTickIsTakenBeforeTheNextUpdate) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  DuringATick tap = run_with([](int update, Window& window) {
    if (update == 3) {
      push_key(SDL_SCANCODE_SPACE, true);
      push_key(SDL_SCANCODE_SPACE, false);
    }
    if (update == 5) {
      SDL_Event close{};
      close.type = SDL_WINDOWEVENT;
      close.window.event = SDL_WINDOWEVENT_CLOSE;
      close.window.windowID = window.id().value;
      SDL_PushEvent(&close);
    }
  });
  EXPECT_EQ(tap.space_pressed_in, std::vector<int>{4}) << "the tap counts once, in the next update";
  EXPECT_EQ(tap.updates, 5) << "the close ends the series after the update it came in";

  for (int signal : {SIGTERM, SIGINT}) {
    DuringATick ended = run_with([signal](int update, Window&) {
      if (update == 3) std::raise(signal);
    });
    EXPECT_EQ(ended.updates, 3) << signal;
    EXPECT_EQ(ended.termination, signal);
    EXPECT_TRUE(ended.deinit) << "the engine shuts down as for a closed window";
  }
}

}  // namespace
}  // namespace tesmo::test
