// Farbfeld: "farbfeld", big-endian width and height, then 16-bit big-endian RGBA. Every integer
// layout is written as RGBA16 (8-bit samples times 257, grey spread to RGB, opaque alpha added).
#include "texture/codec/formats.hpp"

namespace tesmo::codec {

DecodeResult decode_farbfeld(std::span<const uint8_t> data) {
  ByteReader in(data);
  char magic[8];
  // Data too short for the magic is also reported as another format, while anything that ends
  // after it is a truncated Farbfeld file.
  if (!in.bytes(magic, 8) || std::memcmp(magic, "farbfeld", 8) != 0) return not_this_format("not a Farbfeld file");
  uint32_t width = 0, height = 0;
  if (!in.u32be(width) || !in.u32be(height)) return failed(TRUNCATED);
  TESMO_TRY_VOID(check_size(width, height, 8));
  const uint64_t size = uint64_t(width) * height * 8;
  const auto raw = in.take(size);
  // check_size has ruled out zero sides, so size is at least 8 and an empty span can only mean
  // missing data. Bytes behind the pixels are ignored.
  if (raw.empty()) return failed(TRUNCATED);
  DecodedImage image;
  image.width = width;
  image.height = height;
  image.pixel_kind = TexturePixelKind::RGBA16;
  image.bytes.resize(size);
  // Swaps each sample to little-endian: 12 34 in the file is stored as 34 12.
  for (uint64_t i = 0; i < size; i += 2) image.bytes[i] = raw[i + 1], image.bytes[i + 1] = raw[i];
  return image;
}

EncodeResult encode_farbfeld(const ImageView& image) {
  if (image.layout.sample_bytes == 4) return Err{std::string("Farbfeld stores only 16-bit samples")};
  std::vector<uint8_t> out = {'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'};
  put_u32be(out, image.width);
  put_u32be(out, image.height);
  const uint64_t pixels = uint64_t(image.width) * image.height;
  const uint32_t channels = image.layout.channels, sample = image.layout.sample_bytes;
  out.reserve(out.size() + pixels * 8);
  const auto read = [&](const uint8_t* p, uint32_t c) -> uint32_t {
    // Multiplying by 257 repeats the byte in both halves, so the range maps exactly: 255 becomes
    // 65535 and 128 becomes 32896 (0x8080).
    return sample == 2 ? uint32_t(p[2 * c]) | uint32_t(p[2 * c + 1]) << 8 : uint32_t(p[c]) * 257;
  };
  const uint8_t* p = image.pixels.data();
  for (uint64_t i = 0; i < pixels; ++i, p += channels * sample) {
    const bool grey = channels < 3;
    const uint32_t rgba[4] = {read(p, 0), read(p, grey ? 0 : 1), read(p, grey ? 0 : 2),
                              channels == 2 ? read(p, 1) : channels == 4 ? read(p, 3) : 65535};
    // High byte first, as the format requires. A grey 8-bit 128 is written as 80 80 three times,
    // then FF FF for alpha.
    for (uint32_t v : rgba) out.push_back(uint8_t(v >> 8)), out.push_back(uint8_t(v));
  }
  return out;
}

}  // namespace tesmo::codec
