// An axis-aligned bounding box in 32-bit floats.
#pragma once

#include <limits>

#include "core/math/types.hpp"

namespace tesmo {

struct AxisAlignedBoundingBox {
  // Empty by default: inverted by the largest float, so the first point added sets both corners.
  Vector3 min{std::numeric_limits<float>::max()};
  Vector3 max{-std::numeric_limits<float>::max()};

  void add_point(const Vector3& p) {
    for (int i = 0; i < 3; ++i) {
      if (p[i] < min[i]) min[i] = p[i];
      if (p[i] > max[i]) max[i] = p[i];
    }
  }

  // The box around the eight corners moved by `m`: per axis the translation plus, column by
  // column, the smaller (larger) of the column's products with the two bounds. The sums run in
  // float, term by term, so an empty box under a basis whose row magnitudes add up past one
  // overflows to infinity and covers all of space.
  AxisAlignedBoundingBox transform(const Matrix4& m) const {
    AxisAlignedBoundingBox out;
    for (int i = 0; i < 3; ++i) {
      float low = m[3][i], high = m[3][i];
      for (int j = 0; j < 3; ++j) {
        const float a = m[j][i] * min[j], b = m[j][i] * max[j];
        low += b < a ? b : a;  // std::min and std::max, term for term
        high += a < b ? b : a;
      }
      out.min[i] = low;
      out.max[i] = high;
    }
    return out;
  }

  friend bool operator==(const AxisAlignedBoundingBox&, const AxisAlignedBoundingBox&) = default;
};

}  // namespace tesmo
