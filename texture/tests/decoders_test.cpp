// The variants of the formats our own decoders read, in small files made here byte by byte, and
// how the decode reports what nothing recognises.
#include "texture/decode.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <tuple>

#include "fixtures.hpp"

namespace tesmo {
namespace {

using K = TexturePixelKind;
using Bytes = std::vector<uint8_t>;

using test::one_level;

void u16(Bytes& out, uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); }
void u32(Bytes& out, uint32_t v) { u16(out, v & 0xFFFF), u16(out, v >> 16); }
void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A 40-byte DIB header (with `masks` behind it) and its palette.
Bytes dib(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const Bytes& masks_and_palette,
          uint32_t colours = 0) {
  Bytes out;
  u32(out, 40), u32(out, uint32_t(width)), u32(out, uint32_t(height)), u16(out, 1), u16(out, bits);
  u32(out, compression);
  for (int i = 0; i < 3; ++i) u32(out, 0);
  u32(out, colours), u32(out, 0);
  append(out, masks_and_palette);
  return out;
}

Bytes bmp_file(const Bytes& header, const Bytes& pixels) {
  Bytes out = {'B', 'M'};
  u32(out, uint32_t(14 + header.size() + pixels.size())), u32(out, 0), u32(out, uint32_t(14 + header.size()));
  append(out, header);
  append(out, pixels);
  return out;
}

struct Case {
  const char* name;
  Bytes file;
  K kind;
  uint32_t width, height;
  Bytes pixels;
};

TEST(Decoders, FormatVariants) {
  std::vector<Case> cases;
  {
    // 8-bit palette, bottom-up, rows padded to 4 bytes.
    const Bytes palette = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};  // red, green, blue as B G R X
    const Bytes rows = {2, 1, 0, 0, 0, 1, 2, 0};
    cases.push_back({"bmp palette", bmp_file(dib(3, 2, 8, 0, palette, 3), rows), K::RGB8, 3, 2,
                     {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0}});
  }
  {
    // 16-bit 5:6:5 through bit masks, top-down.
    Bytes masks;
    u32(masks, 0xF800), u32(masks, 0x07E0), u32(masks, 0x001F);
    Bytes rows;
    u16(rows, 0xF800), u16(rows, 0x07E0), u16(rows, 0x001F), u16(rows, 0xFFFF);
    cases.push_back({"bmp 565 top-down", bmp_file(dib(2, -2, 16, 3, masks), rows), K::RGB8, 2, 2,
                     {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}});
  }
  {
    // 32 bits without masks and every fourth byte zero: opaque colours, no alpha.
    const Bytes rows = {1, 2, 3, 0, 4, 5, 6, 0};
    cases.push_back({"bmp 32 without alpha", bmp_file(dib(2, 1, 32, 0, {}), rows), K::RGB8, 2, 1, {3, 2, 1, 6, 5, 4}});
  }
  {
    // An icon of two entries; the larger one is a 24-bit BMP whose AND mask makes pixel 1
    // transparent.
    const Bytes small_entry = dib(1, 2, 24, 0, {});
    Bytes big = dib(2, 4, 24, 0, {});
    append(big, {10, 20, 30, 40, 50, 60, 0, 0, /*row 1*/ 70, 80, 90, 11, 12, 13, 0, 0});
    append(big, {0x40, 0, 0, 0, 0x00, 0, 0, 0});  // AND mask rows, bottom-up: bottom row's pixel 1
    Bytes small = small_entry;
    append(small, {1, 2, 3, 0, 0, 0, 0, 0});
    Bytes ico;
    u16(ico, 0), u16(ico, 1), u16(ico, 2);
    const uint32_t first = 6 + 32;
    for (const auto& [w, h, entry, offset] : {std::tuple{1, 1, &small, first}, {2, 2, &big, first + uint32_t(small.size())}}) {
      ico.insert(ico.end(), {uint8_t(w), uint8_t(h), 0, 0});
      u16(ico, 1), u16(ico, 24), u32(ico, uint32_t(entry->size())), u32(ico, offset);
    }
    append(ico, small);
    append(ico, big);
    cases.push_back({"ico bmp entry", ico, K::RGBA8, 2, 2,
                     {90, 80, 70, 255, 13, 12, 11, 255, 30, 20, 10, 255, 60, 50, 40, 0}});
  }
  {
    // Colour-mapped, run-length encoded, bottom-up TGA: a run of 3 of entry 1, one raw entry 0.
    Bytes tga = {0, 1, 9, 0, 0, 2, 0, 24, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0};
    append(tga, {255, 0, 0, /*entry 1*/ 0, 0, 255});  // B G R: blue, red
    append(tga, {0x82, 1, 0x00, 0});
    cases.push_back({"tga mapped rle", tga, K::RGB8, 2, 2, {255, 0, 0, 0, 0, 255, 255, 0, 0, 255, 0, 0}});
  }
  {
    // Grey TGA stored right to left, top to bottom.
    const Bytes tga = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 0, 8, 0x30, 7, 8, 9};
    cases.push_back({"tga right to left", tga, K::Luminance8, 3, 1, {9, 8, 7}});
  }
  {
    // A comment, and a maximum of 1023 scaled to 16 bits.
    std::string pgm = "P5 # made by hand\n2 1\n1023\n";
    pgm += std::string("\x03\xFF\x02\x00", 4);
    cases.push_back({"pgm 10 bit", Bytes(pgm.begin(), pgm.end()), K::Luminance16, 2, 1, {0xFF, 0xFF, 0x20, 0x80}});  // 512 of 1023 is 32800
  }
  {
    // Flat scan lines, bottom row first: (1, 0.5, 0) above (0, 0, 2).
    std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n+Y 2 +X 1\n";
    hdr += std::string("\x00\x00\x80\x82", 4) + std::string("\x80\x40\x00\x81", 4);
    const float top[] = {1.0f, 0.5f, 0.0f}, bottom[] = {0.0f, 0.0f, 2.0f};
    Bytes pixels(24);
    std::memcpy(pixels.data(), top, 12);
    std::memcpy(pixels.data() + 12, bottom, 12);
    cases.push_back({"hdr bottom-up", Bytes(hdr.begin(), hdr.end()), K::RGB32F, 1, 2, pixels});
  }
  {
    // A palette PNG with a transparency chunk reads as RGBA.
    Bytes png = test::png(2, 1, PngColour::Palette, 8, {0, 1}, {{10, 20, 30}, {40, 50, 60}});
    Bytes trns = {0, 0, 0, 1, 't', 'R', 'N', 'S', 0x7F};
    u32(trns, 0);
    const uint32_t crc = uint32_t(crc32(0, trns.data() + 4, 5));
    trns.resize(9);
    for (int i = 3; i >= 0; --i) trns.push_back(uint8_t(crc >> (8 * i)));
    const size_t idat = 8 + 25 + 12 + 6;  // behind IHDR and a two-entry PLTE
    png.insert(png.begin() + long(idat), trns.begin(), trns.end());
    cases.push_back({"png palette alpha", png, K::RGBA8, 2, 1, {10, 20, 30, 0x7F, 40, 50, 60, 255}});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto texture = load_texture_from_memory(c.file, one_level());
    ASSERT_TRUE(texture.is_ok()) << texture.error().text();
    EXPECT_EQ(texture->pixel_kind, c.kind);
    EXPECT_EQ(texture->kind, TextureKind(TextureKind::Rectangle{c.width, c.height}));
    EXPECT_EQ(texture->bytes.bytes, c.pixels);
  }
}

