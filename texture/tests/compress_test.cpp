#include "texture/compress.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tesmo {
namespace {

using K = TexturePixelKind;

uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t colour_index(const std::vector<uint8_t>& block, size_t base, uint32_t k) {
  const uint32_t word = block[base + 4] | block[base + 5] << 8 | block[base + 6] << 16 | uint32_t(block[base + 7]) << 24;
  return (word >> (2 * k)) & 3;
}
uint32_t single_index(const std::vector<uint8_t>& block, size_t base, uint32_t k) {
  uint64_t field = 0;
  for (int i = 0; i < 6; ++i) field |= uint64_t(block[base + 2 + i]) << (8 * i);
  return uint32_t(field >> (3 * k)) & 7;
}

std::vector<uint8_t> repeat(std::vector<uint8_t> pixel, size_t count) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < count; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
  return out;
}

TEST(BlockCompression, UniformRgbBlockIsTheGoldenBytes) {
  const auto level = compress_texture_blocks(K::RGB8, repeat({200, 100, 50}, 16), 4, 4, CompressionOptions::Speed);
  ASSERT_TRUE(level);
  EXPECT_EQ(level->pixel_kind, K::DXT1RGB);
  EXPECT_EQ(level->bytes, (std::vector<uint8_t>{0x26, 0xCB, 0x26, 0xCB, 0, 0, 0, 0}));
}

TEST(BlockCompression, KindsAndBlockSizes) {
  struct Case {
    K input;
    CompressionOptions compression;
    std::optional<K> output;
    size_t pixel_bytes;
  } cases[] = {
      {K::RGB8, CompressionOptions::Speed, K::DXT1RGB, 3},
      {K::RGB8, CompressionOptions::Quality, K::DXT5RGBA, 3},
      {K::RGBA8, CompressionOptions::Speed, K::DXT1RGBA, 4},
      {K::RGBA8, CompressionOptions::Quality, K::DXT5RGBA, 4},
      {K::RG8, CompressionOptions::Speed, K::RG8RGTC, 2},
      {K::LuminanceAlpha8, CompressionOptions::Quality, K::RG8RGTC, 2},
      {K::Luminance8, CompressionOptions::Speed, K::R8RGTC, 1},
      {K::R8, CompressionOptions::Speed, std::nullopt, 1},
      {K::RGB16, CompressionOptions::Speed, std::nullopt, 6},
      {K::BGRA8, CompressionOptions::Quality, std::nullopt, 4},
      {K::DXT1RGB, CompressionOptions::Speed, std::nullopt, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.input));
    const auto level = compress_texture_blocks(c.input, std::vector<uint8_t>(5 * 3 * c.pixel_bytes, 7), 5, 3,
                                               c.compression);
    ASSERT_EQ(level.has_value(), c.output.has_value());
    if (!level) continue;
    EXPECT_EQ(level->pixel_kind, *c.output);
    EXPECT_EQ(level->bytes.size(), 2u * pixel_size_in_bytes(*c.output));  // 2 x 1 blocks
  }
}

TEST(BlockCompression, EdgeBlocksWalkTheDataRowMajor) {
  // 6 x 2 pixels, each pixel's red is its index + 1 so the block contents can be traced.
  std::vector<uint8_t> pixels;
  for (uint8_t i = 0; i < 12; ++i) pixels.insert(pixels.end(), {uint8_t(10 * (i + 1)), 0, 0});
  const auto level = compress_texture_blocks(K::RGB8, pixels, 6, 2, CompressionOptions::Speed);
  ASSERT_TRUE(level);
  ASSERT_EQ(level->bytes.size(), 16u);
  // Block 1 row 0 holds image pixels 4, 5, 6, 7 (the last two from image row 1): its brightest
  // pixel is pixel 11 (row 1 column 5) at red 120, and the black padding is its darkest.
  EXPECT_EQ(u16(level->bytes, 8), uint16_t((120 >> 3) << 11));
  EXPECT_EQ(u16(level->bytes, 10), 0);
  // Block 0: brightest is image pixel 9 (row 1 column 3, red 100).
  EXPECT_EQ(u16(level->bytes, 0), uint16_t((100 >> 3) << 11));
}

