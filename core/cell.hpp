// Cell<T>: a value that may be replaced through a shared reference, for caches that const code
// refreshes (a node's computed global visibility). Copied by value; no synchronisation: one
// thread uses it at a time, like its owner.
#pragma once

#include <utility>

namespace tesmo {

template <class T>
class Cell {
 public:
  constexpr Cell() = default;
  constexpr Cell(T value) : value_(std::move(value)) {}

  constexpr T get() const { return value_; }
  constexpr void set(T value) const { value_ = std::move(value); }
  // The previous value.
  constexpr T replace(T value) const { return std::exchange(value_, std::move(value)); }

  friend constexpr bool operator==(const Cell& a, const Cell& b) { return a.value_ == b.value_; }

 private:
  mutable T value_{};
};

}  // namespace tesmo
