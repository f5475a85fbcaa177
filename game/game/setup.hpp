// The game's starting screen, built in code: scene, sky, camera, moon, probe, rider, sounds,
// the first city cells, the HUD and the title text.
#pragma once

#include <memory>

#include "game/game/state.hpp"

namespace tesmo {
struct PluginContext;
}

namespace ravonta::game {

extern const char* const TITLE_TEXT;

std::unique_ptr<GameState> build_game_state(tesmo::PluginContext& context);

}  // namespace ravonta::game
