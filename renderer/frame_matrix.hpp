// The frame matrix of a full-screen pass: what stretches the unit quad over a viewport.
#pragma once

#include "core/math/types.hpp"
#include "graphics/types.hpp"

namespace tesmo {

// The orthographic projection with x from 0 to the width, y from the height at the bottom to 0
// at the top and z from -1 to 1, times a scale by (width, height, 0). A zero width or height is
// a broken invariant.
Matrix4 make_orthographic(const IRect& viewport);

}  // namespace tesmo
