// Every decoder meets every prefix of a valid file and a few corrupted copies: an error or a
// texture, never a crash (run under the address sanitizer to make overreads visible).
#include "texture/decode.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "fixtures.hpp"

namespace tesmo {
namespace {

using K = TexturePixelKind;

std::vector<uint8_t> ramp(size_t count) {
  std::vector<uint8_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = uint8_t(i * 37 + 11);
  return out;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> fixtures() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  files.emplace_back("png rgba", test::png(9, 7, PngColour::Rgba, 8, ramp(9 * 7 * 4)));
  files.emplace_back("png grey 16", test::png(9, 7, PngColour::Grey, 16, ramp(9 * 7 * 2)));
  files.emplace_back("png palette", test::png(9, 7, PngColour::Palette, 4, std::vector<uint8_t>(63, 1),
                                              {{1, 2, 3}, {4, 5, 6}}));
  files.emplace_back("tga", test::tga(9, 7, 4, ramp(9 * 7 * 4)));
  files.emplace_back("tiff rgb", test::tiff(9, 7, K::RGB8, ramp(9 * 7 * 3)));
  files.emplace_back("tiff float", test::tiff(5, 3, K::RGBA32F, ramp(5 * 3 * 16)));
  files.emplace_back("tiff grey 16", test::tiff(9, 7, K::Luminance16, ramp(9 * 7 * 2)));
  test::DdsHeader dxt;
  dxt.width = 8, dxt.height = 8, dxt.mip_map_count = 4, dxt.format = test::dds_fourcc("DXT5");
  files.emplace_back("dds dxt5", test::dds(dxt, ramp(64 + 16 + 16 + 16)));
  test::DdsHeader cube;
  cube.width = cube.height = 4, cube.mip_map_count = 3, cube.caps2 = 0x200 | 0xFC00;
  cube.format = test::dds_masks(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  files.emplace_back("dds cube", test::dds(cube, ramp(6 * (64 + 16 + 4) * 4)));
  test::DdsHeader g16;
  g16.width = 3, g16.height = 3, g16.format = test::dds_masks(0x40, 32, 0xFFFF, 0xFFFF0000, 0, 0);
  files.emplace_back("dds g16r16", test::dds(g16, ramp(36)));
  test::DdsHeader dx10 = dxt;
  dx10.dx10 = true;
  files.emplace_back("dds dx10", test::dds(dx10, ramp(64)));
  return files;
}

TEST(DamagedFiles, EveryPrefixOfEveryFormat) {
  TextureImportOptions chain;  // mip chain on: the resizer sees whatever decodes
  TextureImportOptions compressed;
  compressed.compression = CompressionOptions::Quality;
  for (const auto& [name, file] : fixtures()) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(file.empty());
    bool whole_decodes = load_texture_from_memory(file, chain).is_ok();
    EXPECT_TRUE(whole_decodes || name == "dds dx10");
    for (size_t n = 0; n < file.size(); ++n) {
      // Exact-size copies, so a read one past the end lands outside the allocation.
      const std::vector<uint8_t> prefix(file.begin(), file.begin() + n);
      auto result = load_texture_from_memory(prefix, n % 2 ? chain : compressed);
      if (result.is_ok()) {
        // A texture from a damaged file still holds the bytes its levels say.
        uint64_t expected = 0;
        for (uint32_t l = 0; l < result->mip_count; ++l) expected += result->kind.mip_size_in_bytes(result->pixel_kind, l);
        EXPECT_EQ(result->bytes.bytes.size(), expected) << n;
      }
    }
  }
}

TEST(DamagedFiles, CorruptedBytes) {
  std::mt19937 random(1234);
  for (const auto& [name, file] : fixtures()) {
    SCOPED_TRACE(name);
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> copy = file;
      const int flips = 1 + int(random() % 4);
      for (int i = 0; i < flips; ++i) copy[random() % copy.size()] = uint8_t(random());
      auto result = load_texture_from_memory(copy, TextureImportOptions{});
      (void)result;
    }
  }
}

}  // namespace
}  // namespace tesmo
