// The terrain's block mesh, its quad trees and the level-of-detail selection.
#include "scene/terrain/geometry.hpp"

#include <gmock/gmock.h>

#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "core/math/frustum.hpp"
#include "scene/testing/test_nodes.hpp"

namespace tesmo {
namespace {

using ::testing::ElementsAre;

TEST(TerrainGeometry, BlockVerticesTrianglesAndQuadrants) {
  TerrainGeometry g = TerrainGeometry::create({33, 33});
  auto data = g.data.data_ref();
  const VertexBuffer& v = data->vertex_buffer;
  ASSERT_EQ(v.vertex_count(), 33u * 33u);
  EXPECT_EQ(v.vertex_size(), 48u);
  StaticVertex corner;
  std::memcpy(&corner, v.raw_data().data() + 48 * (33 * 32 + 32), 48);  // row 32, column 32
  EXPECT_EQ(corner.position, Vector3(1, 0, 1));
  EXPECT_EQ(corner.tex_coord, Vector2(1, 1));
  EXPECT_EQ(corner.normal, Vector3(0, 1, 0));
  EXPECT_EQ(corner.tangent, Vector4(1, 0, 0, -1));
  const auto& triangles = data->geometry_buffer.triangles();
  ASSERT_EQ(triangles.size(), 2048u);
  for (size_t q = 0; q < 4; ++q) EXPECT_EQ(g.quadrants[q], ElementRange::specific(512 * q, 512)) << q;
  EXPECT_EQ(triangles[0], TriangleDefinition(0, 33, 34));
  EXPECT_EQ(triangles[1], TriangleDefinition(34, 1, 0));
  // Quadrant 1 starts at column 16 of row 0; quadrant 3 at row 16, column 0.
  EXPECT_EQ(triangles[512], TriangleDefinition(16, 49, 50));
  EXPECT_EQ(triangles[1536], TriangleDefinition(33 * 16, 33 * 17, 33 * 17 + 1));

  TerrainGeometry none;
  for (const ElementRange& r : none.quadrants) EXPECT_EQ(r, ElementRange::all());
}

TEST(QuadTree, LevelsSplitsAndHeights) {
  std::vector<float> heights(259 * 259, 0.0f);
  heights[259 * 1 + 1] = -2.0f;  // the root's first vertex
  heights[259 * 200 + 200] = 7.0f;
  heights[0] = 100.0f;  // a margin texel: outside every node
  QuadTree tree = QuadTree::from_heights(heights, {259, 259}, {33, 33}, 4);
  EXPECT_EQ(tree.max_level, 3u);
  EXPECT_EQ(tree.height_mod_count, 4u);
  EXPECT_EQ(tree.root.size, UVector2(257, 257));
  EXPECT_EQ(tree.root.position, UVector2(1, 1));
  EXPECT_EQ(tree.root.min_height, -2.0f);
  EXPECT_EQ(tree.root.max_height, 7.0f);
  const QuadTreeNode* node = &tree.root;
  for (uint32_t size : {129u, 65u, 33u}) {
    node = &node->leafs[0];
    EXPECT_EQ(node->size, UVector2(size, size));
  }
  EXPECT_TRUE(node->is_leaf());
  EXPECT_EQ(node->level, 3u);

  // A root the size of the block is a leaf.
  QuadTree small = QuadTree::from_heights(std::vector<float>(35 * 35), {35, 35}, {33, 33}, 0);
  EXPECT_TRUE(small.root.is_leaf());
  EXPECT_EQ(small.max_level, 0u);

  // A 5 x 5 node with a block of 3: four 3 x 3 children overlapping by one vertex.
  QuadTreeNode five = QuadTreeNode::create(std::vector<float>(8 * 8), {8, 8}, {2, 1}, {5, 5}, {3, 3}, 0);
  ASSERT_EQ(five.leafs.size(), 4u);
  const UVector2 expected[] = {{2, 1}, {4, 1}, {4, 3}, {2, 3}};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(five.leafs[k].position, expected[k]) << k;
    EXPECT_EQ(five.leafs[k].size, UVector2(3, 3)) << k;
  }
  // Too small a map to hold a vertex gives a tree without an area.
  QuadTree none = QuadTree::from_heights({}, {1, 1}, {33, 33}, 0);
  EXPECT_EQ(none.root.size, UVector2(0, 0));
}

TEST(QuadTree, NodeBoxesAndMalformedNodes) {
  std::vector<float> heights(11 * 11, 1.0f);
  QuadTree tree = QuadTree::from_heights(heights, {11, 11}, {3, 3}, 0);
  // The root covers the whole chunk: vertices 0..8 of an 11-texel map over 16 metres.
  AxisAlignedBoundingBox box = tree.root.aabb(Matrix4(1.0f), {11, 11}, {16, 16});
  EXPECT_EQ(box.min, Vector3(0, 1, 0));
  EXPECT_EQ(box.max, Vector3(16, 1, 16));
  box = tree.root.leafs[2].aabb(Matrix4(1.0f), {11, 11}, {16, 16});
  EXPECT_EQ(box.min, Vector3(8, 1, 8));

  testing::LogCapture log;
  QuadTreeNode bad;
  bad.size = {0, 4};
  bad.position = {1, 1};
  EXPECT_EQ(bad.aabb(Matrix4(1.0f), {11, 11}, {16, 16}), AxisAlignedBoundingBox());
  bad.size = {4, 4};
  EXPECT_EQ(bad.aabb(Matrix4(1.0f), {2, 11}, {16, 16}), AxisAlignedBoundingBox());
  bad.position = {0, 1};
  EXPECT_EQ(bad.aabb(Matrix4(1.0f), {11, 11}, {16, 16}), AxisAlignedBoundingBox());
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], ::testing::HasSubstr("Invalid Terrain quad tree node size"));
  EXPECT_THAT(lines[1], ::testing::HasSubstr("Invalid Terrain height texture size"));
  EXPECT_THAT(lines[2], ::testing::HasSubstr("Invalid Terrain quad tree node position"));
}

