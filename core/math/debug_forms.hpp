// Debug text of the maths types: a vector prints as a matrix of one column, [[1.0, 2.0]], and a
// rectangle as its corner and size.
#pragma once

#include "core/math/rect.hpp"
#include "core/math/types.hpp"
#include "core/reflect/debug.hpp"

namespace tesmo {

template <class T>
void debug_value(DebugFormatter& f, const T& v);

template <glm::length_t N, class T, glm::qualifier Q>
void debug_form(DebugFormatter& f, const glm::vec<N, T, Q>& v) {
  DebugList outer(f);
  outer.item([&](DebugFormatter& g) {
    DebugList column(g);
    for (glm::length_t i = 0; i < N; ++i)
      column.item([&](DebugFormatter& h) { debug_value(h, v[i]); });
    column.finish();
  });
  outer.finish();
}

// A matrix prints its columns in storage order, each as a list: [[m00, m10], [m01, m11]].
template <glm::length_t C, glm::length_t R, class T, glm::qualifier Q>
void debug_form(DebugFormatter& f, const glm::mat<C, R, T, Q>& m) {
  DebugList outer(f);
  for (glm::length_t c = 0; c < C; ++c) {
    outer.item([&](DebugFormatter& g) {
      DebugList column(g);
      for (glm::length_t r = 0; r < R; ++r)
        column.item([&](DebugFormatter& h) { debug_value(h, m[c][r]); });
      column.finish();
    });
  }
  outer.finish();
}

template <class T>
void debug_form(DebugFormatter& f, const Rect<T>& r) {
  DebugRecord(f, "Rect")
      .field("position", [&](DebugFormatter& g) { debug_form(g, r.position); })
      .field("size", [&](DebugFormatter& g) { debug_form(g, r.size); })
      .finish();
}

}  // namespace tesmo
