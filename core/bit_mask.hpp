// A set of 32 mask bits: render masks of nodes, collision memberships and filters of colliders.
#pragma once

#include <cstdint>

namespace tesmo {

// 32 mask bits; all set by default.
struct BitMask {
  uint32_t bits = UINT32_MAX;

  static constexpr BitMask all() { return BitMask{UINT32_MAX}; }
  static constexpr BitMask none() { return BitMask{0}; }
  constexpr bool intersects(BitMask other) const { return (bits & other.bits) != 0; }
  friend constexpr bool operator==(const BitMask&, const BitMask&) = default;
};

}  // namespace tesmo
