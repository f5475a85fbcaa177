// What every pass returns, summed per scene and per frame.
#pragma once

#include <cstdint>

namespace tesmo {

struct RenderPassStatistics {
  std::uint64_t draw_calls = 0;
  std::uint64_t triangles_rendered = 0;

  RenderPassStatistics& operator+=(const RenderPassStatistics& other) {
    draw_calls += other.draw_calls;
    triangles_rendered += other.triangles_rendered;
    return *this;
  }
  friend RenderPassStatistics operator+(RenderPassStatistics a, const RenderPassStatistics& b) { return a += b; }
  bool operator==(const RenderPassStatistics&) const = default;
};

}  // namespace tesmo
