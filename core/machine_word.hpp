// Machine-word integers: the counts and indices a stored layout names "usize" and "isize".
//
// On this platform size_t is uint64_t, so a plain size_t field could not be told from a u64 one
// by reflection. Usize and Isize are distinct types with their own paths and type ids; they
// convert to and from their 64-bit value freely, print as plain numbers and are stored as U64
// and I64 fields.
#pragma once

#include <cstdint>

namespace tesmo {

template <class Rep>
struct MachineWord {
  Rep value = 0;

  constexpr MachineWord() = default;
  constexpr MachineWord(Rep v) : value(v) {}
  constexpr operator Rep() const { return value; }

  constexpr MachineWord& operator+=(Rep v) { value += v; return *this; }
  constexpr MachineWord& operator-=(Rep v) { value -= v; return *this; }
  constexpr MachineWord& operator++() { ++value; return *this; }
  constexpr MachineWord& operator--() { --value; return *this; }
};

using Usize = MachineWord<uint64_t>;
using Isize = MachineWord<int64_t>;

}  // namespace tesmo
