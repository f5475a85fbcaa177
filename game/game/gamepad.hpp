// The gamepads: every pad SDL knows, read through the events it sends (a press and release
// between two updates still counts) and through the active pad's sticks and buttons.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "game/game/ride.hpp"

namespace ravonta::game {

// A pad's sticks (up and right positive), triggers (0..1) and buttons at one moment.
struct PadState {
  float stick_x = 0, stick_y = 0, left_trigger = 0, right_trigger = 0;
  bool left_shoulder = false, right_shoulder = false;
  bool dpad_up = false, dpad_down = false, dpad_left = false, dpad_right = false;
};
// Dead zone 0.18, the rest rescaled to 0..1 with the sign kept.
float pad_dead_zone(float v);
// Throttle, steer (positive left) and spin of a pad's state.
void pad_axes(const PadState& state, PadInput& input);

// SDL's instance id of a joystick: stays the pad's while it is connected.
using PadId = int32_t;

class Gamepads {
 public:
  // Starts SDL's game controllers and logs the pads connected now with their mapping source;
  // none, with a warning, when SDL cannot start them.
  static std::unique_ptr<Gamepads> start();
  ~Gamepads();
  Gamepads(const Gamepads&) = delete;
  Gamepads& operator=(const Gamepads&) = delete;

  // One update's input. The events since the last call give the press flags (whatever the
  // focus), the pad that is active and the pads that come and go; the active pad's sticks and
  // buttons give the axes while the window has the focus. With no active pad, the first
  // connected pad becomes it.
  PadInput poll(std::optional<PadId>& active_pad, bool focus);

 private:
  struct State;
  explicit Gamepads(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace ravonta::game
