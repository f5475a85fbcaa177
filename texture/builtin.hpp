// The two textures that ship inside the program: a 1x1 white "pure_color.png" and the 256x256
// grey grid "default.png". Their PNG bytes are held in the program (builtin_png.cpp); the
// decoded textures are made once, by the first thread that asks.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "texture/texture_data.hpp"

namespace tesmo {

struct BuiltInTexture {
  std::string_view path;  // "pure_color.png", "default.png"
  std::string_view name;  // "Pure Color Texture", "Default Texture"
  std::string_view uuid;
  std::span<const uint8_t> png;
  const Texture& texture;
};

// The PNG data held in the program.
extern const std::span<const uint8_t> BUILTIN_PURE_COLOR_PNG;
extern const std::span<const uint8_t> BUILTIN_DEFAULT_PNG;

const BuiltInTexture& pure_color_texture();
const BuiltInTexture& default_texture();

}  // namespace tesmo
