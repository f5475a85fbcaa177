// The checks every value passes before it reaches a physics engine. Box2D aborts on its own
// assertions and Bullet silently spreads a NaN through a whole island, so stored scenes, tools
// and scripts can never hand either of them a non-finite number, a negative size or a value so
// large that the engine's arithmetic overflows.
#pragma once

#include <algorithm>
#include <cmath>

#include "core/math/types.hpp"

namespace tesmo::sanitize {

// Positions, sizes, velocities: anything larger is refused or clamped.
inline constexpr float MAX_MAGNITUDE = 1.0e7f;
// Forces, impulses, masses and densities.
inline constexpr float MAX_QUANTITY = 1.0e12f;
// Shortest and longest step the engines take; a shorter one is no step at all.
inline constexpr float MIN_STEP = 1.0e-6f;
inline constexpr float MAX_STEP = 10.0f;

inline bool finite(float v) { return std::isfinite(v); }
template <glm::length_t N>
bool finite(const glm::vec<N, float>& v) {
  for (glm::length_t i = 0; i < N; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}
inline bool finite(const UnitQuaternion& q) { return finite(Vector4(q.x, q.y, q.z, q.w)); }

inline bool bounded(float v, float limit = MAX_MAGNITUDE) { return std::isfinite(v) && std::fabs(v) <= limit; }
template <glm::length_t N>
bool bounded(const glm::vec<N, float>& v, float limit = MAX_MAGNITUDE) {
  for (glm::length_t i = 0; i < N; ++i)
    if (!bounded(v[i], limit)) return false;
  return true;
}

// A non-finite value becomes `fallback`; a finite one is clamped into [lo, hi].
inline float clamp_or(float v, float lo, float hi, float fallback) {
  return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}
template <glm::length_t N>
glm::vec<N, float> clamp_or(const glm::vec<N, float>& v, float limit, float fallback = 0.0f) {
  glm::vec<N, float> out;
  for (glm::length_t i = 0; i < N; ++i) out[i] = clamp_or(v[i], -limit, limit, fallback);
  return out;
}
// A unit rotation: normalised, or the identity when it cannot be.
inline UnitQuaternion unit_or_identity(const UnitQuaternion& q) {
  const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!std::isfinite(length) || length < 1.0e-12f) return UnitQuaternion(1.0f, 0.0f, 0.0f, 0.0f);
  return UnitQuaternion(q.w / length, q.x / length, q.y / length, q.z / length);
}

// The step length an engine takes: 0 for a non-finite, negative or tiny one, at most MAX_STEP.
inline float step_length(float dt) {
  if (!std::isfinite(dt) || dt < MIN_STEP) return 0.0f;
  return std::min(dt, MAX_STEP);
}

}  // namespace tesmo::sanitize
