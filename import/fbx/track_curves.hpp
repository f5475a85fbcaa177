// The FBX side of a model's animation: for each of its position, rotation and scale tracks one
// curve per axis, filled from the model's curve nodes or held at its rest value. The conversion
// wraps them into the engine's tracks, bound to the model's node.
#pragma once

#include <array>
#include <optional>

#include "core/math/curve.hpp"
#include "import/fbx/scene/scene.hpp"

namespace tesmo {

struct FbxTrackCurves {
  // X, Y and Z each. Positions and scales as the file stores them, rotations as Euler angles in
  // radians.
  std::array<Curve, 3> position;
  std::array<Curve, 3> rotation;
  std::array<Curve, 3> scale;

  // The latest location among the curves' last keys, and 0 at least.
  float last_key_time() const;
};

// Keys read from FBX curves are linear; an axis without a curve, or with a curve without keys,
// holds one constant key at 0 with the model's rest value. None for a model without curve nodes.
std::optional<FbxTrackCurves> fbx_model_track_curves(const FbxScene& scene, const FbxModel& model);

}  // namespace tesmo
