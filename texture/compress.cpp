#include "texture/compress.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace tesmo {
namespace {

struct Rgb {
  int r, g, b;
};

// The 16 pixels of one block, 4 channels each; channels the input lacks are 0.
using BlockPixels = std::array<std::array<uint8_t, 4>, 16>;

// The row-major walk reads pixel (4*by + r) * width + 4*bx + c of the whole data, so columns past
// the right edge take the first pixels of the next rows; only reads past the end give zero.
void gather(std::span<const uint8_t> bytes, uint32_t channels, uint64_t width, uint64_t bx, uint64_t by,
            BlockPixels& out) {
  const uint64_t n = bytes.size() / channels;
  for (uint32_t k = 0; k < 16; ++k) {
    const uint64_t i = (4 * by + k / 4) * width + 4 * bx + k % 4;
    out[k] = {0, 0, 0, 0};
    if (i < n) std::memcpy(out[k].data(), bytes.data() + i * channels, channels);
  }
}

void put_u16(uint8_t* out, uint16_t v) {
  out[0] = uint8_t(v);
  out[1] = uint8_t(v >> 8);
}

uint16_t to_565(const Rgb& c) { return uint16_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3)); }

int distance(const Rgb& a, const Rgb& b) {
  return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

uint32_t nearest(const Rgb& c, const std::array<Rgb, 4>& palette, uint32_t entries) {
  uint32_t best = 0;
  int best_d = distance(c, palette[0]);
  for (uint32_t j = 1; j < entries; ++j) {
    const int d = distance(c, palette[j]);
    if (d < best_d) best = j, best_d = d;
  }
  return best;
}

enum class ColourMode {
  Opaque,         // BC1 without alpha: four colours, except that equal endpoints use three
  PunchThrough,   // BC1 with 1-bit alpha
  Bc3,            // colour half of BC3: always read as four colours
};

// One 8-byte colour block from the RGB of the pixels; has_alpha: alpha < 128 means transparent.
void encode_colour_block(const BlockPixels& px, bool has_alpha, ColourMode mode, uint8_t* out) {
  uint32_t bright = 0, dark = 0;
  int bright_w = -1, dark_w = INT32_MAX;
  bool any_transparent = false;
  for (uint32_t k = 0; k < 16; ++k) {
    const int w = px[k][0] + 2 * px[k][1] + px[k][2];
    if (w > bright_w) bright = k, bright_w = w;
    if (w < dark_w) dark = k, dark_w = w;
    any_transparent |= has_alpha && px[k][3] < 128;
  }
  const Rgb b{px[bright][0], px[bright][1], px[bright][2]};
  const Rgb d{px[dark][0], px[dark][1], px[dark][2]};
  const uint16_t b565 = to_565(b), d565 = to_565(d);

  // A BC1 decoder reads color_0 <= color_1 as the three-colour form, so equal endpoints are
  // encoded against that palette; so are punch-through blocks with transparent pixels, which the
  // four-colour form cannot show. BC3's colour half is always read as four colours.
  bool four_colour = true;
  if (mode == ColourMode::Opaque) four_colour = b565 != d565;
  if (mode == ColourMode::PunchThrough) four_colour = b565 > d565 && !any_transparent;

  // Order the endpoints so that the decoder picks the same form: color_0 > color_1 for four
  // colours, color_0 <= color_1 for three.
  const bool bright_first = four_colour ? b565 > d565 : b565 <= d565;
  const uint16_t c0 = bright_first ? b565 : d565, c1 = bright_first ? d565 : b565;
  const Rgb p0 = bright_first ? b : d, p1 = bright_first ? d : b;

  std::array<Rgb, 4> palette;
  palette[0] = p0;
  palette[1] = p1;
  if (four_colour) {
    palette[2] = {(2 * p0.r + p1.r) / 3, (2 * p0.g + p1.g) / 3, (2 * p0.b + p1.b) / 3};
    palette[3] = {(p0.r + 2 * p1.r) / 3, (p0.g + 2 * p1.g) / 3, (p0.b + 2 * p1.b) / 3};
  } else {
    palette[2] = {(p0.r + p1.r) / 2, (p0.g + p1.g) / 2, (p0.b + p1.b) / 2};
    palette[3] = {0, 0, 0};
  }

  // In the three-colour form of BC1 with alpha, entry 3 decodes as transparent: it is for
  // transparent pixels only, so an opaque pixel near black cannot vanish.
  const uint32_t opaque_entries = mode == ColourMode::PunchThrough && !four_colour ? 3 : 4;
  uint32_t indices = 0;
  for (uint32_t k = 0; k < 16; ++k) {
    const uint32_t index = has_alpha && px[k][3] < 128
                               ? 3u
                               : nearest(Rgb{px[k][0], px[k][1], px[k][2]}, palette, opaque_entries);
    indices |= index << (2 * k);
  }
  put_u16(out, c0);
  put_u16(out + 2, c1);
  for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(indices >> (8 * i));
}

// One 8-byte single-channel block (BC4, each half of BC5, BC3's alpha) from channel `channel`.
void encode_single_channel_block(const BlockPixels& px, uint32_t channel, uint8_t* out) {
  int max = 0, min = 255;
  for (const auto& p : px) {
    max = std::max<int>(max, p[channel]);
    min = std::min<int>(min, p[channel]);
  }
  std::array<int, 8> palette;
  palette[0] = max;
  palette[1] = min;
  for (int i = 2; i < 8; ++i) palette[i] = ((8 - i) * max + (i - 1) * min) / 7;

  uint64_t indices = 0;
  for (uint32_t k = 0; k < 16; ++k) {
    const int v = px[k][channel];
    uint32_t best = 0;
    int best_d = std::abs(v - palette[0]);
    for (uint32_t i = 1; i < 8; ++i) {
      const int d = std::abs(v - palette[i]);
      if (d < best_d) best = i, best_d = d;
    }
    indices |= uint64_t(best) << (3 * k);
  }
  out[0] = uint8_t(max);
  out[1] = uint8_t(min);
  for (int i = 0; i < 6; ++i) out[2 + i] = uint8_t(indices >> (8 * i));
}

enum class Encoding { Bc1Opaque, Bc1Alpha, Bc3FromRgb, Bc3FromRgba, Bc4, Bc5 };

}  // namespace

