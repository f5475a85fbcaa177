// The game's sound nodes: the one-shot effects played during the ride, the looping board hum
// and one music track per district, all non-spatial on the "Primary" bus.
#pragma once

#include <cstddef>

#include "game/game/state.hpp"

namespace ravonta::game {

// Gain of effect i: slice, land, crash, trick.
inline constexpr float SFX_GAINS[4] = {0.5f, 0.7f, 0.9f, 0.45f};
// The music file of each district, in district order: assets/music/<name>.ogg.
inline constexpr const char* MUSIC_NAMES[5] = {"downtown", "midtown", "uptown", "river", "suburbs"};

// The hum (none when its samples are refused), the four effects and a paused music node for
// every district whose file loads; the others get the none handle.
SoundBank build_sounds(tesmo::Scene& scene);

// Effect `index` once, in a node of its own that the graph drops when the sound has ended.
// Nothing for an index past the list or an effect that could not be made.
void play_sfx(const GameState& state, tesmo::Scene& scene, size_t index);

// Per update: the hum follows the board (silent unless riding), and the music of the district
// the rider is in now fades in at 0.5 per second while the others fade out.
void sound_step(GameState& state, tesmo::Scene& scene, float throttle, float dt);

}  // namespace ravonta::game
