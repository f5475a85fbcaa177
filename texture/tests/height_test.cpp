/*
 * Checks how a texture's first level becomes a list of floats, one per pixel in storage order. The
 * tests build small textures and compare the results exactly, going down to the bits where
 * ordinary float comparison would hide a difference. They also separate the two ways of getting no
 * values: no result for kinds or storage that cannot be read, and an empty list for a level
 * without pixels.
 */
#include "texture/height.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace tesmo {
namespace {

using K = TexturePixelKind;

// Makes a texture one pixel high. The result of from_bytes is dereferenced unchecked, so the bytes
// must fit the kind and width.
std::optional<std::vector<float>> heights(K kind, uint32_t width, std::vector<uint8_t> bytes) {
  return height_values(*Texture::from_bytes(TextureKind::Rectangle{width, 1}, kind, std::move(bytes)));
}

TEST(HeightValues, ValueOfEachKind) {
  struct Case {
    K kind;
    std::vector<uint8_t> bytes;
    float value;
  } cases[] = {
      {K::R8, {128}, 128 / 255.0f},
      {K::Luminance8, {255}, 1.0f},
      {K::RGB8, {10, 20, 30}, 10 / 255.0f},
      {K::BGR8, {10, 20, 30}, 30 / 255.0f},
      {K::RGBA8, {10, 20, 30, 40}, 10 / 255.0f},
      {K::BGRA8, {10, 20, 30, 40}, 30 / 255.0f},
      {K::LuminanceAlpha8, {51, 9}, 51 / 255.0f},
      {K::R16, {0xFF, 0xFF}, 1.0f},
      {K::RG16, {0xE8, 0x03, 0xFF, 0xFF}, 1000 / 65535.0f},
      {K::RGBA16, {0, 0x80, 1, 1, 1, 1, 1, 1}, 32768 / 65535.0f},
      {K::R16F, {0x00, 0x3C}, 1.0f},
      {K::R16F, {0x01, 0x00}, std::ldexp(1.0f, -24)},
      {K::R16F, {0x00, 0x7C}, INFINITY},
      {K::R16F, {0x00, 0xC0}, -2.0f},
      {K::RGB16F, {0x00, 0x38, 0, 0, 0, 0}, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(pixel_kind_name(c.kind)));
    const auto values = heights(c.kind, 1, c.bytes);
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 1u);
    // The value is the red or grey channel, wherever the kind stores it: BGR8 10 20 30 gives 30 /
    // 255. Sixteen-bit channels are low byte first, so E8 03 is 1000.
    EXPECT_EQ((*values)[0], c.value);
  }
}

TEST(HeightValues, HalfFloatConversionIsExact) {
  EXPECT_EQ(half_to_float(0x03FF), std::ldexp(1023.0f, -24));  // largest subnormal
  EXPECT_EQ(half_to_float(0x0400), std::ldexp(1.0f, -14));     // smallest normal
  EXPECT_EQ(half_to_float(0x7BFF), 65504.0f);
  // Compared as bits, because -0.0 == 0.0 would let a lost sign pass.
  EXPECT_EQ(std::bit_cast<uint32_t>(half_to_float(0x8000)), 0x80000000u);
  EXPECT_EQ(half_to_float(0xFC00), -INFINITY);
  EXPECT_EQ(std::bit_cast<uint32_t>(half_to_float(0x7C01)), 0x7FC02000u);  // payload high, quiet bit
}

TEST(HeightValues, FloatBitsPassUnchanged) {
  // A NaN with its quiet bit clear. Arithmetic on it could set that bit, and a float comparison
  // would fail even for identical bits, so the check is on the integer.
  const uint32_t nan = 0x7FA12345;
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &nan, 4);
  const auto values = heights(K::R32F, 1, bytes);
  ASSERT_TRUE(values);
  EXPECT_EQ(std::bit_cast<uint32_t>((*values)[0]), nan);
}

TEST(HeightValues, FirstLevelOnlyAndKindsWithoutValues) {
  Texture texture = *Texture::from_bytes(TextureKind::Rectangle{2, 2}, K::R8, {0, 128, 255, 51});
  texture.bytes.bytes.push_back(77);  // a second level of 1x1
  texture.mip_count = 2;
  const auto values = height_values(texture);
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, (std::vector<float>{0.0f, 128 / 255.0f, 1.0f, 51 / 255.0f}));

  // 64 bytes are enough for 4x4 pixels in these kinds, SRGBA8 needing exactly 4 * 4 * 4, so the
  // refusal comes from the kind and not from short storage.
  for (const K kind : {K::DXT1RGB, K::SRGB8, K::SRGBA8, K::RG8RGTC}) {
    Texture t;
    t.pixel_kind = kind;
    t.kind = TextureKind::Rectangle{4, 4};
    t.bytes.bytes.resize(64);
    EXPECT_FALSE(height_values(t)) << pixel_kind_name(kind);
  }
  // Storage shorter than its first level gives nothing rather than reading past it.
  Texture short_storage;
  short_storage.pixel_kind = K::R8;
  short_storage.kind = TextureKind::Rectangle{4, 4};
  // One byte short of the 16 that 4x4 R8 pixels need.
  short_storage.bytes.bytes.resize(15);
  EXPECT_FALSE(height_values(short_storage));
  // An empty first level is an empty list.
  short_storage.kind = TextureKind::Rectangle{0, 4};
  // A width of 0 needs no bytes, so the 15 left in storage do not matter.
  EXPECT_EQ(height_values(short_storage), std::vector<float>{});
  // So is a texture without bytes, also for the kinds whose value is not the pixel's first byte
  // (a DDS file with a zero-sized level gives one).
  for (const K kind : {K::BGR8, K::BGRA8, K::RGBA8}) {
    Texture empty;
    empty.pixel_kind = kind;
    EXPECT_EQ(height_values(empty), std::vector<float>{}) << pixel_kind_name(kind);
  }
}

}  // namespace
}  // namespace tesmo
