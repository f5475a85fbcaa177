#include "core/math/convex_volume.hpp"

#include <cmath>

#include <glm/geometric.hpp>

#include "core/math/frustum.hpp"

namespace tesmo {
namespace {

bool finite_vector(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float distance_in_front(const Plane& p, const Vector3& point) { return glm::dot(p.normal, point) + p.d; }

// The twelve edges of a hexahedron in Frustum's order: their two corners and the two planes
// that meet there.
struct HexahedronEdge {
  std::size_t a, b, plane_a, plane_b;
};
using F = Frustum;
constexpr std::array<HexahedronEdge, 12> HEXAHEDRON_EDGES = {{
    {0, 1, F::Left, F::Far},   {1, 2, F::Bottom, F::Far},  {2, 3, F::Right, F::Far},     {3, 0, F::Top, F::Far},
    {4, 5, F::Left, F::Near},  {5, 6, F::Bottom, F::Near}, {6, 7, F::Right, F::Near},    {7, 4, F::Top, F::Near},
    {0, 4, F::Left, F::Top},   {1, 5, F::Left, F::Bottom}, {2, 6, F::Right, F::Bottom},  {3, 7, F::Right, F::Top},
}};

}  // namespace

void ConvexVolume::add_plane(const Plane& plane) {
  if (count_ < MAX_PLANES) planes_[count_++] = plane;
}

bool ConvexVolume::intersects_aabb(const AxisAlignedBoundingBox& box) const {
  // Bounds far past any scene (an empty box holds the largest floats) could overflow the sums.
  constexpr float BOUND = 1e30f;
  for (int i = 0; i < 3; ++i)
    if (!(box.min[i] >= -BOUND && box.max[i] <= BOUND && box.min[i] <= box.max[i])) return true;
  for (const Plane& plane : planes()) {
    // The corner farthest along the normal is the one most inside.
    const Vector3 corner(plane.normal.x >= 0.0f ? box.max.x : box.min.x,
                         plane.normal.y >= 0.0f ? box.max.y : box.min.y,
                         plane.normal.z >= 0.0f ? box.max.z : box.min.z);
    if (distance_in_front(plane, corner) < 0.0f) return false;
  }
  return true;
}

std::optional<ConvexVolume> shadow_caster_volume(const Hexahedron& receivers, const Vector3& direction, float margin) {
  if (!finite_vector(direction) || !std::isfinite(margin) || glm::dot(direction, direction) == 0.0f) return std::nullopt;
  const Vector3 d = glm::normalize(direction);
  Vector3 center(0.0f);
  for (const Vector3& corner : receivers.corners) {
    if (!finite_vector(corner)) return std::nullopt;
    center += corner / 8.0f;
  }
  for (const Plane& plane : receivers.planes)
    if (!finite_vector(plane.normal) || !std::isfinite(plane.d)) return std::nullopt;

  // A face stays a bound when going towards the light (against `d`) never leaves through it.
  std::array<bool, 6> kept{};
  for (std::size_t i = 0; i < 6; ++i) kept[i] = glm::dot(receivers.planes[i].normal, d) <= 0.0f;

  ConvexVolume volume;
  for (std::size_t i = 0; i < 6; ++i)
    if (kept[i]) volume.add_plane({receivers.planes[i].normal, receivers.planes[i].d + margin});
  // Where a kept face meets one the sweep leaves through, the outline runs: the plane through
  // that edge along `d` bounds the sweep there.
  for (const HexahedronEdge& edge : HEXAHEDRON_EDGES) {
    if (kept[edge.plane_a] == kept[edge.plane_b]) continue;
    const Vector3 a = receivers.corners[edge.a];
    const Vector3 along = receivers.corners[edge.b] - a;
    Vector3 normal = glm::cross(along, d);
    const float length = glm::length(normal);
    // An edge along the light lies in both its faces' planes; nothing more to bound.
    if (!(length > 1e-6f * glm::length(along))) continue;
    normal /= length;
    if (glm::dot(normal, center - a) < 0.0f) normal = -normal;
    volume.add_plane({normal, -glm::dot(normal, a) + margin});
  }
  return volume;
}

}  // namespace tesmo
