// The convex hull of points around the origin, as triangles wound outwards.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace sofa2hrir {

struct Point {
  double x, y, z;
};

// Triangles over the indices of `points`; empty when fewer than four points span a volume.
std::vector<std::array<uint32_t, 3>> convex_hull(const std::vector<Point>& points);

}  // namespace sofa2hrir
