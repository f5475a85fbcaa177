/*
 * Builds an octree in one recursive pass. Octree::build wraps the triangles in a box, gives
 * Builder the full list of triangle indices and takes over its node array once the recursion ends.
 * Each box that splits is cut into eight, and its list is filtered by bounding-box overlap for
 * each child, so a triangle on a border lands in several children. A node is appended when it is
 * finished, children before their parent, which puts the root last.
 */
#include "core/math/octree.hpp"

#include <cmath>
#include <limits>

#include "core/fatal.hpp"

namespace tesmo {
namespace {

constexpr float k_octree_epsilon = 1.1920929e-7f;

// Separating-axis test of the triangle's bounding box against the box; touching counts as
// overlapping and a comparison with NaN rejects nothing.
bool overlaps(const OctreeTriangle& t, const AxisAlignedBoundingBox& box) {
  for (int axis = 0; axis < 3; ++axis) {
    float lo = std::numeric_limits<float>::max(), hi = -std::numeric_limits<float>::max();
    for (const Vector3& p : t) {
      if (p[axis] < lo) lo = p[axis];
      if (p[axis] > hi) hi = p[axis];
    }
    float distance = std::fabs((lo + hi) * 0.5f - (box.min[axis] + box.max[axis]) * 0.5f);
    float reach = (hi - lo) * 0.5f + (box.max[axis] - box.min[axis]) * 0.5f;
    if (distance > reach) return false;
  }
  return true;
}

// Both halves of an axis use the same centre value, so neighbouring children share a face and
// leave no gap. Child 5 (binary 101) takes the upper x, lower z and upper y halves.
std::array<AxisAlignedBoundingBox, 8> split(const AxisAlignedBoundingBox& box) {
  Vector3 c((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
            (box.min.z + box.max.z) * 0.5f);
  std::array<AxisAlignedBoundingBox, 8> children;
  for (unsigned k = 0; k < 8; ++k) {
    AxisAlignedBoundingBox& child = children[k];
    bool upper_x = k & 1, upper_z = k & 2, upper_y = k & 4;
    child.min = Vector3(upper_x ? c.x : box.min.x, upper_y ? c.y : box.min.y, upper_z ? c.z : box.min.z);
    child.max = Vector3(upper_x ? box.max.x : c.x, upper_y ? box.max.y : c.y, upper_z ? box.max.z : c.z);
  }
  return children;
}

struct Builder {
  std::span<const OctreeTriangle> triangles;
  size_t threshold;
  std::vector<OctreeNode> nodes;

  size_t build(const AxisAlignedBoundingBox& box, std::vector<uint32_t> indices, unsigned depth) {
    if (indices.size() <= threshold || depth >= Octree::k_max_depth) {
      nodes.push_back(OctreeLeaf{std::move(indices), box});
      return nodes.size() - 1;
    }
    std::array<AxisAlignedBoundingBox, 8> children = split(box);
    // Kept local until its children are done: the recursive calls grow nodes, which may move its
    // elements, so children are recorded by position too.
    OctreeBranch branch{box, {}};
    for (unsigned k = 0; k < 8; ++k) {
      std::vector<uint32_t> inside;
      for (uint32_t i : indices)
        if (overlaps(triangles[i], children[k])) inside.push_back(i);
      branch.leaves[k] = build(children[k], std::move(inside), depth + 1);
    }
    nodes.push_back(std::move(branch));
    return nodes.size() - 1;
  }
};

}  // namespace

Octree Octree::build(std::span<const OctreeTriangle> triangles, size_t split_threshold) {
  // With a larger count the uint32_t counter below would wrap before reaching the size, and the
  // loop would never end.
  if (triangles.size() > std::numeric_limits<uint32_t>::max())
    fatal("an octree indexes fewer than 2^32 triangles");
  AxisAlignedBoundingBox box;
  for (const OctreeTriangle& t : triangles)
    for (const Vector3& p : t) box.add_point(p);
  if (!triangles.empty()) {
    // Gives flat input some thickness: triangles in the plane z = 0 get a box from about -1.19e-7
    // to 1.19e-7.
    box.min -= Vector3(k_octree_epsilon);
    box.max += Vector3(k_octree_epsilon);
  }
  std::vector<uint32_t> indices(triangles.size());
  for (uint32_t i = 0; i < indices.size(); ++i) indices[i] = i;

  Builder builder{triangles, split_threshold, {}};
  Octree tree;
  tree.root = builder.build(box, std::move(indices), 0);
  tree.nodes = std::move(builder.nodes);
  return tree;
}

}  // namespace tesmo
