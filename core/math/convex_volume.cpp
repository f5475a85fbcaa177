#include "core/math/convex_volume.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <glm/geometric.hpp>

namespace tesmo {
namespace {

bool finite_vector(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

struct Projected {
  Vector2 at;     // across the light
  Vector3 point;  // the corner it was projected from
};

float turn(const Vector2& o, const Vector2& a, const Vector2& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The convex outline of the points, counter-clockwise, collinear points dropped (Andrew's chain).
std::vector<Projected> outline(std::vector<Projected> points) {
  std::sort(points.begin(), points.end(), [](const Projected& a, const Projected& b) {
    return a.at.x < b.at.x || (a.at.x == b.at.x && a.at.y < b.at.y);
  });
  if (points.size() < 3) return points;
  std::vector<Projected> hull(2 * points.size());
  std::size_t k = 0;
  for (const Projected& p : points) {
    while (k >= 2 && turn(hull[k - 2].at, hull[k - 1].at, p.at) <= 0.0f) --k;
    hull[k++] = p;
  }
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && turn(hull[k - 2].at, hull[k - 1].at, points[i].at) <= 0.0f) --k;
    hull[k++] = points[i];
  }
  hull.resize(k - 1);
  return hull;
}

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
    if (plane.signed_distance(corner) < 0.0f) return false;
  }
  return true;
}

std::array<Plane, 6> planes_of(const AxisAlignedBoundingBox& box) {
  return {Plane{Vector3(1, 0, 0), -box.min.x}, Plane{Vector3(-1, 0, 0), box.max.x},
          Plane{Vector3(0, 1, 0), -box.min.y}, Plane{Vector3(0, -1, 0), box.max.y},
          Plane{Vector3(0, 0, 1), -box.min.z}, Plane{Vector3(0, 0, -1), box.max.z}};
}

std::optional<ConvexVolume> shadow_caster_volume(std::span<const Plane> receivers, const Vector3& direction,
                                                 float margin) {
  if (!finite_vector(direction) || !std::isfinite(margin) || glm::dot(direction, direction) == 0.0f)
    return std::nullopt;
  for (const Plane& plane : receivers)
    if (!finite_vector(plane.normal) || !std::isfinite(plane.d)) return std::nullopt;
  const Vector3 d = glm::normalize(direction);
  // Two axes across the light.
  const Vector3 helper = std::abs(d.x) < 0.9f ? Vector3(1.0f, 0.0f, 0.0f) : Vector3(0.0f, 1.0f, 0.0f);
  const Vector3 u = glm::normalize(glm::cross(d, helper));
  const Vector3 v = glm::cross(d, u);

  // The region's corners: where three planes meet inside all the others.
  std::vector<Projected> corners;
  float down = -std::numeric_limits<float>::infinity();
  const std::size_t n = receivers.size();
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      for (std::size_t k = j + 1; k < n; ++k) {
        const Vector3 p = Plane::intersection_point(receivers[i], receivers[j], receivers[k]);
        if (!finite_vector(p)) continue;
        const float slack = 1e-4f * std::max(1.0f, std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)}));
        if (std::any_of(receivers.begin(), receivers.end(),
                        [&](const Plane& plane) { return plane.signed_distance(p) < -slack; }))
          continue;
        corners.push_back({Vector2(glm::dot(p, u), glm::dot(p, v)), p});
        down = std::max(down, glm::dot(p, d));
      }
  if (corners.size() < 4) return std::nullopt;

  ConvexVolume volume;
  // Nothing wholly down the light of every corner shades any of them.
  volume.add_plane({-d, down + margin});
  // A bound that going towards the light (against `d`) never leaves through holds for the sweep.
  for (const Plane& plane : receivers)
    if (glm::dot(plane.normal, d) <= 0.0f) volume.add_plane({plane.normal, plane.d + margin});
  // Each edge of the outline, counter-clockwise, bounds the sweep with a plane along `d`.
  const std::vector<Projected> hull = outline(std::move(corners));
  for (std::size_t i = 0; i < hull.size() && hull.size() >= 2; ++i) {
    const Projected& a = hull[i];
    const Projected& b = hull[(i + 1) % hull.size()];
    const Vector2 edge = b.at - a.at;
    const float length = glm::length(edge);
    if (!(length > 0.0f)) continue;
    const Vector2 inward = Vector2(-edge.y, edge.x) / length;  // left of a counter-clockwise edge
    const Vector3 normal = inward.x * u + inward.y * v;
    volume.add_plane({normal, -glm::dot(normal, a.point) + margin});
  }
  return volume;
}

}  // namespace tesmo
