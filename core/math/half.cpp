#include "core/math/half.hpp"

#include <bit>

namespace tesmo {

uint16_t f32_to_f16(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
  const uint32_t exponent = (bits >> 23) & 0xFF;
  uint32_t mantissa = bits & 0x7FFFFF;

  if (exponent == 0xFF) {
    if (mantissa == 0) return sign | 0x7C00;
    // Keep the payload's top bits and make sure the result is still a NaN.
    return uint16_t(sign | 0x7C00 | 0x0200 | (mantissa >> 13));
  }
  const int half_exponent = int(exponent) - 127 + 15;
  if (half_exponent >= 31) return sign | 0x7C00;

  uint32_t shift = 13;
  uint32_t base;
  if (half_exponent <= 0) {
    // A subnormal half (or zero): the hidden bit joins the mantissa, which moves right.
    if (half_exponent < -10) return sign;
    mantissa |= 0x800000;
    shift = uint32_t(14 - half_exponent);
    base = 0;
  } else {
    base = uint32_t(half_exponent) << 10;
  }
  uint32_t result = base | (mantissa >> shift);
  const uint32_t rest = mantissa & ((1u << shift) - 1);
  const uint32_t halfway = 1u << (shift - 1);
  // A carry out of the mantissa raises the exponent, up to infinity: that is the right answer.
  if (rest > halfway || (rest == halfway && (result & 1))) ++result;
  return uint16_t(sign | result);
}

}  // namespace tesmo
