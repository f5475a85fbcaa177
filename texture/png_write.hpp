// A small PNG encoder over zlib: grey, grey + alpha, RGB, RGBA at 8 or 16 bits, and palette
// images at 1, 2, 4 or 8 bits. Used by the texture module and by modules that draw built-in
// pictures in code (the scene's sky box faces).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tesmo {

enum class PngColour : uint8_t { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };

struct PngImage {
  uint32_t width = 0;
  uint32_t height = 0;
  PngColour colour = PngColour::Rgba;
  uint8_t bit_depth = 8;
  // Rows top to bottom without padding. 16-bit samples are little-endian (as textures hold them);
  // palette indices of less than 8 bits are one index per byte.
  std::span<const uint8_t> pixels;
  std::vector<std::array<uint8_t, 3>> palette;  // Palette only
};

Result<std::vector<uint8_t>, std::string> encode_png(const PngImage& image);

}  // namespace tesmo
