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

  friend bool operator==(const AxisAlignedBoundingBox&, const AxisAlignedBoundingBox&) = default;
};

}  // namespace tesmo
