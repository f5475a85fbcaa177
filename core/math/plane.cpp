#include "core/math/plane.hpp"

namespace tesmo {
namespace {

// Spelled out so the order of the float operations is ours, not the library's.
Vector3 cross(const Vector3& a, const Vector3& b) {
  return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float plane_dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 scale(const Vector3& v, float s) { return Vector3(v.x * s, v.y * s, v.z * s); }
Vector3 add(const Vector3& a, const Vector3& b) { return Vector3(a.x + b.x, a.y + b.y, a.z + b.z); }

}  // namespace

Vector3 Plane::intersection_point(const Plane& a, const Plane& b, const Plane& c) {
  Vector3 k = cross(b.normal, c.normal);
  float w = -1.0f / plane_dot(a.normal, k);
  Vector3 sum = add(add(scale(k, a.d), scale(cross(c.normal, a.normal), b.d)),
                    scale(cross(a.normal, b.normal), c.d));
  return scale(sum, w);
}

}  // namespace tesmo
