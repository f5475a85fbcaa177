/*
 * Answers size, compression and name queries for pixel kinds from one constant table. The three
 * public functions go through the same lookup, which checks the kind before indexing.
 */
#include "texture/pixel_kind.hpp"

#include "core/fatal.hpp"

#include <array>

namespace tesmo {
namespace {

struct PixelKindInfo {
  std::string_view name;
  uint8_t size;
  bool compressed;
};

// Rows follow the enumerator order, since the kind's number is the index. A surplus row fails to
// compile, but a missing one would leave a last entry with an empty name and size 0.
constexpr std::array<PixelKindInfo, TEXTURE_PIXEL_KIND_COUNT> PIXEL_KINDS{{
    {"R8", 1, false},
    {"RGB8", 3, false},
    {"RGBA8", 4, false},
    {"RG8", 2, false},
    {"R16", 2, false},
    {"RG16", 4, false},
    {"BGR8", 3, false},
    {"BGRA8", 4, false},
    {"RGB16", 6, false},
    {"RGBA16", 8, false},
    {"DXT1RGB", 8, true},
    {"DXT1RGBA", 8, true},
    {"DXT3RGBA", 16, true},
    {"DXT5RGBA", 16, true},
    {"R8RGTC", 8, true},
    {"RG8RGTC", 16, true},
    {"RGB32F", 12, false},
    {"RGBA32F", 16, false},
    {"Luminance8", 1, false},
    {"LuminanceAlpha8", 2, false},
    {"Luminance16", 2, false},
    {"LuminanceAlpha16", 4, false},
    {"RGB16F", 6, false},
    {"R32F", 4, false},
    {"R16F", 2, false},
    {"SRGBA8", 4, false},
    {"SRGB8", 3, false},
}};

const PixelKindInfo& info(TexturePixelKind kind) {
  const auto id = static_cast<uint32_t>(kind);
  // A kind cast from a stored number may be out of range; 27 is the first value rejected.
  if (id >= TEXTURE_PIXEL_KIND_COUNT) fatal("invalid texture pixel kind");
  return PIXEL_KINDS[id];
}

}  // namespace

uint32_t pixel_size_in_bytes(TexturePixelKind kind) { return info(kind).size; }
bool is_block_compressed(TexturePixelKind kind) { return info(kind).compressed; }
std::string_view pixel_kind_name(TexturePixelKind kind) { return info(kind).name; }

}  // namespace tesmo
