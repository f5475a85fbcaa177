#include "scene/graph/node_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace tesmo
