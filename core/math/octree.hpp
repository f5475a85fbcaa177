// An octree over a list of triangles: boxes split into octants until a box holds no more
// triangles than the split threshold. Leaves keep the indices of the triangles whose bounding
// boxes overlap them; the owner keeps the triangles.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "core/math/aabb.hpp"
#include "core/math/types.hpp"

namespace tesmo {

using OctreeTriangle = std::array<Vector3, 3>;

struct OctreeLeaf {
  std::vector<uint32_t> indices;  // ascending
  AxisAlignedBoundingBox bounds;
  friend bool operator==(const OctreeLeaf&, const OctreeLeaf&) = default;
};

// Child k takes the x half from bit 0 of k, the z half from bit 1 and the y half from bit 2.
struct OctreeBranch {
  AxisAlignedBoundingBox bounds;
  std::array<size_t, 8> leaves{};  // positions in Octree::nodes, all before the branch itself
  friend bool operator==(const OctreeBranch&, const OctreeBranch&) = default;
};

using OctreeNode = std::variant<OctreeLeaf, OctreeBranch>;

struct Octree {
  // A box this deep becomes a leaf whatever it holds. Without a bound, more triangles than the
  // threshold meeting in one region (or a threshold of 0) would split without end; worst-case
  // node counts grow as 8 to this power.
  static constexpr unsigned k_max_depth = 5;

  std::vector<OctreeNode> nodes;  // in the order the build finishes them; the root is last
  size_t root = 0;

  // The input holds fewer than 2^32 triangles.
  static Octree build(std::span<const OctreeTriangle> triangles, size_t split_threshold);
};

}  // namespace tesmo
