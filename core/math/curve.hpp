// A keyed one-dimensional curve: keys at ascending locations, each with the interpolation of the
// segment that starts at it. Animation tracks sample one per animated component.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/math/rect.hpp"
#include "core/uuid.hpp"

namespace tesmo {

struct CurveKeyKind {
  struct Constant {
    friend bool operator==(const Constant&, const Constant&) = default;
  };
  struct Linear {
    friend bool operator==(const Linear&, const Linear&) = default;
  };
  struct Cubic {
    float left_tangent = 0.0f;
    float right_tangent = 0.0f;
    friend bool operator==(const Cubic&, const Cubic&) = default;
  };

  // Stored ids: 0 constant, 1 linear, 2 cubic (the variant's index).
  std::variant<Constant, Linear, Cubic> value;

  constexpr CurveKeyKind() = default;
  constexpr CurveKeyKind(Constant k) : value(k) {}
  constexpr CurveKeyKind(Linear k) : value(k) {}
  constexpr CurveKeyKind(Cubic k) : value(k) {}

  uint32_t id() const { return static_cast<uint32_t>(value.index()); }
  const Cubic* cubic() const { return std::get_if<Cubic>(&value); }
  Cubic* cubic() { return std::get_if<Cubic>(&value); }

  friend bool operator==(const CurveKeyKind&, const CurveKeyKind&) = default;
};

struct CurveKey {
  Uuid id{};  // nil for a key being read; CurveKey(location, value, kind) makes a fresh one
  float location = 0.0f;
  float value = 0.0f;
  CurveKeyKind kind{};

  CurveKey() = default;
  CurveKey(float location, float value, CurveKeyKind kind);

  friend bool operator==(const CurveKey&, const CurveKey&) = default;
};

struct Curve {
  Uuid id = Uuid::new_v4();
  std::string name;
  // Ascending by location: sampling bisects them and does not check.
  std::vector<CurveKey> keys;

  Curve() = default;
  // Sorts the keys by location (stable; keys whose location is not a number go last) and gives
  // the curve a fresh identifier and no name.
  static Curve from_keys(std::vector<CurveKey> keys);

  float fetch(float location) const;
  // x along locations, y along values, including the turning points of cubic segments.
  Rectf bounds() const;

  friend bool operator==(const Curve&, const Curve&) = default;
};

}  // namespace tesmo
