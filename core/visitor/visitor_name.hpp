// VisitorName: the name of a visitor field or region.
//
// A save or a load makes a name for every field of every region, most of them short. Made in a
// visitor, a name's bytes sit in the visitor's arena and the name itself is a pointer and a
// length: a field record stays small, and no name takes a heap block of its own. A name made
// without an arena, or copied, owns a heap copy of its bytes, so a field or region copied out of
// a visitor stays valid after it. Moving hands the bytes over as they are, as the arena's lists
// do: a name moved out of a visitor must not outlive that visitor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "core/visitor/arena_list.hpp"

namespace tesmo {

class VisitorName {
 public:
  // The storage of every name can be read this many bytes from its start, whatever its length:
  // the binary writer copies short names a word at a time.
  static constexpr size_t READABLE_BYTES = ARENA_READABLE_BYTES;

  VisitorName() = default;
  // A name that owns its bytes.
  explicit VisitorName(std::string_view text) { own(text); }
  // A name whose bytes are copied into `arena` and live as long as it.
  VisitorName(std::string_view text, RegionArena& arena) : size_(static_cast<uint32_t>(text.size())) {
    if (text.size() > UINT32_MAX) [[unlikely]]
      fatal("a visitor name cannot be longer than 4294967295 bytes");
    if (text.empty()) return;
    auto* at = static_cast<char*>(arena.allocate(text.size(), 1));
    std::memcpy(at, text.data(), text.size());
    data_ = at;
  }
  VisitorName(const VisitorName& other) { own(other.view()); }
  VisitorName(VisitorName&& other) noexcept : data_(other.data_), size_(other.size_), owned_(other.owned_) {
    other.data_ = EMPTY;
    other.size_ = 0;
    other.owned_ = false;
  }
  VisitorName& operator=(const VisitorName& other) {
    if (this != &other) *this = other.view();
    return *this;
  }
  VisitorName& operator=(VisitorName&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, EMPTY);
      size_ = std::exchange(other.size_, 0);
      owned_ = std::exchange(other.owned_, false);
    }
    return *this;
  }
  // Takes an owned copy of `text` (which may be this name's own bytes).
  VisitorName& operator=(std::string_view text) {
    VisitorName copy(text);
    return *this = std::move(copy);
  }
  ~VisitorName() { release(); }

  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  friend bool operator==(const VisitorName& a, const VisitorName& b) { return a.view() == b.view(); }
  friend bool operator==(const VisitorName& a, std::string_view b) { return a.view() == b; }
  template <class Stream>
  friend auto operator<<(Stream& out, const VisitorName& name) -> decltype(out << std::string_view()) {
    return out << name.view();
  }

 private:
  void own(std::string_view text) {
    if (text.size() > UINT32_MAX) [[unlikely]]
      fatal("a visitor name cannot be longer than 4294967295 bytes");
    size_ = static_cast<uint32_t>(text.size());
    if (text.empty()) return;
    auto* at = new char[std::max(text.size(), READABLE_BYTES)];
    std::memcpy(at, text.data(), text.size());
    data_ = at;
    owned_ = true;
  }
  void release() {
    if (owned_) delete[] data_;
    data_ = EMPTY;
    size_ = 0;
    owned_ = false;
  }

  // The bytes of every empty name.
  static constexpr char EMPTY[READABLE_BYTES] = {};
  const char* data_ = EMPTY;
  uint32_t size_ = 0;
  bool owned_ = false;
};
static_assert(sizeof(VisitorName) == 16);

}  // namespace tesmo
