// The autopilot: rides by itself for unattended drives and recordings, steering around the
// traffic and obstacles of the loaded cells towards its avenue.
#pragma once

#include "game/game/ride.hpp"
#include "game/game/state.hpp"

namespace ravonta::game {

// An obstacle of the planner: centre, half extents, speed along z, and whether a jump clears it.
struct PlanObstacle {
  float x = 0, z = 0, hx = 0, hz = 0, speed = 0;
  bool hoppable = false;
};

// Seconds to the first obstacle in the lane x' (8 when none), one more for a hoppable one.
float time_to_contact(const std::vector<PlanObstacle>& obstacles, float lane_x, float z, float v);
Controls autopilot_controls(GameState& state);

}  // namespace ravonta::game
