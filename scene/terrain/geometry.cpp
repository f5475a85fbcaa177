/*
 * Builds the block mesh and the height quad tree, and picks the tree nodes to draw for an
 * observer. Heights are read out of a texture as floats, the root is laid inside the map's
 * one-texel margin, and nodes split in four until they fit the block. lod_ranges turns the tree's
 * depth into one distance per level, and select_nodes walks down the tree comparing those with the
 * distance to each node's box. Block quadrants, child nodes and active quadrants share one order,
 * and drawing relies on it.
 */
#include "scene/terrain/geometry.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/log.hpp"
#include "core/math/aabb.hpp"
#include "core/math/frustum.hpp"
#include "scene/mesh/buffer.hpp"

namespace tesmo {

// ---- The block.

TerrainGeometry TerrainGeometry::create(UVector2 block_size) {
  // Vertices are stored row by row, so the one at column i, row j has index bx * j + i. Both sizes
  // must be at least 2, as the coordinates divide by size - 1.
  const uint32_t bx = block_size.x, bz = block_size.y;
  std::vector<StaticVertex> vertices;
  vertices.reserve(size_t{bx} * bz);
  for (uint32_t j = 0; j < bz; ++j) {
    for (uint32_t i = 0; i < bx; ++i) {
      const float u = static_cast<float>(i) / static_cast<float>(bx - 1);
      const float v = static_cast<float>(j) / static_cast<float>(bz - 1);
      vertices.push_back({{u, 0.0f, v}, {u, v}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f, -1.0f}});
    }
  }
  // Halves are counted in cells: 33 vertices make 32 cells, split into 0..16 and 16..32, with the
  // vertices on the middle line used by both sides.
  const uint32_t hx = (bx - 1) / 2, hz = (bz - 1) / 2;
  struct Span {
    uint32_t i0, i1, j0, j1;
  };
  // Must stay in the order of `positions` in QuadTreeNode::create, because quadrant k is drawn in
  // place of child k.
  const Span spans[4] = {{0, hx, 0, hz}, {hx, bx - 1, 0, hz}, {hx, bx - 1, hz, bz - 1}, {0, hx, hz, bz - 1}};
  std::vector<TriangleDefinition> triangles;
  TerrainGeometry geometry;
  for (size_t q = 0; q < 4; ++q) {
    const size_t offset = triangles.size();
    for (uint32_t j = spans[q].j0; j < spans[q].j1; ++j) {
      for (uint32_t i = spans[q].i0; i < spans[q].i1; ++i) {
        const uint32_t u = bx * j + i;
        // Both triangles wind so that their normal points up (+Y). With bx = 3 the first cell
        // gives (0, 3, 4) and (4, 1, 0).
        triangles.push_back({u, u + bx, u + bx + 1});
        triangles.push_back({u + bx + 1, u + 1, u});
      }
    }
    // Offsets and counts are in triangles. A 33 x 33 block has 512 per quadrant, starting at 0,
    // 512, 1024 and 1536; the four lie end to end, so the full range draws the whole block.
    geometry.quadrants[q] = ElementRange::specific(offset, triangles.size() - offset);
  }
  geometry.data = new_surface_resource(
      SurfaceData(VertexBuffer::new_typed(static_cast<uint32_t>(vertices.size()), vertices).value(),
                  TriangleBuffer(std::move(triangles))));
  return geometry;
}

// ---- Quad-tree nodes.

