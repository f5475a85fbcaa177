// Textures and sounds the game makes in code: the night sky, the colour grade, the one-shot
// effects and the board hum.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scene/fwd.hpp"
#include "sound/source.hpp"

namespace tesmo {
struct ColorGradingLut;
}

namespace ravonta::game {

// 128 x 128 RGBA8: a glow band along the horizon fading to the night colour.
std::vector<uint8_t> make_sky_face();
std::vector<uint8_t> make_sky_cap();
tesmo::SkyBox build_night_sky();
// 256 x 16 RGBA8: sixteen 16 x 16 tiles, red across a tile, green down, blue by tile.
std::vector<uint8_t> make_grading_strip();
// Logs "RAVONTA: colour grading LUT could not be built" and gives nothing on failure.
std::optional<tesmo::ColorGradingLut> build_grading_lut();

// Effect index: 0 slice, 1 land, 2 crash, 3 trick.
inline constexpr size_t SFX_SLICE = 0, SFX_LAND = 1, SFX_CRASH = 2, SFX_TRICK = 3;
std::vector<float> synth_sfx_slice();
std::vector<float> synth_sfx_land();
std::vector<float> synth_sfx_crash();
std::vector<float> synth_sfx_trick();
std::vector<float> synth_hum();
std::optional<tesmo::SoundBufferResource> make_mono_buffer(std::vector<float> samples);
// Warns "RAVONTA audio unavailable: {path}" when the file cannot be read or decoded.
std::optional<tesmo::SoundBufferResource> load_ogg_buffer(const std::string& path);
// slice, land, crash, trick from assets/sfx/, each synthesised when its file is unusable.
std::vector<std::optional<tesmo::SoundBufferResource>> load_sfx();

}  // namespace ravonta::game
