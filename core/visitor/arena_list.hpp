// RegionArena and ArenaList<T>: the storage of a written visitor's field and child lists.
//
// A visitor that writes builds tens of thousands of short lists (a few fields and a child or two
// per region) and frees them all at once when it is done. Taking their room from one bump arena
// that the visitor owns spares a heap allocation and a free per list. A list grown without an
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
#include "core/huge_pages.hpp"

namespace tesmo {

// The large storage of a visitor (its node records, list room and output) is touched once,
// right after it is taken, and dropped as a whole: taking it in huge pages spares a page fault
// per 4 KB. Without them the save of 100,000 pivots took about 1.5 times as long, and their load
// about 1.2 times. Storage is taken in huge pages from this size on; a smaller visitor's room
// mostly comes from memory the heap already holds, which costs no fault at all.
inline constexpr size_t HUGE_STORAGE_BYTES = size_t{16} << 20;
// `bytes` (a multiple of HUGE_PAGE_BYTES) of memory aligned to a huge page and advised for huge
// pages, of undefined content; null when the system has none to give. Blocks given back are kept,
// up to KEPT_HUGE_BLOCK_BYTES in all, and handed out again: fresh memory costs a fault and the
// zeroing of each page at its first touch, which is otherwise most of the time of a large save or
// load that follows another. A kept block's pages are the system's to take back when it runs
// short of memory (they are marked free to it), so keeping them costs no memory that is needed.
void* allocate_huge_block(size_t bytes);
void free_huge_block(void* block, size_t bytes);
inline constexpr size_t KEPT_HUGE_BLOCK_BYTES = size_t{1} << 30;
// The bytes of the blocks kept now.
size_t kept_huge_block_bytes();
// The block sizes allocate_huge_block is asked for: `bytes` rounded up to whole huge pages.
constexpr size_t huge_block_bytes(size_t bytes) { return (bytes + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1); }

// An allocator whose allocations from HUGE_STORAGE_BYTES on are huge-page blocks, taken from and
// given back to the blocks allocate_huge_block keeps; smaller ones are the heap's.
template <class T>
struct LargeStorageAllocator {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  using value_type = T;

  LargeStorageAllocator() = default;
  template <class U>
  LargeStorageAllocator(const LargeStorageAllocator<U>&) {}

