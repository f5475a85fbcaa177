// The city's life around the rider: signal lamps, bobbing slices, the street-lamp budget, the
// board hum and district music (game/game/sounds.hpp) and the reflection probe that follows
// the rider.
#pragma once

#include "game/game/state.hpp"

namespace ravonta::game {

// Green for travel along z in the first 10.5 s of the 24 s cycle, along x from 12 to 22.5 s.
bool signal_green(float cycle_time, bool along_z);
// Lights behind the moving rider count up to 2.5 times farther; street lamps 0.85 times nearer.
float lamp_score(tesmo::Vector3 light, tesmo::Vector3 rider, tesmo::Vector2 forward, bool decorative);
// `throttle` is this update's unsmoothed control, which the hum follows.
void street_step(GameState& state, tesmo::Scene& scene, float throttle, float dt);

}  // namespace ravonta::game
