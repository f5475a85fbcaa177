// Small value types the graphics interface passes around. They stand in for the core's colour
// and rectangle until those land; both are plain aggregates so the switch is a rename.
#pragma once

#include <cstdint>

namespace tesmo {

// Four 8-bit channels, as clear colours are given.
struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba8&) const = default;
};

// x, y of the lower-left corner and the size, in pixels.
struct IRect {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const IRect&) const = default;
};

}  // namespace tesmo
