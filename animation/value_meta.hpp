// Descriptions of the value types (animation/value.hpp), for the files that reflect, visit or
// print them.
#pragma once

#include "animation/value.hpp"
#include "core/reflect/describe.hpp"
#include "core/reflect/math_paths.hpp"
#include "core/reflect/std_paths.hpp"

// Pairs an enumerator with its own spelling, as in {tesmo::ValueType::Bool, "Bool"}.
#define TESMO_VALUE_TYPE_META_ENTRY(name) {tesmo::ValueType::name, #name},
// The entries come from the same list as the enum, so they stand in id order, which
// value_type_name needs when it indexes them by value. A type added to the list reaches the enum
// and this table by itself, but VALUE_TYPE_COUNT and the id arithmetic in animation/value.cpp are
// written by hand and must be changed with it.
TESMO_DESCRIBE_ENUM(tesmo::ValueType, "tesmo_animation::value::ValueType", "tesmo-animation",
                    TESMO_ANIMATION_VALUE_TYPES(TESMO_VALUE_TYPE_META_ENTRY))
#undef TESMO_VALUE_TYPE_META_ENTRY
TESMO_DESCRIBE_ENUM_DOC(tesmo::ValueType, " An actual type of a property value.")

TESMO_DESCRIBE(tesmo::PropertyBinding, "tesmo_animation::value::PropertyBinding", "tesmo-animation",
               " A property of a node reached through reflection, with the property's actual type.",
               TESMO_FIELD(name, .description = " A path to a property (`foo.bar.baz[1]user@example.com`)"),
               TESMO_FIELD(value_type,
                           .description = " Actual property type (only numeric properties are supported)."))

TESMO_DESCRIBE_VARIANT(tesmo::ValueBinding, "tesmo_animation::value::ValueBinding", "tesmo-animation",
                       " Value binding tells the animation system which property of a node a track "
                       "sets. Position, scale and rotation are fast special cases; any other "
                       "numeric property is reached through reflection, which is slower.",
                       "Position", "Scale", "Rotation", "Property")

TESMO_DESCRIBE_VARIANT(tesmo::TrackValue, "tesmo_animation::value::TrackValue", "tesmo-animation", "",
                       "Real", "Vector2", "Vector3", "Vector4", "UnitQuaternion")

TESMO_DESCRIBE(tesmo::BoundValue, "tesmo_animation::value::BoundValue", "tesmo-animation", "",
               TESMO_FIELD(binding), TESMO_FIELD(value))

TESMO_DESCRIBE(tesmo::BoundValueCollection, "tesmo_animation::value::BoundValueCollection",
               "tesmo-animation", "", TESMO_FIELD(values))

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::ValueType>();
// An extern template keeps the files that include this header from instantiating the function
// themselves. The program needs an explicit instantiation in one source file, or uses of it fail
// to link.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::PropertyBinding>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::ValueBinding>();
