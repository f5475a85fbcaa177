// The moving cars: following, signals, the rider and the road's ends; recycling far cars and
// spawning new ones on the lanes of the loaded cells.
#pragma once

#include "game/game/state.hpp"

namespace ravonta::game {

// The tunnel road's height along z under the river: symmetric about z = 3016, -18 m deep.
float tunnel_ramp(float along);
// How many cars a lane holds: half its length over the car spacing, per lateral offset.
int64_t lane_capacity(const TrafficLane& lane);
// Target speeds first (from the positions before any move), then the moves, removals and spawns.
void traffic_step(GameState& state, tesmo::Scene& scene, float dt);

}  // namespace ravonta::game
