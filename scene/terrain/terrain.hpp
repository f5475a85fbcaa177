// Terrain: the node kind of landscapes, a height field cut into a regular grid of chunks. Each
// chunk has a height map (R32F, one float a texel, with a one-texel margin that holds the
// neighbours' heights beyond the shared edges), an optional hole mask and one blend mask per
// layer; a layer is a material plus the names under which the chunk's textures reach it. All
// chunks share one block mesh that the terrain shader stretches over the quad-tree nodes picked
// for each observer and lifts by the height map.
//
// Coordinates: chunk (gx, gz) covers X from gx * chunk_size.x and Z from gz * chunk_size.y over
// one chunk_size. In a height map of W x H texels the texel of grid position (x, y), x in
// -1..W-2 and y in -1..H-2, is W * (y + 1) + (x + 1); positions 0..W-3 by 0..H-3 are the chunk's
// vertices, the rest its margin.
//
// The physics bridge reads a terrain through chunk_size(), height_map_size(), holes_enabled()
// and chunks(), and each chunk's grid_position(), height_values() and hole_mask().
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/math/aabb.hpp"
#include "core/range.hpp"
#include "core/safelock.hpp"
#include "core/variable.hpp"
#include "material/material_data.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_kind.hpp"
#include "scene/kind_variant.hpp"
#include "scene/terrain/geometry.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

// A new embedded material of the built-in terrain shader with no bindings.
MaterialResource new_default_terrain_material();

struct Layer {
  // A fresh material of the built-in terrain shader and the standard property names.
  Layer();

  MaterialResource material;
  std::string mask_property_name = "maskTexture";
  std::string height_map_property_name = "heightMapTexture";
  std::string hole_mask_property_name = "holeMaskTexture";
  std::string node_uv_offsets_property_name = "nodeUvOffsets";

  // "Material" and "MaskPropertyName" are required; a file without the three other names keeps
  // their defaults.
  VisitResult visit(std::string_view name, Visitor& visitor);
};

// ---- The terrain's textures, each a new embedded resource.

// W x H floats, row y = -1 first: R32F, S and T clamped to the edge. None when the values do not
// fill the size.
std::optional<TextureResource> make_height_map_texture(UVector2 size, std::vector<float> heights);
// Every byte `fill`: R8, S and T clamped to the edge.
TextureResource make_mask_texture(UVector2 size, uint8_t fill);
// The given bytes (one a cell): R8, nearest filtering, S and T clamped to the edge. None when the
// bytes do not fill the size.
std::optional<TextureResource> make_hole_mask_texture(UVector2 size, std::vector<uint8_t> bytes);
// 8-bit single-channel resampling with the Lanczos filter (a = 3), rounded and clamped. A source
// with a side of 0 gives zeros; equal sizes give a copy; bytes short of old_size are taken as
// zeros where they are missing.
std::vector<uint8_t> resample_mask(std::span<const uint8_t> bytes, UVector2 old_size, UVector2 new_size);

// The quad tree behind its own lock; a copy copies the tree under the source's lock.
class LockedQuadTree {
 public:
  LockedQuadTree() : tree_(std::make_unique<Mutex<QuadTree>>()) {}
  explicit LockedQuadTree(QuadTree tree) : tree_(std::make_unique<Mutex<QuadTree>>(std::move(tree))) {}
  LockedQuadTree(const LockedQuadTree& other) : LockedQuadTree(*other.lock()) {}
  LockedQuadTree& operator=(const LockedQuadTree& other) {
    if (this != &other) {
      QuadTree copy = *other.lock();
      *lock() = std::move(copy);
    }
    return *this;
  }
  LockedQuadTree(LockedQuadTree&&) noexcept = default;
  LockedQuadTree& operator=(LockedQuadTree&&) noexcept = default;

  MutexGuard<QuadTree> lock() const { return lock_with_timeout(*tree_); }
  const Mutex<QuadTree>& mutex() const { return *tree_; }

 private:
  std::unique_ptr<Mutex<QuadTree>> tree_;
};

class Terrain;

class TerrainChunk {
 public:
  TerrainChunk() = default;
  // A copy deep-copies the height map, the hole mask and every layer mask into new embedded
  // resources and builds its tree from the copied height map.
  TerrainChunk(const TerrainChunk& other);
  TerrainChunk& operator=(const TerrainChunk& other);
  TerrainChunk(TerrainChunk&&) noexcept = default;
  TerrainChunk& operator=(TerrainChunk&&) noexcept = default;