QuadTreeNode QuadTreeNode::create(std::span<const float> heights, UVector2 height_map_size, UVector2 position,
                                  UVector2 size, UVector2 block_size, uint32_t level) {
  QuadTreeNode node;
  node.size = size;
  node.position = position;
  node.level = level;
  // Starting from the opposite extremes lets the first height replace both; a node without texels
  // keeps its minimum above its maximum.
  node.min_height = std::numeric_limits<float>::max();
  node.max_height = -std::numeric_limits<float>::max();
  for (uint32_t row = position.y; row < position.y + size.y; ++row) {
    for (uint32_t column = position.x; column < position.x + size.x; ++column) {
      const float h = heights[size_t{row} * height_map_size.x + column];
      node.min_height = std::min(node.min_height, h);
      node.max_height = std::max(node.max_height, h);
    }
  }
  // A side under 3 has no middle vertex to split at. Otherwise splitting goes on until both sides
  // fit the block: 257 with a block of 33 goes 257, 129, 65, 33, which is levels 0 to 3.
  if (size.x < 3 || size.y < 3 || (size.x <= block_size.x && size.y <= block_size.y)) return node;
  const uint32_t hx = (size.x - 1) / 2, hy = (size.y - 1) / 2;
  const UVector2 positions[4] = {
      position, {position.x + hx, position.y}, {position.x + hx, position.y + hy}, {position.x, position.y + hy}};
  // Neighbours share the middle row and column, hence the + 1: a side of 257 has hx = 128 and
  // gives two children of 129, covering 0..128 and 128..256, without a gap between them.
  const UVector2 sizes[4] = {
      {hx + 1, hy + 1}, {size.x - hx, hy + 1}, {size.x - hx, size.y - hy}, {hx + 1, size.y - hy}};
  node.leafs.reserve(4);
  for (int k = 0; k < 4; ++k)
    node.leafs.push_back(create(heights, height_map_size, positions[k], sizes[k], block_size, level + 1));
  return node;
}

uint32_t QuadTreeNode::max_level() const {
  uint32_t deepest = level;
  for (const QuadTreeNode& child : leafs) deepest = std::max(deepest, child.max_level());
  return deepest;
}

AxisAlignedBoundingBox QuadTreeNode::aabb(const Matrix4& transform, UVector2 height_map_size,
                                          Vector2 physical_size) const {
  // The tree without an area that from_heights returns for an unusable map has size 0 and ends
  // here.
  if (size.x == 0 || size.y == 0) {
    Log::err("Invalid Terrain quad tree node size");
    return {};
  }
  if (height_map_size.x < 3 || height_map_size.y < 3) {
    Log::err("Invalid Terrain height texture size");
    return {};
  }
  // Position 0 lies in the margin, and the unsigned position - 1 below would wrap round.
  if (position.x == 0 || position.y == 0) {
    Log::err("Invalid Terrain quad tree node position");
    return {};
  }
  // The margin is taken off so that the root spans the chunk exactly: in a map of 259, position 1
  // maps to 0 and the far edge to (1 + 257 - 2) / 256 = 1.
  const float cells_x = static_cast<float>(height_map_size.x - 3);
  const float cells_z = static_cast<float>(height_map_size.y - 3);
  AxisAlignedBoundingBox local;
  local.min = Vector3(physical_size.x * static_cast<float>(position.x - 1) / cells_x, min_height,
                      physical_size.y * static_cast<float>(position.y - 1) / cells_z);
  local.max = Vector3(physical_size.x * static_cast<float>(position.x + size.x - 2) / cells_x, max_height,
                      physical_size.y * static_cast<float>(position.y + size.y - 2) / cells_z);
  return local.transform(transform);
}

// ---- Selection.

std::vector<float> lod_ranges(uint32_t max_level, float z_far) {
  if (max_level == 0) return {z_far};
  std::vector<float> ranges;
  ranges.reserve(max_level + 1);
  const float m = static_cast<float>(max_level);
  // With max_level 3 and z_far 1000 the ranges are 1000, about 296, about 37 and 0. The deepest
  // level's 0 means it is taken only when the observer is in or on the node's box.
  for (uint32_t i = 0; i <= max_level; ++i) {
    const float t = static_cast<float>(max_level - i) / m;
    ranges.push_back(z_far * (t * t * t));
  }
  return ranges;
}

