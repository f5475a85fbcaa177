// The engine's input state: what is down, what went down or up during the current step, where
// the cursor is and how far the mouse moved. Every event goes through update() before anything
// else sees it; the end of each step that runs with a graphics context resets the per-step part.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "core/math/types.hpp"
#include "engine/platform/event.hpp"

namespace tesmo {

struct InputState {
  std::unordered_map<uint32_t, ElementState> mouse_button_states;
  std::unordered_set<uint32_t> pressed_mouse_buttons;
  std::unordered_set<uint32_t> released_mouse_buttons;
  Vector2 cursor_position{0.0f, 0.0f};
  Vector2 mouse_motion{0.0f, 0.0f};
  std::unordered_map<PhysicalKey, ElementState> key_states;
  std::unordered_set<PhysicalKey> pressed_keys;
  std::unordered_set<PhysicalKey> released_keys;

  // Window keys, the cursor, and the device's raw mouse motion and buttons; nothing else.
  void update(const Event& event);
  // The end of a step: the mouse motion to zero, the four sets of this step emptied.
  void reset_step();

  bool is_key_down(PhysicalKey key) const;
  bool is_key_pressed(PhysicalKey key) const { return pressed_keys.contains(key); }
  bool is_key_released(PhysicalKey key) const { return released_keys.contains(key); }
};

}  // namespace tesmo
