/*
 * Checks plane intersection, polygon triangulation and the octree against small shapes whose
 * answers can be worked out by hand. Golden cases compare whole results, including the order of
 * triangles and nodes, so a change in traversal order fails them even if the geometry is still
 * covered. The remaining cases check properties instead: triangle counts, index ranges, the depth
 * bound and children placed before parents. These hold for inputs too large or too irregular to
 * list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/math/octree.hpp"
#include "core/math/plane.hpp"
#include "core/math/triangulator.hpp"

namespace tesmo {
namespace {

TEST(Plane, IntersectionPoint) {
  Plane x{{1, 0, 0}, -1}, y{{0, 1, 0}, -2}, z{{0, 0, 1}, -3};
  const Plane* orders[][3] = {{&x, &y, &z}, {&x, &z, &y}, {&y, &x, &z},
                              {&y, &z, &x}, {&z, &x, &y}, {&z, &y, &x}};
  // The planes are x = 1, y = 2 and z = 3. Swapping two of them flips the sign of both the sum and
  // the divisor, so each order must give exactly the same point.
  for (auto& o : orders) EXPECT_EQ(Plane::intersection_point(*o[0], *o[1], *o[2]), Vector3(1, 2, 3));

  Plane tilted{{0.6f, 0.8f, 0}, -5};
  // With y = 2 and z = 3, 0.6x + 0.8y = 5 gives x of about 5.667, which floats cannot hold
  // exactly; so the point is put back into each plane equation with a tolerance.
  Vector3 p = Plane::intersection_point(tilted, y, z);
  for (const Plane* plane : {&tilted, &y, &z})
    EXPECT_NEAR(plane->normal.x * p.x + plane->normal.y * p.y + plane->normal.z * p.z + plane->d, 0, 1e-5);

  // Parallel planes: the infinities or NaNs come back as they are.
  Plane x2{{1, 0, 0}, -4};
  // The first normal is perpendicular to the cross product of the other two, so the divisor is 0.
  // The sum has y = -3, which becomes an infinity, while its zero components become NaN.
  Vector3 q = Plane::intersection_point(x, x2, z);
  EXPECT_TRUE(!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z));
}

using Tris = std::vector<PolygonTriangle>;

Tris triangulate(std::vector<Vector3> points) {
  Tris out = {{9, 9, 9}};  // stale content must go
  triangulate_polygon(points, out);
  return out;
}

TEST(Triangulator, Goldens) {
  std::vector<Vector3> pentagon;
  for (int i = 0; i < 5; ++i) {
    float a = 2.0f * std::numbers::pi_v<float> * i / 5.0f;
    pentagon.emplace_back(std::cos(a), std::sin(a), 0.0f);
  }
  // Both the order of the triangles and the corner each one starts with are compared. The reflex
  // quad is cut from corner 1 to corner 3, because a cut from 0 to 2 would pass outside the shape.
  // Three or four points yield triangles even when they have no area, but five collinear points
  // yield none.
  struct Row { const char* name; std::vector<Vector3> points; Tris expected; };
  for (const auto& [name, points, expected] : {
           Row{"none", {}, {}},
           Row{"one", {{0, 0, 0}}, {}},
           Row{"two", {{0, 0, 0}, {1, 0, 0}}, {}},
           Row{"coincident three", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{0, 1, 2}}},
           Row{"convex quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}},
           Row{"reflex quad", {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {1, 3, 0}}, {{1, 2, 3}, {1, 3, 0}}},
           Row{"degenerate quad", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 1, 2}, {0, 2, 3}}},
           Row{"regular pentagon", pentagon, {{4, 0, 1}, {3, 4, 1}, {1, 2, 3}}},
           Row{"collinear", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, {}},
           Row{"concave pentagon", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 1, 0}, {0, 2, 0}},
               {{1, 2, 3}, {0, 1, 3}, {0, 3, 4}}},
           Row{"started at the reflex corner", {{1, 1, 0}, {0, 2, 0}, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}},
               {{4, 0, 1}, {3, 4, 1}, {1, 2, 3}}},
           Row{"xz plane", {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0.5f}, {1, 0, 0}},
               {{4, 0, 1}, {3, 4, 1}, {1, 2, 3}}},
       }) {
    EXPECT_EQ(triangulate(points), expected) << name;
  }
}

TEST(Triangulator, PolygonWithoutEarsEnds) {
  // A square walked twice: every candidate triangle holds a repeated corner, so no ear is ever
  // found. The forced ears still cover all corners with n - 2 triangles.
  std::vector<Vector3> twice = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  Tris out = triangulate(twice);
  EXPECT_EQ(out.size(), twice.size() - 2);
  for (const auto& t : out)
    for (size_t i : t) EXPECT_LT(i, twice.size());

  // A self-intersecting star.
  std::vector<Vector3> star;
  for (int i = 0; i < 7; ++i) {
    // Stepping by three visits the seven circle points in the order 0, 3, 6, 2, 5, 1, 4, each
    // once, so the edges cross. The centre added afterwards makes eight corners and thus six
    // triangles.
    float a = 2.0f * std::numbers::pi_v<float> * (i * 3 % 7) / 7.0f;
    star.emplace_back(std::cos(a), std::sin(a), 0.0f);
  }
  star.emplace_back(0.0f, 0.0f, 0.0f);
  EXPECT_EQ(triangulate(star).size(), star.size() - 2);
}

// Throws when the position is out of range or holds a branch, so a tree of the wrong shape fails
// the test instead of being misread.
const OctreeLeaf& leaf(const Octree& t, size_t i) { return std::get<OctreeLeaf>(t.nodes.at(i)); }

TEST(Octree, Goldens) {
  constexpr float big = std::numeric_limits<float>::max();
  Octree empty = Octree::build({}, 32);
  ASSERT_EQ(empty.nodes.size(), 1u);
  EXPECT_EQ(empty.root, 0u);
  EXPECT_TRUE(leaf(empty, 0).indices.empty());
  // With no points added the box stays inverted, its minimum above its maximum.
  EXPECT_EQ(leaf(empty, 0).bounds.min, Vector3(big));
  EXPECT_EQ(leaf(empty, 0).bounds.max, Vector3(-big));

  std::vector<OctreeTriangle> one = {{Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)}};
  Octree single = Octree::build(one, 32);
  ASSERT_EQ(single.nodes.size(), 1u);
  EXPECT_EQ(leaf(single, 0).indices, std::vector<uint32_t>{0});
  EXPECT_EQ(leaf(single, 0).bounds.min, Vector3(-1.1920929e-7f));
  EXPECT_EQ(leaf(single, 0).bounds.max, Vector3(1.0000001f, 1.0000001f, 1.1920929e-7f));

  // Exactly as many triangles as the threshold still make a single leaf; the 33rd, added below,
  // forces a split.
  std::vector<OctreeTriangle> many(32, one[0]);
  for (size_t i = 0; i < many.size(); ++i)
    for (auto& p : many[i]) p += Vector3(float(i), 0, 0);
  EXPECT_EQ(Octree::build(many, 32).nodes.size(), 1u);
  many.push_back(one[0]);
  Octree split = Octree::build(many, 32);
  EXPECT_TRUE(std::holds_alternative<OctreeBranch>(split.nodes.at(split.root)));

  // The box runs to (10, 10, 9), so its centre is near (5, 5, 4.5). Triangle 0 lies low in x and y
  // but high in z, which is child 2; triangle 1 lies high in x and y but low in z, which is child
  // 1 + 4 = 5. Eight leaves and the root make nine nodes.
  std::vector<OctreeTriangle> two = {{Vector3(0, 0, 9), Vector3(1, 0, 9), Vector3(0, 1, 9)},
                                     {Vector3(9, 9, 0), Vector3(10, 9, 0), Vector3(9, 10, 0)}};
  Octree t = Octree::build(two, 1);
  ASSERT_EQ(t.nodes.size(), 9u);
  EXPECT_EQ(t.root, 8u);
  const auto& root = std::get<OctreeBranch>(t.nodes[8]);
  EXPECT_EQ(root.leaves, (std::array<size_t, 8>{0, 1, 2, 3, 4, 5, 6, 7}));
  for (size_t k = 0; k < 8; ++k) {
    std::vector<uint32_t> expected;
    if (k == 2) expected = {0};
    if (k == 5) expected = {1};
    EXPECT_EQ(leaf(t, k).indices, expected) << k;
  }
  EXPECT_NEAR(leaf(t, 0).bounds.max.x, 5.0f, 1e-5);
  EXPECT_NEAR(leaf(t, 0).bounds.max.y, 5.0f, 1e-5);
  EXPECT_NEAR(leaf(t, 0).bounds.max.z, 4.5f, 1e-5);
  // Child order: x from bit 0, z from bit 1, y from bit 2.
  EXPECT_EQ(leaf(t, 1).bounds.min.x, leaf(t, 0).bounds.max.x);
  EXPECT_EQ(leaf(t, 2).bounds.min.z, leaf(t, 0).bounds.max.z);
  EXPECT_EQ(leaf(t, 4).bounds.min.y, leaf(t, 0).bounds.max.y);
}

TEST(Octree, CrossingTriangleIsListedOnBothSides) {
  // Three triangles exceed the threshold of 2, so the box splits at x = 5, which the last one
  // crosses from 4 to 6. The y and z splits can list it more often, so the check is a lower bound.
  std::vector<OctreeTriangle> tris = {{Vector3(0, 0, 0), Vector3(0.1f, 0, 0), Vector3(0, 0.1f, 0)},
                                      {Vector3(9, 0, 0), Vector3(10, 0, 0), Vector3(9, 0.1f, 0)},
                                      {Vector3(4, 0, 0), Vector3(6, 0, 0), Vector3(4, 0.1f, 0)}};
  Octree t = Octree::build(tris, 2);
  int listed = 0;
  for (const OctreeNode& n : t.nodes)
    if (auto* l = std::get_if<OctreeLeaf>(&n))
      for (uint32_t i : l->indices) listed += i == 2;
  EXPECT_GE(listed, 2);
}

TEST(Octree, DepthIsBounded) {
  // Threshold 0 with one small triangle: each level keeps one occupied child.
  std::vector<OctreeTriangle> one = {{Vector3(1, 2, 3), Vector3(1.5f, 2, 3), Vector3(1, 2.5f, 3)}};
  Octree t = Octree::build(one, 0);
  EXPECT_EQ(t.nodes.size() - 1, t.root);
  size_t leaves_with_triangle = 0;
  for (const OctreeNode& n : t.nodes)
    if (auto* l = std::get_if<OctreeLeaf>(&n)) leaves_with_triangle += !l->indices.empty();
  EXPECT_GE(leaves_with_triangle, 1u);

  // Coincident triangles that cover every box: the worst case, a full tree to the depth bound.
  std::vector<OctreeTriangle> same(3, {Vector3(0, 0, 0), Vector3(1, 1, 1), Vector3(1, 0, 1)});
  Octree full = Octree::build(same, 1);
  size_t expected = 0;
  // Sums 8^d for depths 0 to 5: 1 + 8 + 64 + 512 + 4096 + 32768 = 37449 nodes.
  for (unsigned d = 0, level = 1; d <= Octree::k_max_depth; ++d, level *= 8) expected += level;
  EXPECT_EQ(full.nodes.size(), expected);
  for (const OctreeNode& n : full.nodes)
    if (auto* l = std::get_if<OctreeLeaf>(&n)) {
      // The depth bound wins over the threshold of 1: each leaf keeps all three triangles.
      EXPECT_EQ(l->indices.size(), 3u);
    }
}

TEST(Octree, ChildrenComeBeforeTheirBranch) {
  std::vector<OctreeTriangle> tris;
  for (int i = 0; i < 200; ++i) {
    // The remainders by 7, 11 and 13 repeat together only after 1001 steps, so all 200 origins
    // differ.
    Vector3 o(float(i % 7), float(i % 11), float(i % 13));
    tris.push_back({o, o + Vector3(0.3f, 0, 0), o + Vector3(0, 0.3f, 0.2f)});
  }
  Octree t = Octree::build(tris, 4);
  EXPECT_EQ(t.root, t.nodes.size() - 1);
  for (size_t i = 0; i < t.nodes.size(); ++i) {
    if (auto* b = std::get_if<OctreeBranch>(&t.nodes[i])) {
      // A forward walk over nodes therefore meets the children of a branch before the branch, and
      // no link can form a cycle.
      for (size_t c : b->leaves) EXPECT_LT(c, i);
    } else {
      const auto& idx = std::get<OctreeLeaf>(t.nodes[i]).indices;
      // Ascending order survives because each split filters its parent's list from front to back,
      // starting from 0, 1, 2 and so on.
      EXPECT_TRUE(std::is_sorted(idx.begin(), idx.end()));
      for (uint32_t k : idx) EXPECT_LT(k, tris.size());
    }
  }
}

}  // namespace
}  // namespace tesmo
