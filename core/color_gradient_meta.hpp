// Descriptions of ColorGradient and GradientPoint.
#pragma once

#include "core/color_gradient.hpp"
#include "core/color_meta.hpp"

// The color field relies on the description of Color, which color_meta.hpp brings in.
TESMO_DESCRIBE(tesmo::GradientPoint, "tesmo_core::color_gradient::GradientPoint", "tesmo-core", "",
               TESMO_FIELD(location), TESMO_FIELD(color))

TESMO_DESCRIBE(tesmo::ColorGradient, "tesmo_core::color_gradient::ColorGradient", "tesmo-core",
               "", TESMO_FIELD(points))

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::GradientPoint>();
// Keeps including files from instantiating this themselves; color_gradient.cpp has the matching
// TESMO_REFLECT line.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::ColorGradient>();
// The points field has this vector type, so it needs an entry of its own.
extern template const tesmo::TypeInfo& tesmo::reflect_info<std::vector<tesmo::GradientPoint>>();
