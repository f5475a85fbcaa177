/*
 * Folds window and device events into lasting state maps and per-step edge sets. Keys and mouse
 * buttons share apply_edge, which compares each event with the last recorded state, so the maps
 * must outlive reset_step() while the sets do not. A key tapped within one step lands in both
 * sets, yet reads as not down.
 */
#include "engine/input.hpp"

namespace tesmo {

namespace {

// Adds to the pressed or released set on an edge only, then records the new state.
template <class Key, class States, class Set>
void apply_edge(const Key& key, ElementState state, States& states, Set& pressed, Set& released) {
  // Looked up before the write at the end, which would hide the edge.
  auto previous = states.find(key);
  if (state == ElementState::Pressed) {
    // An unseen key counts as released; a repeated Pressed adds nothing.
    if (previous == states.end() || previous->second == ElementState::Released) pressed.insert(key);
  } else if (previous != states.end() && previous->second == ElementState::Pressed) {
    released.insert(key);
  }
  states[key] = state;
}

}  // namespace

void InputState::update(const Event& event) {
  if (const auto* window = std::get_if<WindowEvent>(&event)) {
    if (const auto* key = std::get_if<window_event::KeyboardInput>(&window->event)) {
      apply_edge(key->physical_key, key->state, key_states, pressed_keys, released_keys);
    } else if (const auto* moved = std::get_if<window_event::CursorMoved>(&window->event)) {
      cursor_position = Vector2(static_cast<float>(moved->x), static_cast<float>(moved->y));
    }
  } else if (const auto* device = std::get_if<DeviceEvent>(&event)) {
    if (const auto* motion = std::get_if<device_event::MouseMotion>(&device->event)) {
      mouse_motion = Vector2(static_cast<float>(motion->dx), static_cast<float>(motion->dy));
    } else if (const auto* button = std::get_if<device_event::Button>(&device->event)) {
      apply_edge(button->button, button->state, mouse_button_states, pressed_mouse_buttons,
                 released_mouse_buttons);
    }
  }
}

// The state maps stay: a key held for three steps is down in all three but pressed only in the
// first.
void InputState::reset_step() {
  mouse_motion = Vector2(0.0f, 0.0f);
  // clear() keeps the buckets, so a busy step allocates nothing in the next.
  pressed_keys.clear();
  released_keys.clear();
  pressed_mouse_buttons.clear();
  released_mouse_buttons.clear();
}

bool InputState::is_key_down(PhysicalKey key) const {
  auto it = key_states.find(key);
  return it != key_states.end() && it->second == ElementState::Pressed;
}

}  // namespace tesmo
