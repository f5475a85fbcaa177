/*
 * Checks the line lists that SceneDrawingContext builds for its shapes: how many lines a segment
 * count yields, where they begin and end, and how a transform moves them. The tests draw into a
 * context and read lines() back by index, so the order in which a shape emits its lines is part of
 * what they fix. A context that is drawn into again is first emptied with clear_lines(), which
 * makes index 0 the newest shape's first line.
 */
#include "scene/drawing_context.hpp"

#include <gtest/gtest.h>

namespace tesmo {
namespace {

const Color k_green(0, 255, 0, 255);
const Matrix4 k_identity(1.0f);

// Allows a small absolute error, because a point a quarter of the way round a circle need not come
// out as an exact 0 in float arithmetic.
void expect_vectors_near(const Vector3& a, const Vector3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-6f);
  EXPECT_NEAR(a.y, b.y, 1e-6f);
  EXPECT_NEAR(a.z, b.z, 1e-6f);
}

TEST(SceneDrawingContext, LineCountsOfEveryShape) {
  AxisAlignedBoundingBox point_box;
  point_box.min = point_box.max = Vector3(1, 2, 3);
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture; the segment count reaches
    // them as an argument.
    void (*draw)(SceneDrawingContext&, size_t);
    size_t n;
    size_t lines;
  };
  // Lines per segment: circle 1, wire sphere 3, open cylinder 6, capped cylinder 12, open cone 3,
  // capped cone 6. The counts for the solid sphere fit 2 * (stacks - 1) triangles per slice at
  // three lines each: 4 stacks give 6 triangles, 1 stack gives none.
  const Case cases[] = {
      {"circle", [](SceneDrawingContext& c, size_t n) { c.draw_circle(Vector3(0), 1, n, Matrix4(1.0f), Color()); }, 7, 7},
      {"circle of none", [](SceneDrawingContext& c, size_t n) { c.draw_circle(Vector3(0), 1, n, Matrix4(1.0f), Color()); }, 0, 0},
      {"wire sphere", [](SceneDrawingContext& c, size_t n) { c.draw_wire_sphere(Vector3(0), 1, n, Color()); }, 5, 15},
      {"wire sphere of none", [](SceneDrawingContext& c, size_t n) { c.draw_wire_sphere(Vector3(0), 1, n, Color()); }, 0, 0},
      {"cylinder", [](SceneDrawingContext& c, size_t n) { c.draw_cylinder(n, 1, 2, false, Matrix4(1.0f), Color()); }, 4, 24},
      {"capped cylinder", [](SceneDrawingContext& c, size_t n) { c.draw_cylinder(n, 1, 2, true, Matrix4(1.0f), Color()); }, 4, 48},
      {"cone", [](SceneDrawingContext& c, size_t n) { c.draw_cone(n, 1, 2, Matrix4(1.0f), Color(), false); }, 5, 15},
      {"capped cone", [](SceneDrawingContext& c, size_t n) { c.draw_cone(n, 1, 2, Matrix4(1.0f), Color(), true); }, 5, 30},
      {"cone of none", [](SceneDrawingContext& c, size_t n) { c.draw_cone(n, 1, 2, Matrix4(1.0f), Color(), true); }, 0, 0},
      {"sphere 6 x 4", [](SceneDrawingContext& c, size_t n) { c.draw_sphere(Vector3(0), n, 4, 1, Color()); }, 6, 6 * 6 * 3},
      {"sphere of one stack", [](SceneDrawingContext& c, size_t n) { c.draw_sphere(Vector3(0), n, 1, 1, Color()); }, 6, 0},
      {"sphere of no slices", [](SceneDrawingContext& c, size_t n) { c.draw_sphere(Vector3(0), n, 4, 1, Color()); }, 0, 0},
      {"pyramid", [](SceneDrawingContext& c, size_t) {
         // Five points define the pyramid, so n goes unused and the 0 in this row has no bearing
         // on the 12 lines.
         c.draw_pyramid(Vector3(0), Vector3(1), Vector3(2), Vector3(3), Vector3(4), Color(), Matrix4(1.0f));
       }, 0, 12},
  };
  for (const Case& c : cases) {
    SceneDrawingContext context;
    c.draw(context, c.n);
    EXPECT_EQ(context.lines().size(), c.lines) << c.name;
  }
  SceneDrawingContext boxes;
  // With min equal to max the box still yields its 12 edges, each of zero length, rather than
  // being skipped.
  boxes.draw_aabb(point_box, k_green);
  EXPECT_EQ(boxes.lines().size(), 12u);
  for (const Line& l : boxes.lines()) EXPECT_EQ(l.begin, l.end);
}

TEST(SceneDrawingContext, ACircleOfFourSegments) {
  SceneDrawingContext context;
  // The centre's z is ignored: the circle lies in the plane z = 0 of the transform.
  context.draw_circle(Vector3(0, 0, 5), 1.0f, 4, k_identity, k_green);
  const Vector3 expected[] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}};
  ASSERT_EQ(context.lines().size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    expect_vectors_near(context.lines()[i].begin, expected[i]);
    expect_vectors_near(context.lines()[i].end, expected[i + 1]);
    EXPECT_EQ(context.lines()[i].color, k_green);
  }
}

TEST(SceneDrawingContext, TransformedPointsAndTheirDivision) {
  SceneDrawingContext context;
  Matrix4 halving(1.0f);
  halving[3][3] = 2.0f;  // w = 2: points halve
  context.draw_circle(Vector3(0), 2.0f, 4, halving, k_green);
  expect_vectors_near(context.lines()[0].begin, Vector3(1, 0, 0));

  Matrix4 flat(1.0f);
  flat[3][3] = 0.0f;  // w = 0: taken undivided instead of infinite
  context.clear_lines();
  context.draw_circle(Vector3(0), 2.0f, 4, flat, k_green);
  expect_vectors_near(context.lines()[0].begin, Vector3(2, 0, 0));

  // The wire sphere's second circle lies in the XZ plane, its third in the YZ plane.
  context.clear_lines();
  context.draw_wire_sphere(Vector3(1, 2, 3), 1.0f, 8, k_green);
  for (size_t i = 8; i < 16; ++i) EXPECT_NEAR(context.lines()[i].begin.y, 2.0f, 1e-6f);
  for (size_t i = 16; i < 24; ++i) EXPECT_NEAR(context.lines()[i].begin.x, 1.0f, 1e-6f);
}

TEST(SceneDrawingContext, TheBoxEdgesInTheirOrder) {
  SceneDrawingContext context;
  AxisAlignedBoundingBox b;
  b.min = Vector3(0, 0, 0);
  b.max = Vector3(1, 2, 3);
  context.draw_aabb(b, k_green);
  const auto& l = context.lines();
  // The extents 1, 2 and 3 all differ, so a swapped axis would show in these corners.
  EXPECT_EQ(l[0].begin, Vector3(0, 2, 3));
  EXPECT_EQ(l[0].end, Vector3(1, 2, 3));
  EXPECT_EQ(l[4].begin, Vector3(0, 2, 0));
  EXPECT_EQ(l[11].begin, Vector3(0, 0, 3));
  EXPECT_EQ(l[11].end, Vector3(0, 0, 0));
}

}  // namespace
}  // namespace tesmo
