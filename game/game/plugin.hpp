// The game's plugin of the engine runtime: builds the game state once, turns each engine
// update into one ride step and quits when the ride asks.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/plugin.hpp"
#include "game/game/ride.hpp"
#include "game/game/state.hpp"

namespace ravonta::game {

// 1 / v for a whole-text number 20 <= v <= 120, else none (normal play).
std::optional<float> capture_step_of(const std::optional<std::string>& value);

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
};

}  // namespace ravonta::game
