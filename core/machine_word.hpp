// Machine-word integers: the counts and indices a stored layout names "usize" and "isize".
//
// On this platform size_t is uint64_t, so a plain size_t field could not be told from a u64 one
// by reflection. Usize and Isize are distinct types with their own paths and type ids; they
// convert to and from their 64-bit value freely, print as plain numbers and are stored as U64
// and I64 fields.
#pragma once

#include <cstdint>

namespace tesmo {

struct Usize {
  uint64_t value = 0;

  constexpr Usize() = default;
  constexpr Usize(uint64_t v) : value(v) {}
  constexpr operator uint64_t() const { return value; }

  constexpr Usize& operator+=(uint64_t v) { value += v; return *this; }
  constexpr Usize& operator-=(uint64_t v) { value -= v; return *this; }
  constexpr Usize& operator++() { ++value; return *this; }
  constexpr Usize& operator--() { --value; return *this; }
};

struct Isize {
  int64_t value = 0;

  constexpr Isize() = default;
  constexpr Isize(int64_t v) : value(v) {}
  constexpr operator int64_t() const { return value; }

  constexpr Isize& operator+=(int64_t v) { value += v; return *this; }
  constexpr Isize& operator-=(int64_t v) { value -= v; return *this; }
  constexpr Isize& operator++() { ++value; return *this; }
  constexpr Isize& operator--() { --value; return *this; }
};

}  // namespace tesmo
