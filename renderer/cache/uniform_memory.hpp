// How uniform data reach the GPU. The allocator packs many small blocks (per-instance data,
// light blocks, widget data) one after another into large pages, one GPU buffer each, and a
// draw binds a range of a page. The buffer cache hands out whole buffers, one per written block
// (property groups of passes), reusing last frame's buffers of the same size. Both are reset
// once per redraw and keep their GPU buffers for the renderer's life. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/hash.hpp"
#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "graphics/server.hpp"
#include "renderer/cache/uniform_block.hpp"

namespace tesmo {

inline constexpr std::uint64_t MAX_UNIFORM_PAGE_SIZE = 1048576;

// The hash of every renderer map keyed by a 64-bit word.
struct FxWordHash {
  std::size_t operator()(std::uint64_t word) const { return static_cast<std::size_t>(fx_mix(0, word)); }
};

struct UniformBlockLocation {
  std::uint64_t page = 0;
  std::uint64_t offset = 0;  // a multiple of the server's offset alignment
  std::uint64_t size = 0;    // a multiple of 16
  bool operator==(const UniformBlockLocation&) const = default;
};

class UniformMemoryAllocator {
 public:
  explicit UniformMemoryAllocator(const ServerCapabilities& capabilities);

  // Finishes the block and places it on the first page with room, else on a new page. An empty
  // block, or one not smaller than a page, is a broken invariant.
  UniformBlockLocation allocate(UniformStagingBlockBase& block);
  // The same for a block bound as a range of `reach` bytes from its start, of which the draws
  // read only the block's own bytes (an array written up to the elements they read): the block
  // is placed where that range lies within its page, and the location's size is the range's.
  // Blocks placed later may lie in the range past the block.
  UniformBlockLocation allocate(UniformStagingBlockBase& block, std::uint64_t reach);
  // Sends every page changed since its last upload; makes the buffers of new pages first.
  Result<void, FrameworkError> upload(GraphicsServer& server);
  // Empties every page; pages and their buffers stay.
  void clear();

  // Valid after upload: the buffer of page i.
  std::span<const std::shared_ptr<GpuBuffer>> page_buffers() const { return page_buffers_; }
  std::size_t page_count() const { return pages_.size(); }
  std::span<const std::uint8_t> page_bytes(std::size_t page) const { return pages_[page].bytes; }
  std::uint64_t alignment() const { return alignment_; }
  std::uint64_t page_size() const { return max_uniform_buffer_size_; }

 private:
  struct Page {
    std::vector<std::uint8_t> bytes;
    bool uploaded = false;
  };
  std::vector<std::shared_ptr<GpuBuffer>> page_buffers_;
  std::vector<Page> pages_;
  // Per block size met since the last clear, the page the last such block went to.
  std::vector<std::pair<std::uint64_t, std::size_t>> first_page_with_room_;
  std::uint64_t alignment_;
  std::uint64_t max_uniform_buffer_size_;
};

class UniformBufferCache {
 public:
  explicit UniformBufferCache(SharedGraphicsServer server) : server_(std::move(server)) {}

  // A uniform buffer of exactly `size` bytes not yet handed out this frame.
  GpuResult<GpuBuffer> get_or_create(std::uint64_t size);
  // Pads the block to 16 bytes and writes it into a buffer of that size for this frame.
  GpuResult<GpuBuffer> write(UniformStagingBlockBase& block);
  void reset_for_frame();
  // The GPU buffers held, over every size.
  std::size_t buffer_count() const;

 private:
  struct SizeSet {
    std::vector<std::shared_ptr<GpuBuffer>> buffers;
    std::size_t next_free = 0;
  };
  SharedGraphicsServer server_;
  std::unordered_map<std::uint64_t, SizeSet, FxWordHash> sets_;
  bool in_use_ = false;
};

}  // namespace tesmo
