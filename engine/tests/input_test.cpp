// The input state from window and device events, and when a step resets it.
#include <gtest/gtest.h>

#include "engine/tests/support.hpp"

namespace tesmo::test {
namespace {

using E = ElementState;

Event motion(double dx, double dy) { return DeviceEvent{device_event::MouseMotion{dx, dy}}; }
Event button(uint32_t id, E state) { return DeviceEvent{device_event::Button{id, state}}; }

TEST(InputState, EdgesOfKeysAndButtons) {
  struct Row {
    const char* name;
    std::vector<Event> events;
    std::vector<KeyCode> pressed, released;
    std::optional<E> state;
  };
  const Row rows[] = {
      {"auto-repeat is one press",
       {key_event(KeyCode::KeyW, E::Pressed), key_event(KeyCode::KeyW, E::Pressed), key_event(KeyCode::KeyW, E::Pressed)},
       {KeyCode::KeyW}, {}, E::Pressed},
      {"a release never seen pressed", {key_event(KeyCode::KeyW, E::Released)}, {}, {}, E::Released},
      {"down and up within one step",
       {key_event(KeyCode::KeyW, E::Pressed), key_event(KeyCode::KeyW, E::Released)},
       {KeyCode::KeyW}, {KeyCode::KeyW}, E::Released},
      {"other events change nothing", {window_event(window_event::Focused{true}), NewEvents{}}, {}, {}, std::nullopt},
  };
  for (const Row& row : rows) {
    InputState input;
    for (const Event& event : row.events) input.update(event);
    EXPECT_EQ(input.pressed_keys.size(), row.pressed.size()) << row.name;
    for (KeyCode key : row.pressed) EXPECT_TRUE(input.is_key_pressed(key)) << row.name;
    EXPECT_EQ(input.released_keys.size(), row.released.size()) << row.name;
    for (KeyCode key : row.released) EXPECT_TRUE(input.is_key_released(key)) << row.name;
    auto found = input.key_states.find(KeyCode::KeyW);
    EXPECT_EQ(found == input.key_states.end() ? std::nullopt : std::optional<E>(found->second), row.state) << row.name;
  }
}

TEST(InputState, MouseComesFromTheCursorAndTheDevice) {
  InputState input;
  input.update(motion(3, 0));
  input.update(motion(2, 1));
  EXPECT_EQ(input.mouse_motion, Vector2(2, 1));  // the last report, not a sum
  input.update(window_event(window_event::CursorMoved{-12.5, 3000.25}));
  EXPECT_EQ(input.cursor_position, Vector2(-12.5f, 3000.25f));  // no clamping to the window
  input.update(window_event(window_event::MouseInput{ui::MouseButton{}, E::Pressed}));
  EXPECT_TRUE(input.mouse_button_states.empty());  // the window's buttons are not read
  input.update(button(1, E::Pressed));
  input.update(button(3, E::Released));
  EXPECT_EQ(input.pressed_mouse_buttons, (std::unordered_set<uint32_t>{1}));
  EXPECT_TRUE(input.released_mouse_buttons.empty());
  EXPECT_EQ(input.mouse_button_states.at(3), E::Released);
  input.update(button(1, E::Released));
  EXPECT_EQ(input.released_mouse_buttons, (std::unordered_set<uint32_t>{1}));
}

TEST(InputState, KeysWithoutAKeyCodeAreKeptByScanCode) {
  InputState input;
  window_event::KeyboardInput key;
  key.physical_key = NativeKeyCode{0x1ff};
  input.update(WindowEvent{{}, key});
  EXPECT_TRUE(input.is_key_pressed(NativeKeyCode{0x1ff}));
  EXPECT_TRUE(input.is_key_down(NativeKeyCode{0x1ff}));
  EXPECT_FALSE(input.is_key_down(KeyCode::KeyW));
}

TEST(InputState, OnlyStepsWithAGraphicsContextReset) {
  EngineFixture fixture;
  Engine& engine = fixture.engine();
  engine.add_plugin(std::make_unique<RecordingPlugin>());
  // Plugins off: the state follows, no plugin hears of it.
  engine.handle_os_event(key_event(KeyCode::Space, E::Pressed), 1 / 60.0f, fixture.lag, fixture.headless());
  engine.handle_os_event(motion(4, 4), 1 / 60.0f, fixture.lag, fixture.headless());
  engine.handle_os_event(button(2, E::Pressed), 1 / 60.0f, fixture.lag, fixture.headless());
  EXPECT_TRUE(journal().empty());
  fixture.step();
  fixture.step();
  EXPECT_TRUE(engine.input_state.is_key_pressed(KeyCode::Space));  // no context: nothing reset
  EXPECT_EQ(engine.input_state.mouse_motion, Vector2(4, 4));

  ASSERT_TRUE(engine.initialize_graphics_context(fixture.loop).is_ok());
  fixture.step();
  EXPECT_TRUE(engine.input_state.pressed_keys.empty());
  EXPECT_TRUE(engine.input_state.pressed_mouse_buttons.empty());  // emptied with the keys
  EXPECT_EQ(engine.input_state.mouse_motion, Vector2(0, 0));
  EXPECT_TRUE(engine.input_state.is_key_down(KeyCode::Space));
  EXPECT_EQ(engine.input_state.mouse_button_states.at(2), E::Pressed);

  engine.enable_plugins(std::nullopt, true, fixture.headless());
  journal().clear();
  engine.handle_os_event(motion(1, 0), 1 / 60.0f, fixture.lag, fixture.headless());
  EXPECT_EQ(journal(), std::vector<std::string>{"plugin:on_os_event"});
}

}  // namespace
}  // namespace tesmo::test
