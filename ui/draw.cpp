/*
 * Collects the geometry of a user interface and cuts it into draw commands. Shapes are pushed
 * first, and a commit then closes everything pushed since the previous one as one command. The
 * marks vertex_start_ and command_start_ say where that open geometry begins. Callers give
 * triangle indices relative to the open part; they are stored absolute, so the commands share one
 * vertex list. Rounded shapes are traced as point outlines and joined into a fan or a ring.
 */
#include "ui/draw.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "material/builtin/builtin_materials.hpp"

namespace tesmo::ui {

const MaterialResource& default_widget_material() {
  static const MaterialResource material(builtin_widget_material().resource);
  return material;
}

// The marks must return to zero with the lists, or the next indices would be offset past the new
// vertices.
void DrawingContext::clear() {
  vertices_.clear();
  triangles_.clear();
  commands_.clear();
  vertex_start_ = 0;
  command_start_ = 0;
}

void DrawingContext::push_vertex(Vector2 pos, Vector2 tex_coord, Color color) {
  vertices_.push_back(Vertex{pos, tex_coord, color});
}

void DrawingContext::push_triangle(uint32_t a, uint32_t b, uint32_t c) {
  // With vertex_start_ at 8, the triangle 0, 1, 2 is stored as 8, 9, 10.
  const auto base = uint32_t(vertex_start_);
  triangles_.emplace_back(base + a, base + b, base + c);
}

void DrawingContext::push_rect(const Rectf& rect, Vector2 tex_min, Vector2 tex_max, Color color) {
  // Relative to the open command, because push_triangle adds vertex_start_ itself. Several shapes
  // can therefore be pushed before one commit.
  const auto first = uint32_t(vertices_.size() - vertex_start_);
  const Vector2 p = rect.position, s = rect.size;
  push_vertex(p, tex_min, color);
  push_vertex({p.x + s.x, p.y}, {tex_max.x, tex_min.y}, color);
  push_vertex(p + s, tex_max, color);
  push_vertex({p.x, p.y + s.y}, {tex_min.x, tex_max.y}, color);
  push_triangle(first, first + 1, first + 2);
  push_triangle(first, first + 2, first + 3);
}

namespace {

// Points around a rounded rectangle, clockwise on screen from the left end of the top-left arc.
// Every corner has `segments` + 1 points, so two outlines with the same count pair up.
void rounded_outline(const Rectf& rect, float radius, uint32_t segments, std::vector<Vector2>& out) {
  const float x = rect.position.x, y = rect.position.y, w = rect.size.x, h = rect.size.y;
  const Vector2 centers[4] = {{x + radius, y + radius},
                              {x + w - radius, y + radius},
                              {x + w - radius, y + h - radius},
                              {x + radius, y + h - radius}};
  constexpr float PI = std::numbers::pi_v<float>;
  // With y growing downward, growing angles turn clockwise: PI points left and 1.5 PI points up.
  const float starts[4] = {PI, 1.5f * PI, 0.0f, 0.5f * PI};
  out.clear();
  for (int c = 0; c < 4; ++c)
    for (uint32_t i = 0; i <= segments; ++i) {
      // Needs at least one segment, or this divides by zero; arc_segments never returns less than
      // 1.
      const float angle = starts[c] + 0.5f * PI * float(i) / float(segments);
      out.push_back(centers[c] + radius * Vector2(std::cos(angle), std::sin(angle)));
    }
}

float clamp_radius(const Rectf& rect, float radius) {
  const float limit = 0.5f * std::min(rect.size.x, rect.size.y);
  // The negated comparison also turns a NaN radius into 0.
  if (!(radius > 0.0f)) return 0.0f;
  return std::min(radius, std::max(limit, 0.0f));
}

// About one segment per two pixels of radius: 10 gives 5, 100 is capped at 16.
uint32_t arc_segments(float radius) { return radius > 0.0f ? std::clamp(uint32_t(std::ceil(radius / 2.0f)), 2u, 16u) : 1u; }

Rectf deflate(const Rectf& rect, const Thickness& t) {
  return Rectf(rect.position.x + t.left, rect.position.y + t.top, std::max(rect.size.x - t.horizontal(), 0.0f),
               std::max(rect.size.y - t.vertical(), 0.0f));
}

}  // namespace

void DrawingContext::push_rounded_rect(const Rectf& rect, float corner_radius) {
  const float radius = clamp_radius(rect, corner_radius);
  if (radius == 0.0f) {
    push_rect(rect);
    return;
  }
  std::vector<Vector2> outline;
  rounded_outline(rect, radius, arc_segments(radius), outline);
  const auto first = uint32_t(vertices_.size() - vertex_start_);
  // The centre is the hub of the fan. The outline is convex, so the triangles cover it without
  // overlapping.
  push_vertex(rect.position + 0.5f * rect.size, {0.0f, 0.0f});
  for (Vector2 p : outline) push_vertex(p, {0.0f, 0.0f});
  const auto n = uint32_t(outline.size());
  // The modulo closes the fan: with 12 outline points, the last triangle joins point 12 back to
  // point 1.
  for (uint32_t i = 0; i < n; ++i) push_triangle(first, first + 1 + i, first + 1 + (i + 1) % n);
}

void DrawingContext::push_rounded_frame(const Rectf& rect, const Thickness& thickness, float corner_radius) {
  const float radius = clamp_radius(rect, corner_radius);
  const Rectf inner = deflate(rect, thickness);
  const float widest = std::max({thickness.left, thickness.top, thickness.right, thickness.bottom, 0.0f});
  // The widest side sets the inner rounding: radius 8 with a widest side of 3 leaves at most 5.
  const float inner_radius = clamp_radius(inner, radius - widest);
  // Both outlines use the outer radius's count. The inner radius alone could give fewer points
  // than the loops below read.
  const uint32_t segments = arc_segments(radius);
  std::vector<Vector2> outer_points, inner_points;
  rounded_outline(rect, radius, segments, outer_points);
  rounded_outline(inner, inner_radius, segments, inner_points);
  const auto first = uint32_t(vertices_.size() - vertex_start_);
  const auto n = uint32_t(outer_points.size());
  for (uint32_t i = 0; i < n; ++i) {
    push_vertex(outer_points[i], {0.0f, 0.0f});
    push_vertex(inner_points[i], {0.0f, 0.0f});
  }
  for (uint32_t i = 0; i < n; ++i) {
    // Outer and inner points alternate in the list, so pair i sits at first + 2i and first + 2i +
    // 1.
    const uint32_t o0 = first + 2 * i, i0 = o0 + 1;
    const uint32_t o1 = first + 2 * ((i + 1) % n), i1 = o1 + 1;
    push_triangle(o0, o1, i1);
    push_triangle(o0, i1, i0);
  }
}

void DrawingContext::commit(const Rectf& clip_bounds, const Rectf& bounds, const Brush& brush, CommandTexture texture,
                            const MaterialResource& material, float opacity,
                            std::optional<ClippingGeometry> clipping_geometry) {
  const bool empty_clip = !(clip_bounds.size.x > 0.0f) || !(clip_bounds.size.y > 0.0f);
  if (triangles_.size() == command_start_ || empty_clip) {
    // Vertices pushed without triangles go too, or the next command's relative indices would land
    // on them.
    vertices_.resize(vertex_start_);
    triangles_.resize(command_start_);
    return;
  }
  commands_.push_back(Command{clip_bounds, bounds, brush, std::move(texture),
                              TriangleRange{uint32_t(command_start_), uint32_t(triangles_.size())}, material, opacity,
                              std::move(clipping_geometry), Matrix3(1.0f)});
  // The marks move only after the command is stored, since its range starts at the old
  // command_start_.
  vertex_start_ = vertices_.size();
  command_start_ = triangles_.size();
}

}  // namespace tesmo::ui
