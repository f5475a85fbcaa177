// 16-bit floats for blend-shape offsets, which the mesh stores at half the size of its vertices.
#pragma once

#include <cstdint>

#include "core/math/types.hpp"

namespace tesmo {

// IEEE 754 binary16, rounded to nearest even: too large gives infinity, too small signed zero,
// NaN stays NaN with its sign.
uint16_t f32_to_f16(float value);
// The three components in one value: x in bits 0 to 15, y in 16 to 31, z in 32 to 47.
uint64_t pack_half3(const Vector3& v);

}  // namespace tesmo
