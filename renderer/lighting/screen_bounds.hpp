// Private to the lighting stage's sources and tests: the pixels a light's shapes, and the scene
// geometry inside a light's ball, can cover: what its stencil marks and its passes are scissored
// to.
#pragma once

#include <span>
#include <vector>

#include "core/math/aabb.hpp"
#include "core/math/types.hpp"
#include "graphics/types.hpp"

namespace tesmo::lighting {

// The pixels of `viewport` that a shape inside the unit ball of its own space can cover when
// drawn with `world_view_projection`: the bounds of the part of the ball in front of the near
// plane, one pixel wider for rounding; empty when the ball lies wholly behind that plane, the
// whole viewport when its part in front reaches the eye's plane.
IRect ball_screen_bounds(const Matrix4& world_view_projection, IRect viewport);
// The same for a shape inside the cone with its apex at the origin and its base, of radius
// `base_radius`, at y = -1; the whole viewport unless the cone lies wholly in front of the near
// plane.
IRect cone_screen_bounds(const Matrix4& world_view_projection, float base_radius, IRect viewport);

// The pixels of `viewport` where scene geometry held in `boxes` can lie inside the ball of
// `radius` around `centre` when drawn with `view_projection`: the bounds of the part of each box
// that meets the ball, clipped to the ball's own box and to the front of the near plane, one pixel
// wider for rounding. `bounds` holds them all (empty when no box meets the ball); `pieces`, that
// do not overlap, hold them too: the runs of 64-pixel tiles they touch, cut to `bounds`.
struct ScreenPieces {
  IRect bounds;
  std::vector<IRect> pieces;
};
ScreenPieces boxes_in_ball_screen_pieces(std::span<const AxisAlignedBoundingBox> boxes, const Vector3& centre,
                                         float radius, const Matrix4& view_projection, IRect viewport);
// The pixels both rectangles hold; empty when they share none.
IRect intersect(IRect a, IRect b);
// Whether the whole unit ball of a shape's own space lies in front of the far plane when drawn
// with `world_view_projection`, so that no part of a shape inside it is clipped there.
bool ball_before_far_plane(const Matrix4& world_view_projection);

}  // namespace tesmo::lighting
