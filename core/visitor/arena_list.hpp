// RegionArena and ArenaList<T>: the storage of a written visitor's field and child lists.
//
// A visitor that writes builds tens of thousands of short lists (a few fields and a child or two
// per region) and frees them all at once when it is done. Taking their room from one bump arena
// that the visitor owns spares a heap allocation and a free per list. A list made without an
// arena, or copied, keeps its room on the heap, so a copy never depends on the visitor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/fatal.hpp"

namespace tesmo {

// The large storage of a visitor (its node records, list room and output) is touched once,
// right after it is taken, and dropped as a whole: taking it in huge pages spares a page fault
// per 4 KB, which is most of the cost of a large save otherwise.
inline constexpr size_t HUGE_PAGE_BYTES = size_t{2} << 20;
// Storage is taken in huge pages from this size on; a smaller visitor's room mostly comes from
// memory the heap already holds, which costs no fault at all.
inline constexpr size_t HUGE_STORAGE_BYTES = size_t{16} << 20;
// `bytes` (a multiple of HUGE_PAGE_BYTES) of fresh memory aligned to a huge page, advised for
// huge pages before anything touches it; null when the system has none to give.
void* allocate_huge_block(size_t bytes);
void free_huge_block(void* block, size_t bytes);
// Advises the whole huge pages inside a range not touched yet (the room of a large vector just
// reserved); ranges below HUGE_STORAGE_BYTES are left alone.
void advise_huge_pages(const void* data, size_t bytes);

// Counts the items of arena lists that took memory of their own while they were only read (a text
// in an arena asked for its bytes as a list): an owner that trusts its lists' items to own nothing
// (RegionArena::trust_items_plain) checks that the count has not moved since.
void count_arena_item_taking_memory();
uint64_t arena_items_taking_memory();

// Every allocation from a RegionArena can be read (not written) this many bytes from its start,
// past its end if need be: short names are copied a word at a time.
inline constexpr size_t ARENA_READABLE_BYTES = 16;

class RegionArena {
 public:
  RegionArena() = default;
  RegionArena(const RegionArena&) = delete;
  RegionArena& operator=(const RegionArena&) = delete;
  ~RegionArena();

  // `size` bytes aligned to `align` (at most the alignment of max_align_t), valid until the
  // arena is destroyed; the room is never given back one allocation at a time.
  void* allocate(size_t size, size_t align) {
    auto at = (reinterpret_cast<uintptr_t>(at_) + (align - 1)) & ~uintptr_t(align - 1);
    if (at + size > reinterpret_cast<uintptr_t>(end_)) [[unlikely]]
      return allocate_slow(size, align);
    at_ = reinterpret_cast<std::byte*>(at + size);
    return reinterpret_cast<void*>(at);
  }

  // Whether the items of this arena's lists own nothing outside it (no heap name, text or
  // payload), so that the lists can be dropped with their room and no walk over their items: a
  // loaded tree is most of a load's memory, and walking it only to find nothing to free costs a
  // pass over all of it. Set by the loader that made every item, taken back by the owner as soon
  // as anything may change an item (the items are then dropped one by one as usual).
  void trust_items_plain() {
    items_plain_ = true;
    plain_since_ = arena_items_taking_memory();
  }
  void distrust_items() { items_plain_ = false; }
  // Called by the owner just before it drops all the lists: from then on a list frees no item,
  // when the trust still holds.
  void begin_drop() { dropping_plain_ = items_plain_ && plain_since_ == arena_items_taking_memory(); }
  bool dropping_plain() const { return dropping_plain_; }

 private:
  void* allocate_slow(size_t size, size_t align);

  struct Block {
    std::byte* data;
    size_t size;
    bool huge;
  };
  std::byte* new_block(size_t size);

