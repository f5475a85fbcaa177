/*
 * Gives the dynamic value types their reflection paths, field description and debug text hooks,
 * and declares the reflect_info instantiations extern so that including files do not generate
 * their own.
 */
#pragma once

#include "core/dyntype.hpp"
#include "core/reflect/describe.hpp"
#include "core/reflect/std_paths.hpp"

namespace tesmo {

class DebugFormatter;
void debug_form(DebugFormatter& f, const DynTypeWrapper& wrapper);
void debug_form(DebugFormatter& f, const DynTypeContainer& container);
void debug_form(DebugFormatter& f, const DynTypeError& error);

template <>
struct TypePath<DynTypeWrapper> {
  static constexpr std::string_view value = "tesmo_core::dyntype::DynTypeWrapper";
};

}  // namespace tesmo

TESMO_DESCRIBE(tesmo::DynTypeContainer, "tesmo_core::dyntype::DynTypeContainer", "tesmo-core", "",
               TESMO_FIELD(value, .name = "0"))

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::DynTypeWrapper>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::DynTypeContainer>();
// Listed separately because the container's one field has this optional type, not the wrapper type
// itself.
extern template const tesmo::TypeInfo&
tesmo::reflect_info<std::optional<tesmo::DynTypeWrapper>>();
