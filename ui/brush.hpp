// What the toolkit paints with: a solid colour or a linear or radial gradient. Gradient
// coordinates are local to the widget's rectangle: (0, 0) its top left, (1, 1) its bottom right.
#pragma once

#include <variant>
#include <vector>

#include "core/color.hpp"
#include "core/math/types.hpp"

namespace tesmo::ui {

struct GradientStop {
  float stop = 0.0f;  // position along the gradient, 0 at its start and 1 at its end
  Color color;

  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

struct LinearGradient {
  Vector2 from{0.0f, 0.0f};
  Vector2 to{1.0f, 0.0f};
  std::vector<GradientStop> stops;

  friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

struct RadialGradient {
  Vector2 center{0.5f, 0.5f};
  std::vector<GradientStop> stops;

  friend bool operator==(const RadialGradient&, const RadialGradient&) = default;
};

// The alternative's position is its stored id: never reorder.
using BrushKind = std::variant<Color, LinearGradient, RadialGradient>;

struct Brush {
  BrushKind kind;

  Brush() = default;
  Brush(Color color) : kind(color) {}
  Brush(LinearGradient gradient) : kind(std::move(gradient)) {}
  Brush(RadialGradient gradient) : kind(std::move(gradient)) {}
  static Brush solid(Color color) { return Brush(color); }

  // The colour of a solid brush, else nothing.
  const Color* solid_color() const { return std::get_if<Color>(&kind); }

  friend bool operator==(const Brush&, const Brush&) = default;
};

// Sizes of the four sides of a frame: margins and border strokes.
struct Thickness {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;

  static constexpr Thickness uniform(float v) { return {v, v, v, v}; }
  float horizontal() const { return left + right; }
  float vertical() const { return top + bottom; }

  friend bool operator==(const Thickness&, const Thickness&) = default;
};

}  // namespace tesmo::ui