  std::vector<Block> blocks_;
  std::byte* at_ = nullptr;
  std::byte* end_ = nullptr;
  // Blocks start small (most visitors hold a handful of regions) and double up to a limit, and
  // are huge pages once the arena is large.
  size_t next_block_ = 2048;
  size_t held_ = 0;
  bool items_plain_ = false;
  bool dropping_plain_ = false;
  uint64_t plain_since_ = 0;
};

// A vector-like list whose room comes from an arena when it has one. Moving a list hands over
// its room as it is; a list moved out of a visitor must not outlive that visitor.
template <class T>
class ArenaList {
 public:
  using value_type = T;
  using size_type = size_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = T*;
  using const_iterator = const T*;

  ArenaList() = default;
  explicit ArenaList(RegionArena* arena) : arena_(arena) {}
  ArenaList(const ArenaList& other) { copy_from(other); }
  ArenaList(ArenaList&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)),
        arena_(other.arena_) {}
  ArenaList& operator=(const ArenaList& other) {
    if (this != &other) {
      release();
      arena_ = nullptr;
      copy_from(other);
    }
    return *this;
  }
  ArenaList& operator=(ArenaList&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
      arena_ = other.arena_;
    }
    return *this;
  }
  ~ArenaList() { release(); }

  // A copy as a standard vector, for callers that hold one.
  operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  void reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    // A new list in an arena, the common case of a load, takes its room with no call: there is
    // nothing to move.
    if (capacity_ == 0 && arena_ && capacity <= UINT32_MAX) {
      data_ = static_cast<T*>(arena_->allocate(capacity * sizeof(T), alignof(T)));
      capacity_ = static_cast<uint32_t>(capacity);
      return;
    }
    regrow(capacity);
  }
  // Inline: a load or save appends every field of every region, and the call would cost about
  // as much as the append.
  template <class... Args>
  [[gnu::always_inline]] T& emplace_back(Args&&... args) {
    if (size_ == capacity_) [[unlikely]]
      regrow(grown_capacity());
    T* item = ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
    ++size_;
    return *item;
  }
  // The room past the last item, for a reader that makes items there itself (at most
  // capacity() - size() of them) and then counts them in with `made`: its stores then need not
  // be followed by reloads of the list's size.
  T* spare() { return data_ + size_; }
  void made(size_t count) { size_ += static_cast<uint32_t>(count); }
  void push_back(const T& item) { emplace_back(item); }
  void push_back(T&& item) { emplace_back(std::move(item)); }
  void pop_back() {
    --size_;
    data_[size_].~T();
  }
  void clear() {
    std::destroy(begin(), end());
    size_ = 0;
  }

  friend bool operator==(const ArenaList& a, const ArenaList& b) {
    if (a.size_ != b.size_) return false;
    for (size_t i = 0; i < a.size_; ++i)
      if (!(a.data_[i] == b.data_[i])) return false;
    return true;
  }

 private:
  size_t grown_capacity() const { return capacity_ ? size_t{capacity_} * 2 : 4; }

  void regrow(size_t capacity) {
    if (capacity > UINT32_MAX) [[unlikely]]
      fatal("a visitor list cannot hold more than 4294967295 items");
    T* grown = arena_ ? static_cast<T*>(arena_->allocate(capacity * sizeof(T), alignof(T)))
                      : std::allocator<T>().allocate(capacity);
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (size_) std::memcpy(static_cast<void*>(grown), data_, size_ * sizeof(T));
    } else {
      std::uninitialized_move(begin(), end(), grown);
      std::destroy(begin(), end());
    }
    if (!arena_ && data_) std::allocator<T>().deallocate(data_, capacity_);
    data_ = grown;
    capacity_ = static_cast<uint32_t>(capacity);
  }

  void copy_from(const ArenaList& other) {
    if (other.size_ == 0) return;
    data_ = std::allocator<T>().allocate(other.size_);
    capacity_ = other.size_;
    std::uninitialized_copy(other.begin(), other.end(), data_);
    size_ = other.size_;
  }

  void release() {
    if (!(arena_ && arena_->dropping_plain())) std::destroy(begin(), end());
    if (!arena_ && data_) std::allocator<T>().deallocate(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

  T* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
  RegionArena* arena_ = nullptr;
};

}  // namespace tesmo