  const std::optional<TextureResource>& heightmap() const { return heightmap_; }
  const std::optional<TextureResource>& hole_mask() const { return hole_mask_; }
  const std::vector<TextureResource>& layer_masks() const { return layer_masks_; }
  Vector3 position() const { return position_; }
  Vector2 physical_size() const { return physical_size_; }
  UVector2 height_map_size() const { return height_map_size_; }
  UVector2 block_size() const { return block_size_; }
  IVector2 grid_position() const { return grid_position_; }
  const LockedQuadTree& quad_tree() const { return quad_tree_; }

  // The height map's floats under its lock, row y = -1 first; none without a usable height map.
  std::optional<std::vector<float>> height_values() const;

  // Converts a loaded rectangle texture of the chunk's height-map size into a new R32F height map
  // (one float a pixel from its first channel) and rebuilds the tree; margins and neighbours are
  // left alone. Unusable textures are refused with a warning. Gives the previous height map, or
  // the current one when nothing changed.
  std::optional<TextureResource> set_height_map(std::optional<TextureResource> texture);

  // Builds the tree again when the height map's modification counter moved.
  void update_quad_tree();
  void rebuild_quad_tree();

  // "Version" (0), "Heightmap", "HoleMask", "PhysicalSize", "HeightMapSize", "LayerMasks",
  // "GridPosition", "BlockSize"; the position comes from the physical size and the grid position,
  // and the tree is rebuilt after every read.
  VisitResult visit(std::string_view name, Visitor& visitor);

  // The boxes of every node of the tree under the transform, parent before children, in red.
  void debug_draw(const Matrix4& chunk_transform, UVector2 height_map_size, Vector2 chunk_size,
                  SceneDrawingContext& context) const;

 private:
  template <class>
  friend struct TypeMeta;
  friend class Terrain;
  friend class TerrainBuilder;
  friend class TerrainChunkInfo;

  LockedQuadTree quad_tree_;
  std::optional<TextureResource> heightmap_;
  std::optional<TextureResource> hole_mask_;
  Vector3 position_{0.0f};
  Vector2 physical_size_{0.0f};
  UVector2 height_map_size_{0};
  UVector2 block_size_{32};
  IVector2 grid_position_{0};
  std::vector<TextureResource> layer_masks_;
  uint64_t height_map_modifications_count_ = 0;
};