TEST(LodSelection, RangesByLevel) {
  const auto r = lod_ranges(3, 1000.0f);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_FLOAT_EQ(r[0], 1000.0f);
  EXPECT_NEAR(r[1], 296.296f, 1e-3f);
  EXPECT_NEAR(r[2], 37.037f, 1e-3f);
  EXPECT_EQ(r[3], 0.0f);
  EXPECT_THAT(lod_ranges(0, 50.0f), ElementsAre(50.0f));
}

class Selection : public ::testing::Test {
 protected:
  // A flat 19-texel map with a block of 5: levels 0 (17 vertices), 1 (9) and 2 (5) over 16 metres.
  QuadTree tree = QuadTree::from_heights(std::vector<float>(19 * 19), {19, 19}, {5, 5}, 0);
  Matrix4 transform{1.0f};
  std::vector<SelectedNode> select(Vector3 observer, std::vector<float> ranges, const Frustum* frustum = nullptr) {
    std::vector<SelectedNode> out;
    select_nodes(tree.root, {transform, {19, 19}, {16, 16}, frustum, observer, ranges}, out);
    return out;
  }
};

TEST_F(Selection, FarAwayTheRootDrawsWholeAndCloseByItsChildren) {
  ASSERT_EQ(tree.max_level, 2u);
  auto far = select({8, 500, 8}, {1000, 10, 1});
  ASSERT_EQ(far.size(), 1u);
  EXPECT_EQ(far[0].size, UVector2(17, 17));
  EXPECT_EQ(far[0].active_quadrants, (std::array<bool, 4>{true, true, true, true}));
  // Beyond the top range nothing is taken.
  EXPECT_TRUE(select({8, 5000, 8}, {1000, 10, 1}).empty());

  // An observer inside a box takes it whatever the ranges, and goes down to the deepest level
  // there; children come before their parents, a parent's taken children clear its quadrants.
  auto inside = select({1, 0, 1}, {0.5f, 0.1f, 0.01f});
  ASSERT_FALSE(inside.empty());
  EXPECT_EQ(inside.back().size, UVector2(17, 17));
  EXPECT_EQ(inside.back().active_quadrants, (std::array<bool, 4>{false, true, true, true}));
  EXPECT_EQ(inside.front().size, UVector2(5, 5));
}

TEST_F(Selection, AChildOutsideTheFrustumIsDrawnByItsParent) {
  // Looking down -Z from above the chunk's first quadrant: the far quadrants are outside.
  const Matrix4 projection = glm::perspective(0.5f, 1.0f, 0.1f, 100.0f);
  const Matrix4 view = glm::lookAt(Vector3(4, 3, 4.5f), Vector3(4, 0, 3.5f), Vector3(0, 1, 0));
  const Frustum frustum = *Frustum::from_view_projection(projection * view);
  auto chosen = select({4, 3, 4.5f}, {1000, 1000, 0}, &frustum);
  ASSERT_FALSE(chosen.empty());
  const SelectedNode& root = chosen.back();
  EXPECT_EQ(root.size, UVector2(17, 17));
  EXPECT_FALSE(root.active_quadrants[0]);
  // Quadrant 2 (high x, high z) lies outside: the root draws it itself.
  EXPECT_TRUE(root.active_quadrants[2]);
}

}  // namespace
}  // namespace tesmo
