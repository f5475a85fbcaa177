#include "renderer/cache/uniform_memory.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/fatal.hpp"
#include "graphics/gpu_buffer.hpp"

namespace tesmo {

UniformMemoryAllocator::UniformMemoryAllocator(const ServerCapabilities& capabilities)
    // A server that reports no alignment places blocks anywhere: one byte is the neutral value.
    : alignment_(std::max<std::uint64_t>(capabilities.uniform_buffer_offset_alignment, 1)),
      max_uniform_buffer_size_(std::min(capabilities.max_uniform_block_size, MAX_UNIFORM_PAGE_SIZE)) {}

UniformBlockLocation UniformMemoryAllocator::allocate(UniformStagingBlockBase& block) { return allocate(block, 0); }

UniformBlockLocation UniformMemoryAllocator::allocate(UniformStagingBlockBase& block, std::uint64_t reach) {
  block.finish();
  const std::uint64_t len = block.len();
  if (len == 0) fatal("assertion failed: data.bytes_count() > 0");
  if (len >= max_uniform_buffer_size_) fatal("assertion failed: data.bytes_count() < self.max_uniform_buffer_size");
  if (reach > max_uniform_buffer_size_) fatal("A block's range must fit in a uniform page");
  // The room a page must have for the block.
  const std::uint64_t size = std::max(len, reach);

  auto aligned = [&](std::uint64_t used) { return (used + alignment_ - 1) / alignment_ * alignment_; };
  // Pages only fill up until the next clear, so a page without room for a size never gets room
  // for it or for a larger one: the search starts where the last one for a size no larger ended.
  std::size_t page = 0;
  std::pair<std::uint64_t, std::size_t>* cursor = nullptr;
  for (auto& entry : first_page_with_room_) {
    if (entry.first <= size) page = std::max(page, entry.second);
    if (entry.first == size) cursor = &entry;
  }
  while (page < pages_.size()) {
    const std::uint64_t start = aligned(pages_[page].bytes.size());
    if (start <= max_uniform_buffer_size_ && max_uniform_buffer_size_ - start >= size) break;
    ++page;
  }
  if (cursor)
    cursor->second = page;
  else
    first_page_with_room_.emplace_back(size, page);
  if (page == pages_.size()) {
    pages_.emplace_back();
    pages_.back().bytes.reserve(max_uniform_buffer_size_);
  }
  Page& target = pages_[page];
  target.uploaded = false;
  const std::uint64_t offset = aligned(target.bytes.size());
  // The gap up to the alignment is written as zeros, the block's bytes after it.
  target.bytes.resize(offset + len);
  std::memcpy(target.bytes.data() + offset, block.bytes().data(), len);
  return {page, offset, size};
}

Result<void, FrameworkError> UniformMemoryAllocator::upload(GraphicsServer& server) {
  while (page_buffers_.size() < pages_.size()) {
    page_buffers_.push_back(TESMO_TRY(server.create_buffer(
        {"UniformMemoryPage" + std::to_string(page_buffers_.size()), max_uniform_buffer_size_,
         BufferKind::Uniform, BufferUsage::StreamCopy})));
  }
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    Page& page = pages_[i];
    if (page.uploaded) continue;
    if (page.bytes.size() > max_uniform_buffer_size_)
      fatal("assertion failed: bytes.len() <= self.max_uniform_buffer_size");
    TESMO_TRY_VOID(page_buffers_[i]->write_data(page.bytes));
    page.uploaded = true;
  }
  return {};
}

void UniformMemoryAllocator::clear() {
  first_page_with_room_.clear();
  for (Page& page : pages_) {
    page.bytes.clear();
    page.uploaded = false;
  }
}

GpuResult<GpuBuffer> UniformBufferCache::get_or_create(std::uint64_t size) {
  if (in_use_) fatal("UniformBufferCache is already in use");
  in_use_ = true;
  struct Release {
    bool& flag;
    ~Release() { flag = false; }
  } release{in_use_};

  SizeSet& set = sets_[size];
  if (set.next_free < set.buffers.size()) return set.buffers[set.next_free++];
  auto buffer = TESMO_TRY(server_->create_buffer(
      {"UniformBuffer" + std::to_string(set.buffers.size()), size, BufferKind::Uniform, BufferUsage::StreamCopy}));
  set.buffers.push_back(buffer);
  set.next_free = set.buffers.size();
  return buffer;
}

GpuResult<GpuBuffer> UniformBufferCache::write(UniformStagingBlockBase& block) {
  block.finish();
  auto buffer = TESMO_TRY(get_or_create(block.len()));
  TESMO_TRY_VOID(buffer->write_data(block.bytes()));
  return buffer;
}

void UniformBufferCache::reset_for_frame() {
  for (auto& [size, set] : sets_) set.next_free = 0;
}

std::size_t UniformBufferCache::buffer_count() const {
  std::size_t n = 0;
  for (const auto& [size, set] : sets_) n += set.buffers.size();
  return n;
}

}  // namespace tesmo
