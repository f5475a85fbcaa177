#include "game/game/plugin.hpp"

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/log.hpp"
#include "core/reflect/type_path.hpp"
#include "engine/frame_renderer.hpp"
#include "engine/graphics_context.hpp"
#include "engine/scene_pool.hpp"
#include "game/game/settings.hpp"
#include "game/game/setup.hpp"
#include "game/game/shots.hpp"
#include "ui/user_interface.hpp"

namespace ravonta::game {

std::optional<float> capture_step_of(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  auto v = parse_float(*value);
  if (!v || !std::isfinite(*v) || *v < 20.0f || *v > 120.0f) return std::nullopt;
  return 1.0f / *v;
}

float pad_dead_zone(float v) {
  const float magnitude = std::clamp((std::fabs(v) - 0.18f) / 0.82f, 0.0f, 1.0f);
  return v < 0.0f ? -magnitude : magnitude;
}

void pad_axes(const PadState& p, PadInput& in) {
  auto b = [](bool pressed) { return pressed ? 1.0f : 0.0f; };
  in.throttle = std::clamp(pad_dead_zone(p.stick_y) + p.right_trigger - p.left_trigger + b(p.dpad_up) - b(p.dpad_down),
                           -1.0f, 1.0f);
  in.steer = std::clamp(b(p.dpad_left) - pad_dead_zone(p.stick_x) - b(p.dpad_right), -1.0f, 1.0f);
  in.spin = b(p.left_shoulder) - b(p.right_shoulder);
}

// SDL's game controllers: the first pad that reports anything drives the rider.
class Gamepads {
 public:
  static std::unique_ptr<Gamepads> start() {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
      tesmo::Log::warn(fmt::format("RAVONTA controller unavailable; keyboard still works: {}", SDL_GetError()));
      return nullptr;
    }
    auto pads = std::make_unique<Gamepads>();
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_IsGameController(i))
        tesmo::Log::info(fmt::format("RAVONTA controller connected: {} (SdlMappings)", SDL_GameControllerNameForIndex(i)));
    return pads;
  }
  ~Gamepads() {
    if (pad_) SDL_GameControllerClose(pad_);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }

  PadInput poll(bool focus) {
    PadInput in;
    SDL_GameControllerUpdate();
    if (pad_ && !SDL_GameControllerGetAttached(pad_)) {
      SDL_GameControllerClose(pad_);
      pad_ = nullptr;
      tesmo::Log::info("RAVONTA controller disconnected");
    }
    if (!pad_)
      for (int i = 0; i < SDL_NumJoysticks() && !pad_; ++i)
        if (SDL_IsGameController(i)) pad_ = SDL_GameControllerOpen(i);
    if (!pad_) {
      previous_ = 0;
      return in;
    }
    auto axis = [&](SDL_GameControllerAxis a) {
      return std::clamp(static_cast<float>(SDL_GameControllerGetAxis(pad_, a)) / 32767.0f, -1.0f, 1.0f);
    };
    auto button = [&](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(pad_, b) != 0; };
    PadState state;
    // SDL's stick y grows downwards; the pad's up is positive here.
    state.stick_x = axis(SDL_CONTROLLER_AXIS_LEFTX);
    state.stick_y = -axis(SDL_CONTROLLER_AXIS_LEFTY);
    state.left_trigger = axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    state.right_trigger = axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    state.left_shoulder = button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    state.right_shoulder = button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    state.dpad_up = button(SDL_CONTROLLER_BUTTON_DPAD_UP);
    state.dpad_down = button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    state.dpad_left = button(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    state.dpad_right = button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    pad_axes(state, in);
    const uint32_t now = (button(SDL_CONTROLLER_BUTTON_A) ? 1u : 0u) | (button(SDL_CONTROLLER_BUTTON_START) ? 2u : 0u) |
                         (button(SDL_CONTROLLER_BUTTON_X) ? 4u : 0u) | (button(SDL_CONTROLLER_BUTTON_BACK) ? 8u : 0u);
    const uint32_t down = now & ~previous_;
    previous_ = now;
    in.south = down & 1u;
    in.start = down & 2u;
    in.west = down & 4u;
    in.select = down & 8u;
    if (!focus) in.throttle = in.steer = in.spin = 0.0f;
    return in;
  }

 private:
  SDL_GameController* pad_ = nullptr;
  uint32_t previous_ = 0;
};

tesmo::QualitySettings game_quality_settings(bool fx, float bloom) {
  tesmo::QualitySettings q;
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
  const tesmo::QualitySettings wanted = game_quality_settings(game.state->fx, game.state->bloom);
  if (!(wanted == renderer.quality_settings()))
    if (auto applied = renderer.set_quality_settings(wanted); applied.is_err())
      tesmo::Log::err("RAVONTA: could not apply quality settings: " + applied.error().message());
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
  state = build_game_state(context);
  context.scenes[state->scene].enabled.set_value_and_mark_modified(false);
  first_frame = FirstFrame::Waiting;
  return {};
}

tesmo::HookResult Game::update(tesmo::PluginContext& context) {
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
    if (!stats_window_start) stats_window_start = now;
    const tesmo::RenderStatistics stats = graphics->renderer->statistics();
    stats_updates += 1;
    stats_render_sum += stats.pure_frame_time;
    if (stats.pure_frame_time > stats_render_max) stats_render_max = stats.pure_frame_time;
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
  const float dt = capture_step ? *capture_step : std::min(context.dt, 0.05f);
  tesmo::ui::UserInterface& ui = context.user_interfaces.first_mut();
  tesmo::Scene& scene = context.scenes[state->scene];
  const bool focus = graphics && graphics->window.has_focus();
  const PadInput pad = gamepads ? gamepads->poll(focus) : PadInput{};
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
  if (first_frame == FirstFrame::LaidOut && state && context.graphics_context.is_initialized()) {
    context.scenes[state->scene].enabled.set_value_and_mark_modified(false);
    first_frame = FirstFrame::Drawn;
  }
  take_due_shot(*this, context);
  stepped_this_frame = false;
  return {};
}

}  // namespace ravonta::game
