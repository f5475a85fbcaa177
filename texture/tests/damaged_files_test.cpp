// Every decoder meets every prefix of a valid file and a few corrupted copies: an error or a
// texture, never a crash (run under the address sanitizer to make overreads visible).
#include "texture/decode.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include "fixtures.hpp"

namespace tesmo {
namespace {

using K = TexturePixelKind;

std::vector<uint8_t> scrambled_bytes(size_t count) {
  std::vector<uint8_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = uint8_t(i * 37 + 11);
  return out;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> fixtures() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  files.emplace_back("png rgba", test::png(9, 7, PngColour::Rgba, 8, scrambled_bytes(9 * 7 * 4)));
  files.emplace_back("png grey 16", test::png(9, 7, PngColour::Grey, 16, scrambled_bytes(9 * 7 * 2)));
  files.emplace_back("png palette", test::png(9, 7, PngColour::Palette, 4, std::vector<uint8_t>(63, 1),
                                              {{1, 2, 3}, {4, 5, 6}}));
  files.emplace_back("tga", test::tga(9, 7, 4, scrambled_bytes(9 * 7 * 4)));
  files.emplace_back("tiff rgb", test::tiff(9, 7, K::RGB8, scrambled_bytes(9 * 7 * 3)));
  files.emplace_back("tiff float", test::tiff(5, 3, K::RGBA32F, scrambled_bytes(5 * 3 * 16)));
  files.emplace_back("tiff grey 16", test::tiff(9, 7, K::Luminance16, scrambled_bytes(9 * 7 * 2)));
  // Every format the saver writes, as it writes it.
  struct Saved {
    const char* extension;
    K kind;
  } saved[] = {{"png", K::RGBA16}, {"jpg", K::RGB8},  {"gif", K::RGBA8}, {"webp", K::RGBA8}, {"ppm", K::RGB16},
               {"pgm", K::Luminance8}, {"tga", K::RGBA8}, {"bmp", K::RGBA8}, {"bmp", K::RGB8}, {"ico", K::RGBA8},
               {"hdr", K::RGB32F}, {"exr", K::RGBA32F}, {"ff", K::RGBA8}, {"avif", K::RGBA8}, {"qoi", K::RGBA8}};
  for (const auto& s : saved)
    files.emplace_back(std::string(s.extension) + " " + std::string(pixel_kind_name(s.kind)),
                       test::saved(s.extension, 9, 7, s.kind, scrambled_bytes(9 * 7 * pixel_size_in_bytes(s.kind))));
  test::DdsHeader dxt;
  dxt.width = 8, dxt.height = 8, dxt.mip_map_count = 4, dxt.format = test::dds_fourcc("DXT5");
  files.emplace_back("dds dxt5", test::dds(dxt, scrambled_bytes(64 + 16 + 16 + 16)));
  test::DdsHeader cube;
  cube.width = cube.height = 4, cube.mip_map_count = 3, cube.caps2 = 0x200 | 0xFC00;
  cube.format = test::dds_masks(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  files.emplace_back("dds cube", test::dds(cube, scrambled_bytes(6 * (64 + 16 + 4) * 4)));
  test::DdsHeader g16;
  g16.width = 3, g16.height = 3, g16.format = test::dds_masks(0x40, 32, 0xFFFF, 0xFFFF0000, 0, 0);
  files.emplace_back("dds g16r16", test::dds(g16, scrambled_bytes(36)));
  test::DdsHeader dx10 = dxt;
  dx10.dx10 = true;
  files.emplace_back("dds dx10", test::dds(dx10, scrambled_bytes(64)));
  return files;
}

TEST(DamagedFiles, EveryPrefixOfEveryFormat) {
  TextureImportOptions chain;  // mip chain on: the resizer sees whatever decodes
  TextureImportOptions compressed;
  compressed.compression = CompressionOptions::Quality;
  for (const auto& [name, file] : fixtures()) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(file.empty());
    auto whole = load_texture_from_memory(file, chain);
    EXPECT_TRUE(whole.is_ok() || name == "dds dx10");
    const bool dds = name.rfind("dds", 0) == 0;
    for (size_t n = 0; n < file.size(); ++n) {
      // Exact-size copies, so a read one past the end lands outside the allocation.
      const std::vector<uint8_t> prefix(file.begin(), file.begin() + n);
      auto result = load_texture_from_memory(prefix, n % 2 ? chain : compressed);
      if (result.is_ok()) {
        // A texture from a damaged file still holds the bytes its levels say.
        uint64_t expected = 0;
        for (uint32_t l = 0; l < result->mip_count; ++l) expected += result->kind.mip_size_in_bytes(result->pixel_kind, l);
        EXPECT_EQ(result->bytes.bytes.size(), expected) << n;
        // An image file cut short is an error, never an image with its missing part filled in:
        // only bytes behind the pixels (end chunks, trailers) may be cut.
        if (!dds && n % 2) {
          ASSERT_TRUE(whole.is_ok());
          EXPECT_EQ(result->bytes, whole->bytes) << n << " of " << file.size();
        }
      }
    }
  }
}

TEST(DamagedFiles, HalfAFileIsATruncatedImage) {
  for (const auto& [name, file] : fixtures()) {
    if (name.rfind("dds", 0) == 0) continue;  // DDS keeps the levels its data holds
    SCOPED_TRACE(name);
    const std::vector<uint8_t> half(file.begin(), file.begin() + file.size() / 2);
    auto result = load_texture_from_memory(half, TextureImportOptions{});
    ASSERT_TRUE(result.is_err());
    EXPECT_EQ(result.error().text(), "Image loading error truncated image: the data ends before the image it declares");
  }
}

void put_be(std::vector<uint8_t>& file, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) file[at + i] = uint8_t(value >> (8 * (bytes - 1 - i)));
}
void put_le(std::vector<uint8_t>& file, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) file[at + i] = uint8_t(value >> (8 * i));
}
size_t find(const std::vector<uint8_t>& file, std::initializer_list<uint8_t> marker) {
  return size_t(std::search(file.begin(), file.end(), marker.begin(), marker.end()) - file.begin());
}

