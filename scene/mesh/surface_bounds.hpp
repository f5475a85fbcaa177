// Where the vertex stage can place the vertices of one surface data, in the data's own space:
// the box of its positions, per bone slot the box of the vertices that lean on it, and per blend
// shape the box of its position offsets. A mesh poses these boxes with its bones and weights to
// bound what it draws, which a skinned or blended mesh draws outside its bind-pose box.
//
// Why the posed boxes of a vertex's bones hold it: the stage draws a skinned vertex at the sum of
// its weights times its bones' matrices applied to it, and since those matrices are affine, the
// sum's fourth component is the sum of the weights; after the perspective divide the point drawn
// is the average of the posed points, each by its share of the weights, which lies in the box
// around the posed boxes of the bones with a positive weight.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/math/aabb.hpp"

namespace tesmo {

struct SurfaceData;

// The matrices of the bone block the vertex stage reads: a bone index past the last is clamped
// to it, and the matrices past a surface's own bones are zero.
inline constexpr std::size_t SKIN_BONE_SLOTS = 255;

struct SurfaceBounds {
  AxisAlignedBoundingBox positions;
  // By bone slot; a slot no vertex leans on holds the empty box, and the list ends at the last
  // slot used.
  std::vector<AxisAlignedBoundingBox> bone_slots;
  // By layer of the blend-shape storage; each holds the origin, the offset of vertices a shape
  // does not move.
  std::vector<AxisAlignedBoundingBox> shape_offsets;

  // What the bounds were worked out from: the same data with changed vertices or other blend
  // shapes has them worked out again.
  std::uint64_t vertex_modifications = 0;
  std::uint32_t vertex_count = 0;
  const void* vertex_bytes = nullptr;
  const void* shape_storage = nullptr;
};

// The data's bounds, worked out on first use and kept with the data while its vertices and blend
// shapes stay as they are. The caller holds the data's resource lock.
const SurfaceBounds& surface_bounds(const SurfaceData& data);

// How far the blend shapes at these weights (the fractions the vertex stage multiplies by) can
// move a vertex: per axis, the sum over the shapes of the weight times the shape's offset box.
// Shapes past the storage's layers move nothing.
AxisAlignedBoundingBox blend_shape_reach(const SurfaceBounds& bounds, std::span<const float> weights);

inline bool is_empty_box(const AxisAlignedBoundingBox& box) { return !(box.min.x <= box.max.x); }

}  // namespace tesmo
