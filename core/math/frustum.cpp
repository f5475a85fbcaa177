#include "core/math/frustum.hpp"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace tesmo {
namespace {

Vector4 row(const Matrix4& m, int r) { return Vector4(m[0][r], m[1][r], m[2][r], m[3][r]); }

bool inside_box(const AxisAlignedBoundingBox& box, const Vector3& p) {
  return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y &&
         p.z >= box.min.z && p.z <= box.max.z;
}

bool any_corner_in_front(const Plane& plane, const AxisAlignedBoundingBox& box) {
  const Vector3& lo = box.min;
  const Vector3& hi = box.max;
  const std::array<Vector3, 8> corners = {
      Vector3(lo.x, lo.y, lo.z), Vector3(lo.x, lo.y, hi.z), Vector3(lo.x, hi.y, lo.z),
      Vector3(lo.x, hi.y, hi.z), Vector3(hi.x, lo.y, lo.z), Vector3(hi.x, lo.y, hi.z),
      Vector3(hi.x, hi.y, lo.z), Vector3(hi.x, hi.y, hi.z)};
  for (const Vector3& c : corners)
    if (plane.signed_distance(c) > 0.0f) return true;
  return false;
}

}  // namespace

std::optional<Frustum> Frustum::from_view_projection(const Matrix4& m) {
  const Vector4 r0 = row(m, 0), r1 = row(m, 1), r2 = row(m, 2), r3 = row(m, 3);
  const std::array<Vector4, 6> raw = {r3 + r0, r3 - r0, r3 - r1, r3 + r1, r3 - r2, r3 + r2};
  Frustum f;
  for (size_t i = 0; i < raw.size(); ++i) {
    const Vector4& p = raw[i];
    float squared = p.x * p.x + p.y * p.y + p.z * p.z;
    if (squared == 0.0f) return std::nullopt;
    float length = std::sqrt(squared);
    f.planes_[i] = Plane{Vector3(p.x / length, p.y / length, p.z / length), p.w / length};
    const Plane& plane = f.planes_[i];
    f.finite_planes_ = f.finite_planes_ && std::isfinite(plane.normal.x) && std::isfinite(plane.normal.y) &&
                       std::isfinite(plane.normal.z) && std::isfinite(plane.d);
  }
  const auto& pl = f.planes_;
  auto corner = [&](size_t a, size_t b, size_t c) {
    return Plane::intersection_point(pl[a], pl[b], pl[c]);
  };
  f.corners_ = {corner(Left, Top, Far),     corner(Left, Bottom, Far),
                corner(Right, Bottom, Far), corner(Right, Top, Far),
                corner(Left, Top, Near),    corner(Left, Bottom, Near),
                corner(Right, Bottom, Near), corner(Right, Top, Near)};
  return f;
}

const Frustum& Frustum::default_frustum() {
  static const Frustum frustum = [] {
    Matrix4 projection = glm::perspective(1.5707964f, 1.0f, 0.01f, 1024.0f);
    return *from_view_projection(projection);
  }();
  return frustum;
}

bool Frustum::intersects_aabb(const AxisAlignedBoundingBox& box) const {
  const Vector3& lo = box.min;
  const Vector3& hi = box.max;
  // Each rounded product of a distance grows with its corner coordinate where the normal
  // component is positive and falls with it where negative, and rounded sums keep that order:
  // the corner taken per axis along the normal has the largest computed distance of all eight,
  // so it alone says whether any corner lies in front. That holds while no sum can meet
  // infinities of both signs: unit normals, finite offsets and coordinates far below the
  // float range (empty boxes of +-FLT_MAX and non-finite ones take every corner).
  constexpr float BOUND = 1e30f;
  const auto bounded = [](float v) { return v >= -BOUND && v <= BOUND; };
  const bool nearest_corner = finite_planes_ && bounded(lo.x) && bounded(lo.y) && bounded(lo.z) && bounded(hi.x) &&
                              bounded(hi.y) && bounded(hi.z);
  for (const Plane& plane : planes_) {
    const bool any_in_front =
        nearest_corner
            ? plane.signed_distance(Vector3(plane.normal.x >= 0.0f ? std::max(lo.x, hi.x) : std::min(lo.x, hi.x),
                                            plane.normal.y >= 0.0f ? std::max(lo.y, hi.y) : std::min(lo.y, hi.y),
                                            plane.normal.z >= 0.0f ? std::max(lo.z, hi.z) : std::min(lo.z, hi.z))) >
                  0.0f
            : any_corner_in_front(plane, box);
    if (any_in_front) continue;
    // Wholly behind this plane: only a frustum smaller than the box, with a corner inside it,
    // still intersects.
    for (const Vector3& c : corners_)
      if (inside_box(box, c)) return true;
    return false;
  }
  return true;
}

Vector3 Frustum::center() const {
  Vector3 sum(0.0f);
  for (const Vector3& c : corners_) sum += c;
  return sum / 8.0f;
}

}  // namespace tesmo
