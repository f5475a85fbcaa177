/*
 * Computes the byte sizes of images and whole mip chains, and looks up the facts about pixel,
 * element and attribute kinds that those sizes and the geometry code rest on. Each pixel kind has
 * one row in a constant table, indexed by its ordinal. The image functions turn their extents into
 * a count of pixels or 4x4 blocks and multiply it by the row's byte count, and texture_byte_size
 * adds up the image sizes level by level. All of this arithmetic saturates instead of wrapping, so
 * an absurd extent gives the largest 64-bit value and not a small, plausible one.
 */
#include "graphics/gpu_texture.hpp"

#include <algorithm>
#include <limits>

#include "graphics/geometry_buffer.hpp"

namespace tesmo {

namespace {

// Stands for every result that does not fit in 64 bits.
constexpr std::uint64_t SATURATED = std::numeric_limits<std::uint64_t>::max();

// Once saturated, a product stays so through further factors of 1 or more, which lets calls be
// nested without a check between them. A factor of 0 still brings it back to 0, so an image with
// an empty side has size 0 however large its other sides are.
std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? SATURATED : r;
}
// Keeps a running total at the maximum once it gets there, because adding any further size either
// overflows again or adds 0.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? SATURATED : r;
}
// Blocks needed to cover n pixels along one side, rounded up: 0 gives 0, 1 to 4 give 1, 5 gives 1
// + 1 = 2. Adding the remainder test after the division avoids the usual n + 3, which would wrap
// for n near the 64-bit limit.
std::uint64_t blocks(std::uint64_t n) { return n / 4 + (n % 4 != 0); }

// For a compressed kind, bytes counts one 4x4 block, otherwise one pixel; the size functions test
// compressed first to know which count to multiply by.
struct PixelInfo {
  const char* name;
  std::uint32_t bytes;
  bool compressed;
};

// Rows must stand in the declaration order of PixelKind, since the ordinal is the index. A row out
// of place would silently give a kind the name and size of another.
constexpr PixelInfo PIXELS[] = {
    {"R32F", 4, false},          {"R32UI", 4, false},      {"R16F", 2, false},
    {"D32F", 4, false},          {"D16", 2, false},        {"D24S8", 4, false},
    {"RGBA8", 4, false},         {"SRGBA8", 4, false},     {"RGB8", 3, false},
    {"SRGB8", 3, false},         {"BGRA8", 4, false},      {"BGR8", 3, false},
    {"RG8", 2, false},           {"LuminanceAlpha8", 2, false},
    {"LuminanceAlpha16", 4, false},
    {"RG16", 4, false},          {"RG16F", 4, false},      {"R8", 1, false},
    {"Luminance8", 1, false},    {"Luminance16", 2, false}, {"R8UI", 1, false},
    {"R16", 2, false},           {"RGB16", 6, false},      {"RGBA16", 8, false},
    {"DXT1RGB", 8, true},        {"DXT1RGBA", 8, true},    {"DXT3RGBA", 16, true},
    {"DXT5RGBA", 16, true},      {"RGB32F", 12, false},    {"RGBA32F", 16, false},
    {"RGB16F", 6, false},        {"RGBA16F", 8, false},    {"R8RGTC", 8, true},
    {"RG8RGTC", 16, true},       {"R11G11B10F", 4, false}, {"RGB10A2", 4, false},
};
// Checks the number of rows against the hand-kept count, not their order. A new kind therefore
// needs its enumerator, its row at the same position and a higher PIXEL_KIND_COUNT together.
static_assert(std::size(PIXELS) == PIXEL_KIND_COUNT);

// The index is not range-checked, so kind must be one of the declared enumerators; an ordinal read
// from stored data has to be validated before it gets here.
const PixelInfo& info(PixelKind kind) { return PIXELS[static_cast<std::size_t>(kind)]; }

}  // namespace

bool is_compressed(PixelKind kind) { return info(kind).compressed; }
std::uint32_t pixel_kind_bytes(PixelKind kind) { return info(kind).bytes; }
const char* pixel_kind_name(PixelKind kind) { return info(kind).name; }

// A compressed line is counted in blocks along its length: 5 pixels of DXT1RGB take 2 blocks of 8
// bytes, 16 in all.
std::uint64_t image_1d_size_in_bytes(PixelKind kind, std::uint64_t length) {
  return mul_sat(is_compressed(kind) ? blocks(length) : length, pixel_kind_bytes(kind));
}

