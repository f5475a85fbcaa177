#include "core/huge_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

namespace tesmo {
namespace {

// Whether every page of the range is mapped: the system answers for mapped pages only. Nothing
// is allocated meanwhile, which could be placed where a trimmed part was.
bool mapped(const void* at, size_t bytes) {
  static unsigned char resident[4096];
  EXPECT_LE(bytes / static_cast<size_t>(sysconf(_SC_PAGESIZE)), sizeof resident);
  if (mincore(const_cast<void*>(at), bytes, resident) == 0) return true;
  EXPECT_EQ(errno, ENOMEM);
  return false;
}

// A mapping starts on a huge page and is all there, zeroed, and no more than that: the slack it
// was mapped with is given back on both sides, whatever the system's first placement was. Sizes
// of whole huge pages and of a part of one more.
TEST(HugePages, AMappingIsAlignedWholeAndTrimmed) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  for (size_t bytes : {HUGE_PAGE_BYTES, 3 * HUGE_PAGE_BYTES, 2 * HUGE_PAGE_BYTES + 5 * page}) {
    SCOPED_TRACE(bytes);
    auto* data = static_cast<uint8_t*>(map_huge_pages(bytes));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % HUGE_PAGE_BYTES, 0u);
    EXPECT_TRUE(mapped(data, bytes));
    EXPECT_FALSE(mapped(data - page, page));
    EXPECT_FALSE(mapped(data + bytes, page));
    size_t nonzero = 0;
    for (size_t at = 0; at < bytes; at += page) nonzero += data[at] != 0 || data[at + page - 1] != 0;
    EXPECT_EQ(nonzero, 0u);
    data[0] = 1;
    data[bytes - 1] = 2;

    // A part given back leaves the rest as it was.
    unmap_pages(data + HUGE_PAGE_BYTES, bytes - HUGE_PAGE_BYTES);
    EXPECT_FALSE(mapped(data + HUGE_PAGE_BYTES, page));
    EXPECT_EQ(data[0], 1);
    unmap_pages(data, HUGE_PAGE_BYTES);
    EXPECT_FALSE(mapped(data, page));
  }
}

}  // namespace
}  // namespace tesmo
