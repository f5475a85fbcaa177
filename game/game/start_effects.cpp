/*
 * Chooses the low effects preset for a start when the OpenGL renderer string contains, in lower
 * case, the name of a known software rasteriser; a value already given for the effects ends the
 * decision first.
 */
#include "game/game/start_effects.hpp"

#include <fmt/format.h>

namespace ravonta::game {

bool is_software_rasteriser(std::string_view gl_renderer) {
  return gl_renderer.find("llvmpipe") != std::string_view::npos ||
         gl_renderer.find("softpipe") != std::string_view::npos;
}

StartEffects start_effects(const std::optional<std::string>& fx, std::string_view gl_renderer) {
  if (fx || !is_software_rasteriser(gl_renderer)) return {};
  return {"low", fmt::format("RAVONTA: the OpenGL renderer is {}, which draws in software: the ride starts with "
                             "RAVONTA_FX=low; for every effect, RAVONTA_FX=on ./run.sh",
                             gl_renderer)};
}

}  // namespace ravonta::game