TEST(BlockCompression, SingleChannelPaletteAndTies) {
  std::vector<uint8_t> values = {70, 0, 58, 35, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70};
  const auto level = compress_texture_blocks(K::Luminance8, values, 4, 4, CompressionOptions::Speed);
  ASSERT_TRUE(level);
  EXPECT_EQ(level->bytes[0], 70);
  EXPECT_EQ(level->bytes[1], 0);
  EXPECT_EQ(single_index(level->bytes, 0, 0), 0u);
  EXPECT_EQ(single_index(level->bytes, 0, 1), 1u);
  EXPECT_EQ(single_index(level->bytes, 0, 2), 2u);
  EXPECT_EQ(single_index(level->bytes, 0, 3), 4u);  // 35 is 5 from both V4 = 40 and V5 = 30
}

TEST(BlockCompression, OnePixelLuminancePadsWithZero) {
  const auto level = compress_texture_blocks(K::Luminance8, std::vector<uint8_t>{90}, 1, 1, CompressionOptions::Speed);
  ASSERT_TRUE(level);
  ASSERT_EQ(level->bytes.size(), 8u);
  EXPECT_EQ(level->bytes[0], 90);
  EXPECT_EQ(level->bytes[1], 0);
  EXPECT_EQ(single_index(level->bytes, 0, 0), 0u);
  EXPECT_EQ(single_index(level->bytes, 0, 1), 1u);
}

TEST(BlockCompression, TransparentPixelsUseTheThreeColourForm) {
  // All transparent: every index 3.
  auto level = compress_texture_blocks(K::RGBA8, repeat({30, 60, 90, 0}, 16), 4, 4, CompressionOptions::Speed);
  ASSERT_TRUE(level);
  for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(colour_index(level->bytes, 0, k), 3u);

  // Bright and dark opaque pixels with one transparent pixel: the block must decode in the
  // three-colour form (color_0 <= color_1) so that index 3 is transparent, not a colour.
  std::vector<uint8_t> pixels = repeat({250, 250, 250, 255}, 8);
  const auto dark = repeat({10, 10, 10, 255}, 7);
  pixels.insert(pixels.end(), dark.begin(), dark.end());
  pixels.insert(pixels.end(), {120, 120, 120, 0});
  level = compress_texture_blocks(K::RGBA8, pixels, 4, 4, CompressionOptions::Speed);
  ASSERT_TRUE(level);
  EXPECT_LE(u16(level->bytes, 0), u16(level->bytes, 2));
  EXPECT_EQ(colour_index(level->bytes, 0, 15), 3u);
  EXPECT_NE(colour_index(level->bytes, 0, 0), 3u);
  EXPECT_EQ(colour_index(level->bytes, 0, 0), colour_index(level->bytes, 0, 1));
  EXPECT_NE(colour_index(level->bytes, 0, 0), colour_index(level->bytes, 0, 8));

  // Opaque RGBA with distinct endpoints keeps the four-colour form.
  pixels = repeat({250, 250, 250, 255}, 8);
  pixels.insert(pixels.end(), dark.begin(), dark.end());
  pixels.insert(pixels.end(), {10, 10, 10, 255});
  level = compress_texture_blocks(K::RGBA8, pixels, 4, 4, CompressionOptions::Speed);
  EXPECT_GT(u16(level->bytes, 0), u16(level->bytes, 2));
}

