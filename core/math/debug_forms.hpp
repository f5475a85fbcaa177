// Debug text of the maths value types. Vectors and matrices print through the reflection's maths
// forms (a vector is a matrix of one column, [[1.0, 2.0]]); a rectangle prints as its corner and
// size. For .cpp files that print these types.
#pragma once

#include "core/math/rect.hpp"
#include "core/math/types.hpp"
#include "core/reflect/debug.hpp"
#include "core/reflect/math_reflect.hpp"

namespace tesmo {

template <class T>
void debug_form(DebugFormatter& f, const Rect<T>& r) {
  DebugRecord(f, "Rect")
      .field("position", [&](DebugFormatter& g) { debug_value(g, r.position); })
      .field("size", [&](DebugFormatter& g) { debug_value(g, r.size); })
      .finish();
}

}  // namespace tesmo
