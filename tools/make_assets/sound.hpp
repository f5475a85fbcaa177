// The game's sounds: four one-shot effects and five loops of district music, synthesised in
// code and encoded as Ogg Vorbis.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace make_assets {

constexpr int SAMPLE_RATE = 44100;
constexpr float SR = static_cast<float>(SAMPLE_RATE);

struct SoundRecipe {
  std::string path;   // under the assets folder, such as "sfx/slice.ogg"
  int channels;       // 1 or 2
  int64_t frames;     // samples per channel
  float quality;      // the encoder's quality, -0.1 to 1
  std::function<std::vector<float>()> make;  // interleaved samples, frames x channels
};

std::vector<SoundRecipe> sound_recipes();

// Encodes interleaved samples as one logical Ogg Vorbis stream with the given serial number.
std::vector<uint8_t> encode_ogg(std::span<const float> interleaved, int channels, int rate, float quality,
                                uint32_t serial);

std::vector<uint8_t> make_sound(const SoundRecipe& recipe);

}  // namespace make_assets
