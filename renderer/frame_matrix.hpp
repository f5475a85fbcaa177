// The frame matrix of a full-screen pass: what stretches the unit quad over a viewport, and
// where such a pass reads a texture at its texels' centres.
#pragma once

#include "core/math/types.hpp"
#include "graphics/fwd.hpp"
#include "graphics/types.hpp"

namespace tesmo {

// The orthographic projection with x from 0 to the width, y from the height at the bottom to 0
// at the top and z from -1 to 1, times a scale by (width, height, 0). A zero width or height is
// a broken invariant.
Matrix4 make_orthographic(const IRect& viewport);

// Whether a full-screen pass over `viewport` reads `texture` at its texels' centres (the
// viewport is the texture's whole rectangle) and the texture holds eight-bit normalised
// channels. A linear filter weighs the neighbours of a centre by a fraction that rounds to zero
// at eight bits of precision, so it reads the texel itself, as the nearest filter does at a
// quarter of a software rasteriser's fetches.
bool reads_texel_centres(const IRect& viewport, const GpuTexture& texture);

}  // namespace tesmo
