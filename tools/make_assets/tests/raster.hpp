// Test support: a tiny software renderer that draws a model orthographically (z-buffer, back
// faces culled, base colour and emission with their textures, one sun), to look at and to
// count what a view covers.
#pragma once

#include "tools/make_assets/tests/glb_file.hpp"

namespace make_assets::testing {

struct RenderStats {
  int covered = 0;  // pixels any face reached
  int glowing = 0;  // pixels where emission outweighs the lit colour
};

// `yaw` turns the eye about +y (0 looks along -z from the +z side), `pitch` looks down.
Image render_model(const GlbFile& glb, int size, float yaw, float pitch, RenderStats* stats = nullptr);

// Pastes `tile` into `sheet` with its top-left corner at (x, y).
void paste(Image& sheet, const Image& tile, int x, int y);

}  // namespace make_assets::testing
