// The visit of a reflected type, reachable by its type id: lets type-erased code (the registry
// sweep, tools) save and load a value it knows only through reflection. Registered by
// TESMO_REFLECT (core/reflect/reflect_impl.hpp) with the type's table.
#pragma once

#include <string_view>

#include "core/result.hpp"
#include "core/type_id.hpp"

namespace tesmo {

class Visitor;
class VisitError;

using ErasedVisit = Result<void, VisitError> (*)(void* value, std::string_view name, Visitor& visitor);

void register_visit(TypeId id, ErasedVisit visit);
// nullptr when the type registered no visit.
ErasedVisit find_visit(TypeId id);

}  // namespace tesmo
