// The numbers the frame's passes and the renderer's built-in shaders share, each defined here
// alone. The renderer compiles every stage of its shaders that names one with a #define of that
// name in front (define_shader_numbers); where a number stands in a shader's draw parameters,
// which take no #define, a test of the renderer reads the shader's value and compares.
#pragma once

#include <cstdint>

namespace tesmo {

struct ShaderDefinition;

// The side of the bloom's blocks, in pixels of the HDR frame. Little of a frame is bright, so the
// bloom marks, blurs and zeroes only the blocks near a bright pixel, and the tone map reads the
// bloom only in the blocks whose reads may meet one.
inline constexpr std::uint32_t BLOOM_BLOCK_SIZE = 8;

// The stencil bit the tone map sets on the blocks whose reads may meet the bloom, and clears.
inline constexpr std::uint32_t TONE_MAP_BLOOM_BIT = 0x80;

// Puts a #define in front of each stage of the definition's passes for each of the numbers above
// that the stage names as a whole word. The stage's line moves up by as many lines, so that
// compiler messages still point into the definition's text.
void define_shader_numbers(ShaderDefinition& definition);

}  // namespace tesmo
