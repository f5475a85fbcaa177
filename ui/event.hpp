// Input as the toolkit takes it: the runtime translates window events into these, one fixed
// key code per physical key of the window library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/math/types.hpp"

// Physical keys by their position on a US keyboard, named as the web's key codes name them.
#define TESMO_UI_KEY_CODES(X)                                                                       \
  X(Backquote) X(Backslash) X(BracketLeft) X(BracketRight) X(Comma) X(Digit0) X(Digit1) X(Digit2)     \
  X(Digit3) X(Digit4) X(Digit5) X(Digit6) X(Digit7) X(Digit8) X(Digit9) X(Equal) X(IntlBackslash)     \
  X(IntlRo) X(IntlYen) X(KeyA) X(KeyB) X(KeyC) X(KeyD) X(KeyE) X(KeyF) X(KeyG) X(KeyH) X(KeyI)        \
  X(KeyJ) X(KeyK) X(KeyL) X(KeyM) X(KeyN) X(KeyO) X(KeyP) X(KeyQ) X(KeyR) X(KeyS) X(KeyT) X(KeyU)     \
  X(KeyV) X(KeyW) X(KeyX) X(KeyY) X(KeyZ) X(Minus) X(Period) X(Quote) X(Semicolon) X(Slash)           \
  X(AltLeft) X(AltRight) X(Backspace) X(CapsLock) X(ContextMenu) X(ControlLeft) X(ControlRight)       \
  X(Enter) X(SuperLeft) X(SuperRight) X(ShiftLeft) X(ShiftRight) X(Space) X(Tab) X(Convert)           \
  X(KanaMode) X(Lang1) X(Lang2) X(Lang3) X(Lang4) X(Lang5) X(NonConvert) X(Delete) X(End) X(Help)     \
  X(Home) X(Insert) X(PageDown) X(PageUp) X(ArrowDown) X(ArrowLeft) X(ArrowRight) X(ArrowUp)         \
  X(NumLock) X(Numpad0) X(Numpad1) X(Numpad2) X(Numpad3) X(Numpad4) X(Numpad5) X(Numpad6) X(Numpad7) \
  X(Numpad8) X(Numpad9) X(NumpadAdd) X(NumpadBackspace) X(NumpadClear) X(NumpadClearEntry)            \
  X(NumpadComma) X(NumpadDecimal) X(NumpadDivide) X(NumpadEnter) X(NumpadEqual) X(NumpadHash)         \
  X(NumpadMemoryAdd) X(NumpadMemoryClear) X(NumpadMemoryRecall) X(NumpadMemoryStore)                  \
  X(NumpadMemorySubtract) X(NumpadMultiply) X(NumpadParenLeft) X(NumpadParenRight) X(NumpadStar)      \
  X(NumpadSubtract) X(Escape) X(Fn) X(FnLock) X(PrintScreen) X(ScrollLock) X(Pause) X(BrowserBack)    \
  X(BrowserFavorites) X(BrowserForward) X(BrowserHome) X(BrowserRefresh) X(BrowserSearch)             \
  X(BrowserStop) X(Eject) X(LaunchApp1) X(LaunchApp2) X(LaunchMail) X(MediaPlayPause) X(MediaSelect)  \
  X(MediaStop) X(MediaTrackNext) X(MediaTrackPrevious) X(Power) X(Sleep) X(AudioVolumeDown)           \
  X(AudioVolumeMute) X(AudioVolumeUp) X(WakeUp) X(Meta) X(Hyper) X(Turbo) X(Abort) X(Resume)          \
  X(Suspend) X(Again) X(Copy) X(Cut) X(Find) X(Open) X(Paste) X(Props) X(Select) X(Undo) X(Hiragana)  \
  X(Katakana) X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(F10) X(F11) X(F12) X(F13)       \
  X(F14) X(F15) X(F16) X(F17) X(F18) X(F19) X(F20) X(F21) X(F22) X(F23) X(F24) X(F25) X(F26) X(F27)   \
  X(F28) X(F29) X(F30) X(F31) X(F32) X(F33) X(F34) X(F35)

namespace tesmo::ui {

// Each listed name becomes an enumerator whose value is its position, starting with Backquote at
// 0. The name table in ui/event.cpp expands the same list, so inserting or moving a key keeps
// codes and names in step but changes the numbers of the keys after it.
enum class KeyCode : uint16_t {
#define TESMO_UI_KEY_ENUM(name) name,
  TESMO_UI_KEY_CODES(TESMO_UI_KEY_ENUM)
#undef TESMO_UI_KEY_ENUM
};

// Gives an empty view for a value past the last listed key. Other results point at string literals
// and stay valid for the whole run.
std::string_view key_code_name(KeyCode code);
// The match is exact and case-sensitive: "KeyA" is found, while "keya" gives no value.
std::optional<KeyCode> key_code_from_name(std::string_view name);

enum class ButtonState : uint8_t { Pressed, Released };

struct MouseButton {
  enum class Kind : uint8_t { Left, Right, Middle, Back, Forward, Other };
  Kind kind = Kind::Left;
  uint16_t other = 0;  // the button's number for Other

  // Compares the number for every kind, so two Left buttons with different numbers are unequal.
  // Leave `other` at 0 unless the kind is Other.
  friend bool operator==(const MouseButton&, const MouseButton&) = default;
};

// The flags do not tell left keys from right ones; KeyCode does, with ShiftLeft and ShiftRight for
// example.
struct KeyboardModifiers {
  bool alt = false;
  bool shift = false;
  bool control = false;
  bool system = false;

  friend bool operator==(const KeyboardModifiers&, const KeyboardModifiers&) = default;
};

enum class TouchPhase : uint8_t { Started, Moved, Ended, Cancelled };

// The force is read against its maximum: 2 out of 4 is half pressure. The maximum defaults to 0,
// so test it before dividing by it.
struct CalibratedForce {
  double force = 0.0;
  double max_possible_force = 0.0;
  // No value means the angle is unknown, which differs from an angle of 0.
  std::optional<double> altitude_angle;

  friend bool operator==(const CalibratedForce&, const CalibratedForce&) = default;
};
// Calibrated, or normalised to 0..1.
using Force = std::variant<CalibratedForce, double>;

namespace os_event {
struct KeyboardInput {
  // A default-made event reads as Escape being pressed, so set both the key and the state.
  KeyCode button = KeyCode::Escape;
  ButtonState state = ButtonState::Pressed;
  std::string text;  // what the key types, empty when nothing
};
// Carries the state of all four flags together, not the change of one.
struct Modifiers {
  KeyboardModifiers modifiers;
};
struct CursorMoved {
  Vector2 position{0.0f, 0.0f};
};
// Lines and pixels alike: the toolkit does not tell them apart.
struct MouseWheel {
  Vector2 delta{0.0f, 0.0f};
};
// Has no position of its own; a handler that needs one has to remember the last CursorMoved.
struct MouseInput {
  MouseButton button;
  ButtonState state = ButtonState::Pressed;
};
// Unlike a mouse button event, a touch brings its own location.
struct Touch {
  TouchPhase phase = TouchPhase::Started;
  Vector2 location{0.0f, 0.0f};
  // Check for a value first, then for which form it holds: a plain double is already normalised, a
  // CalibratedForce is not.
  std::optional<Force> force;
  // Tells apart touches that overlap in time.
  uint64_t id = 0;
};
}  // namespace os_event

using OsEvent = std::variant<os_event::KeyboardInput, os_event::Modifiers, os_event::CursorMoved,
                             os_event::MouseWheel, os_event::MouseInput, os_event::Touch>;

}  // namespace tesmo::ui
