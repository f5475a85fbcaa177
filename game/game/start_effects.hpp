// The effects a start through run.sh picks when the player names none: a software rasteriser
// draws the ride with every effect at a few frames a second, so such a machine starts with
// RAVONTA_FX=low and is told how to get every effect. The game itself reads RAVONTA_FX as it is
// (settings.hpp); this only chooses a value for the variable before the game starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ravonta::game {

// Whether an OpenGL renderer string names one of Mesa's software rasterisers (llvmpipe,
// softpipe).
bool is_software_rasteriser(std::string_view gl_renderer);

struct StartEffects {
  std::optional<std::string> fx;  // the value to give RAVONTA_FX; none: leave it as it is
  std::string notice;             // the line that tells the player, when fx is given
};

// `fx` is RAVONTA_FX when it is set at all (an empty value too): then nothing changes.
StartEffects start_effects(const std::optional<std::string>& fx, std::string_view gl_renderer);

}  // namespace ravonta::game
