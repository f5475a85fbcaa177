#include "texture/builtin.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tesmo {
namespace {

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
  ASSERT_GT(builtin.png.size(), 26u);
  EXPECT_EQ(builtin.png[24], 4);  // bit depth
  EXPECT_EQ(builtin.png[25], 3);  // palette
  const Texture& t = builtin.texture;
  EXPECT_EQ(t.pixel_kind, TexturePixelKind::RGB8);
  EXPECT_EQ(t.kind, TextureKind(TextureKind::Rectangle{256, 256}));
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
  for (uint32_t y = 0; y < 256; y += 5)
    for (uint32_t x = 0; x < 256; x += 3) ASSERT_EQ(rgb_at(t, x, y), rgb_at(t, y, x));
}

TEST(BuiltInTextures, FirstUseFromManyThreadsBuildsOnce) {
  std::vector<const Texture*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &default_texture().texture; });
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
}  // namespace tesmo
