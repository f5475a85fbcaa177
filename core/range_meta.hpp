// The description of Range<T> (fields "start" and "end", stored as "Start" and "End") and its
// debug text, 0.0..1.5. Include where ranges are reflected, visited or printed.
#pragma once

#include "core/range.hpp"
#include "core/reflect/debug.hpp"
#include "core/reflect/describe.hpp"
#include "core/reflect/type_path.hpp"

namespace tesmo {

inline constexpr std::string_view k_range_path_prefix = "tesmo_core::range::Range<";

template <HasTypePath T>
struct TypeMeta<Range<T>> {
  using Self = Range<T>;
  static constexpr std::string_view type_path = Join<k_range_path_prefix, TypePath<T>::value, k_path_close>::value;
  static constexpr std::string_view package = "tesmo-core";
  static constexpr std::string_view description = "";
  static constexpr auto fields() { return std::make_tuple(TESMO_FIELD(start), TESMO_FIELD(end)); }
};

template <class T>
void debug_value(DebugFormatter& f, const T& v);

// The bounds with the range's own options and no blanks: 0.0..1.5, -2..5.
template <class T>
void debug_form(DebugFormatter& f, const Range<T>& range) {
  debug_value(f, range.start);
  f.write("..");
  debug_value(f, range.end);
}

}  // namespace tesmo
