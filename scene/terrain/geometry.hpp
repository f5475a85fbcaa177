// The two structures a terrain's level of detail rests on: the block, one small mesh over the
// unit square split into four quadrant ranges, which the renderer stretches over every selected
// area of a chunk; and the quad tree every chunk keeps over its height map, each node holding the
// area it covers and the lowest and highest height inside it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/math/aabb.hpp"
#include "core/math/types.hpp"
#include "scene/mesh/surface_data.hpp"
#include "scene/render_data.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

class Frustum;

struct TerrainGeometry {
  SurfaceResource data;
  std::array<ElementRange, 4> quadrants{};

  // An empty surface and four Full ranges: what a terrain holds before its block is made.
  TerrainGeometry() = default;
  // The block of bx x bz vertices (both at least 2) over the unit square in the XZ plane, 48-byte
  // vertices, and its quadrants in the order (low x, low z), (high x, low z), (high x, high z),
  // (low x, high z).
  static TerrainGeometry create(UVector2 block_size);
};

// A node covers the height texels from `position` through position + size - 1 on each axis
// (`size` counts vertices; the root starts at (1, 1), the first texel after the margin). Child k
// covers the same area as quadrant k of the block.
struct QuadTreeNode {
  UVector2 size{0};
  UVector2 position{0};
  std::vector<QuadTreeNode> leafs;  // a branch has four children; a leaf none
  uint32_t level = 0;
  float min_height = 0.0f;
  float max_height = 0.0f;

  // The heights hold at least height_map_size.x * height_map_size.y values and the node lies
  // inside the map.
  static QuadTreeNode create(std::span<const float> heights, UVector2 height_map_size, UVector2 position, UVector2 size,
                             UVector2 block_size, uint32_t level);

  bool is_leaf() const { return leafs.empty(); }
  uint32_t max_level() const;

  // The node's box under the transform (the chunk's), or the empty box, logged, for a malformed
  // node or height map.
  AxisAlignedBoundingBox aabb(const Matrix4& transform, UVector2 height_map_size, Vector2 physical_size) const;
};

struct SelectedNode {
  std::array<bool, 4> active_quadrants{};
  UVector2 position{0};
  UVector2 size{0};
  friend bool operator==(const SelectedNode&, const SelectedNode&) = default;
};

// The distance up to which each level is drawn: ranges[i] = z_far * ((M - i) / M)^3 for
// i = 0..M, M the tree's deepest level; a tree of one level has the single range z_far.
std::vector<float> lod_ranges(uint32_t max_level, float z_far);

struct LodSelection {
  const Matrix4& chunk_transform;
  UVector2 height_map_size;
  Vector2 physical_size;
  const Frustum* frustum;  // none: nothing is culled
  Vector3 observer;
  std::span<const float> ranges;
};

// Takes the node or its children by distance; children's records come before their parent's,
// whose active quadrants are those whose child was not taken. Whether the node was taken.
bool select_nodes(const QuadTreeNode& node, const LodSelection& selection, std::vector<SelectedNode>& out);

struct QuadTree {
  QuadTreeNode root;
  uint32_t max_level = 0;
  uint64_t height_mod_count = 0;

  // From heights laid out with `height_map_size` (used for indexing whatever the data's own
  // size): the root at (1, 1) of size height_map_size - 2.
  static QuadTree from_heights(std::span<const float> heights, UVector2 height_map_size, UVector2 block_size,
                               uint64_t modification_count);
  // From a height map that is loaded, of 4-byte pixels and holding enough values; nothing
  // otherwise.
  static std::optional<QuadTree> from_texture(const TextureResource& height_map, UVector2 height_map_size,
                                              UVector2 block_size);
};

// A height map's values when it is loaded, holds 4-byte pixels (read as little-endian floats) and
// at least `count` of them; nothing otherwise.
std::optional<std::vector<float>> read_height_values(const Texture& texture, size_t count);

}  // namespace tesmo
