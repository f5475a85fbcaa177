// The events of the window library as the runtime sees them. SDL's events are translated into
// these by the event loop (engine/platform/event_loop.hpp): window events of one window, device
// events (raw mouse motion and buttons, which the input state reads) and the loop's own events
// (resumed, suspended, about to wait, ...).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "ui/event.hpp"

namespace tesmo {

// Physical keys by their place on the keyboard. The key codes are the toolkit's own, so a key
// event reaches the user interfaces unchanged.
using KeyCode = ui::KeyCode;

// A key the library has no key code for: the platform's scan code.
struct NativeKeyCode {
  uint32_t scan_code = 0;
  friend bool operator==(const NativeKeyCode&, const NativeKeyCode&) = default;
};

using PhysicalKey = std::variant<KeyCode, NativeKeyCode>;

enum class ElementState : uint8_t { Pressed, Released };

struct WindowId {
  uint32_t value = 0;
  friend bool operator==(const WindowId&, const WindowId&) = default;
};

namespace window_event {
struct CloseRequested {};
// The new inner size in physical pixels; zero when minimised.
struct Resized {
  uint32_t width = 0;
  uint32_t height = 0;
};
struct RedrawRequested {};
struct KeyboardInput {
  PhysicalKey physical_key = KeyCode::Escape;
  ElementState state = ElementState::Pressed;
  std::string text;  // what the key typed, empty when nothing
  bool repeat = false;
  bool synthetic = false;
};
struct ModifiersChanged {
  bool alt = false;
  bool shift = false;
  bool control = false;
  bool super_key = false;
};
struct CursorMoved {
  double x = 0.0;
  double y = 0.0;
};
struct CursorEntered {};
struct CursorLeft {};
struct LineDelta {
  float x = 0.0f;
  float y = 0.0f;
};
struct PixelDelta {
  double x = 0.0;
  double y = 0.0;
};
struct MouseWheel {
  std::variant<LineDelta, PixelDelta> delta;
};
struct MouseInput {
  ui::MouseButton button;
  ElementState state = ElementState::Pressed;
};
struct Touch {
  ui::TouchPhase phase = ui::TouchPhase::Started;
  double x = 0.0;
  double y = 0.0;
  std::optional<ui::Force> force;
  uint64_t id = 0;
};
struct Focused {
  bool focused = false;
};
struct Moved {
  int32_t x = 0;
  int32_t y = 0;
};
}  // namespace window_event

using WindowEventKind =
    std::variant<window_event::CloseRequested, window_event::Resized, window_event::RedrawRequested,
                 window_event::KeyboardInput, window_event::ModifiersChanged, window_event::CursorMoved,
                 window_event::CursorEntered, window_event::CursorLeft, window_event::MouseWheel,
                 window_event::MouseInput, window_event::Touch, window_event::Focused,
                 window_event::Moved>;

struct WindowEvent {
  WindowId window;
  WindowEventKind event;
};

namespace device_event {
// Raw movement of the mouse, not bound to the cursor.
struct MouseMotion {
  double dx = 0.0;
  double dy = 0.0;
};
// A raw button of the mouse by its number (1 left, 2 middle, 3 right, ...).
struct Button {
  uint32_t button = 0;
  ElementState state = ElementState::Pressed;
};
}  // namespace device_event

struct DeviceEvent {
  std::variant<device_event::MouseMotion, device_event::Button> event;
};

struct NewEvents {};
struct UserEvent {};
// The application went to the background (or the loop gives up its surfaces): the graphics
// context goes with it.
struct Suspended {};
// The application may draw: the graphics context is made.
struct Resumed {};
// Every pending event of this turn has been handled.
struct AboutToWait {};
struct LoopExiting {};
struct MemoryWarning {};
// The process was asked to end (SIGTERM, or SIGINT from the terminal): the loop ends as for a
// closed window, and plugins get the chance to keep what must outlive the run.
struct TerminationRequested {
  int signal = 0;
};

using Event = std::variant<NewEvents, WindowEvent, DeviceEvent, UserEvent, Suspended, Resumed,
                           AboutToWait, LoopExiting, MemoryWarning, TerminationRequested>;

}  // namespace tesmo

template <>
struct std::hash<tesmo::NativeKeyCode> {
  size_t operator()(const tesmo::NativeKeyCode& code) const noexcept {
    return std::hash<uint32_t>()(code.scan_code);
  }
};
