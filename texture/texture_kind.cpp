/*
 * Computes the byte size of one mip level: sides are shifted, counted in pixels or 4-pixel blocks,
 * multiplied, then scaled by the pixel kind's size.
 */
#include "texture/texture_kind.hpp"

namespace tesmo {
namespace {

uint64_t shifted(uint32_t side, uint32_t level) { return level >= 32 ? 0 : uint64_t{side} >> level; }
// Rounds up, so 5 pixels need 2 blocks, while 0 stays 0 and an exhausted level remains empty.
uint64_t blocks(uint64_t side) { return (side + 3) / 4; }
uint64_t mul(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

}  // namespace

uint64_t TextureKind::mip_size_in_bytes(TexturePixelKind pixel_kind, uint32_t level) const {
  const bool compressed = is_block_compressed(pixel_kind);
  const auto count = [compressed](uint64_t side) { return compressed ? blocks(side) : side; };
  uint64_t units = 0;
  if (const auto* line = get_if<Line>()) {
    units = count(shifted(line->length, level));
  } else if (const auto* rect = get_if<Rectangle>()) {
    units = mul(count(shifted(rect->width, level)), count(shifted(rect->height, level)));
  } else if (const auto* cube = get_if<Cube>()) {
    const uint64_t face = count(shifted(cube->size, level));
    // A face count fits in 32 bits, so 6 * face cannot overflow; only the product with the second
    // side needs mul.
    units = mul(6 * face, face);
  } else if (const auto* volume = get_if<Volume>()) {
    units = mul(mul(count(shifted(volume->width, level)), count(shifted(volume->height, level))),
                count(shifted(volume->depth, level)));
  }
  // For compressed kinds the units are blocks: a 10x6 level has 3 * 2 = 6, each scaled by
  // pixel_size_in_bytes.
  return mul(units, pixel_size_in_bytes(pixel_kind));
}

}  // namespace tesmo
