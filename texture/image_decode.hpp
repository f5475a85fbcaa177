// The image codecs: decoding of PNG, JPEG, BMP, TGA, GIF, HDR, PNM, PSD and TIFF into one of ten
// sample layouts. Private to texture/.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "texture/pixel_kind.hpp"

namespace tesmo {

// A decoded image is refused before decoding when its samples would take more than this.
inline constexpr uint64_t MAX_DECODED_IMAGE_BYTES = 512ull << 20;

struct DecodedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  // One of Luminance8, LuminanceAlpha8, RGB8, RGBA8, their 16-bit forms, RGB32F, RGBA32F.
  TexturePixelKind pixel_kind = TexturePixelKind::RGBA8;
  std::vector<uint8_t> bytes;  // rows top to bottom, no padding, little-endian samples
};

// The format is recognised from the content; the error is the codec's text.
Result<DecodedImage, std::string> decode_image(std::span<const uint8_t> data);
// Decodes the bytes as TGA, which has no signature to recognise it by.
Result<DecodedImage, std::string> decode_image_as_tga(std::span<const uint8_t> data);

}  // namespace tesmo
