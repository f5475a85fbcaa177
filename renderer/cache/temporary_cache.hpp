// The generic behind the renderer's GPU caches. An entry is found without hashing: the resource
// itself holds the slot index of its entry in a shared cell. Entries live while they are asked
// for and are dropped once their time to live has run out.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tesmo {

// The slot index of a resource's cache entry, shared by the resource's data (and its copies) and
// the entry. The same cell type as TextureCacheIndex and ShaderCacheIndex.
using CacheIndexCell = std::shared_ptr<std::atomic<std::uint64_t>>;
inline constexpr std::uint64_t CACHE_INDEX_UNASSIGNED = UINT64_MAX;

// Optional slots and a stack of freed indices: the most recently freed slot is reused first.
template <class T>
class SparseSlots {
 public:
  std::size_t spawn(T value) {
    if (!free_.empty()) {
      const std::size_t index = free_.back();
      free_.pop_back();
      slots_[index].emplace(std::move(value));
      return index;
    }
    slots_.emplace_back(std::move(value));
    return slots_.size() - 1;
  }
  // Empties the slot and frees its index; nothing for an index out of range or an empty slot.
  std::optional<T> take(std::size_t index) {
    if (index >= slots_.size() || !slots_[index]) return std::nullopt;
    std::optional<T> out = std::move(slots_[index]);
    slots_[index].reset();
    free_.push_back(index);
    return out;
  }
  T* get(std::uint64_t index) {
    return index < slots_.size() && slots_[index] ? &*slots_[index] : nullptr;
  }
  std::size_t size() const { return slots_.size(); }

 private:
  std::vector<std::optional<T>> slots_;
  std::vector<std::size_t> free_;
};

template <class T>
struct CacheEntry {
  T value;
  CacheIndexCell cache_index;
  float time_to_live = 0.0f;

  CacheEntry(T v, CacheIndexCell cell, float ttl)
      : value(std::move(v)), cache_index(std::move(cell)), time_to_live(ttl) {}
  CacheEntry(CacheEntry&&) noexcept = default;
  CacheEntry& operator=(CacheEntry&&) noexcept = default;
  // The resource forgets its slot before the GPU objects go, so it can never name a slot that
  // another resource takes later.
  ~CacheEntry() {
    if (cache_index) cache_index->exchange(CACHE_INDEX_UNASSIGNED);
  }
};

template <class T>
class TemporaryCache {
 public:
  // The entry the cell names, with its time to live set back to `time_to_live`.
  T* find(const CacheIndexCell& cell, float time_to_live) {
    CacheEntry<T>* entry = slots_.get(cell->load());
    if (!entry) return nullptr;
    entry->time_to_live = time_to_live;
    return &entry->value;
  }
  // Stores the entry and points the resource's cell at it.
  T& spawn(T value, CacheIndexCell cell, float time_to_live) {
    CacheIndexCell shared = cell;
    const std::size_t index = slots_.spawn(CacheEntry<T>(std::move(value), std::move(cell), time_to_live));
    shared->exchange(index);
    return slots_.get(index)->value;
  }
  void remove(std::uint64_t index) {
    if (index < slots_.size()) slots_.take(static_cast<std::size_t>(index));
  }
  // Ages every entry by `dt` seconds, then drops those at or below zero in slot order. A time to
  // live that is not a number never expires.
  void update(float dt) {
    for (std::size_t i = 0; i < slots_.size(); ++i)
      if (CacheEntry<T>* entry = slots_.get(i)) entry->time_to_live -= dt;
    for (std::size_t i = 0; i < slots_.size(); ++i)
      if (CacheEntry<T>* entry = slots_.get(i); entry && entry->time_to_live <= 0.0f) slots_.take(i);
  }

  std::size_t slot_count() const { return slots_.size(); }
  CacheEntry<T>* entry(std::uint64_t index) { return slots_.get(index); }
  std::size_t alive_count() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < slots_.size(); ++i) n += slots_.get(i) != nullptr;
    return n;
  }

 private:
  SparseSlots<CacheEntry<T>> slots_;
};

inline CacheIndexCell new_cache_index_cell() {
  return std::make_shared<std::atomic<std::uint64_t>>(CACHE_INDEX_UNASSIGNED);
}

}  // namespace tesmo
