// Handle<T> and ErasedHandle: references into a Pool by record index and generation.
//
// A handle is a plain value. The pool hands out generation 1 and up, so the none handle
// (index 0, generation 0) never reaches a live object.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>  // std::hash too, without all of <functional>

namespace tesmo {

struct ErasedHandle {
  uint32_t index = 0;
  uint32_t generation = 0;

  constexpr ErasedHandle() = default;
  constexpr ErasedHandle(uint32_t index_, uint32_t generation_)
      : index(index_), generation(generation_) {}

  static constexpr ErasedHandle none() { return {}; }
  constexpr bool is_none() const { return index == 0 && generation == 0; }
  constexpr bool is_some() const { return !is_none(); }

  friend constexpr bool operator==(const ErasedHandle&, const ErasedHandle&) = default;
  friend constexpr auto operator<=>(const ErasedHandle&, const ErasedHandle&) = default;
};

// The type parameter only keeps handles of different object kinds apart; it takes no space and
// T may be incomplete.
template <class T>
struct Handle {
  uint32_t index = 0;
  uint32_t generation = 0;

  constexpr Handle() = default;
  constexpr Handle(uint32_t index_, uint32_t generation_)
      : index(index_), generation(generation_) {}
  constexpr explicit Handle(ErasedHandle erased)
      : index(erased.index), generation(erased.generation) {}

  static constexpr Handle none() { return {}; }
  constexpr bool is_none() const { return index == 0 && generation == 0; }
  constexpr bool is_some() const { return !is_none(); }

  constexpr operator ErasedHandle() const { return {index, generation}; }
  constexpr ErasedHandle erased() const { return {index, generation}; }

  friend constexpr bool operator==(const Handle&, const Handle&) = default;
  friend constexpr auto operator<=>(const Handle&, const Handle&) = default;
};

// "[Idx: 3; Gen: 2]"
std::string handle_debug_text(uint32_t index, uint32_t generation);
template <class T>
std::string debug_text(const Handle<T>& handle) {
  return handle_debug_text(handle.index, handle.generation);
}
// "ErasedHandle { index: 3, generation: 2 }"
std::string debug_text(const ErasedHandle& handle);
// "3:2", the form used inside pool messages.
std::string short_text(const ErasedHandle& handle);

namespace detail {
constexpr size_t hash_handle(uint32_t index, uint32_t generation) {
  uint64_t packed = (uint64_t{index} << 32) | generation;
  // One multiply spreads the generation into the high bits buckets are taken from.
  packed *= 0x9e3779b97f4a7c15ULL;
  return static_cast<size_t>(packed ^ (packed >> 32));
}
}  // namespace detail

}  // namespace tesmo

template <class T>
struct std::hash<tesmo::Handle<T>> {
  size_t operator()(const tesmo::Handle<T>& h) const noexcept {
    return tesmo::detail::hash_handle(h.index, h.generation);
  }
};
template <>
struct std::hash<tesmo::ErasedHandle> {
  size_t operator()(const tesmo::ErasedHandle& h) const noexcept {
    return tesmo::detail::hash_handle(h.index, h.generation);
  }
};
