// The placement the point and spot lights draw and bound themselves with: their global position
// and the rotation nearest to their global basis, without scale. Private to scene/light/.
#pragma once

#include "core/math/aabb.hpp"
#include "core/math/rotation.hpp"
#include "core/math/types.hpp"

namespace tesmo {

// translation(position) x rotation(q)
inline Matrix4 rigid_placement(const Matrix4& global, const UnitQuaternion& rotation) {
  Matrix4 m = glm::mat4_cast(rotation);
  m[3] = Vector4(Vector3(global[3]), 1.0f);
  return m;
}

// The isometry the lights' boxes use: the nearest rotation refined from the identity.
inline Matrix4 light_isometry(const Matrix4& global) {
  return rigid_placement(global, nearest_rotation(Matrix3(global), 1.1920929e-6f, UnitQuaternion(1, 0, 0, 0)));
}

// The cube from -reach to reach on each axis: all a light of that reach could light, whichever
// way it faces.
inline AxisAlignedBoundingBox reach_bounds(float reach) {
  AxisAlignedBoundingBox box;
  box.min = Vector3(-reach);
  box.max = Vector3(reach);
  return box;
}

// The local box placed by the light's position and rotation; scale does not enter.
inline AxisAlignedBoundingBox light_world_bounds(const AxisAlignedBoundingBox& local, const Matrix4& global) {
  return local.transform(light_isometry(global));
}

}  // namespace tesmo
