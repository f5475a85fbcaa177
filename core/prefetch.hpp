// Fetching ahead: a pass over items that lie apart in memory, each cheap beside the wait for its
// lines, asks for the lines of an item some steps on while it works on this one. A hint only: it
// never faults, so the address may lie anywhere, even past what was allocated. Each pass names
// its own distance and what the measurement of it showed.
//
// Inlined always: gcc takes a function that only prefetches for one without effect, and drops
// its calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesmo {

inline constexpr size_t CACHE_LINE_BYTES = 64;

// The line of `at`, to be read.
[[gnu::always_inline]] inline void prefetch(const void* at) { __builtin_prefetch(at); }
// The line of `at`, to be written.
[[gnu::always_inline]] inline void prefetch_for_write(const void* at) { __builtin_prefetch(at, 1); }
// LINES lines from `first` on, first to last. No loop: the compiler lays out the code around a
// loop's remains differently, even once unrolled.
template <size_t LINES>
[[gnu::always_inline]] inline void prefetch_lines(const void* first) {
  if constexpr (LINES > 0) {
    __builtin_prefetch(first);
    prefetch_lines<LINES - 1>(static_cast<const char*>(first) + CACHE_LINE_BYTES);
  }
}
// The line `bytes` past `from`, which need not lie in the same object, or in any.
[[gnu::always_inline]] inline void prefetch_past(const void* from, size_t bytes) {
  __builtin_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(from) + bytes));
}

}  // namespace tesmo
