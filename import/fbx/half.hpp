// 16-bit floats for blend-shape offsets, which the mesh stores at half the size of its vertices.
#pragma once

#include <cstdint>

#include "core/math/half.hpp"
#include "core/math/types.hpp"

namespace tesmo {

// The three components in one value: x in bits 0 to 15, y in 16 to 31, z in 32 to 47.
uint64_t pack_half3(const Vector3& v);

}  // namespace tesmo