// Small files whose headers declare 8224 x 8224 pixels (about 270 MB as RGBA; half the side for
// the formats of 8 and more bytes a pixel): each is a truncated image, found out before the
// image is made.
TEST(DamagedFiles, SmallFilesDeclaringHugeImages) {
  constexpr uint32_t SIDE = 8224;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;

  std::vector<uint8_t> tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0x28};
  put_le(tga, 12, SIDE, 2), put_le(tga, 14, SIDE, 2);
  for (int i = 0; i < 197; ++i) tga.push_back(uint8_t(i % 3 ? 0xFF : 0x7F));  // 215 bytes of runs
  files.emplace_back("tga rle", tga);

  auto jpeg = test::saved("jpg", 16, 16, K::RGB8, scrambled_bytes(16 * 16 * 3));
  const size_t sof = find(jpeg, {0xFF, 0xC0});
  put_be(jpeg, sof + 5, SIDE, 2), put_be(jpeg, sof + 7, SIDE, 2);
  files.emplace_back("jpeg", jpeg);

  auto gif = test::saved("gif", 16, 16, K::RGB8, scrambled_bytes(16 * 16 * 3));
  put_le(gif, 6, SIDE, 2), put_le(gif, 8, SIDE, 2);
  const size_t frame = find(gif, {0x2C, 0, 0, 0, 0});
  put_le(gif, frame + 5, SIDE, 2), put_le(gif, frame + 7, SIDE, 2);
  files.emplace_back("gif", gif);

  // An interlaced PNG needs its whole image before the first pass.
  auto png = test::png(16, 16, PngColour::Rgba, 8, scrambled_bytes(16 * 16 * 4));
  put_be(png, 16, SIDE, 4), put_be(png, 20, SIDE, 4);
  png[28] = 1;
  put_be(png, 29, uint32_t(crc32(0, png.data() + 12, 17)), 4);
  files.emplace_back("png interlaced", png);

  auto qoi = test::saved("qoi", 16, 16, K::RGBA8, scrambled_bytes(16 * 16 * 4));
  put_be(qoi, 4, SIDE, 4), put_be(qoi, 8, SIDE, 4);
  files.emplace_back("qoi", qoi);

  auto farbfeld = test::saved("ff", 4, 4, K::RGBA8, scrambled_bytes(64));
  put_be(farbfeld, 8, SIDE / 2, 4), put_be(farbfeld, 12, SIDE / 2, 4);
  files.emplace_back("farbfeld", farbfeld);

  const std::string pnm = "P6\n8224 8224\n255\n" + std::string(200, 'x');
  files.emplace_back("pnm", std::vector<uint8_t>(pnm.begin(), pnm.end()));

  for (const char* extension : {"hdr", "exr"}) {
    // Made at the declared width and one row, then told it has 4112 rows.
    std::vector<uint8_t> row(size_t(SIDE / 2) * 12, 0x40);
    auto file = test::saved(extension, SIDE / 2, 1, K::RGB32F, row);
    ASSERT_FALSE(file.empty()) << extension;
    if (std::string(extension) == "hdr") {
      const size_t at = find(file, {'-', 'Y', ' ', '1', ' '});
      file.insert(file.begin() + at + 3, {'4', '1', '1'});
      file[at + 6] = '2';
    } else {
      const size_t window = find(file, {'d', 'a', 't', 'a', 'W', 'i', 'n', 'd', 'o', 'w', 0});
      put_le(file, window + 11 + 6 + 4 + 12, SIDE / 2 - 1, 4);  // ymax
    }
    files.emplace_back(extension, file);
  }

  auto bmp = test::saved("bmp", 16, 16, K::RGB8, scrambled_bytes(16 * 16 * 3));
  put_le(bmp, 18, SIDE, 4), put_le(bmp, 22, SIDE, 4);
  files.emplace_back("bmp", bmp);

  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    const auto start = std::chrono::steady_clock::now();
    auto result = load_texture_from_memory(file, TextureImportOptions{});
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(result.is_err());
    EXPECT_EQ(result.error().text(), "Image loading error truncated image: the data ends before the image it declares");
    EXPECT_LT(seconds, 2.0);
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
