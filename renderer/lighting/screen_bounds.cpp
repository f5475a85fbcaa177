#include "renderer/lighting/screen_bounds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>
#include <glm/geometric.hpp>
#include <glm/gtc/type_precision.hpp>

namespace tesmo::lighting {

namespace {

using DVec3 = glm::dvec3;
using DVec4 = glm::dvec4;

// A row of a column-major matrix, widened: its dot product with (p, w) is that coordinate of the
// transformed point.
DVec4 row_of(const Matrix4& m, int r) { return DVec4(m[0][r], m[1][r], m[2][r], m[3][r]); }
double apply(const DVec4& row, const DVec3& p, double w) { return row.x * p.x + row.y * p.y + row.z * p.z + row.w * w; }

// The set of points centre + sum of u_j axes_j with |u| <= 1: a ball, an ellipsoid or a flat
// disc, as the axes are.
struct Disc {
  DVec3 centre{0.0};
  std::array<DVec3, 3> axes{};
  int axis_count = 0;
};

// At most two planes, each with its s and the point it touches.
struct TouchingPlanes {
  std::array<std::pair<double, DVec3>, 2> planes{};
  std::size_t count = 0;
};

// The planes x = s w (or y = s w, as `row` is) that touch the rim of a disc, each with its s and
// the point it touches. Such a plane meets the disc where |(row - s w_row).centre| <=
// |(row - s w_row).axes|, a quadratic in s whose roots are the touching planes. False when the
// planes cannot be told apart, or when none touches and `required`.
bool touching_planes(const DVec4& row, const DVec4& w_row, const Disc& disc, bool required, TouchingPlanes& out) {
  const double a0 = apply(row, disc.centre, 1.0), b0 = apply(w_row, disc.centre, 1.0);
  std::array<double, 3> a{}, b{};
  double aa = 0.0, ab = 0.0, bb = 0.0;
  for (int j = 0; j < disc.axis_count; ++j) {
    a[j] = apply(row, disc.axes[j], 0.0);
    b[j] = apply(w_row, disc.axes[j], 0.0);
    aa += a[j] * a[j];
    ab += a[j] * b[j];
    bb += b[j] * b[j];
  }
  // (a0 - s b0)^2 - |a - s b|^2 = alpha s^2 - 2 beta s + gamma.
  const double alpha = b0 * b0 - bb, beta = a0 * b0 - ab, gamma = a0 * a0 - aa;
  const double discriminant = beta * beta - alpha * gamma;
  if (std::isnan(discriminant)) return false;
  // Every such plane meets the disc (their common line passes through it): none touches it.
  // That cannot be where w is positive all over the disc.
  if (discriminant < 0.0) return !required;
  const double root = std::sqrt(discriminant);
  std::array<double, 2> roots{};
  std::size_t count = 0;
  if (alpha != 0.0) {
    const double q = beta + std::copysign(root, beta);
    if (q == 0.0) return false;
    roots = {q / alpha, gamma / q};
    count = 2;
  } else if (beta != 0.0) {
    roots[0] = gamma / (2.0 * beta);
    count = 1;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const double s = roots[i];
    double length2 = 0.0;
    std::array<double, 3> m{};
    for (int j = 0; j < disc.axis_count; ++j) {
      m[j] = a[j] - s * b[j];
      length2 += m[j] * m[j];
    }
    if (!(length2 > 0.0)) return false;
    // The point of the disc nearest its centre on the plane, which is on its rim.
    const double k = -(a0 - s * b0) / length2;
    DVec3 point = disc.centre;
    for (int j = 0; j < disc.axis_count; ++j) point += (k * m[j]) * disc.axes[j];
    out.planes[out.count++] = {s, point};
  }
  return true;
}

// The least and the greatest of the values of x / w (or y / w) added.
struct NdcRange {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void add(double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  bool empty() const { return !(low <= high); }
};

struct ClipRows {
  DVec4 x, y, w, near;  // near: z + w, not negative in front of the near plane
  explicit ClipRows(const Matrix4& m)
      : x(row_of(m, 0)), y(row_of(m, 1)), w(row_of(m, 3)), near(row_of(m, 2) + row_of(m, 3)) {}
};

// The least value of a row over a disc.
double least_over(const DVec4& row, const Disc& disc) {
  double reach2 = 0.0;
  for (int j = 0; j < disc.axis_count; ++j) reach2 += apply(row, disc.axes[j], 0.0) * apply(row, disc.axes[j], 0.0);
  return apply(row, disc.centre, 1.0) - std::sqrt(reach2);
}

// Adds to the x and y ranges the planes that touch the disc at points in front of the near plane
// (all of them when the whole disc is, `in_front`, and w is positive all over it, so that planes
// touching it must be found); false when they cannot be. Where x / w is greatest or least over
// the part of a convex shape in front of the near plane, a plane x = s w touches the shape or the
// cut the near plane makes through it.
bool add_touching(const ClipRows& rows, const Disc& disc, bool in_front, NdcRange& x, NdcRange& y) {
  for (int axis = 0; axis < 2; ++axis) {
    TouchingPlanes touching;
    if (!touching_planes(axis == 0 ? rows.x : rows.y, rows.w, disc, in_front, touching)) return false;
    for (std::size_t i = 0; i < touching.count; ++i) {
      const auto& [s, point] = touching.planes[i];
      if (!in_front && apply(rows.near, point, 1.0) < 0.0) continue;
      if (!std::isfinite(s)) return false;
      (axis == 0 ? x : y).add(s);
    }
  }
  return true;
}

// Two unit vectors at right angles to each other and to `n` (of length 1).
std::pair<DVec3, DVec3> plane_axes(const DVec3& n) {
  const DVec3 other = std::abs(n.x) < 0.5 ? DVec3(1.0, 0.0, 0.0) : DVec3(0.0, 1.0, 0.0);
  const DVec3 e1 = glm::normalize(glm::cross(n, other));
  return {e1, glm::cross(n, e1)};
}

// The margins the pixel edges get: a pixel is covered when its centre is, and the box is one
// pixel wider on each side for the rounding of the vertices and of the edges.
IRect ndc_box_to_pixels(const NdcRange& x, const NdcRange& y, IRect viewport) {
  auto to_pixels = [](double ndc, std::int32_t origin, std::int32_t size, double margin) {
    const double clamped = std::clamp(ndc, -2.0, 2.0);
    const double at = static_cast<double>(origin) + (clamped * 0.5 + 0.5) * static_cast<double>(size) + margin;
    return static_cast<std::int32_t>(
        std::clamp(std::floor(at), static_cast<double>(origin), static_cast<double>(origin) + static_cast<double>(size)));
  };
  const std::int32_t left = to_pixels(x.low, viewport.x, viewport.w, -1.0);
  const std::int32_t right = to_pixels(x.high, viewport.x, viewport.w, 2.0);
  const std::int32_t bottom = to_pixels(y.low, viewport.y, viewport.h, -1.0);
  const std::int32_t top = to_pixels(y.high, viewport.y, viewport.h, 2.0);
  return {left, bottom, std::max(right - left, 0), std::max(top - bottom, 0)};
}

// A little more than the shapes' own radius: their vertices lie on it only up to rounding.
constexpr double SHAPE_MARGIN = 1.0 + 1.0e-5;

}  // namespace

IRect ball_screen_bounds(const Matrix4& world_view_projection, IRect viewport) {
  const ClipRows rows(world_view_projection);
  const double radius = SHAPE_MARGIN;
  Disc ball;
  ball.axes = {DVec3(radius, 0.0, 0.0), DVec3(0.0, radius, 0.0), DVec3(0.0, 0.0, radius)};
  ball.axis_count = 3;
  const DVec3 normal(rows.near);
  const double normal_length = glm::length(normal);
  const double centre_side = rows.near.w;  // the centre's z + w
  if (!std::isfinite(centre_side) || !std::isfinite(normal_length)) return viewport;
  // Wholly behind the near plane, it leaves no mark.
  if (centre_side + radius * normal_length < 0.0) return {viewport.x, viewport.y, 0, 0};

  // Where the near plane cuts the ball, the part in front is bounded by the ball and by the cut,
  // a disc on the plane.
  std::optional<Disc> cut;
  if (centre_side - radius * normal_length < 0.0) {
    if (!(normal_length > 0.0)) return viewport;
    const DVec3 n = normal / normal_length;
    const double offset = centre_side / normal_length;
    const double cut_radius = std::sqrt(std::max(radius * radius - offset * offset, 0.0));
    const auto [e1, e2] = plane_axes(n);
    cut.emplace();
    cut->centre = -offset * n;
    cut->axes = {cut_radius * e1, cut_radius * e2, DVec3(0.0)};
    cut->axis_count = 2;
  }
  // x / w is bounded on the part in front only while w stays positive there: the least w of
  // the ball, or of the cut when the ball's lowest point is behind the plane.
  const double w_length = glm::length(DVec3(rows.w));
  const DVec3 lowest = w_length > 0.0 ? -radius * DVec3(rows.w) / w_length : DVec3(0.0);
  const double least_w =
      cut && apply(rows.near, lowest, 1.0) < 0.0 ? least_over(rows.w, *cut) : least_over(rows.w, ball);
  if (!(least_w > 0.0)) return viewport;

  NdcRange x, y;
  if (!add_touching(rows, ball, !cut, x, y)) return viewport;
  if (cut && !add_touching(rows, *cut, true, x, y)) return viewport;
  if (x.empty() || y.empty()) return viewport;
  return ndc_box_to_pixels(x, y, viewport);
}

namespace {

// Rectangles cut from a grid of square tiles, row by row: the runs of tiles marked in a row, each
// grown upwards over the rows above that mark the same run.
class TileCover {
 public:
  static constexpr std::int32_t TILE = 64;

