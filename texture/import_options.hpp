// How a texture file becomes a texture: sampler settings and decoding settings.
#pragma once

#include <cstdint>

#include "texture/texture_data.hpp"

namespace tesmo {

// Carries the sampler and decoding settings of one texture as plain values. The initialisers are
// the default record, and the options parser starts from them, anisotropy aside, so changing one
// here also changes the meaning of option files that leave that field out.
struct TextureImportOptions {
  TextureMinificationFilter minification_filter = TextureMinificationFilter::LinearMipMapLinear;
  TextureMagnificationFilter magnification_filter = TextureMagnificationFilter::Linear;
  TextureWrapMode s_wrap_mode = TextureWrapMode::Repeat;
  TextureWrapMode t_wrap_mode = TextureWrapMode::Repeat;
  TextureWrapMode r_wrap_mode = TextureWrapMode::Repeat;
  float anisotropy = 16.0f;
  CompressionOptions compression = CompressionOptions::NoCompression;
  MipFilter mip_filter = MipFilter::Bilinear;
  bool flip_green_channel = false;
  uint64_t base_level = 0;
  uint64_t max_level = 1000;
  float min_lod = -1000.0f;
  float max_lod = 1000.0f;
  float lod_bias = 0.0f;

  bool operator==(const TextureImportOptions&) const = default;
};

}  // namespace tesmo
