// Binary PGM (P5) and PPM (P6) at 8 or 16 bits; 16-bit samples are big-endian in the file.
#include <algorithm>

#include "texture/codec/formats.hpp"

namespace tesmo::codec {
namespace {

// The decoder parses width, height and maximum, steps over one blank and takes the samples as a
// single block, which it rescales to the full 8- or 16-bit range. read_number stops directly
// behind the last digit, and finding that one blank depends on it. The encoder states 255 or 65535
// as the maximum, so its samples need no scaling. Samples of 16 bits lie low byte first in memory,
// so both directions swap them.
bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A header number after blanks and comments.
bool read_number(ByteReader& in, uint32_t& value) {
  uint8_t c = 0;
  for (;;) {
    if (!in.u8(c)) return false;
    if (c == '#') {
      // A comment ends with its line. If the data ends inside it, the next read at the top of the
      // loop fails.
      while (in.u8(c) && c != '\n' && c != '\r') {}
      continue;
    }
    if (!is_space(c)) break;
  }
  if (c < '0' || c > '9') return false;
  uint64_t v = c - '0';
  // peek looks one byte ahead and in follows only over digits, so the character that ends the
  // number is left for the caller.
  ByteReader peek = in;
  while (peek.u8(c) && c >= '0' && c <= '9') {
    v = v * 10 + (c - '0');
    // v is at most UINT32_MAX before each step, so the multiplication fits in 64 bits; 4294967296
    // is refused.
    if (v > UINT32_MAX) return false;
    in.skip(1);
  }
  value = uint32_t(v);
  return true;
}

}  // namespace

DecodeResult decode_pnm(std::span<const uint8_t> data) {
  if (data.size() < 2 || data[0] != 'P' || (data[1] != '5' && data[1] != '6')) return not_this_format("not a PNM file");
  const uint32_t channels = data[1] == '5' ? 1 : 3;
  ByteReader in(data, 2);
  uint32_t width = 0, height = 0, maxval = 0;
  if (!read_number(in, width) || !read_number(in, height) || !read_number(in, maxval))
    return failed(in.remaining() == 0 ? std::string(TRUNCATED) : std::string("PNM: bad header"));
  if (maxval == 0 || maxval > 65535) return failed("PNM: bad maximum value");
  // Exactly one blank separates the header from the samples.
  uint8_t blank;
  if (!in.u8(blank)) return failed(TRUNCATED);
  if (!is_space(blank)) return failed("PNM: bad header");
  // The maximum decides the width of a sample in the file: 255 still takes one byte, 256 takes
  // two.
  const uint32_t sample_bytes = maxval > 255 ? 2 : 1;
  TESMO_TRY_VOID(check_size(width, height, uint64_t(channels) * sample_bytes));
  const uint64_t samples = uint64_t(width) * height * channels;
  // The samples are claimed before the output is allocated, and an empty result is reported as
  // truncation.
  const auto raw = in.take(samples * sample_bytes);
  if (raw.empty()) return failed(TRUNCATED);

  DecodedImage image;
  image.width = width;
  image.height = height;
  image.pixel_kind = decoded_kind(channels, sample_bytes);
  image.bytes.resize(samples * sample_bytes);
  // With maximum 1023, a sample of 512 becomes (512 * 65535 + 511) / 1023 = 32800. The scaling
  // runs only when maxval differs from full, so its largest sum, with maxval 65534, still fits in
  // 32 bits.
  const uint32_t full = sample_bytes == 2 ? 65535 : 255;
  for (uint64_t i = 0; i < samples; ++i) {
    uint32_t v = sample_bytes == 2 ? uint32_t(raw[2 * i]) << 8 | raw[2 * i + 1] : raw[i];
    // Samples above the maximum are out of range; they are taken as the maximum.
    if (maxval != full) v = (std::min(v, maxval) * full + maxval / 2) / maxval;
    if (sample_bytes == 2) image.bytes[2 * i] = uint8_t(v), image.bytes[2 * i + 1] = uint8_t(v >> 8);
    else image.bytes[i] = uint8_t(v);
  }
  return image;
}

EncodeResult encode_pnm(const ImageView& image) {
  if (image.layout.sample_bytes == 4) return Err{std::string("PNM stores only 8- or 16-bit samples")};
  if (image.layout.has_alpha()) return Err{std::string("PNM cannot store an alpha channel")};
  const bool rgb = image.layout.channels == 3;
  const uint32_t maxval = image.layout.sample_bytes == 2 ? 65535 : 255;
  const std::string header = std::string(rgb ? "P6" : "P5") + "\n" + std::to_string(image.width) + " " +
                             std::to_string(image.height) + "\n" + std::to_string(maxval) + "\n";
  std::vector<uint8_t> out(header.begin(), header.end());
  const size_t size = size_t(image.width) * image.height * image.layout.pixel_bytes();
  out.reserve(out.size() + size);
  if (image.layout.sample_bytes == 1) {
    // The pixels are copied as one stretch, which relies on rows without padding.
    out.insert(out.end(), image.pixels.begin(), image.pixels.begin() + size);
  } else {
    // size counts bytes, so each step covers one sample: 0x1234, held as 34 12, goes out as 12 34.
    for (size_t i = 0; i < size; i += 2) out.push_back(image.pixels[i + 1]), out.push_back(image.pixels[i]);
  }
  return out;
}

}  // namespace tesmo::codec
