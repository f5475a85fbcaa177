// What every image codec shares: the decoded and the encoded image, the size limit, the texts of
// the common failures and a bounds-checked reader. Private to texture/.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "texture/pixel_kind.hpp"

namespace tesmo::codec {

// A decoded image is refused before decoding when its samples would take more than this.
inline constexpr uint64_t MAX_DECODED_IMAGE_BYTES = 512ull << 20;

// Data that ends before the image it declares. Never filled with zeros: an error.
inline constexpr const char* TRUNCATED = "truncated image: the data ends before the image it declares";

struct DecodedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  // One of Luminance8, LuminanceAlpha8, RGB8, RGBA8, their 16-bit forms, RGB32F, RGBA32F.
  TexturePixelKind pixel_kind = TexturePixelKind::RGBA8;
  std::vector<uint8_t> bytes;  // rows top to bottom, no padding, little-endian samples
};

// Why a decode failed. `recognised` is false when the bytes are not of the decoder's format at
// all, so another decoder may be tried and the caller can say that nothing recognised them.
struct DecodeError {
  bool recognised = true;
  std::string text;
};
using DecodeResult = Result<DecodedImage, DecodeError>;

inline Err<DecodeError> failed(std::string text) { return Err{DecodeError{true, std::move(text)}}; }
inline Err<DecodeError> not_this_format(std::string text) { return Err{DecodeError{false, std::move(text)}}; }

// The colour layout an encoder is handed: 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA)
// channels of 1- or 2-byte unsigned or 4-byte float samples.
struct SampleLayout {
  uint32_t channels = 4;
  uint32_t sample_bytes = 1;
  uint32_t pixel_bytes() const { return channels * sample_bytes; }
  bool has_alpha() const { return channels == 2 || channels == 4; }
};

// Level 0 of a texture as an encoder takes it: rows top to bottom, little-endian samples.
struct ImageView {
  uint32_t width = 0;
  uint32_t height = 0;
  SampleLayout layout;
  std::span<const uint8_t> pixels;
};

using EncodeResult = Result<std::vector<uint8_t>, std::string>;

// The decoded pixel kind of `channels` samples of `sample_bytes` each (4 means float: 3 or 4
// channels only).
TexturePixelKind decoded_kind(uint32_t channels, uint32_t sample_bytes);

// Checked before anything is allocated, so a hostile header cannot make a codec take gigabytes.
Result<void, DecodeError> check_size(uint64_t width, uint64_t height, uint64_t pixel_bytes);

// An image whose rows are added as they are decoded: the storage is reserved, not touched, so a
// file that ends early costs only what it held.
class RowSink {
 public:
  RowSink(uint32_t width, uint32_t height, TexturePixelKind kind);
  uint64_t row_bytes() const { return row_bytes_; }
  uint32_t rows() const { return rows_; }
  // Room for the next row, to be filled by the caller.
  uint8_t* next_row();
  DecodedImage finish() &&;

 private:
  DecodedImage image_;
  uint64_t row_bytes_;
  uint32_t rows_ = 0;
};

// The same pixels in another layout of 8-bit samples: grey spread to RGB, alpha added (255) or
// kept. Used by encoders of formats that have no grey or no opaque form of their own.
std::vector<uint8_t> expand_to_8bit(const ImageView& image, uint32_t channels);

// 8-bit RGB, or RGBA when the image has alpha: the image's own pixels when they already are,
// else a copy spread out by expand_to_8bit.
struct RgbPixels {
  uint32_t channels;
  std::vector<uint8_t> storage;
  const uint8_t* data;
};
RgbPixels rgb_or_rgba(const ImageView& image);

// A little bounds-checked cursor over a file's bytes.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> data, size_t position = 0) : data_(data), pos_(position) {}
  size_t position() const { return pos_; }
  size_t remaining() const { return pos_ <= data_.size() ? data_.size() - pos_ : 0; }
  bool skip(size_t n) {
    if (n > remaining()) return false;
    pos_ += n;
    return true;
  }
  bool bytes(void* out, size_t n) {
    if (n > remaining()) return false;
    std::memcpy(out, data_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  std::span<const uint8_t> take(size_t n) {
    if (n > remaining()) return {};
    auto out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  bool u8(uint8_t& v) { return bytes(&v, 1); }
  bool u16le(uint16_t& v) {
    uint8_t b[2];
    if (!bytes(b, 2)) return false;
    v = uint16_t(b[0] | b[1] << 8);
    return true;
  }
  bool u32le(uint32_t& v) {
    uint8_t b[4];
    if (!bytes(b, 4)) return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
  }
  bool u32be(uint32_t& v) {
    uint8_t b[4];
    if (!bytes(b, 4)) return false;
    v = uint32_t(b[3]) | uint32_t(b[2]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[0]) << 24;
    return true;
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_;
};

inline void put_u16le(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8));
}
inline void put_u32le(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void put_u32be(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace tesmo::codec
