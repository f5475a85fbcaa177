// VisitorName: the name of a visitor field or region.
//
// A save or a load makes a name for every field of every region, most of them short. Made in a
// visitor, a name's length and bytes sit in the visitor's arena and the name itself is one
// word: a field record stays small, and no name takes a heap block of its own. A name made
// without an arena, or copied, owns a heap copy of its bytes, so a field or region copied out of
// a visitor stays valid after it. Moving hands the bytes over as they are, as the arena's lists
// do: a name moved out of a visitor must not outlive that visitor.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "core/visitor/arena_list.hpp"

namespace tesmo {

// Copies `n` bytes, at most 16, with two overlapping word moves that stay within them: the
// short payloads and texts a load copies for nearly every field take no library call.
[[gnu::always_inline]] inline void copy_few_bytes(void* to, const void* from, size_t n) {
  auto* d = static_cast<char*>(to);
  const auto* s = static_cast<const char*>(from);
  auto copy = [&](auto word) __attribute__((always_inline)) {
    constexpr size_t W = sizeof word;
    std::memcpy(&word, s, W);
    std::memcpy(d, &word, W);
    std::memcpy(&word, s + n - W, W);
    std::memcpy(d + n - W, &word, W);
  };
  if (n >= 8)
    copy(uint64_t{});
  else if (n >= 4)
    copy(uint32_t{});
  else if (n >= 2)
    copy(uint16_t{});
  else if (n == 1)
    d[0] = s[0];
}

class VisitorName {
 public:
  // The bytes of every name can be read this many bytes from their start, whatever its length:
  // the binary writer copies short names a word at a time.
  static constexpr size_t READABLE_BYTES = ARENA_READABLE_BYTES;

  VisitorName() = default;
  // A name that owns its bytes.
  explicit VisitorName(std::string_view text) { own(text); }
  // A name whose bytes are copied into `arena` and live as long as it. Inline: a region written
  // under a name of its own (a list's item) makes one.
  [[gnu::always_inline]] VisitorName(std::string_view text, RegionArena& arena) {
    if (text.empty()) return;
    auto* block = static_cast<char*>(arena.allocate(SIZE_BYTES + checked_size(text), alignof(uint32_t)));
    fill(block, text);
    bits_ = reinterpret_cast<uintptr_t>(block);
  }
  VisitorName(const VisitorName& other) { own(other.view()); }
  // A name on the bytes of `kept` with no copy of them, for names whose bytes outlive it: one
  // made in the same arena, or one kept for good (lasting_visitor_name). A name that owns its
  // bytes is copied as usual.
  // Inline: a load or save shares a name for nearly every field.
  [[gnu::always_inline]] static VisitorName sharing(const VisitorName& kept) {
    if (kept.bits_ & OWNED) [[unlikely]]
      return VisitorName(kept);
    VisitorName name;
    name.bits_ = kept.bits_;
    return name;
  }
  // The most bytes a name made by from_stored() holds.
  static constexpr size_t STORED_BYTES = READABLE_BYTES - sizeof(uint32_t);
  // A name in `arena` made from `stored`: its length as a 32-bit number and then its bytes, as a
  // name's own block holds them (and as the binary form stores a name), of at most STORED_BYTES
  // bytes, with READABLE_BYTES readable there. Copied as one block of that size, with no look at
  // the length; the caller checks the bytes.
  [[gnu::always_inline]] static VisitorName from_stored(const void* stored, RegionArena& arena) {
    auto* block = static_cast<char*>(arena.allocate(READABLE_BYTES, alignof(uint32_t)));
    std::memcpy(block, stored, READABLE_BYTES);
    VisitorName name;
    name.bits_ = reinterpret_cast<uintptr_t>(block);
    return name;
  }
  // sharing() of a name that owns no bytes, as the caller knows (the names of a shape a loader
  // worked out): no check of it.
  [[gnu::always_inline]] static VisitorName sharing_unowned(const VisitorName& kept) {
    VisitorName name;
    name.bits_ = kept.bits_;
    return name;
  }
  VisitorName(VisitorName&& other) noexcept : bits_(std::exchange(other.bits_, empty_bits())) {}
  VisitorName& operator=(const VisitorName& other) {
    if (this != &other) *this = other.view();
    return *this;
  }
  VisitorName& operator=(VisitorName&& other) noexcept {
    if (this != &other) {
      release();
      bits_ = std::exchange(other.bits_, empty_bits());
    }
    return *this;
  }
  // Takes an owned copy of `text` (which may be this name's own bytes).
  VisitorName& operator=(std::string_view text) {
    VisitorName copy(text);
    return *this = std::move(copy);
  }
  // Inline: a load or save drops a shared name's moved-from husk for nearly every field.
  [[gnu::always_inline]] ~VisitorName() { release(); }

