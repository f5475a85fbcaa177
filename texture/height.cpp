/*
 * Turns the first level of a texture into floats, one per pixel. rule_for maps the pixel kind to a
 * stride, an offset and a sample type, and height_values walks the level with that rule, passing
 * 16-bit floats through half_to_float. Kinds without a rule give nothing.
 */
#include "texture/height.hpp"

#include <bit>
#include <cstring>

namespace tesmo {
namespace {

// How one pixel becomes a value: read `sample` bytes at `offset` within a `stride`-byte pixel.
enum class Sample { U8, U16, F16, F32 };
struct Rule {
  uint32_t stride;
  uint32_t offset;
  Sample sample;
};

// The offset selects red: blue-first kinds have it at byte 2, the others at byte 0.
std::optional<Rule> rule_for(TexturePixelKind kind) {
  using K = TexturePixelKind;
  switch (kind) {
    case K::R8: case K::Luminance8: return Rule{1, 0, Sample::U8};
    case K::RG8: case K::LuminanceAlpha8: return Rule{2, 0, Sample::U8};
    case K::RGB8: return Rule{3, 0, Sample::U8};
    case K::BGR8: return Rule{3, 2, Sample::U8};
    case K::RGBA8: return Rule{4, 0, Sample::U8};
    case K::BGRA8: return Rule{4, 2, Sample::U8};
    case K::R16: case K::Luminance16: return Rule{2, 0, Sample::U16};
    case K::RG16: case K::LuminanceAlpha16: return Rule{4, 0, Sample::U16};
    case K::RGB16: return Rule{6, 0, Sample::U16};
    case K::RGBA16: return Rule{8, 0, Sample::U16};
    case K::R16F: return Rule{2, 0, Sample::F16};
    case K::RGB16F: return Rule{6, 0, Sample::F16};
    case K::R32F: return Rule{4, 0, Sample::F32};
    case K::RGB32F: return Rule{12, 0, Sample::F32};
    case K::RGBA32F: return Rule{16, 0, Sample::F32};
    default: return std::nullopt;
  }
}

}  // namespace

float half_to_float(uint16_t half) {
  const uint32_t sign = uint32_t(half & 0x8000) << 16;
  const uint32_t exponent = (half >> 10) & 0x1F;
  uint32_t mantissa = half & 0x3FF;
  uint32_t bits;
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000 | (mantissa << 13) | (mantissa ? 0x400000 : 0);  // inf, quiet NaN
  } else if (exponent != 0) {
    // Rebases the exponent from bias 15 to bias 127, hence 112. For 0x3C00 the exponent 15 becomes
    // 127 and the result is 1.0.
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    // A zero keeps its sign.
    bits = sign;
  } else {
    // Subnormal: shift the leading one into the implicit position.
    int e = 113;
    while (!(mantissa & 0x400)) mantissa <<= 1, --e;
    // The smallest half, 0x0001, is shifted ten times, which takes e from 113 to 103 and gives
    // 2^-24.
    bits = sign | (uint32_t(e) << 23) | ((mantissa & 0x3FF) << 13);
  }
  return std::bit_cast<float>(bits);
}

std::optional<std::vector<float>> height_values(const Texture& texture) {
  const auto rule = rule_for(texture.pixel_kind);
  if (!rule) return std::nullopt;
  const uint64_t level0 = texture.kind.mip_size_in_bytes(texture.pixel_kind, 0);
  const auto& bytes = texture.bytes.bytes;
  // Guards the reads below; bytes of further levels may follow and are ignored.
  if (bytes.size() < level0) return std::nullopt;
  const uint64_t count = level0 / rule->stride;
  std::vector<float> values(count);
  if (count == 0) return values;  // no bytes to point into
  const uint8_t* p = bytes.data() + rule->offset;
  for (uint64_t i = 0; i < count; ++i, p += rule->stride) {
    switch (rule->sample) {
      case Sample::U8:
        // Maps 0..255 onto 0..1, so 51 gives 0.2.
        values[i] = float(*p) / 255.0f;
        break;
      case Sample::U16: {
        // Copied rather than read through a cast pointer, since the byte storage promises no typed
        // access.
        uint16_t v;
        std::memcpy(&v, p, 2);
        values[i] = float(v) / 65535.0f;
        break;
      }
      case Sample::F16: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        values[i] = half_to_float(v);
        break;
      }
      case Sample::F32:
        std::memcpy(&values[i], p, 4);
        break;
    }
  }
  return values;
}

}  // namespace tesmo