TEST(BlockCompression, OpaquePixelsNeverTakeTheTransparentEntry) {
  // Three-colour form (one transparent pixel) between white and the darkest pixel (0, 40, 0).
  // The opaque (40, 0, 40) pixels are as dark, yet nearer black than any colour of the palette;
  // they must stay opaque and take the darkest entry.
  std::vector<uint8_t> pixels = repeat({250, 250, 250, 255}, 4);
  const auto dark = repeat({0, 40, 0, 255}, 4), purple = repeat({40, 0, 40, 255}, 7);
  pixels.insert(pixels.end(), dark.begin(), dark.end());
  pixels.insert(pixels.end(), purple.begin(), purple.end());
  pixels.insert(pixels.end(), {128, 128, 128, 0});
  const auto level = compress_texture_blocks(K::RGBA8, pixels, 4, 4, CompressionOptions::Speed);
  ASSERT_TRUE(level);
  EXPECT_EQ(level->pixel_kind, K::DXT1RGBA);
  ASSERT_LE(u16(level->bytes, 0), u16(level->bytes, 2));  // three-colour form
  for (uint32_t k = 0; k < 15; ++k) EXPECT_NE(colour_index(level->bytes, 0, k), 3u) << k;
  for (uint32_t k = 8; k < 15; ++k) EXPECT_EQ(colour_index(level->bytes, 0, k), colour_index(level->bytes, 0, 4)) << k;
  EXPECT_EQ(colour_index(level->bytes, 0, 15), 3u);
}

TEST(BlockCompression, EqualEndpointsUseTheThreeColourPalette) {
  // Two colours that quantise to one 5:6:5 value; the midpoint of the three-colour palette is
  // their average, and neither pixel may pick the black entry.
  std::vector<uint8_t> pixels = repeat({201, 101, 51}, 8);
  const auto other = repeat({206, 102, 54}, 8);
  pixels.insert(pixels.end(), other.begin(), other.end());
  const auto level = compress_texture_blocks(K::RGB8, pixels, 4, 4, CompressionOptions::Speed);
  ASSERT_TRUE(level);
  EXPECT_EQ(u16(level->bytes, 0), u16(level->bytes, 2));
  for (uint32_t k = 0; k < 16; ++k) EXPECT_NE(colour_index(level->bytes, 0, k), 3u);
  EXPECT_EQ(colour_index(level->bytes, 0, 0), 1u);   // darkest is P1
  EXPECT_EQ(colour_index(level->bytes, 0, 15), 0u);  // brightest is P0
}

TEST(BlockCompression, Bc3AlphaAndRgbForms) {
  std::vector<uint8_t> pixels;
  for (uint8_t k = 0; k < 16; ++k) pixels.insert(pixels.end(), {100, 100, 100, uint8_t(20 + 10 * k)});
  auto level = compress_texture_blocks(K::RGBA8, pixels, 4, 4, CompressionOptions::Quality);
  ASSERT_TRUE(level);
  EXPECT_EQ(level->bytes[0], 170);  // largest alpha
  EXPECT_EQ(level->bytes[1], 20);   // smallest
  // Pixels with alpha below 128 take colour index 3 (BC3's colour half is always four-colour).
  EXPECT_EQ(colour_index(level->bytes, 8, 0), 3u);
  EXPECT_NE(colour_index(level->bytes, 8, 15), 3u);

  level = compress_texture_blocks(K::RGB8, repeat({200, 100, 50}, 16), 4, 4, CompressionOptions::Quality);
  ASSERT_TRUE(level);
  EXPECT_EQ(std::vector<uint8_t>(level->bytes.begin(), level->bytes.begin() + 8),
            (std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(u16(level->bytes, 8), 0xCB26);
}

TEST(BlockCompression, LuminanceAlphaIgnoresTheCompressionValue) {
  std::vector<uint8_t> pixels;
  for (uint8_t k = 0; k < 16; ++k) pixels.insert(pixels.end(), {uint8_t(k * 9), uint8_t(255 - k * 3)});
  const auto speed = compress_texture_blocks(K::LuminanceAlpha8, pixels, 4, 4, CompressionOptions::Speed);
  const auto quality = compress_texture_blocks(K::LuminanceAlpha8, pixels, 4, 4, CompressionOptions::Quality);
  ASSERT_TRUE(speed && quality);
  EXPECT_EQ(speed->bytes, quality->bytes);
  EXPECT_EQ(speed->bytes[0], 135);
  EXPECT_EQ(speed->bytes[8], 255);
}

}  // namespace
}  // namespace tesmo