namespace {

float squared_distance(const AxisAlignedBoundingBox& box, const Vector3& p) {
  float d2 = 0.0f;
  for (int i = 0; i < 3; ++i) {
    float d = 0.0f;
    if (p[i] < box.min[i]) d = box.min[i] - p[i];
    if (p[i] > box.max[i]) d = p[i] - box.max[i];
    d2 += d * d;
  }
  return d2;
}

bool contains(const AxisAlignedBoundingBox& box, const Vector3& p) {
  for (int i = 0; i < 3; ++i)
    if (p[i] < box.min[i] || p[i] > box.max[i]) return false;
  return true;
}

}  // namespace

bool select_nodes(const QuadTreeNode& node, const LodSelection& selection, std::vector<SelectedNode>& out) {
  const size_t level = node.level;
  if (level >= selection.ranges.size()) return false;
  const AxisAlignedBoundingBox box = node.aabb(selection.chunk_transform, selection.height_map_size, selection.physical_size);
  // A culled child also answers false, so its parent keeps that quadrant and draws it at the
  // coarser level.
  if (selection.frustum && !selection.frustum->intersects_aabb(box)) return false;
  const float d2 = squared_distance(box, selection.observer);
  const bool inside = contains(box, selection.observer);
  const float range = selection.ranges[level];
  if (range * range < d2 && !inside) return false;
  if (level + 1 < selection.ranges.size() && !node.is_leaf()) {
    const float next = selection.ranges[level + 1];
    // With the ranges 1000, 296, 37 and 0, a root 200 away hands over to its children. A child 200
    // away is taken whole, as 37 falls short; one 350 away is refused, and the root draws that
    // quadrant. The parent is recorded even when no quadrant is left to it.
    if (next * next >= d2 || inside) {
      SelectedNode parent{{}, node.position, node.size};
      for (size_t k = 0; k < 4; ++k) parent.active_quadrants[k] = !select_nodes(node.leafs[k], selection, out);
      out.push_back(parent);
      return true;
    }
  }
  out.push_back({{true, true, true, true}, node.position, node.size});
  return true;
}

// ---- The tree.

QuadTree QuadTree::from_heights(std::span<const float> heights, UVector2 height_map_size, UVector2 block_size,
                                uint64_t modification_count) {
  QuadTree tree;
  tree.height_mod_count = modification_count;
  // A map too small for one vertex inside its margin (or not holding its values) gives a tree
  // without an area, never selected.
  if (height_map_size.x < 2 || height_map_size.y < 2 ||
      heights.size() < size_t{height_map_size.x} * height_map_size.y) {
    tree.root.min_height = std::numeric_limits<float>::max();
    tree.root.max_height = -std::numeric_limits<float>::max();
    return tree;
  }
  tree.root = QuadTreeNode::create(heights, height_map_size, {1, 1}, height_map_size - UVector2(2), block_size, 0);
  tree.max_level = tree.root.max_level();
  return tree;
}

std::optional<std::vector<float>> read_height_values(const Texture& texture, size_t count) {
  if (!texture.kind.get_if<TextureKind::Rectangle>()) return std::nullopt;
  // Only the pixel's size is checked, not its format: any uncompressed 4-byte pixel is read as a
  // float.
  if (is_block_compressed(texture.pixel_kind) || pixel_size_in_bytes(texture.pixel_kind) != 4) return std::nullopt;
  if (texture.bytes.bytes.size() / 4 < count) return std::nullopt;
  std::vector<float> values(count);
  if (count > 0) std::memcpy(values.data(), texture.bytes.bytes.data(), count * 4);  // no copy from an empty buffer
  return values;
}

std::optional<QuadTree> QuadTree::from_texture(const TextureResource& height_map, UVector2 height_map_size,
                                               UVector2 block_size) {
  auto texture = height_map.data_ref();
  if (!texture.header().state.is_ok()) return std::nullopt;
  auto heights = read_height_values(texture.get(), size_t{height_map_size.x} * height_map_size.y);
  if (!heights) return std::nullopt;
  // The counter is read through the same data_ref as the heights, so the tree records the state it
  // was built from.
  return from_heights(*heights, height_map_size, block_size, texture->modifications_counter);
}

}  // namespace tesmo
