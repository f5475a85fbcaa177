// Executor: what the game's main function builds and runs. It owns the platform event loop (or
// none, for a headless run), the engine and the loop settings. run() loads the resource
// registry, starts the resource watcher, reads the command line and then drives the engine from
// the window's event loop (or from a headless loop) until the program is to end.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_record.hpp"
#include "engine/platform/event_loop.hpp"

namespace tesmo {

using Instant = std::chrono::steady_clock::time_point;
using MonotonicClock = std::function<Instant()>;

// The variables of the fixed-step tick, owned by the running loop.
struct TickState {
  Instant previous_tick_time{};
  float fixed_time_step = 0.0f;
  float lag = 0.0f;
  float catch_up_threshold = 0.0f;
  uint64_t catch_up_frame_interval = 0;
  uint64_t frame_counter = 0;  // frames drawn (windowed) or iterations (headless)
  uint64_t last_catch_up_frame = 0;
};

// Adds the time since the previous tick to the lag and runs one engine update per whole fixed
// step in it; a lag past the threshold, at least the interval's frames after the last catch-up,
// runs one update with the whole lag instead. Then asks the window, when there is one, to redraw.
// `before_update`, when given, runs before every update and may end the series: the windowed
// loop takes the events that came in meanwhile there, and stops once the loop is to exit.
void frame_tick(Engine& engine, LoopController loop_controller, TickState& tick, const MonotonicClock& clock,
                const std::function<bool()>& before_update = {});

// The handler the window library's loop calls for every event, holding the engine while it runs.
class EventHandler {
 public:
  EventHandler(std::unique_ptr<Engine> engine, TickState tick, std::optional<std::string> override_scene,
               MonotonicClock clock);

  void handle_event(const Event& event, ActiveEventLoop& loop);

  Engine& engine() { return *engine_; }
  TickState& tick() { return tick_; }
  // Graphics-context changes seen before the plugins were enabled: false a creation, true a
  // destruction, oldest first.
  std::deque<bool> pending_graphics_notifications;

 private:
  void scripts_on_os_event(const std::vector<Handle<Scene>>& scenes, const Event& event);
  void to_user_interfaces(const WindowEvent& event);
  void redraw(ActiveEventLoop& loop);

  std::unique_ptr<Engine> engine_;
  TickState tick_;
  std::optional<std::string> override_scene_;
  MonotonicClock clock_;
};

class Executor {
 public:
  // The graphics context stays uninitialised until the first resumed event; with no event loop
  // the executor runs headless.
  Executor(std::optional<EventLoop> event_loop, GraphicsContextParams params);

  void add_plugin(std::unique_ptr<Plugin> plugin) { engine_->add_plugin(std::move(plugin)); }
  void add_dynamic_plugin(std::unique_ptr<DynamicPlugin> plugin) { engine_->add_dynamic_plugin(std::move(plugin)); }
  Engine& engine() { return *engine_; }
  bool has_event_loop() const { return event_loop_.has_value(); }

  // Runs until the loop ends; then the engine shuts down. Consumes the executor.
  static void run(Executor executor);

  float desired_update_rate = 60.0f;
  float catch_up_threshold = 0x1.111112p-5f;  // the float nearest 1/30, bits 0x3D088889
  uint64_t catch_up_frame_interval = 5;
  bool resource_hot_reloading = true;

  // The command line run() reads, program first; none: the process's own.
  std::optional<std::vector<std::string>> command_line;
  // What time is read from, and how the headless loop sleeps (seconds).
  MonotonicClock clock = [] { return std::chrono::steady_clock::now(); };
  std::function<void(float)> sleep;

 private:
  std::optional<EventLoop> event_loop_;
  std::unique_ptr<Engine> engine_;
};

// The fixed step of an update rate, in 32-bit floats.
inline float fixed_time_step_of(float desired_update_rate) { return 1.0f / desired_update_rate; }

}  // namespace tesmo
