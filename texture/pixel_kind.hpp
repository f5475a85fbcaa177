// Pixel formats of the texture resource and their sizes.
#pragma once

#include <cstdint>
#include <string_view>

namespace tesmo {

// The order is the serialised "KindId"; never reorder.
enum class TexturePixelKind : uint32_t {
  R8,
  RGB8,
  RGBA8,
  RG8,
  R16,
  RG16,
  BGR8,
  BGRA8,
  RGB16,
  RGBA16,
  DXT1RGB,
  DXT1RGBA,
  DXT3RGBA,
  DXT5RGBA,
  R8RGTC,
  RG8RGTC,
  RGB32F,
  RGBA32F,
  Luminance8,
  LuminanceAlpha8,
  Luminance16,
  LuminanceAlpha16,
  RGB16F,
  R32F,
  R16F,
  SRGBA8,
  SRGB8,
};

inline constexpr uint32_t TEXTURE_PIXEL_KIND_COUNT = 27;

// Bytes of one pixel, or of one 4x4 block for the block-compressed kinds.
uint32_t pixel_size_in_bytes(TexturePixelKind kind);
bool is_block_compressed(TexturePixelKind kind);
std::string_view pixel_kind_name(TexturePixelKind kind);

}  // namespace tesmo