// Each side is rounded up to whole blocks on its own before multiplying. A 5x4 DXT5RGBA image has
// 2 x 1 blocks of 16 bytes, so 32 bytes, while 5x4 in RGBA8 takes 20 x 4 = 80.
std::uint64_t image_2d_size_in_bytes(PixelKind kind, std::uint64_t width, std::uint64_t height) {
  if (is_compressed(kind)) return mul_sat(mul_sat(blocks(width), blocks(height)), pixel_kind_bytes(kind));
  return mul_sat(mul_sat(width, height), pixel_kind_bytes(kind));
}

std::uint64_t image_3d_size_in_bytes(PixelKind kind, std::uint64_t width, std::uint64_t height,
                                     std::uint64_t depth) {
  if (is_compressed(kind))
    return mul_sat(mul_sat(mul_sat(blocks(width), blocks(height)), blocks(depth)),
                   pixel_kind_bytes(kind));
  return mul_sat(mul_sat(mul_sat(width, height), depth), pixel_kind_bytes(kind));
}

// Only the extents that the type uses take part, so a height or depth left over in a line or cube
// cannot affect the result.
std::uint64_t GpuTextureKind::largest_dimension() const {
  switch (type) {
    case Type::Line: return width;
    case Type::Rectangle: return std::max(width, height);
    case Type::Cube: return width;
    case Type::Volume: return std::max({width, height, depth});
  }
  // Reached only if type holds a value outside the four enumerators.
  return width;
}

// Example with an 8x8 DXT1RGB rectangle and 4 levels: level 0 has 2 x 2 blocks, 32 bytes; the 4x4,
// 2x2 and 1x1 levels each still need one whole block of 8 bytes; the total is 56. A fifth level
// would shift both sides to 0 and add nothing.
std::uint64_t texture_byte_size(const GpuTextureKind& kind, PixelKind pixel_kind,
                                std::uint64_t mip_count) {
  mip_count = std::max<std::uint64_t>(mip_count, 1);
  std::uint64_t total = 0;
  for (std::uint64_t level = 0; level < mip_count; ++level) {
    // Shifting a 64-bit value by 64 or more is undefined in C++, so such levels are given the
    // extent 0 directly. Extents are not held at 1: a side of 4 runs 4, 2, 1, 0.
    auto shift = [level](std::uint64_t v) { return level >= 64 ? 0 : v >> level; };
    std::uint64_t size = 0;
    switch (kind.type) {
      case GpuTextureKind::Type::Line: size = image_1d_size_in_bytes(pixel_kind, shift(kind.width)); break;
      case GpuTextureKind::Type::Rectangle:
        size = image_2d_size_in_bytes(pixel_kind, shift(kind.width), shift(kind.height));
        break;
      case GpuTextureKind::Type::Cube:
        // Both sides of a face come from width, and height is not read. A 16x16 R8 face has 256
        // bytes, so the level has 1536.
        size = mul_sat(image_2d_size_in_bytes(pixel_kind, shift(kind.width), shift(kind.width)), 6);
        break;
      case GpuTextureKind::Type::Volume:
        size = image_3d_size_in_bytes(pixel_kind, shift(kind.width), shift(kind.height),
                                      shift(kind.depth));
        break;
    }
    total = add_sat(total, size);
    // From level 64 on every extent is 0, so the loop ends there at the latest and a huge mip
    // count cannot keep it running.
    if (size == 0 && level >= 64) break;  // every later level is empty too
  }
  return total;
}

// How many indices one element takes up in an index list, so an element count times this gives the
// index count.
std::uint32_t indices_per_element(ElementKind kind) {
  switch (kind) {
    case ElementKind::Triangle: return 3;
    case ElementKind::Line: return 2;
    case ElementKind::Point: return 1;
  }
  // Fallback for a value that matches no case; it is counted like a triangle.
  return 3;
}

// Bytes of a single component, not of the whole attribute: three Float components take 3 x 4 = 12
// bytes.
std::uint32_t attribute_component_size(AttributeKind kind) {
  switch (kind) {
    case AttributeKind::Float: return 4;
    case AttributeKind::UnsignedByte: return 1;
    case AttributeKind::UnsignedShort: return 2;
    case AttributeKind::UnsignedInt: return 4;
  }
  // Fallback for a value that matches no case; it gets the four-byte size.
  return 4;
}

}  // namespace tesmo