  T* allocate(size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < HUGE_STORAGE_BYTES) return static_cast<T*>(::operator new(bytes));
    void* block = allocate_huge_block(huge_block_bytes(bytes));
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* items, size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < HUGE_STORAGE_BYTES)
      ::operator delete(items);
    else
      free_huge_block(items, huge_block_bytes(bytes));
  }
  template <class U>
  bool operator==(const LargeStorageAllocator<U>&) const {
    return true;
  }
};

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
  [[gnu::always_inline]] void* allocate(size_t size, size_t align) {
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
  // Called by the owner just before it drops all the lists: when the trust still holds, it then
  // drops them with no walk over their items.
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

// A vector-like list whose room is an arena's or the heap's. A list keeps no arena of its own,
// which keeps a region's record to one cache line: the operations that may need new room take
// the arena from their caller (the visitor or reader that owns it), and those called without
// one take heap room. Which room a list holds is a bit of its capacity word, since room in an
// arena is never given back one list at a time and heap room is freed by the list. Moving a
// list hands over its room as it is; a list moved out of a visitor must not outlive that
// visitor. A copy keeps its room on the heap, so it never depends on the visitor.
template <class T>
class ArenaList {
 public:
  using value_type = T;
  using size_type = size_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = T*;
  using const_iterator = const T*;

  // The top bit of the capacity word tells where the room is.
  static constexpr size_t MAX_ITEMS = INT32_MAX;

  ArenaList() = default;
  ArenaList(const ArenaList& other) { copy_from(other); }
  ArenaList(ArenaList&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        room_(std::exchange(other.room_, 0)) {}
  ArenaList& operator=(const ArenaList& other) {
    if (this != &other) {
      release();
      copy_from(other);
    }
    return *this;
  }
  ArenaList& operator=(ArenaList&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      room_ = std::exchange(other.room_, 0);
    }
    return *this;
  }
  ~ArenaList() { release(); }

  // A copy as a standard vector, for callers that hold one.
  operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

  size_t size() const { return size_; }
  size_t capacity() const { return room_ & CAPACITY_BITS; }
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

  // Room on the heap.
  void reserve(size_t capacity) {
    if (capacity > this->capacity()) regrow(capacity, nullptr);
  }
  // Room in `arena`.
  void reserve(size_t capacity, RegionArena& arena) {
    if (capacity <= this->capacity()) return;
    // A new list, the common case of a load, takes its room with no call: there is nothing to
    // move.
    if (room_ == 0 && capacity <= MAX_ITEMS) {
      data_ = static_cast<T*>(arena.allocate(capacity * sizeof(T), alignof(T)));
      room_ = static_cast<uint32_t>(capacity);
      return;
    }
    regrow(capacity, &arena);
  }
  // Inline: a load or save appends every field of every region, and the call would cost about
  // as much as the append. Grown on the heap.
  template <class... Args>
  [[gnu::always_inline]] T& emplace_back(Args&&... args) {
    if (size_ == capacity()) [[unlikely]]
      regrow(grown_capacity(), nullptr);
    T* item = ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
    ++size_;
    return *item;
  }
  // emplace_back grown in `arena`.
  template <class... Args>
  [[gnu::always_inline]] T& emplace_back_in(RegionArena& arena, Args&&... args) {
    if (size_ == capacity()) [[unlikely]]
      regrow(grown_capacity(), &arena);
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
  void push_back_in(RegionArena& arena, const T& item) { emplace_back_in(arena, item); }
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
  static constexpr uint32_t HEAP_ROOM = uint32_t{1} << 31;
  static constexpr uint32_t CAPACITY_BITS = HEAP_ROOM - 1;

  // Doubled, up to the most a list holds.
  size_t grown_capacity() const {
    const size_t capacity = this->capacity();
    if (capacity == 0) return 4;
    if (capacity == MAX_ITEMS) return MAX_ITEMS + 1;
    return capacity * 2 < MAX_ITEMS ? capacity * 2 : MAX_ITEMS;
  }

  // Moves the items to new room in `arena`, or on the heap when there is none.
  void regrow(size_t capacity, RegionArena* arena) {
    if (capacity > MAX_ITEMS) [[unlikely]]
      fatal("a visitor list cannot hold more than 2147483647 items");
    T* grown = arena ? static_cast<T*>(arena->allocate(capacity * sizeof(T), alignof(T)))
                     : std::allocator<T>().allocate(capacity);
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (size_) std::memcpy(static_cast<void*>(grown), data_, size_ * sizeof(T));
    } else {
      std::uninitialized_move(begin(), end(), grown);
      std::destroy(begin(), end());
    }
    if (room_ & HEAP_ROOM) std::allocator<T>().deallocate(data_, this->capacity());
    data_ = grown;
    room_ = static_cast<uint32_t>(capacity) | (arena ? 0 : HEAP_ROOM);
  }

  void copy_from(const ArenaList& other) {
    if (other.size_ == 0) return;
    data_ = std::allocator<T>().allocate(other.size_);
    std::uninitialized_copy(other.begin(), other.end(), data_);
    size_ = other.size_;
    room_ = other.size_ | HEAP_ROOM;
  }

  // The items are dropped one by one: a tree whose items own nothing is dropped without its
  // records being walked at all (see PoolDropsPlain), so a list dropped here may hold some
  // that do. Inline: a list moved out of is dropped for nearly every region a load reads.
  [[gnu::always_inline]] void release() {
    std::destroy(begin(), end());
    if (room_ & HEAP_ROOM) std::allocator<T>().deallocate(data_, capacity());
    data_ = nullptr;
    size_ = room_ = 0;
  }

  T* data_ = nullptr;
  uint32_t size_ = 0;
  // The capacity, and HEAP_ROOM when the room is the heap's.
  uint32_t room_ = 0;
};

}  // namespace tesmo
