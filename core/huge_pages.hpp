// Memory in the system's huge pages, for storage that a hot path walks or fills all at once.
//
// On pages of 4 KiB a pass over thousands of scattered objects pays a page walk for nearly every
// one, and storage filled right after it is taken pays a fault for every 4 KiB; a huge page spares
// both for 2 MiB. The system gives one only for a run aligned to it, and only when asked: memory
// is mapped here with a huge page of slack, trimmed to an aligned run and advised. The advice is
// a request, never a failure: a system without huge pages maps small ones as before.
#pragma once

#include <cstddef>

namespace tesmo {

inline constexpr size_t HUGE_PAGE_BYTES = size_t{2} << 20;

// `bytes` of fresh zeroed memory starting on a huge page, asked for in huge pages; null when the
// system maps none. Given back with unmap_pages, whole or in parts.
void* map_huge_pages(size_t bytes);
void unmap_pages(void* data, size_t bytes);

// Asks for the whole huge pages inside a range of mapped memory (the room a large vector has just
// reserved); a part of a huge page at either end is left as it is.
void advise_whole_huge_pages(const void* data, size_t bytes);

// The system may take the range's pages back from now on, when it runs short of memory; a write
// before it does keeps a page, and a page taken back reads as zeros. For memory kept for reuse.
void offer_pages_back(void* data, size_t bytes);

}  // namespace tesmo
