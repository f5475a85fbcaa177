// Block compression of one level of 8-bit pixels into BC1, BC3, BC4 or BC5.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "texture/pixel_kind.hpp"
#include "texture/texture_data.hpp"

namespace tesmo {

struct CompressedLevel {
  std::vector<uint8_t> bytes;
  TexturePixelKind pixel_kind;
};

// Nothing for a pixel kind that has no block form (R8, BGR8, 16-bit, float, compressed kinds).
// RGB8 and RGBA8 give BC1 for Speed and BC3 otherwise; RG8 and LuminanceAlpha8 give BC5;
// Luminance8 gives BC4. Pixels past the end of the data read as zero.
std::optional<CompressedLevel> compress_texture_blocks(TexturePixelKind pixel_kind,
                                                       std::span<const uint8_t> bytes, uint32_t width,
                                                       uint32_t height, CompressionOptions compression);

}  // namespace tesmo
