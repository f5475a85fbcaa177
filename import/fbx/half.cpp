/*
 * Packs a vector into 48 bits, widening each half before its shift.
 */
#include "import/fbx/half.hpp"

namespace tesmo {

uint64_t pack_half3(const Vector3& v) {
  return uint64_t(f32_to_f16(v.x)) | uint64_t(f32_to_f16(v.y)) << 16 | uint64_t(f32_to_f16(v.z)) << 32;
}

}  // namespace tesmo
