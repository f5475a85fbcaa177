// The frame's shortcuts that decide from the scene where work is needed: each skips work it can
// tell would not change the picture, or, for the G-buffer's walk, changes only which of two
// fragments of one bundle at exactly equal depth is kept. All are on; off, the frame does that
// work, and draws the pictures the shortcuts must keep.
#pragma once

namespace tesmo {

struct FrameShortcuts {
  // The G-buffer's bundles drawn nearest first (BundleWalk::NearestFirst), not in stored order.
  bool nearest_first = true;
  // Point lights marked and lit only where the deferred draws' boxes meet their ball, in pieces
  // of it, and marked in one draw of both faces over a clean stencil.
  bool light_bounds = true;
  // The cascades draw only the casters whose shadows can reach the view slice within the box of
  // the deferred draws.
  bool caster_bounds = true;
  // FXAA over the tone-mapped picture's copy, its full pass on the edges alone.
  bool fxaa_over_copy = true;

  bool operator==(const FrameShortcuts&) const = default;
};

}  // namespace tesmo
