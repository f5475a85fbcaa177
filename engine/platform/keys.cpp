// SDL scan codes (the USB usage of a key's position) to the key codes of the same position.
#include <SDL2/SDL.h>

#include <array>
#include <utility>

#include "engine/platform/event_loop.hpp"

namespace tesmo {

namespace {

using K = KeyCode;

// Each pair ties a position on the keyboard to a key code, whatever the user's layout prints
// there: the key right of Tab gives KeyQ on an AZERTY keyboard too, though it is labelled A.
// Several scan codes may share one key code, as BACKSLASH and NONUSHASH do with Backslash, STOP
// and AC_STOP with BrowserStop, and MUTE and AUDIOMUTE with AudioVolumeMute, so the list cannot be
// turned round into a unique scan code for a key. A position left out, such as
// SDL_SCANCODE_RETURN2, has no key code, and the lookup below answers nothing for it.
constexpr std::pair<SDL_Scancode, KeyCode> KEYS[] = {
    {SDL_SCANCODE_A, K::KeyA}, {SDL_SCANCODE_B, K::KeyB}, {SDL_SCANCODE_C, K::KeyC},
    {SDL_SCANCODE_D, K::KeyD}, {SDL_SCANCODE_E, K::KeyE}, {SDL_SCANCODE_F, K::KeyF},
    {SDL_SCANCODE_G, K::KeyG}, {SDL_SCANCODE_H, K::KeyH}, {SDL_SCANCODE_I, K::KeyI},
    {SDL_SCANCODE_J, K::KeyJ}, {SDL_SCANCODE_K, K::KeyK}, {SDL_SCANCODE_L, K::KeyL},
    {SDL_SCANCODE_M, K::KeyM}, {SDL_SCANCODE_N, K::KeyN}, {SDL_SCANCODE_O, K::KeyO},
    {SDL_SCANCODE_P, K::KeyP}, {SDL_SCANCODE_Q, K::KeyQ}, {SDL_SCANCODE_R, K::KeyR},
    {SDL_SCANCODE_S, K::KeyS}, {SDL_SCANCODE_T, K::KeyT}, {SDL_SCANCODE_U, K::KeyU},
    {SDL_SCANCODE_V, K::KeyV}, {SDL_SCANCODE_W, K::KeyW}, {SDL_SCANCODE_X, K::KeyX},
    {SDL_SCANCODE_Y, K::KeyY}, {SDL_SCANCODE_Z, K::KeyZ},
    {SDL_SCANCODE_1, K::Digit1}, {SDL_SCANCODE_2, K::Digit2}, {SDL_SCANCODE_3, K::Digit3},
    {SDL_SCANCODE_4, K::Digit4}, {SDL_SCANCODE_5, K::Digit5}, {SDL_SCANCODE_6, K::Digit6},
    {SDL_SCANCODE_7, K::Digit7}, {SDL_SCANCODE_8, K::Digit8}, {SDL_SCANCODE_9, K::Digit9},
    {SDL_SCANCODE_0, K::Digit0},
    {SDL_SCANCODE_RETURN, K::Enter}, {SDL_SCANCODE_ESCAPE, K::Escape},
    {SDL_SCANCODE_BACKSPACE, K::Backspace}, {SDL_SCANCODE_TAB, K::Tab}, {SDL_SCANCODE_SPACE, K::Space},
    {SDL_SCANCODE_MINUS, K::Minus}, {SDL_SCANCODE_EQUALS, K::Equal},
    {SDL_SCANCODE_LEFTBRACKET, K::BracketLeft}, {SDL_SCANCODE_RIGHTBRACKET, K::BracketRight},
    {SDL_SCANCODE_BACKSLASH, K::Backslash}, {SDL_SCANCODE_NONUSHASH, K::Backslash},
    {SDL_SCANCODE_SEMICOLON, K::Semicolon}, {SDL_SCANCODE_APOSTROPHE, K::Quote},
    {SDL_SCANCODE_GRAVE, K::Backquote}, {SDL_SCANCODE_COMMA, K::Comma},
    {SDL_SCANCODE_PERIOD, K::Period}, {SDL_SCANCODE_SLASH, K::Slash},
    {SDL_SCANCODE_CAPSLOCK, K::CapsLock},
    {SDL_SCANCODE_F1, K::F1}, {SDL_SCANCODE_F2, K::F2}, {SDL_SCANCODE_F3, K::F3},
    {SDL_SCANCODE_F4, K::F4}, {SDL_SCANCODE_F5, K::F5}, {SDL_SCANCODE_F6, K::F6},
    {SDL_SCANCODE_F7, K::F7}, {SDL_SCANCODE_F8, K::F8}, {SDL_SCANCODE_F9, K::F9},
    {SDL_SCANCODE_F10, K::F10}, {SDL_SCANCODE_F11, K::F11}, {SDL_SCANCODE_F12, K::F12},
    {SDL_SCANCODE_F13, K::F13}, {SDL_SCANCODE_F14, K::F14}, {SDL_SCANCODE_F15, K::F15},
    {SDL_SCANCODE_F16, K::F16}, {SDL_SCANCODE_F17, K::F17}, {SDL_SCANCODE_F18, K::F18},
    {SDL_SCANCODE_F19, K::F19}, {SDL_SCANCODE_F20, K::F20}, {SDL_SCANCODE_F21, K::F21},
    {SDL_SCANCODE_F22, K::F22}, {SDL_SCANCODE_F23, K::F23}, {SDL_SCANCODE_F24, K::F24},
    {SDL_SCANCODE_PRINTSCREEN, K::PrintScreen}, {SDL_SCANCODE_SCROLLLOCK, K::ScrollLock},
    {SDL_SCANCODE_PAUSE, K::Pause}, {SDL_SCANCODE_INSERT, K::Insert}, {SDL_SCANCODE_HOME, K::Home},
    {SDL_SCANCODE_PAGEUP, K::PageUp}, {SDL_SCANCODE_DELETE, K::Delete}, {SDL_SCANCODE_END, K::End},
    {SDL_SCANCODE_PAGEDOWN, K::PageDown}, {SDL_SCANCODE_RIGHT, K::ArrowRight},
    {SDL_SCANCODE_LEFT, K::ArrowLeft}, {SDL_SCANCODE_DOWN, K::ArrowDown}, {SDL_SCANCODE_UP, K::ArrowUp},
    {SDL_SCANCODE_NUMLOCKCLEAR, K::NumLock}, {SDL_SCANCODE_KP_DIVIDE, K::NumpadDivide},
    {SDL_SCANCODE_KP_MULTIPLY, K::NumpadMultiply}, {SDL_SCANCODE_KP_MINUS, K::NumpadSubtract},
    {SDL_SCANCODE_KP_PLUS, K::NumpadAdd}, {SDL_SCANCODE_KP_ENTER, K::NumpadEnter},
    {SDL_SCANCODE_KP_1, K::Numpad1}, {SDL_SCANCODE_KP_2, K::Numpad2}, {SDL_SCANCODE_KP_3, K::Numpad3},
    {SDL_SCANCODE_KP_4, K::Numpad4}, {SDL_SCANCODE_KP_5, K::Numpad5}, {SDL_SCANCODE_KP_6, K::Numpad6},
    {SDL_SCANCODE_KP_7, K::Numpad7}, {SDL_SCANCODE_KP_8, K::Numpad8}, {SDL_SCANCODE_KP_9, K::Numpad9},
    {SDL_SCANCODE_KP_0, K::Numpad0}, {SDL_SCANCODE_KP_PERIOD, K::NumpadDecimal},
    {SDL_SCANCODE_KP_EQUALS, K::NumpadEqual}, {SDL_SCANCODE_KP_COMMA, K::NumpadComma},
    {SDL_SCANCODE_KP_LEFTPAREN, K::NumpadParenLeft}, {SDL_SCANCODE_KP_RIGHTPAREN, K::NumpadParenRight},
    {SDL_SCANCODE_KP_BACKSPACE, K::NumpadBackspace}, {SDL_SCANCODE_KP_HASH, K::NumpadHash},
    {SDL_SCANCODE_KP_CLEAR, K::NumpadClear}, {SDL_SCANCODE_KP_CLEARENTRY, K::NumpadClearEntry},
    {SDL_SCANCODE_KP_MEMSTORE, K::NumpadMemoryStore}, {SDL_SCANCODE_KP_MEMRECALL, K::NumpadMemoryRecall},
    {SDL_SCANCODE_KP_MEMCLEAR, K::NumpadMemoryClear}, {SDL_SCANCODE_KP_MEMADD, K::NumpadMemoryAdd},
    {SDL_SCANCODE_KP_MEMSUBTRACT, K::NumpadMemorySubtract},
    {SDL_SCANCODE_NONUSBACKSLASH, K::IntlBackslash}, {SDL_SCANCODE_APPLICATION, K::ContextMenu},
    {SDL_SCANCODE_POWER, K::Power}, {SDL_SCANCODE_HELP, K::Help}, {SDL_SCANCODE_SELECT, K::Select},
    {SDL_SCANCODE_STOP, K::BrowserStop}, {SDL_SCANCODE_AGAIN, K::Again}, {SDL_SCANCODE_UNDO, K::Undo},
    {SDL_SCANCODE_CUT, K::Cut}, {SDL_SCANCODE_COPY, K::Copy}, {SDL_SCANCODE_PASTE, K::Paste},
    {SDL_SCANCODE_FIND, K::Find}, {SDL_SCANCODE_MUTE, K::AudioVolumeMute},
    {SDL_SCANCODE_VOLUMEUP, K::AudioVolumeUp}, {SDL_SCANCODE_VOLUMEDOWN, K::AudioVolumeDown},
    {SDL_SCANCODE_INTERNATIONAL1, K::IntlRo}, {SDL_SCANCODE_INTERNATIONAL2, K::KanaMode},
    {SDL_SCANCODE_INTERNATIONAL3, K::IntlYen}, {SDL_SCANCODE_INTERNATIONAL4, K::Convert},
    {SDL_SCANCODE_INTERNATIONAL5, K::NonConvert},
    {SDL_SCANCODE_LANG1, K::Lang1}, {SDL_SCANCODE_LANG2, K::Lang2}, {SDL_SCANCODE_LANG3, K::Lang3},
    {SDL_SCANCODE_LANG4, K::Lang4}, {SDL_SCANCODE_LANG5, K::Lang5},
    {SDL_SCANCODE_LCTRL, K::ControlLeft}, {SDL_SCANCODE_LSHIFT, K::ShiftLeft},
    {SDL_SCANCODE_LALT, K::AltLeft}, {SDL_SCANCODE_LGUI, K::SuperLeft},
    {SDL_SCANCODE_RCTRL, K::ControlRight}, {SDL_SCANCODE_RSHIFT, K::ShiftRight},
    {SDL_SCANCODE_RALT, K::AltRight}, {SDL_SCANCODE_RGUI, K::SuperRight},
    {SDL_SCANCODE_AUDIONEXT, K::MediaTrackNext}, {SDL_SCANCODE_AUDIOPREV, K::MediaTrackPrevious},
    {SDL_SCANCODE_AUDIOSTOP, K::MediaStop}, {SDL_SCANCODE_AUDIOPLAY, K::MediaPlayPause},
    {SDL_SCANCODE_AUDIOMUTE, K::AudioVolumeMute}, {SDL_SCANCODE_MEDIASELECT, K::MediaSelect},
    {SDL_SCANCODE_MAIL, K::LaunchMail}, {SDL_SCANCODE_CALCULATOR, K::LaunchApp2},
    {SDL_SCANCODE_COMPUTER, K::LaunchApp1}, {SDL_SCANCODE_AC_SEARCH, K::BrowserSearch},
    {SDL_SCANCODE_AC_HOME, K::BrowserHome}, {SDL_SCANCODE_AC_BACK, K::BrowserBack},
    {SDL_SCANCODE_AC_FORWARD, K::BrowserForward}, {SDL_SCANCODE_AC_STOP, K::BrowserStop},
    {SDL_SCANCODE_AC_REFRESH, K::BrowserRefresh}, {SDL_SCANCODE_AC_BOOKMARKS, K::BrowserFavorites},
    {SDL_SCANCODE_EJECT, K::Eject}, {SDL_SCANCODE_SLEEP, K::Sleep},
};

// Spreads KEYS into an array indexed by scan code, so a lookup is one index instead of a search
// through the pairs. SDL_SCANCODE_A is 4, for instance, so entry 4 holds the number of KeyA. The
// lambda runs while compiling, which costs nothing at start-up and also checks the list: a pair
// whose scan code lay outside the array would be an error in a constant expression and would not
// build. The entries are int rather than KeyCode to leave room for a value that means no key.
constexpr auto TABLE = [] {
  std::array<int, SDL_NUM_SCANCODES> table{};
  // The array starts out as zeros, and zero may be a key's own number, so -1 marks an entry
  // without a key. This relies on no KeyCode being negative as an int. The fill has to come before
  // the loop over KEYS, which takes a negative entry as still free; over plain zeros it would
  // store nothing.
  for (int& entry : table) entry = -1;
  // The first pair for a scan code wins: once its entry is no longer negative, a later pair with
  // the same scan code is passed over without any error. Order in KEYS therefore matters only
  // between pairs that share a scan code, not between those that share a key code.
  for (auto [scan, key] : KEYS)
    if (table[scan] < 0) table[scan] = static_cast<int>(key);
  return table;
}();

}  // namespace

// Takes any number, not just the scan codes SDL defines, and gives none for those without a key.
// Scan code 4 gives KeyA; 0, which is SDL_SCANCODE_UNKNOWN, lies in the array but holds -1 and
// gives none; SDL_NUM_SCANCODES and above are stopped by the size test. A negative value converted
// to uint32_t becomes very large and is stopped there too.
std::optional<KeyCode> key_code_from_scan_code(uint32_t scan_code) {
  // The size test must stay first, since the second half reads the array with the same index.
  if (scan_code >= TABLE.size() || TABLE[scan_code] < 0) return std::nullopt;
  // Undoes the cast made when the table was filled, so the caller gets exactly the KeyCode of the
  // pair.
  return static_cast<KeyCode>(TABLE[scan_code]);
}

}  // namespace tesmo
