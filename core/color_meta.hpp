// Descriptions of Color and Hsv, for the files that reflect, visit or print records holding them.
#pragma once

#include "core/color.hpp"
#include "core/reflect/describe.hpp"
#include "core/reflect/reflect.hpp"

TESMO_DESCRIBE(tesmo::Color, "tesmo_core::color::Color", "tesmo-core", "",
               TESMO_FIELD(r), TESMO_FIELD(g), TESMO_FIELD(b), TESMO_FIELD(a))

TESMO_DESCRIBE(tesmo::Hsv, "tesmo_core::color::Hsv", "tesmo-core", "",
               TESMO_FIELD(hue, .description = " [0; 360] range"),
               TESMO_FIELD(saturation, .description = " [0; 100] range"),
               TESMO_FIELD(brightness, .description = " [0; 100] range"))

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Color>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Hsv>();
