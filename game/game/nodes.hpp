// Node writes of the ride: a handle that no longer resolves is skipped, and only real changes
// are written so that a node's changed flags mean something.
#pragma once

#include <optional>

#include "core/math/types.hpp"
#include "core/pool/handle.hpp"
#include "scene/fwd.hpp"

namespace ravonta::game {

void write_pose(tesmo::Scene& scene, tesmo::Handle<tesmo::Node> handle, std::optional<tesmo::Vector3> position,
                std::optional<tesmo::UnitQuaternion> rotation);

}  // namespace ravonta::game
