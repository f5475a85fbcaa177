// A texture's first level read as one float per pixel, for height maps.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "texture/texture_data.hpp"

namespace tesmo {

// Integer channels are normalised by their bit depth, float channels taken as they are. The
// value is red (or luminance), whatever the channel order. Nothing for the sRGB and the
// block-compressed kinds, and for storage shorter than the first level.
std::optional<std::vector<float>> height_values(const Texture& texture);

// IEEE binary16 to binary32, exact for every value (NaN payloads move to the high bits).
float half_to_float(uint16_t half);

}  // namespace tesmo
