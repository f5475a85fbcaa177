// The game's start-up settings: RAVONTA_ environment variables, read once while the game state
// is built. A value that is missing, not UTF-8 or does not parse silently means the default; a
// float that places, lights or aims something and is not finite, or a duration that is NaN,
// means the default too, with a warning.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ravonta::game {

// One environment lookup: the value when the variable is set and valid UTF-8.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
// The process environment.
std::optional<std::string> process_env(std::string_view name);
// Sets a variable of the process environment; a refusal stops the program with the variable,
// the value and the system's reason.
void set_process_env(std::string_view name, std::string_view value);

// The text without white space at either end: every Unicode white-space character, so that a
// no-break space copied in with a value goes like a blank.
std::string_view trim_white_space(std::string_view text);

// The number syntaxes of the settings, each over the whole text with no blanks.
std::optional<float> parse_float(std::string_view text);
// The value of a float setting, the variable `name`: parse_float's syntax, and finite. An
// infinity or NaN parses but is refused with a warning (once per variable and value): passed on
// as an exposure, a light, a position or an aim it blacks out the picture or loses the rider.
// Durations and periods (the autopilot's seconds, the shot period) take duration_setting.
std::optional<float> float_setting(std::string_view name, std::string_view text);
// The value of a duration or period: parse_float's syntax, an infinity meaning "without end". A
// NaN is refused with the same warning: no clock ever reaches it, so a drive would never end and
// every redraw would find a shot due.
std::optional<float> duration_setting(std::string_view name, std::string_view text);
std::optional<uint64_t> parse_u64(std::string_view text);
std::optional<int64_t> parse_i64(std::string_view text);
std::optional<uint32_t> parse_u32(std::string_view text);
// RAVONTA_START: "x,z" with white space allowed around each part; anything from a second comma
// on is ignored.
std::optional<std::pair<float, float>> parse_start(std::string_view text);

struct Exposure {
  bool automatic = false;
  float factor = 1.6f;
};

struct GameSettings {
  // RAVONTA_FX: "low" turns the costly effects off, any other value leaves them on; where it is not
  // set and the OpenGL renderer draws in software, the program starts with "low"
  // (game/game/start_effects.hpp). "low" shrinks or turns off:
  // - in the renderer's quality record (game_quality_settings, game/game/plugin.cpp): spot-light
  //   shadow maps of 512 instead of 1024, cascades of 1024 instead of 2048, the point lights'
  //   shadows and the light scattered in the air;
  // - in the city (CityStreamer, game/city/streamer.cpp, applied by game/game/street.cpp): the
  //   shadows of the two nearest street lamps and the lamps' scattered light;
  // - the reflection probe (read_game_settings, game/game/settings.cpp): none is built, whatever
  //   RAVONTA_PROBE says, and the environment light is 0.9 bright instead of 0.55, as without a
  //   probe (game/game/setup.cpp).
  bool fx = true;
  Exposure exposure;
  float bloom = 1.0f;
  bool probe = true;
  bool ambient_environment = false;
  bool colour_grading = true;
  float moon_intensity = 0.14f;
  float start_x = 0.0f;
  float start_z = 14.0f;
  uint64_t seed = 1987;
  std::optional<float> autopilot;
  std::optional<float> cam_orbit;
  int64_t ap_avenue = 0;
  std::optional<int64_t> ap_turn_row;
};

// The thirteen variables in their fixed order; RAVONTA_PROBE is read only with effects on.
GameSettings read_game_settings(const EnvLookup& env = process_env);

}  // namespace ravonta::game
