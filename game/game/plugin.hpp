// The game's plugin of the engine runtime: builds the game state once, turns each engine
// update into one ride step and quits when the ride asks.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "game/game/gamepad.hpp"
#include "game/game/ride.hpp"
#include "game/game/state.hpp"
#include "engine/plugin.hpp"
#include "renderer/quality_settings.hpp"
#include "core/reflect/type_path.hpp"

namespace ravonta::game {

// 1 / v for a whole-text number 20 <= v <= 120, else none (normal play).
std::optional<float> capture_step_of(const std::optional<std::string>& value);

// Reflected as "ravonta::game::Game" with no fields: its state is rebuilt, never saved.
class Game final : public tesmo::Plugin {
 public:
  Game();
  Game(Game&&) noexcept;
  Game& operator=(Game&&) noexcept;
  ~Game() override;

  tesmo::TypeId type_id() const override;
  std::string_view assembly_name() const override { return "ravonta"; }
  tesmo::HookResult init(const std::optional<std::string>& scene_path, tesmo::PluginContext& context) override;
  tesmo::HookResult update(tesmo::PluginContext& context) override;
  tesmo::HookResult before_rendering(tesmo::PluginContext& context) override;
  // A termination request ends the run under way before the program goes.
  tesmo::HookResult on_os_event(const tesmo::Event& event, tesmo::PluginContext& context) override;

  // None when the library failed to start.
  std::unique_ptr<Gamepads> gamepads;
  // The pad whose sticks and buttons drive the rider.
  std::optional<PadId> active_pad;
  // RAVONTA_SHOT: outer none = not read yet, inner none = unset.
  std::optional<std::optional<std::string>> shot_path;
  float shot_period = 0.0f;  // 0: not read
  float next_shot = 0.0f;    // on the game clock
  uint32_t shot_count = 0;   // number of the next file
  std::optional<float> capture_step;
  std::optional<std::chrono::steady_clock::time_point> stats_window_start;
  uint32_t stats_updates = 0;
  float stats_render_sum = 0.0f, stats_render_max = 0.0f;
  std::optional<bool> stats_enabled;  // RAVONTA_FPS, read on first use
  std::unique_ptr<GameState> state;
  bool quality_applied = false;
  bool stepped_this_frame = false;
  // The first frame after an update (which lays the interface out) shows the title over an
  // empty screen while the city waits: drawing the city the first time costs many later frames.
  // The city's scene is taken out of that frame (and of any frame before it) only; every update
  // has it, so it is simulated and sounds from the start.
  enum class FirstFrame : uint8_t { Waiting, LaidOut, Drawn, Done };
  FirstFrame first_frame = FirstFrame::Done;
  // The ride asked to quit: the updates the runtime still runs before its loop ends step no more.
  bool quit_requested = false;
};

// The renderer's quality record with the game's settings: shadow sizes and distances, SSAO
// radius, bloom threshold, and with effects off the smaller maps without point-light shadows or
// volumetric light; in capture mode the eye adaptation steps by the capture step, as the ride does.
tesmo::QualitySettings game_quality_settings(bool fx, float bloom, std::optional<float> capture_step = std::nullopt);
// Once per run of the program, also when the graphics context is made again: the game's quality
// settings go to the renderer unless it holds them already; a refusal is logged, never retried.
void apply_quality_settings(Game& game, tesmo::FrameRenderer& renderer);

}  // namespace ravonta::game

template <>
struct tesmo::TypePath<ravonta::game::Game> {
  static constexpr std::string_view value = "ravonta::game::Game";
};
