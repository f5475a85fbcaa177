#include "scene/graph/node_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "core/sanitizer.hpp"
#include "scene/pivot.hpp"

namespace tesmo {
namespace {

constexpr std::size_t ALIGN = 64;

bool aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % ALIGN == 0; }

// Fills each slot with its own number and checks every byte afterwards: slots that overlapped
// or memory handed out twice would show another slot's number.
void fill(void* slot, std::size_t size, unsigned char mark) { std::memset(slot, mark, size); }
bool holds(const void* slot, std::size_t size, unsigned char mark) {
  const auto* bytes = static_cast<const unsigned char*>(slot);
  return std::all_of(bytes, bytes + size, [&](unsigned char b) { return b == mark; });
}

TEST(NodeMemoryTest, SlotsOfOneSizeLieAtOneStrideAndNeverOverlap) {
  constexpr std::size_t SIZE = 960;
  const NodeMemoryCounts before = node_memory_counts();
  std::vector<void*> slots;
  for (int i = 0; i < 1000; ++i) {
    slots.push_back(allocate_node_memory(SIZE, ALIGN));
    ASSERT_TRUE(aligned(slots.back()));
    fill(slots.back(), SIZE, static_cast<unsigned char>(i));
  }
  EXPECT_EQ(node_memory_counts().slots, before.slots + 1000);
  // Most neighbours in order of making are one slot apart (a slab holds dozens of slots).
  int adjacent = 0;
  for (std::size_t i = 1; i < slots.size(); ++i)
    adjacent += static_cast<char*>(slots[i]) - static_cast<char*>(slots[i - 1]) == SIZE ? 1 : 0;
  EXPECT_GT(adjacent, 900);
  for (std::size_t i = 0; i < slots.size(); ++i) EXPECT_TRUE(holds(slots[i], SIZE, static_cast<unsigned char>(i)));

  // Every second slot given back is handed out again before any new memory.
  const std::size_t slabs = node_memory_counts().slabs;
  for (std::size_t i = 0; i < slots.size(); i += 2) free_node_memory(slots[i], SIZE, ALIGN);
  for (std::size_t i = 0; i < slots.size(); i += 2) {
    slots[i] = allocate_node_memory(SIZE, ALIGN);
    fill(slots[i], SIZE, static_cast<unsigned char>(i));
  }
  EXPECT_EQ(node_memory_counts().slabs, slabs);
  for (std::size_t i = 0; i < slots.size(); ++i) EXPECT_TRUE(holds(slots[i], SIZE, static_cast<unsigned char>(i)));

  for (void* slot : slots) free_node_memory(slot, SIZE, ALIGN);
  EXPECT_EQ(node_memory_counts().slots, before.slots);
  // Emptied slabs are kept and serve the next nodes, also of a smaller size.
  std::vector<void*> others;
  for (int i = 0; i < 1000; ++i) others.push_back(allocate_node_memory(600, ALIGN));
  EXPECT_EQ(node_memory_counts().slabs, slabs);
  for (void* slot : others) free_node_memory(slot, 600, ALIGN);
}

TEST(NodeMemoryTest, LargeOrFurtherAlignedRequestsTakeBlocksOfTheirOwn) {
  const NodeMemoryCounts before = node_memory_counts();
  struct Case {
    std::size_t size, alignment;
  };
  for (const Case c : {Case{200'000, 64}, Case{128, 256}}) {
    void* p = allocate_node_memory(c.size, c.alignment);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % c.alignment, 0u);
    fill(p, c.size, 0x5a);
    EXPECT_EQ(node_memory_counts().slots, before.slots);
    free_node_memory(p, c.size, c.alignment);
  }
  free_node_memory(nullptr, 960, ALIGN);
  EXPECT_EQ(node_memory_counts().slots, before.slots);
}

TEST(NodeMemoryTest, NodeKindsAreMadeAndFreedThere) {
  const std::size_t before = node_memory_counts().slots;
  {
    Node a = PivotBuilder(BaseBuilder().with_name("a")).build_node();
    Node b = a;  // a copy is a node of its own
    EXPECT_EQ(node_memory_counts().slots, before + 2);
    EXPECT_TRUE(aligned(a.get()));
    EXPECT_EQ(b->base().name().view(), "a");
  }
  EXPECT_EQ(node_memory_counts().slots, before);
}

TEST(NodeMemoryTest, ThreadsMakeAndFreeAtOnce) {
  const std::size_t before = node_memory_counts().slots;
  std::vector<std::thread> threads;
  std::vector<int> broken(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &broken] {
      std::vector<void*> mine;
      for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 200; ++i) {
          mine.push_back(allocate_node_memory(960, ALIGN));
          fill(mine.back(), 960, static_cast<unsigned char>(t));
        }
        for (void* p : mine) broken[t] += holds(p, 960, static_cast<unsigned char>(t)) ? 0 : 1;
        for (void* p : mine) free_node_memory(p, 960, ALIGN);
        mine.clear();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(broken, std::vector<int>(4, 0));
  EXPECT_EQ(node_memory_counts().slots, before);
}


#ifdef TESMO_ADDRESS_SANITIZER
// Reads through a pointer the compiler cannot see through, as a stale pointer would be read.
unsigned char read_node_memory_byte(const void* at, std::size_t offset) {
  const volatile unsigned char* bytes = static_cast<const volatile unsigned char*>(at);
  return bytes[offset];
}
#endif

// The sanitizer build reports a read of a freed slot, of a slot handed out again past the bytes
// asked for, of a slot never handed out and of the slots of an emptied slab; what is handed out
// reads as any memory does.
TEST(NodeMemoryDeathTest, TheAddressSanitizerSeesWhatIsNotHandedOut) {
#ifndef TESMO_ADDRESS_SANITIZER
  GTEST_SKIP() << "only the AddressSanitizer build can tell a read of a freed slot";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A slot size no other test uses, so its slots are cut from a slab of their own one after
  // another, and two of them, so that the slab keeps the freed one on its free list.
  constexpr std::size_t SIZE = 2944;
  void* kept = allocate_node_memory(SIZE, ALIGN);
  void* freed = allocate_node_memory(SIZE, ALIGN);
  ASSERT_EQ(static_cast<char*>(freed), static_cast<char*>(kept) + SIZE);
  fill(freed, SIZE, 7);
  EXPECT_EQ(read_node_memory_byte(freed, SIZE - 1), 7);
  free_node_memory(freed, SIZE, ALIGN);
  EXPECT_DEATH(read_node_memory_byte(freed, 0), "use-after-poison");
  EXPECT_DEATH(read_node_memory_byte(freed, 100), "use-after-poison");
  EXPECT_DEATH(read_node_memory_byte(freed, SIZE - 1), "use-after-poison");
  EXPECT_DEATH(read_node_memory_byte(kept, 2 * SIZE), "use-after-poison");

  void* again = allocate_node_memory(SIZE - 40, ALIGN);
  ASSERT_EQ(again, freed);
  fill(again, SIZE - 40, 8);
  EXPECT_EQ(read_node_memory_byte(again, SIZE - 41), 8);
  EXPECT_DEATH(read_node_memory_byte(again, SIZE - 40), "use-after-poison");

  free_node_memory(again, SIZE - 40, ALIGN);
  free_node_memory(kept, SIZE, ALIGN);
  EXPECT_DEATH(read_node_memory_byte(kept, 10), "use-after-poison");
#endif
}

}  // namespace
}  // namespace tesmo
