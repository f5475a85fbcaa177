// Screenshots on the game clock: RAVONTA_SHOT names the files, RAVONTA_SHOT_EVERY the period.
// Before every redraw the tone-mapped frame of the previous one is read back and written as a
// numbered binary PPM.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/game/settings.hpp"

namespace tesmo {
class GpuTexture;
struct PluginContext;
}  // namespace tesmo

namespace ravonta::game {

class Game;

// "P6", the size and 255 on three lines, then the rows top first, alpha dropped; `rgba` holds
// 4-byte pixels with the rows bottom first, as a frame reads back.
std::vector<uint8_t> ppm_bytes(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);
// The path, an underscore, the number with at least three digits and ".ppm".
std::string shot_file_name(const std::string& path, uint32_t number);
// The period in seconds: the whole text as a number other than NaN, else 3.0.
float shot_period_of(const std::optional<std::string>& value);

// Whether a shot is due at this game clock. Reads RAVONTA_SHOT and RAVONTA_SHOT_EVERY on first
// use; a due shot moves the schedule on by exactly one period, so a clock that ran ahead catches
// up one shot per call.
bool shot_due(Game& game, float clock, const EnvLookup& env = process_env);
// Reads the frame back and writes the next numbered file. A frame that is not a rectangle or
// cannot be read is skipped; pixels of other than 4 bytes are skipped with a warning.
void save_shot(Game& game, tesmo::GpuTexture& frame);
// The screenshot step before a redraw: the due shot of the game's scene, when the renderer has
// drawn it.
void take_due_shot(Game& game, tesmo::PluginContext& context);

}  // namespace ravonta::game
