// A convex volume bounded by planes, with the conservative box test culling uses, and the volume
// from which a directional light's shadow can fall onto a given convex region.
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
  static constexpr std::size_t MAX_PLANES = 32;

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

// The six planes that bound a box, normals inwards.
std::array<Plane, 6> planes_of(const AxisAlignedBoundingBox& box);

// Where anything that shadows the region `receivers` bound (planes with inward unit normals)
// must lie, for a light shining along `direction` (from the light towards what it lights): the
// region's outline seen along `direction` swept along it, bounded down the light by the region's
// planes that face away from the light and by its farthest corner, grown by `margin` on every
// side; it has no end towards the light. None when the input is not finite, the direction has
// no length or the planes bound no solid with corners.
std::optional<ConvexVolume> shadow_caster_volume(std::span<const Plane> receivers, const Vector3& direction,
                                                 float margin);

}  // namespace tesmo