TEST(Decoders, ErrorsSayWhatWentWrong) {
  auto png = test::png(1, 1, PngColour::Rgba, 8, {1, 2, 3, 4});
  png[29] ^= 0xFF;  // the header's checksum
  const Bytes rle_bmp = bmp_file(dib(2, 2, 8, 1, Bytes(8, 0), 2), {2, 0, 0, 1});
  std::string exr_text = "v/1\x01";
  const Bytes exr_magic_only(exr_text.begin(), exr_text.end());
  Bytes noise(600);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t((i * 7919 + 13) % 251);
  noise[1] = 7;  // no TGA colour-map type
  struct Case {
    const char* name;
    Bytes file;
    std::string text;
  } cases[] = {
      {"nothing recognises it", noise, "unrecognised image format"},
      {"recognised, then refused", rle_bmp, "BMP: run-length compressed images are not supported"},
      {"damaged header", png, "PNG: IHDR: CRC error"},
      {"cut after the signature", exr_magic_only, "truncated image: the data ends before the image it declares"},
  };
  for (const auto& c : cases) {
    auto result = load_texture_from_memory(c.file, one_level());
    ASSERT_TRUE(result.is_err()) << c.name;
    EXPECT_EQ(result.error().text(), "Image loading error " + c.text) << c.name;
  }
}

}  // namespace
}  // namespace tesmo
