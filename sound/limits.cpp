/*
 * Handles the values that fail the inline range check: each is turned into one the mix can use,
 * and the first of a run is also logged.
 */
#include "sound/limits.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/log.hpp"

namespace tesmo {

std::string value_text(float value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof(text), value).ptr;
  return std::string(text, end);
}

float CheckedValue::fallback(float value, float min, float max) {
  if (!std::isfinite(value)) return good_;
  // The clamped value also becomes the last good one: with a range of 0 to 1, a 5 followed by a
  // NaN gives 1 both times.
  good_ = std::clamp(value, min, max);
  return good_;
}

float CheckedValue::report(float value, float min, float max, const std::string& subject) {
  reported_ = true;
  const float in_force = fallback(value, min, max);
  if (!std::isfinite(value)) {
    Log::err(subject + " of " + value_text(value) + " is not a finite number; it stays at " + value_text(in_force) +
             ".");
  } else {
    Log::warn(subject + " of " + value_text(value) + " lies outside " + value_text(min) + " to " + value_text(max) +
              "; " + value_text(in_force) + " is used.");
  }
  return in_force;
}

}  // namespace tesmo
