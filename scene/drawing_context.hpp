// SceneDrawingContext: a scene's list of coloured world-space line segments, drawn over the
// scene as a debug overlay. Node kinds add their debug shapes here; every shape is made of
// straight lines only, closed surfaces outlined as triangles of three lines each.
#pragma once

#include <cstddef>
#include <vector>

#include "core/color.hpp"
#include "core/math/aabb.hpp"
#include "core/math/types.hpp"

namespace tesmo {

class DebugFormatter;

struct Line {
  Vector3 begin{0.0f};
  Vector3 end{0.0f};
  Color color;
  friend bool operator==(const Line&, const Line&) = default;
};

// Where a shape takes a transform, each point (x, y, z) is multiplied as (x, y, z, 1) and
// divided by the fourth component of the product, unless that component is exactly 0.
class SceneDrawingContext {
 public:
  const std::vector<Line>& lines() const { return lines_; }
  void add_line(const Line& line) { lines_.push_back(line); }
  void clear_lines() { lines_.clear(); }

  // A circle in the plane z = 0 of the transform around (centre.x, centre.y); centre.z is
  // ignored. `segments` lines.
  void draw_circle(const Vector3& center, float radius, size_t segments, const Matrix4& transform,
                   const Color& color);
  // Three circles around the position: in the XY, XZ and YZ planes. 3 * segments lines.
  void draw_wire_sphere(const Vector3& position, float radius, size_t segments, const Color& color);
  // A triangulated sphere in world space, poles on the Z axis: 6 * slices * (stacks - 1) lines.
  void draw_sphere(const Vector3& position, size_t slices, size_t stacks, float radius,
                   const Color& color);
  // Four triangles from the apex to the base corners b, c, d, e: 12 lines.
  void draw_pyramid(const Vector3& apex, const Vector3& b, const Vector3& c, const Vector3& d,
                    const Vector3& e, const Color& color, const Matrix4& transform);
  // Along the local Y axis, centred on the origin: 6 lines a segment, 12 with caps.
  void draw_cylinder(size_t segments, float radius, float height, bool caps,
                     const Matrix4& transform, const Color& color);
  // Apex at +height/2, base at -height/2 on the local Y axis: 3 lines a segment, 6 with the cap.
  void draw_cone(size_t segments, float radius, float height, const Matrix4& transform,
                 const Color& color, bool cap);
  // The 12 edges of the box.
  void draw_aabb(const AxisAlignedBoundingBox& box, const Color& color);

 private:
  void triangle(const Vector3& a, const Vector3& b, const Vector3& c, const Color& color);
  std::vector<Line> lines_;
};

void debug_form(DebugFormatter& f, const Line& line);
void debug_form(DebugFormatter& f, const SceneDrawingContext& context);

}  // namespace tesmo
