/*
 * Compares texture_byte_size with byte counts worked out by hand, from a table over kinds, pixel
 * formats and level counts, and then at the far ends of its ranges.
 */
#include "graphics/gpu_texture.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tesmo {
namespace {

TEST(TextureByteSize, LevelsFacesAndBlocks) {
  struct Case {
    GpuTextureKind kind;
    PixelKind pixel;
    std::uint64_t mips;
    std::uint64_t bytes;
  };
  // The 4x4 RGBA8 row adds levels of 64, 16 and 4 bytes; the cube has 6 faces of 2x2 texels at 3
  // bytes, 72; the 5x5 DXT5 row rounds up to 2x2 blocks of 16 bytes, 64.
  const Case cases[] = {
      {GpuTextureKind::rectangle(4, 4), PixelKind::RGBA8, 3, 64 + 16 + 4},
      {GpuTextureKind::cube(2), PixelKind::RGB8, 1, 72},
      {GpuTextureKind::rectangle(5, 5), PixelKind::DXT5RGBA, 1, 64},
      {GpuTextureKind::rectangle(3, 2), PixelKind::RGB16, 1, 36},
      {GpuTextureKind::rectangle(4, 4), PixelKind::R16F, 1, 32},
      {GpuTextureKind::rectangle(4, 1), PixelKind::RGBA8, 3, 16},  // levels 1 and 2 are empty
      {GpuTextureKind::rectangle(4, 4), PixelKind::R11G11B10F, 1, 64},
      {GpuTextureKind::line(5), PixelKind::DXT1RGB, 1, 16},
      {GpuTextureKind::volume(2, 2, 2), PixelKind::R8, 2, 9},
      {GpuTextureKind::rectangle(1, 1), PixelKind::RGBA8, 0, 4},  // 0 levels count as 1
  };
  for (const auto& c : cases)
    EXPECT_EQ(texture_byte_size(c.kind, c.pixel, c.mips), c.bytes) << pixel_kind_name(c.pixel);
}

TEST(TextureByteSize, HugeSizesSaturateAndHugeLevelCountsEnd) {
  constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
  // The product of the sides does not fit in 64 bits, so the largest value is expected instead of
  // a wrapped one.
  EXPECT_EQ(texture_byte_size(GpuTextureKind::rectangle(MAX, MAX), PixelKind::RGBA8, 1), MAX);
  EXPECT_EQ(texture_byte_size(GpuTextureKind::rectangle(1, 1), PixelKind::RGBA8, MAX), 4u);
}

}  // namespace
}  // namespace tesmo
