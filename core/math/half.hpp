// IEEE 754 binary16 from 32-bit floats: what blend-shape offsets are stored in, for every importer.
#pragma once

#include <cstdint>

namespace tesmo {

// Rounded to nearest even: too large gives infinity, too small signed zero, NaN stays NaN with
// its sign.
uint16_t f32_to_f16(float value);

}  // namespace tesmo
