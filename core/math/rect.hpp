// An axis-aligned rectangle given by one corner and its size.
#pragma once

#include "core/math/types.hpp"

namespace tesmo {

template <class T>
struct Rect {
  Vector2T<T> position{};
  Vector2T<T> size{};

  constexpr Rect() = default;
  constexpr Rect(T x, T y, T w, T h) : position(x, y), size(w, h) {}

  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

using Rectf = Rect<float>;

}  // namespace tesmo
