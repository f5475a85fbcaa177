#include "core/color_gradient.hpp"

#include <cmath>

#include "core/color_gradient_meta.hpp"
#include "core/reflect/reflect_impl.hpp"

namespace tesmo {
namespace {

// Truncation toward zero makes the blend asymmetric on purpose: rising components are cut
// down, falling ones up, exactly as stored gradients were authored against.
uint8_t blend(uint8_t a, uint8_t b, float t) {
  float delta = static_cast<float>(static_cast<int>(b) - static_cast<int>(a)) * t;
  if (std::isnan(delta)) return a;  // a location that is not a number blends nothing
  return static_cast<uint8_t>(static_cast<int>(a) + static_cast<int>(std::trunc(delta)));
}

}  // namespace

Color ColorGradient::get_color(float x) const {
  if (points.empty()) return Color::WHITE;
  if (points.size() == 1) return points.front().color;
  if (x <= points.front().location) return points.front().color;
  if (x >= points.back().location) return points.back().color;

  size_t left = 0;
  for (size_t i = 0; i < points.size(); ++i)
    if (points[i].location <= x) left = i;
  // x is below the last point's location, so the last point never qualifies as left.
  const GradientPoint& l = points[left];
  const GradientPoint& r = points[left + 1];
  float t = (x - l.location) / (r.location - l.location);
  return Color{blend(l.color.r, r.color.r, t), blend(l.color.g, r.color.g, t),
               blend(l.color.b, r.color.b, t), blend(l.color.a, r.color.a, t)};
}

}  // namespace tesmo

TESMO_REFLECT(tesmo::GradientPoint)
TESMO_REFLECT(tesmo::ColorGradient)
TESMO_REFLECT(std::vector<tesmo::GradientPoint>)
