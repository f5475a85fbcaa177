// A colour gradient: colour points along a line, blended by location.
#pragma once

#include <vector>

#include "core/color.hpp"

namespace tesmo {

struct GradientPoint {
  float location = 0.0f;
  Color color = Color::WHITE;

  friend bool operator==(const GradientPoint&, const GradientPoint&) = default;
};

struct ColorGradient {
  // Sampling expects ascending locations, but every rule is stated over list positions, so any
  // order gives a deterministic result.
  std::vector<GradientPoint> points;

  // Opaque white without points; the one colour with one point; else the blend of the last
  // point at or below x with the point after it.
  Color get_color(float location) const;

  friend bool operator==(const ColorGradient&, const ColorGradient&) = default;
};

}  // namespace tesmo
