/*
 * Checks a slot cache in which a resource finds its entry through an index cell shared with the
 * cache. Spawning stores the slot number in the cell, a lookup reads it and renews the time to
 * live, and ageing or removal sets it back to unassigned and frees the slot for reuse. The tests
 * watch the cells to see which slot was taken and when it was given up.
 */
#include "renderer/cache/temporary_cache.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tesmo {
namespace {

// Records, when it is dropped, what its resource's cell held at that moment.
struct Probe {
  CacheIndexCell watched;
  std::vector<std::uint64_t>* seen = nullptr;
  Probe(CacheIndexCell cell, std::vector<std::uint64_t>* out) : watched(std::move(cell)), seen(out) {}
  // Taking seen away from the source keeps moved-from temporaries silent. Otherwise each move into
  // the cache would add a record, and the destructor would read a cell that has been moved out.
  Probe(Probe&& other) noexcept : watched(std::move(other.watched)), seen(std::exchange(other.seen, nullptr)) {}
  Probe& operator=(Probe&&) = delete;
  ~Probe() {
    if (seen) seen->push_back(watched->load());
  }
};

TEST(TemporaryCache, FindsThroughTheResourceCellAndRefreshesTheTimeToLive) {
  TemporaryCache<std::string> cache;
  CacheIndexCell a = new_cache_index_cell(), b = new_cache_index_cell();
  EXPECT_EQ(cache.find(a, 60.0f), nullptr);
  cache.spawn("a", a, 60.0f);
  cache.spawn("b", b, 60.0f);
  EXPECT_EQ(a->load(), 0u);
  EXPECT_EQ(b->load(), 1u);
  // Both entries now have 1 second left. Looking up a puts it back to 60, so the next step of 1
  // leaves a at 59 and brings b to 0.
  cache.update(59.0f);
  ASSERT_NE(cache.find(a, 60.0f), nullptr);
  EXPECT_EQ(*cache.find(a, 60.0f), "a");
  cache.update(1.0f);  // b reaches exactly 0.0: expired
  EXPECT_EQ(cache.find(b, 60.0f), nullptr);
  EXPECT_EQ(b->load(), CACHE_INDEX_UNASSIGNED);
  EXPECT_EQ(cache.entry(0)->time_to_live, 59.0f);
}

TEST(TemporaryCache, FreedSlotsAreReusedLastFreedFirstAndOldCellsStayUnassigned) {
  TemporaryCache<int> cache;
  std::vector<CacheIndexCell> cells;
  for (int i = 0; i < 3; ++i) {
    cells.push_back(new_cache_index_cell());
    cache.spawn(i, cells.back(), i == 1 ? 5.0f : 60.0f);
  }
  // Slot 0 is freed first and slot 1 second, so the next two spawns get 1 and then 0, and the slot
  // count stays at 3.
  cache.remove(0);
  cache.update(5.0f);  // slot 1 ages out after slot 0 was removed
  EXPECT_EQ(cells[0]->load(), CACHE_INDEX_UNASSIGNED);
  EXPECT_EQ(cells[1]->load(), CACHE_INDEX_UNASSIGNED);

  CacheIndexCell late = new_cache_index_cell(), later = new_cache_index_cell();
  cache.spawn(10, late, 60.0f);
  cache.spawn(11, later, 60.0f);
  EXPECT_EQ(late->load(), 1u);
  EXPECT_EQ(later->load(), 0u);
  EXPECT_EQ(cache.slot_count(), 3u);
  // The dropped resources do not see the newcomers in their old slots.
  EXPECT_EQ(cache.find(cells[0], 60.0f), nullptr);
  EXPECT_EQ(cache.find(cells[1], 60.0f), nullptr);
  cache.remove(7);  // out of range: nothing
  cache.remove(2);
  cache.remove(2);  // already empty: the slot is freed once
  // Had the second removal freed slot 2 again, both newcomers would be given slot 2; instead the
  // second one opens slot 3.
  CacheIndexCell again = new_cache_index_cell(), fresh = new_cache_index_cell();
  cache.spawn(12, again, 60.0f);
  cache.spawn(13, fresh, 60.0f);
  EXPECT_EQ(again->load(), 2u);
  EXPECT_EQ(fresh->load(), 3u);
}

TEST(TemporaryCache, NotANumberNeverExpiresAndNegativeStepsDoNotDrop) {
  TemporaryCache<int> cache;
  CacheIndexCell nan_cell = new_cache_index_cell(), cell = new_cache_index_cell();
  // NaN stays NaN whatever is subtracted, and comparing it with zero is false, so the entry is
  // kept. The lookup passes NaN too, as it renews the time.
  cache.spawn(1, nan_cell, std::numeric_limits<float>::quiet_NaN());
  cache.spawn(2, cell, 1.0f);
  cache.update(1e30f);
  EXPECT_NE(cache.find(nan_cell, std::numeric_limits<float>::quiet_NaN()), nullptr);
  EXPECT_EQ(cache.find(cell, 1.0f), nullptr);
  CacheIndexCell other = new_cache_index_cell();
  cache.spawn(3, other, 0.5f);
  cache.update(-10.0f);
  EXPECT_NE(cache.find(other, 0.5f), nullptr);
}

TEST(TemporaryCache, DroppingMarksTheResourceUnassignedBeforeTheValueGoes) {
  // Declared outside the inner scope because probes still in the cache write to it while the cache
  // is being destroyed.
  std::vector<std::uint64_t> seen;
  {
    TemporaryCache<Probe> cache;
    CacheIndexCell aged = new_cache_index_cell(), removed = new_cache_index_cell(),
                   kept = new_cache_index_cell();
    cache.spawn(Probe(aged, &seen), aged, 1.0f);
    cache.spawn(Probe(removed, &seen), removed, 60.0f);
    cache.spawn(Probe(kept, &seen), kept, 60.0f);
    cache.update(2.0f);
    cache.remove(removed->load());
    // Two records at this point show that the third, expected below, comes from the cache's own
    // destruction.
    ASSERT_EQ(seen.size(), 2u);
    // The whole cache going drops the rest the same way.
  }
  ASSERT_EQ(seen.size(), 3u);
  for (std::uint64_t value : seen) EXPECT_EQ(value, CACHE_INDEX_UNASSIGNED);
}

}  // namespace
}  // namespace tesmo
