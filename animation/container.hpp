// The curves of one track (TrackDataContainer), the kind of value they make (TrackValueKind) and
// their sampling into one TrackValue.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "animation/value.hpp"
#include "core/math/curve.hpp"

namespace tesmo {

enum class TrackValueKind : uint8_t {
  Real = 0,
  Vector2 = 1,
  Vector3 = 2,
  Vector4 = 3,
  // Three curves of angles in radians about X, Y and Z, sampled into a quaternion.
  UnitQuaternionEuler = 4,
  // Four curves: x, y, z and w.
  UnitQuaternion = 5,
};

// The curves a kind needs, by the kind's id.
inline constexpr std::array<uint8_t, 6> TRACK_VALUE_KIND_CURVE_COUNTS = {1, 2, 3, 4, 3, 4};
constexpr size_t curve_count(TrackValueKind kind) {
  return TRACK_VALUE_KIND_CURVE_COUNTS[static_cast<size_t>(kind)];
}

struct TrackDataContainer {
  // Curve i feeds component i (x, y, z, w; the angles about X, Y and Z for Euler curves).
  // Curves past what the kind needs are ignored; with fewer the container samples nothing.
  std::vector<Curve> curves;
  TrackValueKind kind = TrackValueKind::Vector3;

  // No curves, Vector3: what a track starts from before it is read.
  TrackDataContainer() = default;
  // Exactly the curves the kind needs, each with a fresh id, no name and no keys.
  explicit TrackDataContainer(TrackValueKind kind);

  std::vector<Curve>& curves_mut() { return curves; }

  // All needed curves sampled at one time, in place. Euler angles compose Z * Y * X (X applied
  // first), not renormalised; quaternion curves are normalised, and a sample of length zero
  // (or not finite) gives the identity rather than a rotation of NaNs.
  std::optional<TrackValue> fetch(float time) const;

  friend bool operator==(const TrackDataContainer&, const TrackDataContainer&) = default;
};

}  // namespace tesmo