  explicit TileCover(IRect viewport)
      : x0_(viewport.x / TILE), y0_(viewport.y / TILE), columns_((viewport.x + viewport.w + TILE - 1) / TILE - x0_),
        rows_((viewport.y + viewport.h + TILE - 1) / TILE - y0_), marked_(static_cast<std::size_t>(columns_ * rows_)) {}

  void mark(IRect r) {
    if (r.w <= 0 || r.h <= 0) return;
    for (std::int32_t ty = r.y / TILE; ty <= (r.y + r.h - 1) / TILE; ++ty)
      for (std::int32_t tx = r.x / TILE; tx <= (r.x + r.w - 1) / TILE; ++tx) marked_[index(tx, ty)] = 1;
  }

  std::vector<IRect> runs(IRect bounds) const {
    std::vector<IRect> open, done;
    for (std::int32_t row = 0; row < rows_; ++row) {
      std::vector<IRect> next;
      for (std::int32_t column = 0; column < columns_;) {
        if (!marked_[index(x0_ + column, y0_ + row)]) {
          ++column;
          continue;
        }
        const std::int32_t first = column;
        while (column < columns_ && marked_[index(x0_ + column, y0_ + row)]) ++column;
        const IRect run{(x0_ + first) * TILE, (y0_ + row) * TILE, (column - first) * TILE, TILE};
        auto same = std::find_if(open.begin(), open.end(), [&](const IRect& r) { return r.x == run.x && r.w == run.w; });
        if (same != open.end()) {
          IRect grown = *same;
          grown.h += TILE;
          open.erase(same);
          next.push_back(grown);
        } else {
          next.push_back(run);
        }
      }
      done.insert(done.end(), open.begin(), open.end());
      open = std::move(next);
    }
    done.insert(done.end(), open.begin(), open.end());
    std::vector<IRect> pieces;
    for (const IRect& r : done) {
      const IRect cut = intersect(r, bounds);
      if (cut.w > 0 && cut.h > 0) pieces.push_back(cut);
    }
    return pieces;
  }

