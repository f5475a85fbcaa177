// The split-sum environment BRDF table the ambient pass reads: 256 x 256 texels of two half
// floats (red the scale, green the bias applied to F0), rows from N.V = 0 to 1, columns from
// roughness 0 to 1. Generated when the engine is built (tools/brdf_lut) and held in the program.
#pragma once

#include <cstdint>
#include <span>

namespace tesmo {

inline constexpr std::uint32_t BRDF_LUT_SIZE = 256;

// 262 144 bytes: rows bottom (N.V = 0) first, each texel red then green, little-endian halves.
std::span<const std::uint8_t> brdf_lut_table();

}  // namespace tesmo
