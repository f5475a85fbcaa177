// TileMap: the node kind that shows a 2D grid of tiles. The cells live in a tile-map data resource,
// the look of each tile comes from a tile set, and a brush is only referred to. Each frame and
// observer the node turns every visible occupied cell into one textured quad, one unit a cell in
// its local XY plane mirrored on X, and hands the quads to the renderer in the forward path.
// Effects may hide cells and draw cells of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "core/safelock.hpp"
#include "core/variable.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_kind.hpp"
#include "scene/kind_variant.hpp"
#include "scene/tilemap/brush.hpp"
#include "scene/tilemap/data.hpp"
#include "scene/tilemap/tileset.hpp"

namespace tesmo {

struct RenderContext;
struct VertexAttributeDescriptor;

using HiddenTiles = std::unordered_set<IVector2, FxHasher>;

// Cells at position (x, y) with size (w, h), in 64 bits so that no end can wrap.
struct TileRect {
  int64_t x = 0, y = 0, w = 0, h = 0;
  bool contains(IVector2 p) const { return x <= p.x && p.x < x + w && y <= p.y && p.y < y + h; }
  bool overlaps_chunk(IVector2 key) const;
  friend bool operator==(const TileRect&, const TileRect&) = default;
};

class TileMapRenderContext;

class TileMapEffect {
 public:
  virtual ~TileMapEffect() = default;
  // May hide cells (they are then not drawn from the data) and draw cells of its own.
  virtual void render_special_tiles(TileMapRenderContext& context) = 0;
};
using SharedTileMapEffect = std::shared_ptr<Mutex<std::unique_ptr<TileMapEffect>>>;

// One render of one tile map, lent to its effects.
class TileMapRenderContext {
 public:
  TileMapRenderContext(RenderContext& context, HiddenTiles& hidden, Handle<Node> node, const Matrix4& transform,
                       const TileSet* tile_set, std::optional<TileRect> visible_rect)
      : context_(context),
        hidden_(hidden),
        node_(node),
        transform_(transform),
        tile_set_(tile_set),
        visible_rect_(visible_rect) {}

  RenderContext& render_context() { return context_; }
  HiddenTiles& hidden_tiles() { return hidden_; }
  Handle<Node> node_handle() const { return node_; }
  // The global transform with its first column negated: cell space to world space.
  const Matrix4& transform() const { return transform_; }
  const TileSet* tile_set() const { return tile_set_; }
  const std::optional<TileRect>& visible_rect() const { return visible_rect_; }

  // Pushes the quad of one cell: nothing for the empty handle or a lookup that gives nothing or
  // an empty tile; an untextured (255, 105, 180) quad in the built-in 2D material for a tile the
  // tile set cannot resolve, and for every tile without a tile set.
  void push_tile_render_data(IVector2 position, TileDefinitionHandle handle);
  // The quad of one looked-up tile at the cell, unless the tile is empty: corners through the
  // cell transform, the tile's texel corners (or (0, 0) and the 2D material without a material)
  // and its colour at every vertex, triangles (0, 1, 2) and (2, 3, 0).
  void emit_tile_quad(IVector2 position, const TileRenderData& data);

