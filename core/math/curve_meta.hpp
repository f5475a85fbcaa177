// Descriptions of the curve types, for the files that reflect, visit or print them.
#pragma once

#include "core/math/curve.hpp"
#include "core/reflect/describe.hpp"
#include "core/reflect/reflect.hpp"
#include "core/reflect/std_paths.hpp"

namespace tesmo {

class DebugFormatter;
void debug_form(DebugFormatter& f, const CurveKeyKind& kind);

template <>
struct TypePath<CurveKeyKind> {
  static constexpr std::string_view value = "tesmo_math::curve::CurveKeyKind";
};

}  // namespace tesmo

TESMO_DESCRIBE(tesmo::CurveKey, "tesmo_math::curve::CurveKey", "tesmo-core", "",
               TESMO_FIELD(id), TESMO_FIELD(location), TESMO_FIELD(value), TESMO_FIELD(kind))

// A curve reflects as one opaque value: its fields are visited and printed, not reflected.
TESMO_DESCRIBE(tesmo::Curve, "tesmo_math::curve::Curve", "tesmo-core", "",
               TESMO_FIELD(id, .hidden = true), TESMO_FIELD(name, .hidden = true),
               TESMO_FIELD(keys, .hidden = true))

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::CurveKeyKind>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Curve>();
