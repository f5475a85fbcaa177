// A plane n · p + d = 0, and the point where three planes meet (the corners of a view frustum).
#pragma once

#include "core/math/types.hpp"

namespace tesmo {

struct Plane {
  Vector3 normal{0.0f, 0.0f, 0.0f};
  float d = 0.0f;

  // n · p + d: positive on the side the normal points to.
  float signed_distance(const Vector3& p) const { return normal.x * p.x + normal.y * p.y + normal.z * p.z + d; }

  // No test is made: normals that are linearly dependent give infinite or NaN components,
  // which the caller receives as they are.
  static Vector3 intersection_point(const Plane& a, const Plane& b, const Plane& c);
};

}  // namespace tesmo
