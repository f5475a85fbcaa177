// A convex volume bounded by planes, with the conservative box test culling uses, and the volume
// from which a directional light's shadow can fall into a given hexahedron.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "core/math/aabb.hpp"
#include "core/math/plane.hpp"
#include "core/math/types.hpp"

namespace tesmo {

class ConvexVolume {
 public:
  static constexpr std::size_t MAX_PLANES = 16;

  // `plane` has a unit normal pointing inwards: the inside is where n · p + d >= 0. Planes past
  // MAX_PLANES are left out, which only makes the volume larger.
  void add_plane(const Plane& plane);
  // False only when the box certainly lies outside: wholly behind one plane. A box with bounds
  // that are not finite numbers (an empty one among them) is never culled here.
  bool intersects_aabb(const AxisAlignedBoundingBox& box) const;

  std::span<const Plane> planes() const { return {planes_.data(), count_}; }

 private:
  std::array<Plane, MAX_PLANES> planes_{};
  std::size_t count_ = 0;
};

// A hexahedron given by its six planes (inward unit normals) and eight corners in the order of
// Frustum: planes left, right, top, bottom, far, near; corners (left, top, far), (left, bottom,
// far), (right, bottom, far), (right, top, far), then the same four on the near plane.
struct Hexahedron {
  std::array<Plane, 6> planes{};
  std::array<Vector3, 8> corners{};
};

// The points whose light, shining along `direction` (from the light towards what it lights),
// reaches `receivers` grown by `margin` on every side: only there can anything shadow them.
// It is the hexahedron swept back towards the light, bounded by the faces that look away from
// the light and by the planes through its outline along `direction`; it has no end towards the
// light. None when the input is not finite or the direction has no length.
std::optional<ConvexVolume> shadow_caster_volume(const Hexahedron& receivers, const Vector3& direction, float margin);

}  // namespace tesmo
