/*
 * Runs the ride inside the engine's hooks. init builds the state and takes the city's scene out;
 * update brings it back, applies the quality settings, gathers statistics, polls the pads and
 * passes one time step to ride_update. before_rendering follows the updates of a frame: with
 * first_frame it holds the city back from one drawn frame, and it clears stepped_this_frame so
 * that capture mode may step again.
 */
#include "game/game/plugin.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/log.hpp"
#include "core/reflect/type_path.hpp"
#include "engine/frame_renderer.hpp"
#include "engine/graphics_context.hpp"
#include "engine/scene_pool.hpp"
#include "game/game/gamepad.hpp"
#include "game/game/settings.hpp"
#include "game/game/setup.hpp"
#include "game/game/shots.hpp"
#include "ui/user_interface.hpp"

namespace ravonta::game {

std::optional<float> capture_step_of(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  auto v = parse_float(*value);
  // NaN passes both range comparisons, so the finite check has to catch it. A value of 50 gives a
  // step of 0.02 s.
  if (!v || !std::isfinite(*v) || *v < 20.0f || *v > 120.0f) return std::nullopt;
  return 1.0f / *v;
}

tesmo::QualitySettings game_quality_settings(bool fx, float bloom, std::optional<float> capture_step) {
  // Fields not set below keep the engine's defaults.
  tesmo::QualitySettings q;
  q.adaptation_time_step = capture_step;
  q.point_shadow_map_size = 512;
  q.spot_shadow_map_size = fx ? 1024 : 512;
  q.csm_settings.size = fx ? 2048 : 1024;
  q.point_shadows_enabled = fx;
  q.point_shadows_distance = 32.0f;
  q.point_shadows_fade_out_range = 6.0f;
  q.spot_shadows_distance = 40.0f;
  q.spot_shadows_fade_out_range = 5.0f;
  q.ssao_radius = 0.7f;
  q.bloom_threshold = bloom;
  q.light_scatter_enabled = fx;
  return q;
}

void apply_quality_settings(Game& game, tesmo::FrameRenderer& renderer) {
  if (game.quality_applied || !game.state) return;
  const tesmo::QualitySettings wanted = game_quality_settings(game.state->fx, game.state->bloom, game.capture_step);
  if (!(wanted == renderer.quality_settings()))
    if (auto applied = renderer.set_quality_settings(wanted); applied.is_err())
      tesmo::Log::err("RAVONTA: could not apply quality settings: " + applied.error().message());
  // Set after a refusal too, since update comes through here again on its next step.
  game.quality_applied = true;
}

Game::Game() = default;
Game::Game(Game&&) noexcept = default;
Game& Game::operator=(Game&&) noexcept = default;
Game::~Game() = default;

tesmo::TypeId Game::type_id() const { return tesmo::type_id_of<Game>(); }

tesmo::HookResult Game::init(const std::optional<std::string>& scene_path, tesmo::PluginContext& context) {
  (void)scene_path;
  capture_step = capture_step_of(process_env("RAVONTA_CAPTURE_FPS"));
  gamepads = Gamepads::start();
  // With no active pad, the first poll takes the first connected one.
  active_pad.reset();
  state = build_game_state(context);
  context.scenes[state->scene].enabled.set_value_and_mark_modified(false);
  first_frame = FirstFrame::Waiting;
  return {};
}

tesmo::HookResult Game::update(tesmo::PluginContext& context) {
  // In capture mode one game step goes with one rendered frame: further updates return here until
  // before_rendering clears the flag. At 50 frames per second a frame advances the game by 0.02 s,
  // however long it took to draw.
  if (capture_step) {
    context.lag = 0.0f;
    if (stepped_this_frame) return {};
    stepped_this_frame = true;
  }
  if (!state || quit_requested) return {};
  // Back in before the engine updates the scenes of this step.
  if (first_frame == FirstFrame::Waiting || first_frame == FirstFrame::Drawn) {
    context.scenes[state->scene].enabled.set_value_and_mark_modified(true);
    first_frame = first_frame == FirstFrame::Waiting ? FirstFrame::LaidOut : FirstFrame::Done;
  }
  tesmo::InitializedGraphicsContext* graphics = context.graphics_context.initialized();
  if (graphics) apply_quality_settings(*this, *graphics->renderer);
  if (!stats_enabled) {
    auto v = process_env("RAVONTA_FPS");
    stats_enabled = v && *v != "0";
  }
  if (*stats_enabled && graphics) {
    const auto now = std::chrono::steady_clock::now();
    // The two-second window opens with the first counted update, not at program start.
    if (!stats_window_start) stats_window_start = now;
    const tesmo::RenderStatistics stats = graphics->renderer->statistics();
    stats_updates += 1;
    stats_render_sum += stats.pure_frame_time;
    if (stats.pure_frame_time > stats_render_max) stats_render_max = stats.pure_frame_time;
    // The average is taken over updates, not rendered frames: 120 updates with a sum of 0.6 s
    // print 5.00 ms. The counter was raised just above, so the division never meets zero.
    if (std::chrono::duration<float>(now - *stats_window_start).count() >= 2.0f) {
      const std::string line = fmt::format(
          "RAVONTA fps: {} rendered/s, avg render {:.2f} ms (max {:.2f} ms), capped {:.2f} ms, {} draw calls, {} tris",
          stats.frames_per_second, 1000.0f * stats_render_sum / static_cast<float>(stats_updates),
          1000.0f * stats_render_max, 1000.0f * stats.frame_time, stats.geometry.draw_calls,
          stats.geometry.triangles_rendered);
      std::printf("%s\n", line.c_str());
      tesmo::Log::info(line);
      stats_window_start = now;
      stats_updates = 0;
      stats_render_sum = stats_render_max = 0.0f;
    }
  }
  // After a stall of 0.3 s the ride moves on by 0.05 s only. The capture step keeps the same
  // bound, as its lowest rate is 20.
  const float dt = capture_step ? *capture_step : std::min(context.dt, 0.05f);
  tesmo::ui::UserInterface& ui = context.user_interfaces.first_mut();
  tesmo::Scene& scene = context.scenes[state->scene];
  const bool focus = graphics && graphics->window.has_focus();
  const PadInput pad = gamepads ? gamepads->poll(active_pad, focus) : PadInput{};
  if (ride_update(*state, dt, context.input_state, pad, scene, ui)) {
    quit_requested = true;
    context.loop_controller.exit();
  }
  return {};
}

tesmo::HookResult Game::on_os_event(const tesmo::Event& event, tesmo::PluginContext& context) {
  if (state && std::holds_alternative<tesmo::TerminationRequested>(event))
    end_run_before_exit(*state, context.user_interfaces.first_mut());
  return {};
}

tesmo::HookResult Game::before_rendering(tesmo::PluginContext& context) {
  // Without a graphics context no frame is drawn, so first_frame must not move on yet.
  if (state && context.graphics_context.is_initialized()) {
    if (first_frame == FirstFrame::LaidOut) {
      context.scenes[state->scene].enabled.set_value_and_mark_modified(false);
      first_frame = FirstFrame::Drawn;
    } else if (first_frame == FirstFrame::Drawn) {
      // A quick title frame can be followed by another before any update: it has the city.
      context.scenes[state->scene].enabled.set_value_and_mark_modified(true);
      first_frame = FirstFrame::Done;
    }
  }
  take_due_shot(*this, context);
  // Cleared even without a state, or update would stay blocked in capture mode.
  stepped_this_frame = false;
  return {};
}

}  // namespace ravonta::game
