// Reflection, visit and debug text of Cell<T>. A cell is opaque to reflection (no fields, no
// field names, no views; only replaced whole), is stored exactly as the value it holds, and
// prints as Cell { value: ... }. Include where cells are reflected, visited or printed.
#pragma once

#include "core/cell.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/visitor/visit.hpp"

namespace tesmo {

inline constexpr std::string_view k_cell_path_prefix = "tesmo_core::cell::Cell<";

template <HasTypePath T>
struct TypePath<Cell<T>> {
  static constexpr std::string_view value = Join<k_cell_path_prefix, TypePath<T>::value, k_path_close>::value;
};

template <class U>
struct InfoOf<Cell<U>> {
  using type = OpaqueInfo<Cell<U>>;
};

template <class T>
void debug_form(DebugFormatter& f, const Cell<T>& cell) {
  T value = cell.get();
  DebugRecord(f, "Cell").field("value", [&](DebugFormatter& g) { debug_value(g, value); }).finish();
}

template <class T>
VisitResult visit(Cell<T>& cell, std::string_view name, Visitor& visitor) {
  T value = cell.get();
  TESMO_TRY_VOID(visit(value, name, visitor));
  if (visitor.is_reading()) cell.set(std::move(value));
  return {};
}

}  // namespace tesmo