 private:
  RenderContext& context_;
  HiddenTiles& hidden_;
  Handle<Node> node_;
  Matrix4 transform_;
  const TileSet* tile_set_;
  std::optional<TileRect> visible_rect_;
};

// The 24-byte vertex of a tile quad: position, texel coordinates, colour.
std::span<const VertexAttributeDescriptor> tile_vertex_layout();

// The cells a frustum can see on the plane of a tile map, or none when a side edge of the frustum
// never reaches that plane.
std::optional<TileRect> visible_tile_rect(const Matrix4& global_transform, const std::array<Vector3, 8>& frustum_corners);

class TileMap final : public NodeKind<TileMap> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0xaa9a3385a4af4fafull, 0xa69a8d3af1a3aa67ull);
  static constexpr std::string_view KIND_GROUP = "2D";

  // A default Base, no tile set, no tiles, tile scale (1, 1), no brush, no effects; every
  // inheritable field marked modified.
  TileMap();
  // Shares the three resources, copies the scale and every flag; the hidden set starts empty and
  // the effect lists hold the same effects.
  TileMap(const TileMap& other);
  TileMap& operator=(const TileMap& other);

  Base base;

  const std::optional<TileSetResource>& tile_set() const { return *tile_set_; }
  void set_tile_set(std::optional<TileSetResource> tile_set) { tile_set_.set_value_and_mark_modified(std::move(tile_set)); }
  const std::optional<TileMapDataResource>& tiles() const { return *tiles_; }
  void set_tiles(std::optional<TileMapDataResource> tiles) { tiles_.set_value_and_mark_modified(std::move(tiles)); }
  Vector2 tile_scale() const { return *tile_scale_; }
  void set_tile_scale(Vector2 scale) { tile_scale_.set_value_and_mark_modified(scale); }
  const std::optional<TileMapBrushResource>& active_brush() const { return *active_brush_; }
  void set_active_brush(std::optional<TileMapBrushResource> brush) {
    active_brush_.set_value_and_mark_modified(std::move(brush));
  }
  std::vector<SharedTileMapEffect>& before_effects() { return before_effects_; }
  std::vector<SharedTileMapEffect>& after_effects() { return after_effects_; }
  const Mutex<HiddenTiles>& hidden_tiles() const { return *hidden_tiles_; }

  // ---- Node interface.
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  // The box around every occupied cell, x mirrored; the empty box without loaded tiles.
  AxisAlignedBoundingBox local_bounds() const override;
  AxisAlignedBoundingBox world_bounds() const override;
  bool gather_render_data(RenderContext& context) override;
  Result<void, std::string> check_setup(const Graph& graph) const override;

 private:
  template <class>
  friend struct TypeMeta;
  friend class TileMapBuilder;

  InheritableVariable<std::optional<TileSetResource>> tile_set_;
  InheritableVariable<std::optional<TileMapDataResource>> tiles_;
  InheritableVariable<Vector2> tile_scale_;
  InheritableVariable<std::optional<TileMapBrushResource>> active_brush_;
  std::unique_ptr<Mutex<HiddenTiles>> hidden_tiles_;
  std::vector<SharedTileMapEffect> before_effects_;
  std::vector<SharedTileMapEffect> after_effects_;
};

class TileMapBuilder {
 public:
  explicit TileMapBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

  TileMapBuilder& with_tile_set(TileSetResource tile_set) {
    tile_set_ = std::move(tile_set);
    return *this;
  }
  TileMapBuilder& with_tiles(TileMapData tiles) {
    tiles_ = std::move(tiles);
    return *this;
  }
  TileMapBuilder& with_tile_scale(Vector2 scale) {
    tile_scale_ = scale;
    return *this;
  }
  TileMapBuilder& with_before_effects(std::vector<SharedTileMapEffect> effects) {
    before_effects_ = std::move(effects);
    return *this;
  }
  TileMapBuilder& with_after_effects(std::vector<SharedTileMapEffect> effects) {
    after_effects_ = std::move(effects);
    return *this;
  }

  // The tiles go into a new embedded resource.
  TileMap build_tile_map();
  Node build_node() { return Node::make(build_tile_map()); }
  Handle<Node> build(Graph& graph);

 private:
  BaseBuilder base_builder_;
  std::optional<TileSetResource> tile_set_;
  TileMapData tiles_;
  Vector2 tile_scale_{1.0f, 1.0f};
  std::vector<SharedTileMapEffect> before_effects_;
  std::vector<SharedTileMapEffect> after_effects_;
};

// "Tile Map": a tile map named "Tile Map" with the builder's defaults.
std::span<const NodeKindVariant> tile_map_variants();
Node new_default_tile_map();

template <>
struct TypePath<TileMap> {
  static constexpr std::string_view value = "tesmo_impl::scene::tilemap::TileMap";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TileMap>();
