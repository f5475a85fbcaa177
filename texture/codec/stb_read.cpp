// PSD and Softimage PIC through stb_image, for which no library of our own platform exists.
// stb fills what a file lacks with zeros, so its reads are watched: a decoder that asks for
// bytes past the end has met a truncated image.
#include <climits>

#include "texture/codec/formats.hpp"

#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STBI_ONLY_PSD
#define STBI_ONLY_PIC
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace tesmo::codec {
namespace {

// Each stb call gets its own StbInput starting at byte 0. position never exceeds data.size(), so
// the subtractions in read and skip cannot wrap.
struct StbInput {
  std::span<const uint8_t> data;
  size_t position = 0;
  bool past_end = false;
};

// A short read is not yet truncation, because stb fills its buffer in fixed chunks: with 10 bytes
// left and 128 asked for, it gets 10 and past_end stays false. Only a read that starts at the end
// sets it.
int read(void* user, char* out, int size) {
  auto* in = static_cast<StbInput*>(user);
  if (in->position >= in->data.size()) {
    in->past_end = true;
    return 0;
  }
  const size_t n = std::min<size_t>(size_t(std::max(size, 0)), in->data.size() - in->position);
  std::memcpy(out, in->data.data() + in->position, n);
  in->position += n;
  return int(n);
}
void skip(void* user, int n) {
  auto* in = static_cast<StbInput*>(user);
  if (n < 0) {
    // A negative n steps back, at most to byte 0. Widening to 64 bits first keeps the negation of
    // INT_MIN defined.
    in->position -= std::min<size_t>(size_t(-int64_t(n)), in->position);
    return;
  }
  // Skipping exactly to the end is fine. At position 90 of 100, n = 10 sets nothing, while n = 20
  // sets past_end and stops at 100.
  if (uint64_t(n) > in->data.size() - in->position) in->past_end = true;
  in->position += std::min<size_t>(size_t(n), in->data.size() - in->position);
}
int eof(void* user) {
  auto* in = static_cast<StbInput*>(user);
  return in->position >= in->data.size();
}

constexpr stbi_io_callbacks CALLBACKS = {read, skip, eof};

std::string stb_error() {
  const char* reason = stbi_failure_reason();
  return reason ? reason : "decoding failed";
}

}  // namespace

DecodeResult decode_with_stb(std::span<const uint8_t> data) {
  // stb passes sizes to the callbacks as int.
  if (data.size() > size_t(INT_MAX)) return failed("image file too large");
  StbInput probe{data};
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_callbacks(&CALLBACKS, &probe, &width, &height, &channels)) return failed(stb_error());
  if (channels < 1 || channels > 4) return failed("unsupported channel count");
  // The first probe has already consumed bytes, so the depth test starts again from a fresh input.
  StbInput depth_probe{data};
  const int sample_bytes = stbi_is_16_bit_from_callbacks(&CALLBACKS, &depth_probe) ? 2 : 1;
  TESMO_TRY_VOID(check_size(uint64_t(width), uint64_t(height), uint64_t(channels) * sample_bytes));

  StbInput input{data};
  // The final 0 asks for the file's own channel count, so channels also describes the returned
  // buffer.
  void* pixels = sample_bytes == 2
                     ? static_cast<void*>(stbi_load_16_from_callbacks(&CALLBACKS, &input, &width, &height, &channels, 0))
                     : static_cast<void*>(stbi_load_from_callbacks(&CALLBACKS, &input, &width, &height, &channels, 0));
  if (!pixels) return failed(input.past_end ? std::string(TRUNCATED) : stb_error());
  // Pixels can come back even though the input ran out. They are stb's allocation and must be
  // freed on this path too.
  if (input.past_end) {
    stbi_image_free(pixels);
    return failed(TRUNCATED);
  }
  DecodedImage image;
  image.width = uint32_t(width);
  image.height = uint32_t(height);
  image.pixel_kind = decoded_kind(uint32_t(channels), uint32_t(sample_bytes));
  const auto* begin = static_cast<const uint8_t*>(pixels);
  image.bytes.assign(begin, begin + size_t(width) * size_t(height) * size_t(channels) * size_t(sample_bytes));
  stbi_image_free(pixels);
  return image;
}

}  // namespace tesmo::codec
