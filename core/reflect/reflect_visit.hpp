// TESMO_REFLECT_VISIT(T): TESMO_REFLECT(T) and the registration of T's visit under its type id.
#pragma once

#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/visit_hook.hpp"
#include "core/visitor/visit.hpp"

namespace tesmo::detail {
template <class T>
Result<void, VisitError> erased_visit(void* value, std::string_view name, Visitor& visitor) {
  return visit(*static_cast<T*>(value), name, visitor);
}
template <class T>
bool register_reflected_visit() {
  register_visit(type_id_of<T>(), &erased_visit<T>);
  return true;
}
}  // namespace tesmo::detail

#define TESMO_REFLECT_VISIT(...)                                                           \
  TESMO_REFLECT(__VA_ARGS__)                                                               \
  namespace {                                                                              \
  [[maybe_unused]] const bool TESMO_REFLECT_CONCAT(tesmo_visit_registered_, __LINE__) =    \
      ::tesmo::detail::register_reflected_visit<__VA_ARGS__>();                            \
  }
