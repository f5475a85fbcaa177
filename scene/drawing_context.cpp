/*
 * Breaks debug shapes into coloured segments and appends them to one shared list, lines_. Shapes
 * built from angles or corners compute local points, pass them through a transform where one is
 * taken, and hand them to triangle(), which stores three edges; circles and boxes push their
 * segments directly. Edges shared by neighbouring triangles are stored once per triangle, since
 * nothing looks for duplicates. The list keeps growing across calls until clear_lines() empties
 * it. The functions at the end print a line or the whole list for debugging.
 */
#include "scene/drawing_context.hpp"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "core/color_meta.hpp"
#include "core/reflect/math_reflect.hpp"

namespace tesmo {
namespace {

constexpr float k_full_turn = 6.2831855f;
constexpr float k_half_turn = 3.1415927f;
// sin and cos of a right angle in 32-bit floats, as the rotations of the wire sphere use them.
constexpr float k_unit = 0.99999994f;

// The divide matters only for projective matrices: an affine one leaves q.w at 1. A product of (2,
// 4, 6, 2) becomes (1, 2, 3). The test is for exactly 0, so a tiny q.w still divides and gives
// very large coordinates.
Vector3 transformed(const Matrix4& m, const Vector3& p) {
  Vector4 q = m * Vector4(p, 1.0f);
  if (q.w == 0.0f) return Vector3(q);
  return Vector3(q.x / q.w, q.y / q.w, q.z / q.w);
}

// Multiplying rather than adding the step up keeps rounding errors from piling up, and makes the
// end of segment k bit for bit the start of segment k + 1.
float angle(size_t k, float step) { return static_cast<float>(k) * step; }

}  // namespace

// Points are stored as given, so callers apply their transform first.
void SceneDrawingContext::triangle(const Vector3& a, const Vector3& b, const Vector3& c,
                                   const Color& color) {
  lines_.push_back({a, b, color});
  lines_.push_back({b, c, color});
  lines_.push_back({c, a, color});
}

void SceneDrawingContext::draw_circle(const Vector3& center, float radius, size_t segments,
                                      const Matrix4& transform, const Color& color) {
  // Zero segments add nothing, and the division below never sees a zero.
  if (segments == 0) return;
  const float step = k_full_turn / static_cast<float>(segments);
  // With 4 segments the step is about 1.5708, so the points fall at (r, 0), (0, r), (-r, 0) and
  // (0, -r) around the centre.
  auto point = [&](size_t k) {
    float a = angle(k, step);
    return transformed(transform,
                       Vector3(center.x + radius * std::cos(a), center.y + radius * std::sin(a), 0.0f));
  };
  // The last segment ends at k = segments, a full turn, which meets the first point only up to
  // float rounding.
  for (size_t k = 0; k < segments; ++k) lines_.push_back({point(k), point(k + 1), color});
}

void SceneDrawingContext::draw_wire_sphere(const Vector3& position, float radius, size_t segments,
                                           const Color& color) {
  const Matrix4 translation = glm::translate(Matrix4(1.0f), position);
  Matrix4 about_x(0.0f), about_y(0.0f);
  // A quarter turn about X and one about Y, by their columns.
  about_x[0][0] = k_unit;
  // The first index is the column, so this sends local Y to Z: (x, y, 0) becomes (x, 0, y) and the
  // circle lies in the XZ plane.
  about_x[1][2] = k_unit;
  about_x[2][1] = -k_unit;
  // The matrix started as all zeros; without this 1 the fourth component would be lost, and the
  // translation multiplied in below with it.
  about_x[3][3] = 1.0f;
  // Here local X goes to -Z and Y stays, so (x, y, 0) becomes (0, y, -x), a circle in the YZ
  // plane.
  about_y[0][2] = -k_unit;
  about_y[1][1] = k_unit;
  about_y[2][0] = k_unit;
  about_y[3][3] = 1.0f;
  // draw_circle ignores the centre's z, so the circles are built around the origin and the
  // position comes in through the matrix.
  const Vector3 origin(0.0f);
  draw_circle(origin, radius, segments, translation, color);
  // The rotation is on the right and so acts first; the other order would swing the position
  // around the world origin.
  draw_circle(origin, radius, segments, translation * about_x, color);
  draw_circle(origin, radius, segments, translation * about_y, color);
}

void SceneDrawingContext::draw_sphere(const Vector3& position, size_t slices, size_t stacks,
                                      float radius, const Color& color) {
  if (slices == 0 || stacks == 0) return;
  const float d_theta = k_half_turn / static_cast<float>(stacks);
  const float d_phi = k_full_turn / static_cast<float>(slices);
  auto point = [&](float theta, float phi) {
    return Vector3(position.x + radius * std::sin(theta) * std::cos(phi),
                   position.y + radius * std::sin(theta) * std::sin(phi),
                   position.z + radius * std::cos(theta));
  };
  // Bands run from the +Z pole to the -Z pole. With 4 stacks and 8 slices, the two pole bands give
  // 8 triangles each and the two middle ones 16 each: 48 triangles, 144 lines. A single stack is
  // both pole bands at once and draws nothing.
  for (size_t i = 0; i < stacks; ++i) {
    const float theta0 = angle(i, d_theta), theta1 = angle(i + 1, d_theta);
    for (size_t j = 0; j < slices; ++j) {
      const float phi0 = angle(j, d_phi), phi1 = angle(j + 1, d_phi);
      // The other triangle of a pole band would have no area.
      if (i + 1 != stacks)
        triangle(point(theta0, phi0), point(theta1, phi0), point(theta1, phi1), color);
      if (i != 0) triangle(point(theta1, phi1), point(theta0, phi1), point(theta0, phi0), color);
    }
  }
}

void SceneDrawingContext::draw_pyramid(const Vector3& apex, const Vector3& b, const Vector3& c,
                                       const Vector3& d, const Vector3& e, const Color& color,
                                       const Matrix4& transform) {
  const Vector3 a = transformed(transform, apex);
  const Vector3 tb = transformed(transform, b), tc = transformed(transform, c);
  const Vector3 td = transformed(transform, d), te = transformed(transform, e);
  // Neighbouring sides share a base corner, so b, c, d, e must go around the base in order;
  // otherwise the sides cross. The base outline comes from these sides.
  triangle(a, tb, tc, color);
  triangle(a, tc, td, color);
  triangle(a, td, te, color);
  triangle(a, te, tb, color);
}

void SceneDrawingContext::draw_cylinder(size_t segments, float radius, float height, bool caps,
                                        const Matrix4& transform, const Color& color) {
  if (segments == 0) return;
  const float step = k_full_turn / static_cast<float>(segments);
  const float half = height * 0.5f;
  // Point k of the ring at local height y, already transformed.
  auto ring = [&](size_t k, float y) {
    float a = angle(k, step);
    return transformed(transform, Vector3(radius * std::cos(a), y, radius * std::sin(a)));
  };
  const Vector3 top_center = transformed(transform, Vector3(0.0f, half, 0.0f));
  const Vector3 bottom_center = transformed(transform, Vector3(0.0f, -half, 0.0f));
  for (size_t k = 0; k < segments; ++k) {
    const Vector3 b0 = ring(k, -half), b1 = ring(k + 1, -half);
    const Vector3 t0 = ring(k, half), t1 = ring(k + 1, half);
    // The side triangles below already outline both rings, so without caps only the spokes to the
    // two centres are missing.
    if (caps) {
      triangle(t1, t0, top_center, color);
      triangle(b0, b1, bottom_center, color);
    }
    triangle(b0, t0, b1, color);
    triangle(b1, t0, t1, color);
  }
}

void SceneDrawingContext::draw_cone(size_t segments, float radius, float height,
                                    const Matrix4& transform, const Color& color, bool cap) {
  if (segments == 0) return;
  const float step = k_full_turn / static_cast<float>(segments);
  const float half = height * 0.5f;
  const Vector3 apex = transformed(transform, Vector3(0.0f, half, 0.0f));
  const Vector3 base_center = transformed(transform, Vector3(0.0f, -half, 0.0f));
  auto ring = [&](size_t k) {
    float a = angle(k, step);
    return transformed(transform, Vector3(radius * std::cos(a), -half, radius * std::sin(a)));
  };
  for (size_t k = 0; k < segments; ++k) {
    const Vector3 q0 = ring(k), q1 = ring(k + 1);
    // The cap adds spokes to the base centre; the rim edge q0 to q1 is drawn by the side triangle
    // either way.
    if (cap) triangle(base_center, q0, q1, color);
    triangle(apex, q1, q0, color);
  }
}

void SceneDrawingContext::draw_aabb(const AxisAlignedBoundingBox& box, const Color& color) {
  const float x0 = box.min.x, y0 = box.min.y, z0 = box.min.z;
  const float x1 = box.max.x, y1 = box.max.y, z1 = box.max.z;
  // Four edges for each of the two z faces, then the four joining them below. The corners are used
  // as they come, with no check that min lies under max.
  for (float z : {z1, z0}) {
    lines_.push_back({{x0, y1, z}, {x1, y1, z}, color});
    lines_.push_back({{x1, y1, z}, {x1, y0, z}, color});
    lines_.push_back({{x1, y0, z}, {x0, y0, z}, color});
    lines_.push_back({{x0, y0, z}, {x0, y1, z}, color});
  }
  lines_.push_back({{x0, y1, z1}, {x0, y1, z0}, color});
  lines_.push_back({{x1, y1, z1}, {x1, y1, z0}, color});
  lines_.push_back({{x1, y0, z1}, {x1, y0, z0}, color});
  lines_.push_back({{x0, y0, z1}, {x0, y0, z0}, color});
}

void debug_form(DebugFormatter& f, const Line& line) {
  DebugRecord(f, "Line")
      .field("begin", [&](DebugFormatter& g) { debug_value(g, line.begin); })
      .field("end", [&](DebugFormatter& g) { debug_value(g, line.end); })
      .field("color", [&](DebugFormatter& g) { debug_value(g, line.color); })
      .finish();
}

void debug_form(DebugFormatter& f, const SceneDrawingContext& context) {
  DebugRecord(f, "SceneDrawingContext")
      .field("lines", [&](DebugFormatter& g) { debug_value(g, context.lines()); })
      .finish();
}

}  // namespace tesmo
