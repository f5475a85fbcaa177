/*
 * Checks the two built-in textures in two ways: against values written out by hand, and against
 * images drawn again here. The shade function is the shared model of the grid, used both to
 * generate the palette PNG that must equal the held bytes and to predict each decoded pixel. A
 * change to the grid therefore has to reach shade, the palette and the held bytes together. The
 * last test checks that threads asking at the same time get one shared object.
 */
#include "texture/builtin.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "texture/png_write.hpp"

namespace tesmo {
namespace {

// Fits only the 256-wide RGB8 grid, as width and pixel size are fixed: (10, 1) starts at byte (256
// + 10) * 3 = 798. Coordinates aren't checked.
std::array<uint8_t, 3> rgb_at(const Texture& texture, uint32_t x, uint32_t y) {
  const auto* p = texture.bytes.bytes.data() + (y * 256 + x) * 3;
  return {p[0], p[1], p[2]};
}

TEST(BuiltInTextures, PureColour) {
  const auto& builtin = pure_color_texture();
  EXPECT_EQ(builtin.path, "pure_color.png");
  EXPECT_EQ(builtin.name, "Pure Color Texture");
  EXPECT_EQ(builtin.uuid, "9709eef2-305c-44da-91e5-6f293d74408a");
  EXPECT_EQ(builtin.texture.pixel_kind, TexturePixelKind::RGBA8);
  EXPECT_EQ(builtin.texture.kind, TextureKind(TextureKind::Rectangle{1, 1}));
  EXPECT_EQ(builtin.texture.mip_count, 1u);
  EXPECT_EQ(builtin.texture.bytes.bytes, (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST(BuiltInTextures, DefaultGrid) {
  const auto& builtin = default_texture();
  EXPECT_EQ(builtin.name, "Default Texture");
  EXPECT_EQ(builtin.uuid, "58b0e112-a21a-481f-b305-a2dc5a8bea1f");
  // ASSERT, since the next two lines index up to byte 25. Those fields follow the 8-byte
  // signature, the chunk's length and type (8) and the width and height (8), hence offset 24.
  ASSERT_GT(builtin.png.size(), 26u);
  EXPECT_EQ(builtin.png[24], 4);  // bit depth
  EXPECT_EQ(builtin.png[25], 3);  // palette
  const Texture& t = builtin.texture;
  EXPECT_EQ(t.pixel_kind, TexturePixelKind::RGB8);
  EXPECT_EQ(t.kind, TextureKind(TextureKind::Rectangle{256, 256}));
  // Halving 256 down to 1 takes eight steps, so the full chain has nine levels.
  EXPECT_EQ(t.mip_count, 9u);
  using C = std::array<uint8_t, 3>;
  const C white{255, 255, 255}, light{216, 216, 216}, grey{192, 192, 192};
  EXPECT_EQ(rgb_at(t, 0, 0), white);
  EXPECT_EQ(rgb_at(t, 10, 10), grey);
  for (uint32_t v : {0u, 127u, 128u, 129u, 255u}) EXPECT_EQ(rgb_at(t, v, 40), white) << v;
  EXPECT_EQ(rgb_at(t, 64, 10), light);
  EXPECT_EQ(rgb_at(t, 10, 192), light);
  EXPECT_EQ(rgb_at(t, 64, 128), white);  // light lines stop at the white ones
  EXPECT_EQ(rgb_at(t, 64, 192), light);
  // The pattern is symmetric about its diagonal, so swapping x and y must not change a pixel.
  for (uint32_t y = 0; y < 256; y += 5)
    for (uint32_t x = 0; x < 256; x += 3) ASSERT_EQ(rgb_at(t, x, y), rgb_at(t, y, x));
}

// How the held PNG data was made. Should the encoder change, this test prints the new bytes for
// texture/builtin_png.cpp.
std::vector<uint8_t> generated_pure_color() {
  static constexpr uint8_t WHITE[] = {255, 255, 255, 255};
  return encode_png(PngImage{1, 1, PngColour::Rgba, 8, WHITE, {}}).value();
}

// White border and middle lines (three pixels wide), light-grey lines through each quadrant's
// middle that stop at the white ones, grey elsewhere.
enum Shade : uint8_t { WHITE = 0, LIGHT = 1, GREY = 2 };
// White is tested first, so it wins where lines cross: (64, 128) is white although column 64 is a
// light line.
Shade shade(uint32_t x, uint32_t y) {
  const auto white = [](uint32_t v) { return v == 0 || v == 127 || v == 128 || v == 129 || v == 255; };
  const auto light = [](uint32_t v) { return v == 64 || v == 192; };
  return white(x) || white(y) ? WHITE : light(x) || light(y) ? LIGHT : GREY;
}

std::vector<uint8_t> generated_default() {
  std::vector<uint8_t> indices(256 * 256);
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) indices[y * 256 + x] = shade(x, y);
  // The palette order must follow the Shade values, because the indices are those values. Each
  // index takes a whole byte here, though the PNG's bit depth is 4.
  return encode_png(PngImage{256, 256, PngColour::Palette, 4, indices, {{255, 255, 255}, {216, 216, 216}, {192, 192, 192}}})
      .value();
}

// Formats the bytes as array source, 16 to a line. Index 0 also starts a new line, which separates
// the array from the failure message before it.
std::string as_array(const std::vector<uint8_t>& bytes) {
  std::string text;
  char hex[8];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(hex, sizeof hex, "0x%02X,", bytes[i]);
    text += (i % 16 ? " " : "\n    ") + std::string(hex);
  }
  return text;
}

TEST(BuiltInTextures, HeldBytesAreTheGeneratorsAndTheRecordsShareThem) {
  // Comparing addresses, not contents, shows that the records point at the held arrays and carry
  // no copy.
  EXPECT_EQ(pure_color_texture().png.data(), BUILTIN_PURE_COLOR_PNG.data());
  EXPECT_EQ(default_texture().png.data(), BUILTIN_DEFAULT_PNG.data());
  const auto pure = generated_pure_color(), grid = generated_default();
  // The four-iterator std::equal also fails on differing lengths, so a truncated or longer
  // encoding is caught.
  EXPECT_TRUE(std::equal(pure.begin(), pure.end(), BUILTIN_PURE_COLOR_PNG.begin(), BUILTIN_PURE_COLOR_PNG.end()))
      << "PURE_COLOR_PNG is now" << as_array(pure);
  EXPECT_TRUE(std::equal(grid.begin(), grid.end(), BUILTIN_DEFAULT_PNG.begin(), BUILTIN_DEFAULT_PNG.end()))
      << "DEFAULT_PNG is now" << as_array(grid);
}

TEST(BuiltInTextures, EveryPixelOfTheGrid) {
  const Texture& t = default_texture().texture;
  // Indexed by Shade, so the order is white, light, grey.
  static constexpr uint8_t VALUE[] = {255, 216, 192};
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) {
      const uint8_t v = VALUE[shade(x, y)];
      ASSERT_EQ(rgb_at(t, x, y), (std::array<uint8_t, 3>{v, v, v})) << x << ", " << y;
    }
}

TEST(BuiltInTextures, FirstUseFromManyThreadsBuildsOnce) {
  // Sized before the threads start, so each one writes its own element without a lock; the joins
  // come before any element is read.
  std::vector<const Texture*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &default_texture().texture; });
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
}  // namespace tesmo
