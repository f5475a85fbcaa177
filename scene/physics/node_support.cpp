#include "scene/physics/node_support.hpp"

#include <cmath>

#include "core/math/rotation.hpp"
#include "scene/graph/graph.hpp"

namespace tesmo {

UnitQuaternion rotation_of(const Matrix4& m) {
  const Matrix3 basis(m);
  // From the columns' own rotation rather than the identity: a body turned half a turn would
  // otherwise keep the identity, the refinement finding no axis to turn about.
  return nearest_rotation(basis, ROTATION_EPSILON, rough_rotation(basis));
}

Isometry3 pose_of(const Matrix4& m) { return Isometry3{Vector3(m[3]), rotation_of(m)}; }

Isometry2 planar_pose_of(const Matrix4& m) {
  const Matrix3 r = glm::mat3_cast(rotation_of(m));
  const float angle = std::fabs(r[0][2]) < 1.0f ? std::atan2(r[0][1], r[0][0]) : 0.0f;
  return Isometry2::from_angle(Vector2(m[3][0], m[3][1]), angle);
}

float planar_angle_of(const UnitQuaternion& q) {
  if (!(std::fabs(2.0f * (q.x * q.z - q.w * q.y)) < 1.0f)) return 0.0f;
  return std::atan2(2.0f * (q.x * q.y + q.z * q.w), q.x * q.x + q.w * q.w - q.y * q.y - q.z * q.z);
}

std::optional<Matrix4> inverse_of(const Matrix4& m) {
  if (glm::determinant(m) == 0.0f) return std::nullopt;
  return glm::inverse(m);
}

bool moved_beyond_tolerance(const Matrix4& a, const Matrix4& b) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!(std::fabs(a[c][r] - b[c][r]) <= 0.001f)) return true;
  return false;
}

bool same_rotation(const UnitQuaternion& a, const UnitQuaternion& b) { return a == b || a == -b; }

NativeWorld3D* existing_native(Graph& graph) { return graph.physics().native_if_created(); }
NativeWorld2D* existing_native_2d(Graph& graph) { return graph.physics2d().native_if_created(); }

}  // namespace tesmo
