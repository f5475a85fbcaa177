// Splits one polygon (corners in boundary order, in space) into triangles of corner indices.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "core/math/types.hpp"

namespace tesmo {

using PolygonTriangle = std::array<size_t, 3>;

// Empties `triangles` (keeping its storage) and appends the polygon's triangles. Three corners
// give (0, 1, 2); four are cut along the diagonal the angle rule picks; more are projected onto
// the coordinate plane closest to the polygon and cut by ear clipping. Degenerate input gives
// fewer triangles, never an error.
void triangulate_polygon(std::span<const Vector3> points, std::vector<PolygonTriangle>& triangles);

}  // namespace tesmo
