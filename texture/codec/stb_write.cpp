// The TGA, BMP and Radiance HDR writers of stb_image_write. Only the callback writers are used;
// the file writers stay compiled because this stb version puts its HDR writer inside the
// file-writer block.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "texture/codec/formats.hpp"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace tesmo::codec {
namespace {

void append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// stb counts the file's bytes in an int.
bool fits_int(const ImageView& image, uint32_t channels) {
  return uint64_t(image.width) * image.height * channels * 4 < uint64_t(INT_MAX) - 4096;
}

EncodeResult finish(int ok, std::vector<uint8_t> out) {
  if (!ok) return Err{std::string("encoding failed")};
  return out;
}

}  // namespace

EncodeResult encode_tga(const ImageView& image) {
  TESMO_TRY_VOID(require_8bit(image, "TGA"));
  if (image.width > 0xFFFF || image.height > 0xFFFF) return Err{std::string("TGA image size out of range")};
  std::vector<uint8_t> out;
  const int ok = stbi_write_tga_to_func(append, &out, int(image.width), int(image.height),
                                        int(image.layout.channels), image.pixels.data());
  return finish(ok, std::move(out));
}

EncodeResult encode_bmp(const ImageView& image) {
  TESMO_TRY_VOID(require_8bit(image, "BMP"));
  if (!fits_int(image, 4)) return Err{std::string("BMP image size out of range")};
  // BMP has no grey form: grey is written as RGB, grey and alpha as RGBA.
  const RgbPixels rgb = rgb_or_rgba(image);
  const uint32_t channels = rgb.channels;
  const uint8_t* pixels = rgb.data;
  std::vector<uint8_t> out;
  const int ok = stbi_write_bmp_to_func(append, &out, int(image.width), int(image.height), int(channels), pixels);
  return finish(ok, std::move(out));
}

EncodeResult encode_hdr(const ImageView& image) {
  if (image.layout.sample_bytes != 4) return Err{std::string("Radiance HDR stores only float samples")};
  if (image.layout.has_alpha()) return Err{std::string("Radiance HDR cannot store an alpha channel")};
  if (image.width > INT_MAX || image.height > INT_MAX) return Err{std::string("HDR image size out of range")};
  // RGBE holds no negative, infinite or NaN sample, and its exponent byte ends below 2^127: such
  // samples are written as 0 or as the largest value it holds, not handed to the writer, whose
  // conversions of them are undefined.
  const size_t count = size_t(image.width) * image.height * 3;
  std::vector<float> samples(count);
  std::memcpy(samples.data(), image.pixels.data(), count * sizeof(float));
  const float largest = std::nextafter(0x1p127f, 0.0f);
  for (float& v : samples) v = v > 0.0f ? std::min(v, largest) : 0.0f;
  std::vector<uint8_t> out;
  const int ok = stbi_write_hdr_to_func(append, &out, int(image.width), int(image.height), 3, samples.data());
  return finish(ok, std::move(out));
}

}  // namespace tesmo::codec