  std::string_view view() const { return {data(), size()}; }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }
  const char* data() const { return block() + SIZE_BYTES; }
  size_t size() const {
    uint32_t size;
    std::memcpy(&size, block(), SIZE_BYTES);
    return size;
  }
  bool empty() const { return size() == 0; }
  // Where the bytes are kept: the same for two names only when they share them.
  uintptr_t storage() const { return bits_; }
  bool owns_bytes() const { return bits_ & OWNED; }

  friend bool operator==(const VisitorName& a, const VisitorName& b) { return a.view() == b.view(); }
  friend bool operator==(const VisitorName& a, std::string_view b) { return a.view() == b; }
  template <class Stream>
  friend auto operator<<(Stream& out, const VisitorName& name) -> decltype(out << std::string_view()) {
    return out << name.view();
  }

 private:
  // The word is the address of a block holding the length (32 bits) and then the bytes; its
  // lowest bit is set when the name owns the block (blocks are aligned for the length).
  static constexpr size_t SIZE_BYTES = sizeof(uint32_t);
  static constexpr uintptr_t OWNED = 1;
  // The block of every empty name.
  alignas(uint32_t) static constexpr char EMPTY[SIZE_BYTES + READABLE_BYTES] = {};
  static uintptr_t empty_bits() { return reinterpret_cast<uintptr_t>(EMPTY); }

  const char* block() const { return reinterpret_cast<const char*>(bits_ & ~OWNED); }
  static size_t checked_size(std::string_view text) {
    if (text.size() > UINT32_MAX) [[unlikely]]
      fatal("a visitor name cannot be longer than 4294967295 bytes");
    return text.size();
  }
  // Most names are a few bytes: those up to 16 take no library call.
  [[gnu::always_inline]] static void fill(char* block, std::string_view text) {
    auto size = static_cast<uint32_t>(text.size());
    std::memcpy(block, &size, SIZE_BYTES);
    if (size > 16)
      std::memcpy(block + SIZE_BYTES, text.data(), size);
    else
      copy_few_bytes(block + SIZE_BYTES, text.data(), size);
  }
  void own(std::string_view text) {
    if (text.empty()) return;
    auto* block = new char[SIZE_BYTES + std::max(checked_size(text), READABLE_BYTES)];
    fill(block, text);
    bits_ = reinterpret_cast<uintptr_t>(block) | OWNED;
  }
  // Inline: most names are in an arena or shared, and own nothing to free.
  [[gnu::always_inline]] void release() {
    if (bits_ & OWNED) [[unlikely]]
      free_owned();
    bits_ = empty_bits();
  }
  [[gnu::noinline]] void free_owned() { delete[] block(); }

  uintptr_t bits_ = empty_bits();
};
static_assert(sizeof(VisitorName) == sizeof(void*));

// A name whose bytes are kept until the program ends (the keys of a described type, made once):
// fields share it rather than copy it.
VisitorName lasting_visitor_name(std::string_view text);

}  // namespace tesmo