class Terrain final : public NodeKind<Terrain> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x4b0a7927bcd841a3ull, 0x949add10fba8e16aull);
  static constexpr std::string_view KIND_GROUP = "";

  // The terrain a scene is read into: no chunks, ranges 0..0, the default sizes, no layers, a dirty
  // box and a block with four Full ranges over an empty surface.
  Terrain();

  Base base;

  bool holes_enabled() const { return holes_enabled_; }
  const std::vector<Layer>& layers() const { return *layers_; }
  Vector2 chunk_size() const { return *chunk_size_; }
  Range<int32_t> width_chunks() const { return *width_chunks_; }
  Range<int32_t> length_chunks() const { return *length_chunks_; }
  UVector2 height_map_size() const { return *height_map_size_; }
  UVector2 block_size() const { return *block_size_; }
  UVector2 mask_size() const { return *mask_size_; }
  const std::vector<TerrainChunk>& chunks() const { return *chunks_; }
  std::vector<TerrainChunk>& chunks_mut() { return chunks_.get_value_mut_and_mark_modified(); }
  const TerrainGeometry& geometry() const { return geometry_; }
  const TerrainChunk* find_chunk(IVector2 grid_position) const;

  // ---- Editing. Each keeps the invariants: one chunk per grid cell in grid order, every texture
  // at its size, one mask per layer, equal heights on shared edges, neighbours in the margins.
  void resize(Range<int32_t> width, Range<int32_t> length);
  // Clamped to at least 5 a side; every height map and hole mask resampled. The old size.
  UVector2 set_height_map_size(UVector2 size);
  // Stored unchecked (check_setup reports a bad one); a new block, every tree rebuilt.
  UVector2 set_block_size(UVector2 size);
  // Clamped to at least 1 a side; every layer mask resampled.
  UVector2 set_mask_size(UVector2 size);
  bool set_holes_enabled(bool enabled);
  Vector2 set_chunk_size(Vector2 size);
  // Replaces the layers; chunks short of a mask per layer get the missing ones as the builder
  // makes them (the first layer full, the others empty).
  std::vector<Layer> set_layers(std::vector<Layer> layers);
  void copy_edges_to_neighbours(IVector2 grid_position);
  void fill_margins_from_neighbours(IVector2 grid_position);

  // From every height texel (margins included), cached until heights or ranges change.
  AxisAlignedBoundingBox local_bounding_box() const;
  AxisAlignedBoundingBox world_bounding_box() const;
  void mark_bounding_box_dirty() const { bounding_box_dirty_.value = true; }

  // ---- Node interface.
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  AxisAlignedBoundingBox local_bounds() const override { return local_bounding_box(); }
  AxisAlignedBoundingBox world_bounds() const override { return world_bounding_box(); }
  Result<void, std::string> check_setup(const Graph& graph) const override;
  bool gather_render_data(RenderContext& context) override;
  void draw_debug_shapes(SceneDrawingContext& context) const override;

 private:
  template <class>
  friend struct TypeMeta;
  friend class TerrainBuilder;
  friend class TerrainInfo;

  TerrainChunk new_chunk(IVector2 grid_position) const;
  void add_missing_layer_masks();
  TerrainChunk* chunk_at(IVector2 grid_position);
  Matrix4 chunk_transform(const TerrainChunk& chunk) const;

  bool holes_enabled_ = false;
  InheritableVariable<std::vector<Layer>> layers_;
  InheritableVariable<Vector2> chunk_size_;
  InheritableVariable<Range<int32_t>> width_chunks_;
  InheritableVariable<Range<int32_t>> length_chunks_;
  InheritableVariable<UVector2> height_map_size_;
  InheritableVariable<UVector2> block_size_;
  InheritableVariable<UVector2> mask_size_;
  InheritableVariable<std::vector<TerrainChunk>> chunks_;
  Cell<bool> bounding_box_dirty_{true};
  Cell<AxisAlignedBoundingBox> bounding_box_;
  TerrainGeometry geometry_;
};

class TerrainBuilder {
 public:
  explicit TerrainBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

  // Takes the list over, releasing the layers held before.
  TerrainBuilder& with_layers(std::vector<Layer> layers) {
    layers_ = std::move(layers);
    return *this;
  }
  TerrainBuilder& with_chunk_size(Vector2 size) {
    chunk_size_ = size;
    return *this;
  }
  TerrainBuilder& with_mask_size(UVector2 size) {
    mask_size_ = size;
    return *this;
  }
  TerrainBuilder& with_width_chunks(Range<int32_t> range) {
    width_chunks_ = range;
    return *this;
  }
  TerrainBuilder& with_length_chunks(Range<int32_t> range) {
    length_chunks_ = range;
    return *this;
  }
  TerrainBuilder& with_height_map_size(UVector2 size) {
    height_map_size_ = size;
    return *this;
  }
  TerrainBuilder& with_block_size(UVector2 size) {
    block_size_ = size;
    return *this;
  }
  TerrainBuilder& with_holes(bool enabled) {
    holes_enabled_ = enabled;
    return *this;
  }

  // Flat chunks in grid order, the first layer's masks full and the others empty.
  Terrain build_terrain();
  Node build_node() { return Node::make(build_terrain()); }
  Handle<Node> build(Graph& graph);

 private:
  BaseBuilder base_builder_;
  std::vector<Layer> layers_;
  Vector2 chunk_size_{16.0f, 16.0f};
  UVector2 mask_size_{256, 256};
  Range<int32_t> width_chunks_{0, 2};
  Range<int32_t> length_chunks_{0, 2};
  UVector2 height_map_size_{259, 259};
  UVector2 block_size_{33, 33};
  bool holes_enabled_ = false;
};

// "Terrain": four chunks over 0..2 by 0..2 and one layer whose material has "texCoordScale"
// (10, 10).
std::span<const NodeKindVariant> terrain_variants();
Node new_default_terrain();

template <>
struct TypePath<Terrain> {
  static constexpr std::string_view value = "tesmo_impl::scene::terrain::Terrain";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Terrain>();