std::optional<CompressedLevel> compress_texture_blocks(TexturePixelKind pixel_kind,
                                                       std::span<const uint8_t> bytes, uint32_t width,
                                                       uint32_t height, CompressionOptions compression) {
  const bool speed = compression == CompressionOptions::Speed;
  Encoding encoding;
  TexturePixelKind result;
  uint32_t channels;
  switch (pixel_kind) {
    case TexturePixelKind::RGB8:
      encoding = speed ? Encoding::Bc1Opaque : Encoding::Bc3FromRgb;
      result = speed ? TexturePixelKind::DXT1RGB : TexturePixelKind::DXT5RGBA;
      channels = 3;
      break;
    case TexturePixelKind::RGBA8:
      encoding = speed ? Encoding::Bc1Alpha : Encoding::Bc3FromRgba;
      result = speed ? TexturePixelKind::DXT1RGBA : TexturePixelKind::DXT5RGBA;
      channels = 4;
      break;
    case TexturePixelKind::RG8:
    case TexturePixelKind::LuminanceAlpha8:
      encoding = Encoding::Bc5, result = TexturePixelKind::RG8RGTC, channels = 2;
      break;
    case TexturePixelKind::Luminance8:
      encoding = Encoding::Bc4, result = TexturePixelKind::R8RGTC, channels = 1;
      break;
    default:
      return std::nullopt;
  }

  const uint64_t blocks_x = (uint64_t(width) + 3) / 4, blocks_y = (uint64_t(height) + 3) / 4;
  const uint32_t block_size = pixel_size_in_bytes(result);
  CompressedLevel level{std::vector<uint8_t>(blocks_x * blocks_y * block_size), result};
  BlockPixels px;
  uint8_t* out = level.bytes.data();
  for (uint64_t by = 0; by < blocks_y; ++by) {
    for (uint64_t bx = 0; bx < blocks_x; ++bx, out += block_size) {
      gather(bytes, channels, width, bx, by, px);
      switch (encoding) {
        case Encoding::Bc1Opaque:
          encode_colour_block(px, false, ColourMode::Opaque, out);
          break;
        case Encoding::Bc1Alpha:
          encode_colour_block(px, true, ColourMode::PunchThrough, out);
          break;
        case Encoding::Bc3FromRgb:
          std::memcpy(out, "\xFF\xFF\0\0\0\0\0\0", 8);
          encode_colour_block(px, false, ColourMode::Bc3, out + 8);
          break;
        case Encoding::Bc3FromRgba:
          encode_single_channel_block(px, 3, out);
          encode_colour_block(px, true, ColourMode::Bc3, out + 8);
          break;
        case Encoding::Bc4:
          encode_single_channel_block(px, 0, out);
          break;
        case Encoding::Bc5:
          encode_single_channel_block(px, 0, out);
          encode_single_channel_block(px, 1, out + 8);
          break;
      }
    }
  }
  return level;
}

}  // namespace tesmo
