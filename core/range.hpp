// Range<T>: a half-open interval of numbers, from `start` up to (not including) `end`. Nothing
// keeps start <= end: a range may be empty or reversed.
#pragma once

namespace tesmo {

template <class T>
struct Range {
  T start{};
  T end{};

  friend constexpr bool operator==(const Range&, const Range&) = default;
};

}  // namespace tesmo
