/*
 * Carves an aligned run out of an oversized anonymous mapping and passes later hints to madvise,
 * whose result is ignored, so only a failed mmap is reported.
 */
#include "core/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace tesmo {

void* map_huge_pages(size_t bytes) {
  const size_t mapped = bytes + HUGE_PAGE_BYTES;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto first = reinterpret_cast<uintptr_t>(p);
  // Rounds up to a 2 MiB boundary. For 4 MiB with `first` at 5 MiB, 5 to 11 is mapped, `start` is
  // 6, and the trims release 5 to 6 and 10 to 11.
  const uintptr_t start = (first + HUGE_PAGE_BYTES - 1) & ~uintptr_t(HUGE_PAGE_BYTES - 1);
  if (start > first) munmap(p, start - first);
  if (const uintptr_t tail = first + mapped - (start + bytes)) munmap(reinterpret_cast<void*>(start + bytes), tail);
  madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(start);
}

void unmap_pages(void* data, size_t bytes) { munmap(data, bytes); }

void advise_whole_huge_pages(const void* data, size_t bytes) {
  const auto start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (start + HUGE_PAGE_BYTES - 1) & ~uintptr_t(HUGE_PAGE_BYTES - 1);
  // Rounds down, so `last` can fall below `first`: a range from 3 to 3.5 MiB gives 4 and 2, and
  // the test skips it before the subtraction could wrap.
  const uintptr_t last = (start + bytes) & ~uintptr_t(HUGE_PAGE_BYTES - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void offer_pages_back(void* data, size_t bytes) { madvise(data, bytes, MADV_FREE); }

}  // namespace tesmo
