// The ride's number conventions: f32 to integer conversions saturate and give 0 for NaN;
// scores and counters are u32 with wrapping arithmetic.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "game/city/grid.hpp"

namespace ravonta::game {

inline constexpr float PI = 3.14159265f;

inline int64_t saturating_i64(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18f) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2233720368547758e18f) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}
inline int64_t floor_i64(float v) { return saturating_i64(std::floor(v)); }
// Halves away from zero.
inline int64_t round_i64(float v) { return saturating_i64(std::round(v)); }
inline uint32_t saturating_u32(float v) {
  if (std::isnan(v) || v <= 0.0f) return 0;
  if (v >= 4294967295.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

// The district of a point northwards: the river band first, then the row bands.
inline District district_at(float z) {
  if (z > 2909.0f && z < 3123.0f) return District::River;
  return district_of_row(floor_i64((z - 9.0f) / 58.0f));
}

// value += (target - value) * (1 - e^(-k dt)): the same approach whatever the frame rate.
inline float smooth(float value, float target, float k, float dt) {
  return value + (target - value) * (1.0f - std::exp(-k * dt));
}

}  // namespace ravonta::game
