// The FBX conventions for rotations and the geometric transform.
#pragma once

#include "core/math/types.hpp"

namespace tesmo {

struct FbxModel;

// FBX Euler angles in degrees as one rotation: X first, then Y, then Z, about fixed axes
// (the Hamilton product Qz * Qy * Qx).
UnitQuaternion quat_from_fbx_euler(const Vector3& degrees);

// T * R * S of the model's geometric translation, rotation and scaling. It places the model's
// vertices only; the node keeps its own transform.
Matrix4 fbx_geometric_transform(const FbxModel& model);

}  // namespace tesmo
