/*
 * Extracts a rotation from a 3x3 matrix by turning a quaternion in small steps from a starting
 * guess, which rough_rotation can supply.
 */
#include "core/math/rotation.hpp"

#include <cmath>

namespace tesmo {

UnitQuaternion nearest_rotation(const Matrix3& m, float epsilon, const UnitQuaternion& initial) {
  constexpr int MAX_STEPS = 16;
  UnitQuaternion q = glm::normalize(initial);
  for (int step = 0; step < MAX_STEPS; ++step) {
    const Matrix3 r = glm::mat3_cast(q);
    const Vector3 torque = glm::cross(r[0], m[0]) + glm::cross(r[1], m[1]) + glm::cross(r[2], m[2]);
    const float alignment = glm::dot(r[0], m[0]) + glm::dot(r[1], m[1]) + glm::dot(r[2], m[2]);
    // Torque and alignment both grow with the scale of m, so the quotient drops it; the small term
    // avoids dividing by zero.
    const Vector3 turn = torque / (std::abs(alignment) + 1.0e-9f);
    const float angle = glm::length(turn);
    if (!(angle >= epsilon)) break;  // also ends on NaN
    // Needs epsilon above zero: an angle of 0 would pass a zero epsilon and make turn / angle NaN.
    q = glm::normalize(glm::angleAxis(angle, turn / angle) * q);
  }
  return q;
}

UnitQuaternion rough_rotation(const Matrix3& m) {
  Matrix3 basis;
  for (int i = 0; i < 3; ++i) {
    const float length = glm::length(m[i]);
    if (!(length > 0.0f)) return UnitQuaternion(1.0f, 0.0f, 0.0f, 0.0f);
    basis[i] = m[i] / length;
  }
  return glm::normalize(glm::quat_cast(basis));
}

}  // namespace tesmo
