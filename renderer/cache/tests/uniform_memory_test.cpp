/*
 * Covers two ways of getting staged uniform blocks into GPU buffers. The allocator packs many
 * blocks into shared pages, returns page, offset and size for each, and sends the pages in one
 * upload step; clear empties the pages for the next frame but keeps their buffers. The buffer
 * cache instead gives each write a whole buffer of the padded size and makes it available again
 * after reset_for_frame. The tests run against a fake server whose recorded GL calls show what was
 * created and sent.
 */
#include "renderer/cache/uniform_memory.hpp"

#include <gmock/gmock.h>

#include "renderer/testing/fake_server.hpp"

namespace tesmo {
namespace {

using ::testing::ElementsAre;

// A block of `bytes` bytes whose words all hold `value`.
template <std::uint32_t N = 2048>
void fill(UniformStagingBlock<N>& block, std::uint32_t bytes, float value = 1.0f) {
  // Appends to what the block already holds, so a reused block has to be cleared first. A size
  // that is no multiple of 4 is rounded down.
  for (std::uint32_t i = 0; i < bytes / 4; ++i) block.push_float(value);
}

UniformBlockLocation allocate(UniformMemoryAllocator& allocator, std::uint32_t bytes, float value = 1.0f) {
  UniformStagingBlock<2048> block;
  fill(block, bytes, value);
  return allocator.allocate(block);
}

class UniformMemoryTest : public test::FakeServerTest {};

TEST_F(UniformMemoryTest, BlocksArePlacedAtTheOffsetAlignmentOnTheFirstPageWithRoom) {
  UniformMemoryAllocator allocator({1024, 256, 0.0f});
  EXPECT_EQ(allocate(allocator, 80), (UniformBlockLocation{0, 0, 80}));
  EXPECT_EQ(allocate(allocator, 80), (UniformBlockLocation{0, 256, 80}));
  EXPECT_EQ(allocate(allocator, 20), (UniformBlockLocation{0, 512, 32}));  // padded to 16
  // The next aligned start on page 0 is 768, which leaves 256 bytes, too few for 608, so a second
  // page is opened.
  EXPECT_EQ(allocate(allocator, 600), (UniformBlockLocation{1, 0, 608}));
  // Scanned from the first page every time: a small block still fits page 0.
  EXPECT_EQ(allocate(allocator, 200), (UniformBlockLocation{0, 768, 208}));
  // Page 0 now ends at 976, and the next multiple of 256 is 1024, its very end. Page 1 ends at 608
  // and continues at 768.
  EXPECT_EQ(allocate(allocator, 16), (UniformBlockLocation{1, 768, 16}));
  EXPECT_EQ(allocator.page_count(), 2u);
  // The page's bytes reach only to the end of its last block, 768 + 208, not to the full page
  // size.
  EXPECT_EQ(allocator.page_bytes(0).size(), 976u);
}

// A block bound as a longer range than its own bytes (an array read only as far as it is written)
// is placed where the whole range lies within the page; its bytes alone are taken, so the blocks
// after it may lie inside the range.
TEST_F(UniformMemoryTest, ABlockBoundAsALongerRangeIsPlacedWhereTheRangeFitsThePage) {
  UniformMemoryAllocator allocator({1024, 256, 0.0f});
  UniformStagingBlock<2048> block;
  fill(block, 64, 3.0f);
  EXPECT_EQ(allocator.allocate(block, 512), (UniformBlockLocation{0, 0, 512}));
  EXPECT_EQ(allocator.page_bytes(0).size(), 64u);
  // Starts at 256, inside the 512-byte range bound above, since only 64 bytes were really taken.
  EXPECT_EQ(allocate(allocator, 80), (UniformBlockLocation{0, 256, 80}));
  // At 512 the range would end past the page: the next page.
  block.clear();
  fill(block, 64);
  EXPECT_EQ(allocator.allocate(block, 768), (UniformBlockLocation{1, 0, 768}));
  block.clear();
  fill(block, 64);
  // 512 + 512 is exactly 1024: a range may end flush with the page. The failed fit before it took
  // nothing from page 0.
  EXPECT_EQ(allocator.allocate(block, 512), (UniformBlockLocation{0, 512, 512}));
  // A range no longer than the block's bytes is the block.
  block.clear();
  // Page 0 ends at 576 here, so the block starts at 768, and its own 96 bytes win over the
  // requested 16.
  fill(block, 96);
  EXPECT_EQ(allocator.allocate(block, 16), (UniformBlockLocation{0, 768, 96}));
}

TEST_F(UniformMemoryTest, EveryBlockLandsOnTheFirstPageWithRoomAcrossManyMixedSizes) {
  UniformMemoryAllocator allocator({2048, 256, 0.0f});
  std::uint32_t seed = 12345;
  // A fixed seed with wrapping unsigned arithmetic gives the same sizes in every run, so a
  // mismatch can be repeated.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  // The second round starts from cleared pages with different sizes, so a fill level left over
  // from the first would show up as a wrong location.
  for (int frame = 0; frame < 2; ++frame) {
    allocator.clear();
    std::vector<std::uint64_t> used;  // the reference: every page scanned from the first
    for (int i = 0; i < 400; ++i) {
      // Multiples of 16 from 16 to 1600, so the allocator adds no padding and the size can be
      // compared as it is.
      const std::uint64_t size = 16 * (1 + next() % 100);
      std::size_t page = 0;
      auto start = [&](std::size_t p) { return (used[p] + 255) / 256 * 256; };
      while (page < used.size() && !(start(page) <= 2048 && 2048 - start(page) >= size)) ++page;
      if (page == used.size()) used.push_back(0);
      const std::uint64_t offset = start(page);
      used[page] = offset + size;
      // Stops at the first mismatch, because later placements depend on the earlier ones.
      ASSERT_EQ(allocate(allocator, size), (UniformBlockLocation{page, offset, size})) << frame << " " << i;
    }
  }
}

TEST_F(UniformMemoryTest, PagesAreCappedAtOneMebibyteAndAlignmentZeroMeansNone) {
  UniformMemoryAllocator big({64u << 20, 0, 0.0f});
  EXPECT_EQ(big.page_size(), 1048576u);
  // With an alignment of 1 the blocks follow each other directly, so the second starts at 16.
  EXPECT_EQ(big.alignment(), 1u);
  EXPECT_EQ(allocate(big, 16), (UniformBlockLocation{0, 0, 16}));
  EXPECT_EQ(allocate(big, 16), (UniformBlockLocation{0, 16, 16}));
  UniformMemoryAllocator from_server(server().capabilities());
  EXPECT_EQ(from_server.page_size(), std::min<std::uint64_t>(server().capabilities().max_uniform_block_size, 1048576));
}

TEST_F(UniformMemoryTest, PageBuffersGrowWithTheBusiestFrameAndOnlyChangedPagesAreSent) {
  UniformMemoryAllocator allocator({1024, 16, 0.0f});
  allocate(allocator, 512);
  ASSERT_TRUE(allocator.upload(server()).is_ok());
  EXPECT_EQ(calls_containing("\"UniformMemoryPage0\""), 1u);
  ASSERT_TRUE(allocator.upload(server()).is_ok());  // nothing changed

  allocator.clear();
  fake.clear_calls();
  // Two blocks of 768 do not fit into 1024, so each gets its own page. Page 0 already has a buffer
  // from the first upload; only pages 1 and 2 need new ones.
  for (int i = 0; i < 3; ++i) allocate(allocator, 768, static_cast<float>(i));
  ASSERT_TRUE(allocator.upload(server()).is_ok());
  EXPECT_EQ(calls_containing("\"UniformMemoryPage"), 2u);
  EXPECT_EQ(calls_containing("\"UniformMemoryPage1\""), 1u);
  EXPECT_EQ(calls_containing("\"UniformMemoryPage2\""), 1u);
  // A buffer is created with the full page size, so later frames can fill the page further without
  // a new allocation; only the bytes in use are sent.
  EXPECT_EQ(calls("glBufferData(GL_UNIFORM_BUFFER, 1024, null, GL_STREAM_COPY)"), 2u);
  EXPECT_EQ(calls("glBufferSubData(GL_UNIFORM_BUFFER, 0, 768, ptr)"), 3u);
  ASSERT_EQ(allocator.page_buffers().size(), 3u);

  allocator.clear();
  fake.clear_calls();
  allocate(allocator, 64);
  ASSERT_TRUE(allocator.upload(server()).is_ok());
  EXPECT_EQ(calls("glGenBuffers"), 0u);
  EXPECT_EQ(calls("glBufferSubData(GL_UNIFORM_BUFFER, 0, 64, ptr)"), 1u);
  // Cleared pages without blocks have nothing to send.
  EXPECT_EQ(calls("glBufferSubData"), 1u);
  EXPECT_EQ(calls("glBufferData"), 0u);
}

TEST_F(UniformMemoryTest, AFailedPageBufferIsReturnedAndRetried) {
  UniformMemoryAllocator allocator({1024, 16, 0.0f});
  allocate(allocator, 64);
  fake.failing.insert("glGenBuffers");
  EXPECT_TRUE(allocator.upload(server()).is_err());
  EXPECT_TRUE(allocator.page_buffers().empty());
  fake.failing.clear();
  // The block is still staged after the failed upload, so the retry needs no new allocate call.
  EXPECT_TRUE(allocator.upload(server()).is_ok());
  EXPECT_EQ(allocator.page_buffers().size(), 1u);
}

TEST(UniformMemoryDeathTest, EmptyAndOversizedBlocksStop) {
  UniformMemoryAllocator allocator({256, 16, 0.0f});
  EXPECT_DEATH(allocate(allocator, 0), "assertion failed: data.bytes_count\\(\\) > 0");
  // The limit is strict: a block as large as the page is refused. As sizes are padded to 16, 240
  // is the largest that a 256-byte page takes.
  EXPECT_DEATH(allocate(allocator, 256), "assertion failed: data.bytes_count\\(\\) < self.max_uniform_buffer_size");
  EXPECT_EQ(allocate(allocator, 240).size, 240u);
}

TEST_F(UniformMemoryTest, BufferCacheHandsOutOneBufferPerWriteAndReusesThemNextFrame) {
  UniformBufferCache cache(server_);
  auto frame = [&] {
    UniformStagingBlock<PROPERTY_GROUP_BLOCK_CAPACITY> a, b, c;
    fill(a, 48);
    fill(b, 60, 2.0f);  // padded to 64
    fill(c, 48, 3.0f);
    // A braced list is evaluated from left to right, so the writes happen in the order a, b, c, on
    // which the buffer numbers depend.
    return std::vector{cache.write(a).value(), cache.write(b).value(), cache.write(c).value()};
  };
  const auto first = frame();
  // Numbers count within one size: the first 48-byte and the first 64-byte buffer are both 0, and
  // the second 48-byte one is 1.
  EXPECT_EQ(calls_containing("\"UniformBuffer0\""), 2u);
  EXPECT_EQ(calls_containing("\"UniformBuffer1\""), 1u);
  EXPECT_EQ(first[0]->size(), 48u);
  EXPECT_EQ(first[1]->size(), 64u);
  EXPECT_NE(first[0], first[2]);
  std::vector<std::uint8_t> back(4);
  // The second 48-byte write must have its own contents, not share the buffer of the first.
  ASSERT_TRUE(first[2]->read_data(back).is_ok());
  float value = 0;
  std::memcpy(&value, back.data(), 4);
  EXPECT_EQ(value, 3.0f);

  cache.reset_for_frame();
  fake.clear_calls();
  const auto second = frame();
  EXPECT_EQ(calls("glGenBuffers"), 0u);
  // The same sizes in the same order get the same buffers back.
  EXPECT_EQ(second, first);

  fake.failing.insert("glGenBuffers");
  // Both 48-byte buffers are taken in this frame, so a third has to be created, and that fails.
  // The failure uses up no number: the retry creates number 2.
  EXPECT_TRUE(cache.get_or_create(48).is_err());
  fake.failing.clear();
  EXPECT_EQ(cache.get_or_create(48).value()->size(), 48u);
  EXPECT_EQ(calls_containing("\"UniformBuffer2\""), 1u);
}

}  // namespace
}  // namespace tesmo
