// The view volume of a camera, a probe face or a light, built from its view-projection matrix,
// and the conservative box test every culling step uses.
#pragma once

#include <array>
#include <optional>

#include "core/math/aabb.hpp"
#include "core/math/plane.hpp"
#include "core/math/types.hpp"

namespace tesmo {

class Frustum {
 public:
  enum PlaneIndex : size_t { Left = 0, Right, Top, Bottom, Far, Near };

  // Planes left, right, top, bottom, far, near with unit normals pointing inwards; none when a
  // plane's normal has length zero. Parallel planes give non-finite corners, taken as they are.
  static std::optional<Frustum> from_view_projection(const Matrix4& view_projection);
  // The perspective of aspect 1, a vertical field of view of a right angle, near 0.01 and far
  // 1024: what a degenerate view-projection falls back to.
  static const Frustum& default_frustum();

  // False only when the box is certainly outside: all its corners lie on or behind one plane
  // and no corner of the frustum lies inside the box.
  bool intersects_aabb(const AxisAlignedBoundingBox& box) const;

  const std::array<Plane, 6>& planes() const { return planes_; }
  // (left, top, far), (left, bottom, far), (right, bottom, far), (right, top, far), then the
  // same four on the near plane.
  const std::array<Vector3, 8>& corners() const { return corners_; }
  Vector3 center() const;

 private:
  std::array<Plane, 6> planes_{};
  std::array<Vector3, 8> corners_{};
  bool finite_planes_ = true;  // every normal component and offset is a finite number
};

}  // namespace tesmo
