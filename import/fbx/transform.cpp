/*
 * Turns FBX Euler angles into a quaternion and builds a model's geometric matrix with it.
 */
#include "import/fbx/transform.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include "import/fbx/scene/scene.hpp"

namespace tesmo {

UnitQuaternion quat_from_fbx_euler(const Vector3& degrees) {
  constexpr float DEG_TO_RAD = 0.017453292f;
  // A quaternion holds the half angle: 90 degrees about X gives w and x of about 0.7071 each.
  const Vector3 half = degrees * DEG_TO_RAD * 0.5f;
  const UnitQuaternion qx(std::cos(half.x), std::sin(half.x), 0.0f, 0.0f);
  const UnitQuaternion qy(std::cos(half.y), 0.0f, std::sin(half.y), 0.0f);
  const UnitQuaternion qz(std::cos(half.z), 0.0f, 0.0f, std::sin(half.z));
  return qz * qy * qx;
}

Matrix4 fbx_geometric_transform(const FbxModel& model) {
  const Matrix4 t = glm::translate(Matrix4(1.0f), model.geometric_translation);
  const Matrix4 r = glm::mat4_cast(quat_from_fbx_euler(model.geometric_rotation));
  const Matrix4 s = glm::scale(Matrix4(1.0f), model.geometric_scale);
  // With column vectors the rightmost factor acts first, so a vertex is scaled, rotated and then
  // moved.
  return t * r * s;
}

}  // namespace tesmo
