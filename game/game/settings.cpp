/*
 * Turns environment text into typed start-up settings. read_game_settings asks its lookup for the
 * variables and passes their text to strict parsers; an empty result leaves the default from
 * GameSettings in place. float_setting and duration_setting sit on top of parse_float and add the
 * refusals that are worth a warning, remembered process-wide so that repeated reads stay quiet.
 * The lookup is a parameter, so the settings can come from elsewhere than the process environment.
 */
#include "game/game/settings.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "core/fatal.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"

namespace ravonta::game {

std::optional<std::string> process_env(std::string_view name) {
  // The copy gives getenv the terminating zero that a string_view need not have.
  const char* value = std::getenv(std::string(name).c_str());
  if (!value || !tesmo::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

void set_process_env(std::string_view name, std::string_view value) {
  if (setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0) {
    // Saved first, since building the message may change errno.
    const int error = errno;
    tesmo::fatal(fmt::format("failed to set environment variable `{}` to `{}`: {}", name, value, std::strerror(error)));
  }
}

std::optional<float> parse_float(std::string_view text) {
  // from_chars takes no plus sign: take it here, but never before another sign.
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  // "nan(...)" is a C extension the settings do not take.
  if (text.find('(') != std::string_view::npos) return std::nullopt;
  float value = 0.0f;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // Checked before the range: "1e99x" is no number, not an infinity.
  if (end != text.data() + text.size()) return std::nullopt;
  // Out of range: the nearest infinity or zero, as a decimal reader rounds.
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves value untouched here, so the text is read again in double: 1e-60 narrows
    // to 0 and 1e99 to infinity.
    double wide = std::strtod(std::string(text).c_str(), nullptr);
    return static_cast<float>(wide);
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

namespace {

// Unlike in parse_float, a value out of T's range is refused: 4294967296 gives nothing as
// uint32_t. Signs are settled before from_chars, which takes no plus; a minus passes only where
// allow_minus is set.
template <class T>
std::optional<T> parse_integer(std::string_view text, bool allow_minus) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    // A second sign after the plus ("+-5", "++5") is no number.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) return std::nullopt;
  } else if (!text.empty() && text[0] == '-' && !allow_minus) {
    return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The White_Space property of Unicode.
bool is_white_space(int32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
         c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

}  // namespace

// Strips by character, not by byte, so that a multi-byte blank goes as a whole and no other
// character is cut. Bytes that do not decode stop the trimming on that side.
std::string_view trim_white_space(std::string_view text) {
  for (;;) {
    size_t end = 0;
    const int32_t c = tesmo::decode_utf8(text, end);
    if (c < 0 || !is_white_space(c)) break;
    text.remove_prefix(end);
  }
  // From the back: the last character starts at the last byte that is no continuation byte, at
  // most three before the end; bytes that form no character there stay.
  while (!text.empty()) {
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && is_continuation(text[start])) --start;
    size_t end = start;
    const int32_t c = tesmo::decode_utf8(text, end);
    // An end short of the text's end means stray continuation bytes follow the character; they
    // stay. For the bytes c2 a0, a no-break space, start has stepped back to c2 and both bytes go.
    if (c < 0 || end != text.size() || !is_white_space(c)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

namespace {

// The autopilot reads its variables at every update: one warning per variable and value is enough.
void warn_refused_setting_once(std::string_view name, std::string_view text, std::string_view why) {
  static std::mutex mutex;
  static std::set<std::string> warned;
  // The value is part of the key, so a variable changed to another bad value warns again.
  const std::string key = fmt::format("{}={}", name, text);
  {
    // Held only for the set, not while logging.
    const std::lock_guard lock(mutex);
    if (!warned.insert(key).second) return;
  }
  tesmo::Log::warn(fmt::format("RAVONTA: {} is \"{}\", {}; the default is used", name, text, why));
}

}  // namespace

std::optional<float> float_setting(std::string_view name, std::string_view text) {
  const std::optional<float> value = parse_float(text);
  if (!value || std::isfinite(*value)) return value;
  warn_refused_setting_once(name, text, "not a finite number");
  return std::nullopt;
}

std::optional<float> duration_setting(std::string_view name, std::string_view text) {
  const std::optional<float> value = parse_float(text);
  // An infinity passes; text that does not parse comes back empty without a warning.
  if (!value || !std::isnan(*value)) return value;
  warn_refused_setting_once(name, text, "not a number");
  return std::nullopt;
}

std::optional<uint64_t> parse_u64(std::string_view text) { return parse_integer<uint64_t>(text, false); }
std::optional<int64_t> parse_i64(std::string_view text) { return parse_integer<int64_t>(text, true); }
std::optional<uint32_t> parse_u32(std::string_view text) { return parse_integer<uint32_t>(text, false); }

std::optional<std::pair<float, float>> parse_start(std::string_view text) {
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view x_part = text.substr(0, comma);
  std::string_view rest = text.substr(comma + 1);
  // Without a second comma find gives npos and substr takes the whole rest: "3,-20" and "3,-20,9"
  // both give 3 and -20.
  std::string_view z_part = rest.substr(0, rest.find(','));
  const auto x = float_setting("RAVONTA_START", trim_white_space(x_part));
  if (!x) return std::nullopt;
  const auto z = float_setting("RAVONTA_START", trim_white_space(z_part));
  if (!z) return std::nullopt;
  return std::pair{*x, *z};
}

GameSettings read_game_settings(const EnvLookup& env) {
  GameSettings s;
  if (auto v = env("RAVONTA_FX"); v && *v == "low") s.fx = false;
  if (auto v = env("RAVONTA_EXPOSURE")) {
    if (*v == "auto") {
      s.exposure.automatic = true;
    } else if (auto f = float_setting("RAVONTA_EXPOSURE", *v)) {
      s.exposure.factor = *f;
    }
  }
  if (auto v = env("RAVONTA_BLOOM"))
    if (auto f = float_setting("RAVONTA_BLOOM", *v)) s.bloom = *f;
  // Needs s.fx settled above; with effects off the variable is not even looked up.
  if (s.fx) {
    if (auto v = env("RAVONTA_PROBE"); v && *v == "0") s.probe = false;
  } else {
    s.probe = false;
  }
  if (auto v = env("RAVONTA_ENV"); v && *v == "ambient") s.ambient_environment = true;
  if (auto v = env("RAVONTA_LUT"); v && *v == "0") s.colour_grading = false;
  if (auto v = env("RAVONTA_MOON"))
    if (auto f = float_setting("RAVONTA_MOON", *v)) s.moon_intensity = *f;
  if (auto v = env("RAVONTA_START"))
    if (auto p = parse_start(*v)) {
      s.start_x = p->first;
      s.start_z = p->second;
    }
  if (auto v = env("RAVONTA_SEED"))
    if (auto n = parse_u64(*v)) s.seed = *n;
  // Assigned directly, because an empty result is itself the default here; settings with a plain
  // default must test the result first.
  if (auto v = env("RAVONTA_AUTOPILOT")) s.autopilot = duration_setting("RAVONTA_AUTOPILOT", *v);
  if (auto v = env("RAVONTA_CAM_ORBIT")) s.cam_orbit = float_setting("RAVONTA_CAM_ORBIT", *v);
  if (auto v = env("RAVONTA_AP_AVE"))
    if (auto n = parse_i64(*v)) s.ap_avenue = *n;
  if (auto v = env("RAVONTA_AP_TURN")) s.ap_turn_row = parse_i64(*v);
  return s;
}

}  // namespace ravonta::game
