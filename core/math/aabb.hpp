// An axis-aligned bounding box in 32-bit floats.
#pragma once

#include <algorithm>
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

  friend bool operator==(const AxisAlignedBoundingBox&, const AxisAlignedBoundingBox&) = default;
};

// The axis-aligned box around a box moved by a matrix: per axis, the translation plus, for each
// basis column, the smaller and the larger of that column's element times the box's minimum and
// maximum on that column's axis.
inline AxisAlignedBoundingBox transform_aabb(const AxisAlignedBoundingBox& box, const Matrix4& m) {
  AxisAlignedBoundingBox out;
  for (int i = 0; i < 3; ++i) {
    float low = m[3][i], high = m[3][i];
    for (int j = 0; j < 3; ++j) {
      const float a = m[j][i] * box.min[j], b = m[j][i] * box.max[j];
      low += std::min(a, b);
      high += std::max(a, b);
    }
    out.min[i] = low;
    out.max[i] = high;
  }
  return out;
}

}  // namespace tesmo
