// The frame matrix of a full-screen pass: what stretches the unit quad over a viewport, at the
// depth a depth test of the pass needs, and where such a pass reads a texture at its texels'
// centres.
#pragma once

#include "core/math/types.hpp"
#include "graphics/fwd.hpp"
#include "graphics/types.hpp"

namespace tesmo {

// The orthographic projection with x from 0 to the width, y from the height at the bottom to 0
// at the top and z from -1 to 1, times a scale by (width, height, 0). A zero width or height is
// a broken invariant.
Matrix4 make_orthographic(const IRect& viewport);

// The same with the quad at normalised device depth `depth`: how a full-screen pass is placed
// where a depth test against the frame's depth decides which pixels it draws. The frame matrix's
// z row is zero but for this offset and its w row is (0, 0, 0, 1), so every vertex comes out at
// clip z `depth` and w 1 exactly, whatever the quad's own z.
Matrix4 make_orthographic_at_depth(const IRect& viewport, float depth);

// Whether a full-screen pass over `viewport` reads `texture` at its texels' centres (the
// viewport is the texture's whole rectangle) and the texture holds eight-bit normalised
// channels. A linear filter weighs the neighbours of a centre by a fraction that rounds to zero
// at eight bits of precision, so it reads the texel itself, as the nearest filter does at a
// quarter of a software rasteriser's fetches.
bool reads_texel_centres(const IRect& viewport, const GpuTexture& texture);

}  // namespace tesmo
