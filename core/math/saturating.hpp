// Float to integer conversions that never overflow: truncated towards zero, clamped to the
// integer type's range, NaN giving 0 (sizes and pixel positions computed in floats).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tesmo {

inline std::int32_t saturating_i32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

inline std::uint32_t saturating_u32(float v) {
  if (!(v > 0.0f)) return 0;  // negative, zero and NaN
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

}  // namespace tesmo
