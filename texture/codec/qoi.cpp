// QOI. Written by the Debian qoi library; read by our own decoder, because that one repeats the
// last pixel when the data runs out instead of reporting it.
#include <cstdlib>

#include "texture/codec/formats.hpp"

#define QOI_NO_STDIO
#define QOI_IMPLEMENTATION
#include <qoi.h>

namespace tesmo::codec {
namespace {

// The decoder runs through a stream of ops, each of which sets, adjusts or repeats the current
// pixel px, and keeps recent pixels in a table of 64 slots addressed by hash. It stops at the
// pixel count from the header and then requires the end marker. The encoder passes the pixels to
// qoi_encode and copies the result into a vector.
constexpr uint8_t END_MARKER[8] = {0, 0, 0, 0, 0, 0, 0, 1};

// The stream carries only slot numbers, so this must match the format's formula exactly. Opaque
// black gives 255 * 11 = 2805, which is slot 53.
uint32_t hash(const uint8_t* p) { return (p[0] * 3u + p[1] * 5u + p[2] * 7u + p[3] * 11u) % 64u; }

}  // namespace

DecodeResult decode_qoi(std::span<const uint8_t> data) {
  ByteReader in(data);
  char magic[4];
  if (!in.bytes(magic, 4) || std::memcmp(magic, "qoif", 4) != 0) return not_this_format("not a QOI file");
  uint32_t width = 0, height = 0;
  uint8_t channels = 0, colour_space = 0;
  if (!in.u32be(width) || !in.u32be(height) || !in.u8(channels) || !in.u8(colour_space)) return failed(TRUNCATED);
  if ((channels != 3 && channels != 4) || colour_space > 1) return failed("QOI: bad header");
  TESMO_TRY_VOID(check_size(width, height, channels));
  const uint64_t pixels = uint64_t(width) * height;
  // One byte repeats at most 62 pixels.
  if (pixels / 62 > in.remaining()) return failed(TRUNCATED);

  DecodedImage image;
  image.width = width;
  image.height = height;
  image.pixel_kind = decoded_kind(channels, 1);
  image.bytes.reserve(pixels * channels);
  uint8_t index[64][4] = {};
  // The format starts from opaque black. Alpha is tracked for three-channel images too, because it
  // enters the hash.
  uint8_t px[4] = {0, 0, 0, 255};
  const auto put = [&](uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) image.bytes.insert(image.bytes.end(), px, px + channels);
  };
  for (uint64_t done = 0; done < pixels;) {
    uint8_t op;
    if (!in.u8(op)) return failed(TRUNCATED);
    uint64_t run = 1;
    // 0xFE and 0xFF also have both top bits set, so they must be tested before the run op. That is
    // why a run ends at 62.
    if (op == 0xFE) {
      if (!in.bytes(px, 3)) return failed(TRUNCATED);
    } else if (op == 0xFF) {
      if (!in.bytes(px, 4)) return failed(TRUNCATED);
    } else if ((op & 0xC0) == 0x00) {
      // The top bits are zero here, so op itself is a slot from 0 to 63.
      std::memcpy(px, index[op], 4);
    } else if ((op & 0xC0) == 0x40) {
      // Each two-bit field holds a difference from -2 to 1, stored with 2 added. Results wrap
      // within a byte: 255 plus 1 is 0.
      px[0] = uint8_t(px[0] + ((op >> 4) & 3) - 2);
      px[1] = uint8_t(px[1] + ((op >> 2) & 3) - 2);
      px[2] = uint8_t(px[2] + (op & 3) - 2);
    } else if ((op & 0xC0) == 0x80) {
      uint8_t second;
      if (!in.u8(second)) return failed(TRUNCATED);
      // Red and blue are stored relative to the change in green. Bytes 0xA5 0x79 give green +5,
      // red 5 + 7 - 8 = +4 and blue 5 + 9 - 8 = +6.
      const int dg = (op & 0x3F) - 32;
      px[0] = uint8_t(px[0] + dg + (second >> 4) - 8);
      px[1] = uint8_t(px[1] + dg);
      px[2] = uint8_t(px[2] + dg + (second & 0x0F) - 8);
    } else {
      run = (op & 0x3F) + 1u;
      // done is below pixels inside the loop, so the subtraction cannot wrap, and the output never
      // exceeds the size in the header.
      if (run > pixels - done) return failed("QOI: run past the end of the image");
    }
    // Each op stores its pixel, runs included, so later index ops find the slots as the encoder
    // left them.
    std::memcpy(index[hash(px)], px, 4);
    put(run);
    done += run;
  }
  uint8_t end[8];
  if (!in.bytes(end, 8)) return failed(TRUNCATED);
  if (std::memcmp(end, END_MARKER, 8) != 0) return failed("QOI: bad end marker");
  return image;
}

EncodeResult encode_qoi(const ImageView& image) {
  TESMO_TRY_VOID(require_8bit(image, "QOI"));
  const RgbPixels rgb = rgb_or_rgba(image);
  const uint32_t channels = rgb.channels;
  // pixels points at data reached through rgb, so rgb has to stay alive until qoi_encode is done.
  const uint8_t* pixels = rgb.data;
  const qoi_desc desc{image.width, image.height, uint8_t(channels), QOI_SRGB};
  int size = 0;
  void* encoded = qoi_encode(pixels, &desc, &size);
  if (!encoded) return Err{std::string("QOI image size out of range")};
  const auto* bytes = static_cast<const uint8_t*>(encoded);
  std::vector<uint8_t> out(bytes, bytes + size);
  // qoi_encode returns malloc memory, which is released once the bytes are copied.
  std::free(encoded);
  return out;
}

}  // namespace tesmo::codec