 private:
  std::size_t index(std::int32_t tx, std::int32_t ty) const {
    return static_cast<std::size_t>((ty - y0_) * columns_ + (tx - x0_));
  }

  std::int32_t x0_, y0_, columns_, rows_;
  std::vector<char> marked_;
};

}  // namespace

ScreenPieces boxes_in_ball_screen_pieces(std::span<const AxisAlignedBoundingBox> boxes, const Vector3& centre,
                                         float radius, const Matrix4& view_projection, IRect viewport) {
  const ScreenPieces whole{viewport, {viewport}};
  if (viewport.w <= 0 || viewport.h <= 0) return whole;
  const ClipRows rows(view_projection);
  const DVec3 c(centre);
  const double r = radius;
  TileCover cover(viewport);
  NdcRange all_x, all_y;
  const Vector3 ball_low = centre - Vector3(radius), ball_high = centre + Vector3(radius);
  for (const AxisAlignedBoundingBox& box : boxes) {
    // Most boxes lie away from the ball's own box: they are left at the first look (a box that
    // only touches it is looked at closely).
    if (box.min.x > ball_high.x || box.max.x < ball_low.x || box.min.y > ball_high.y || box.max.y < ball_low.y ||
        box.min.z > ball_high.z || box.max.z < ball_low.z)
      continue;
    // Along each axis, a point of the box in the ball lies within the reach the ball has left
    // after the box's gaps from the centre along the other two.
    DVec3 lo, hi, gap;
    for (int i = 0; i < 3; ++i) gap[i] = std::max({double(box.min[i]) - c[i], c[i] - double(box.max[i]), 0.0});
    const double gap2 = glm::dot(gap, gap);
    if (!(gap2 <= r * r)) continue;
    bool meets = true;
    for (int i = 0; i < 3; ++i) {
      const double reach = std::sqrt(std::max(r * r - (gap2 - gap[i] * gap[i]), 0.0));
      lo[i] = std::max(double(box.min[i]), c[i] - reach);
      hi[i] = std::min(double(box.max[i]), c[i] + reach);
      meets = meets && lo[i] <= hi[i];
    }
    if (!meets) continue;
    // The box's part in front of the near plane is the hull of its corners there and of the
    // points where its edges cross the plane; a point there has a positive w under a projection
    // that has one.
    NdcRange x, y;
    bool projected = true;
    auto add = [&](const DVec3& p) {
      const double w = apply(rows.w, p, 1.0);
      if (!(w > 0.0)) projected = false;
      x.add(apply(rows.x, p, 1.0) / w);
      y.add(apply(rows.y, p, 1.0) / w);
    };
    std::array<DVec3, 8> corners;
    std::array<double, 8> side{};
    for (int k = 0; k < 8; ++k) {
      corners[k] = DVec3((k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z);
      side[k] = apply(rows.near, corners[k], 1.0);
      if (!std::isfinite(side[k])) return whole;
      if (side[k] >= 0.0) add(corners[k]);
    }
    for (int k = 0; k < 8; ++k)
      for (int bit = 1; bit < 8; bit <<= 1) {
        if (k & bit) continue;
        const int other = k | bit;
        if ((side[k] < 0.0) == (side[other] < 0.0)) continue;
        const double t = side[k] / (side[k] - side[other]);
        add(corners[k] + t * (corners[other] - corners[k]));
      }
    if (!projected) return whole;
    if (x.empty()) continue;  // wholly behind the near plane
    if (!std::isfinite(x.low) || !std::isfinite(x.high) || !std::isfinite(y.low) || !std::isfinite(y.high))
      return whole;
    cover.mark(ndc_box_to_pixels(x, y, viewport));
    all_x.add(x.low), all_x.add(x.high), all_y.add(y.low), all_y.add(y.high);
  }
  if (all_x.empty()) return {{viewport.x, viewport.y, 0, 0}, {}};
  const IRect bounds = ndc_box_to_pixels(all_x, all_y, viewport);
  return {bounds, cover.runs(bounds)};
}

IRect intersect(IRect a, IRect b) {
  const std::int32_t left = std::max(a.x, b.x), bottom = std::max(a.y, b.y);
  const std::int32_t right = std::min(a.x + a.w, b.x + b.w), top = std::min(a.y + a.h, b.y + b.h);
  if (right <= left || top <= bottom) return {a.x, a.y, 0, 0};
  return {left, bottom, right - left, top - bottom};
}

bool ball_before_far_plane(const Matrix4& world_view_projection) {
  Disc ball;
  ball.axes = {DVec3(SHAPE_MARGIN, 0.0, 0.0), DVec3(0.0, SHAPE_MARGIN, 0.0), DVec3(0.0, 0.0, SHAPE_MARGIN)};
  ball.axis_count = 3;
  // w - z: not negative on the near side of the far plane.
  const double least = least_over(row_of(world_view_projection, 3) - row_of(world_view_projection, 2), ball);
  return least > 0.0;
}

IRect cone_screen_bounds(const Matrix4& world_view_projection, float base_radius, IRect viewport) {
  const ClipRows rows(world_view_projection);
  const DVec3 apex(0.0);
  Disc base;
  base.centre = DVec3(0.0, -1.0, 0.0);
  const double radius = static_cast<double>(base_radius) * SHAPE_MARGIN;
  base.axes = {DVec3(radius, 0.0, 0.0), DVec3(0.0, 0.0, radius), DVec3(0.0)};
  base.axis_count = 2;
  // Only a cone wholly in front of the near plane, with w positive all over: then x / w over it
  // spans the range over its apex and its base, the points it is the hull of.
  const double apex_w = apply(rows.w, apex, 1.0);
  if (!(apply(rows.near, apex, 1.0) > 0.0) || !(least_over(rows.near, base) > 0.0) || !(apex_w > 0.0) ||
      !(least_over(rows.w, base) > 0.0))
    return viewport;
  NdcRange x, y;
  x.add(apply(rows.x, apex, 1.0) / apex_w);
  y.add(apply(rows.y, apex, 1.0) / apex_w);
  if (!add_touching(rows, base, true, x, y) || !std::isfinite(x.low) || !std::isfinite(x.high) ||
      !std::isfinite(y.low) || !std::isfinite(y.high))
    return viewport;
  return ndc_box_to_pixels(x, y, viewport);
}

}  // namespace tesmo::lighting
