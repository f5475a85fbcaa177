// The event loop over SDL2, in the shape the runtime drives: one handler gets every event.
// A run starts with one resumed event; every turn then delivers the pending SDL events, a redraw
// to each window that asked for one, then about-to-wait; with nothing to redraw and the control
// flow set to wait, the loop sleeps until the next event. SDL's background and foreground events
// of mobile platforms come out as suspended and resumed. While a handler works (between the
// updates of a long tick) it may take the events that came in meanwhile through
// ActiveEventLoop::pump_events, so input and quit requests never wait for the next turn.
// SIGTERM and SIGINT, while a loop exists, come out as a termination request; a second one while
// the first is being handled ends the process as the signal normally would.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "engine/platform/event.hpp"
#include "engine/platform/window.hpp"

namespace tesmo {

enum class ControlFlow : uint8_t { Poll, Wait };

namespace platform_detail {
struct LoopShared {
  ControlFlow control_flow = ControlFlow::Poll;
  bool exit_requested = false;
  uint32_t next_detached_id = 1u << 31;  // ids of windows without a platform side
  std::vector<uint32_t> redraw_requests;
  std::vector<uint32_t> windows;  // live windows, oldest first
  // Set while the loop runs: hands the events waiting now to the handler.
  std::function<void()> pump_events;
};
}  // namespace platform_detail

// What the handler gets with each event: the running loop, to set its control flow, ask it to
// exit and attach windows to it.
class ActiveEventLoop {
 public:
  // A loop state of its own, as tests of the handler use.
  ActiveEventLoop();
  explicit ActiveEventLoop(std::shared_ptr<platform_detail::LoopShared> shared) : shared_(std::move(shared)) {}

  void set_control_flow(ControlFlow flow) { shared_->control_flow = flow; }
  ControlFlow control_flow() const { return shared_->control_flow; }
  // The loop ends after the turn it is in.
  void exit() { shared_->exit_requested = true; }
  bool exiting() const { return shared_->exit_requested; }

  Window attach_window(GlWindow native) { return Window(std::move(native), shared_); }
  Window detached_window(const WindowAttributes& attributes) { return Window(attributes, shared_); }
  // Whether a redraw of the window is waiting; taking it clears it.
  bool take_redraw_request(WindowId window);
  // Hands the events that are waiting now to the handler, in their order, up to the first one
  // that changes the graphics context (that one waits for the loop's own turn). Does nothing
  // outside a running loop, or when called again from inside a pumped event.
  void pump_events() const {
    if (shared_->pump_events) shared_->pump_events();
  }

  const std::shared_ptr<platform_detail::LoopShared>& shared() const { return shared_; }

 private:
  std::shared_ptr<platform_detail::LoopShared> shared_;
};

class EventLoop {
 public:
  using Handler = std::function<void(const Event&, ActiveEventLoop&)>;

  // Starts SDL's video and event subsystems; the error is SDL's, or names the display that could
  // not be opened when SDL fell back to a driver that shows no window (video_driver.hpp).
  static Result<EventLoop, std::string> create();
  EventLoop(EventLoop&& other) noexcept;
  EventLoop& operator=(EventLoop&& other) noexcept;
  ~EventLoop();

  // Runs until the handler asks the loop to exit; the last event is loop-exiting. The handler
  // is dropped before this returns.
  Result<void, std::string> run(Handler handler) &&;

 private:
  EventLoop();
  void release();
  std::shared_ptr<platform_detail::LoopShared> shared_;
  bool owns_sdl_ = false;
  bool owns_signals_ = false;
};

// The SDL scan code's key code, or none for a key without one.
std::optional<KeyCode> key_code_from_scan_code(uint32_t scan_code);

}  // namespace tesmo
