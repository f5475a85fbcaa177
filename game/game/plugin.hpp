// The game's plugin of the engine runtime: builds the game state once, turns each engine
// update into one ride step and quits when the ride asks.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/plugin.hpp"
#include "game/game/ride.hpp"
#include "game/game/shots.hpp"
#include "game/game/state.hpp"

namespace ravonta::game {

// 1 / v for a whole-text number 20 <= v <= 120, else none (normal play).
std::optional<float> capture_step_of(const std::optional<std::string>& value);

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

class Gamepads;

class Game final : public tesmo::Plugin {
 public:
  Game();
  ~Game() override;

  tesmo::TypeId type_id() const override;
  std::string_view assembly_name() const override { return "ravonta"; }
  tesmo::HookResult init(const std::optional<std::string>& scene_path, tesmo::PluginContext& context) override;
  tesmo::HookResult update(tesmo::PluginContext& context) override;
  tesmo::HookResult before_rendering(tesmo::PluginContext& context) override;

  GameState* state() { return state_.get(); }

 private:
  std::unique_ptr<Gamepads> gamepads_;
  std::optional<float> capture_step_;
  std::optional<bool> stats_enabled_;
  std::optional<std::chrono::steady_clock::time_point> stats_window_start_;
  uint32_t stats_updates_ = 0;
  float stats_render_sum_ = 0.0f, stats_render_max_ = 0.0f;
  std::unique_ptr<GameState> state_;
  bool stepped_this_frame_ = false;
  ShotSchedule shots_;
};

}  // namespace ravonta::game
