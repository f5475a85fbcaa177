/*
 * Draws a tile map by walking its occupied cells and pushing one quad for each cell that is
 * visible and not hidden, and also holds the node's bounds, serialization, copying, builder and
 * reflection data. A render goes through gather_render_data, which locks the tile set and the
 * hidden-cell set, intersects the frustum with the map's plane to get a cell rectangle, runs the
 * before effects, draws the stored tiles and then runs the after effects. Effects and stored tiles
 * share one path: push_tile_render_data looks the tile up and emit_tile_quad writes its vertices
 * and triangles. The hidden set is how effects talk to the tile loop, so it is cleared before they
 * run and read only after the before effects have finished.
 */
#include "scene/tilemap/tilemap.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/fatal.hpp"
#include "core/math/frustum.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "material/builtin/builtin_materials.hpp"
#include "scene/base_meta.hpp"
#include "scene/graph/graph.hpp"
#include "scene/render_data.hpp"
#include "scene/tilemap/tilemap_meta.hpp"

namespace tesmo {

namespace {

using U = VertexAttributeUsage;
using D = VertexAttributeDataType;
// Must describe TileMapVertex field by field in the same order, because vertices reach the buffer
// as raw bytes: 12 bytes of position, 8 of texture coordinates and 4 of colour.
constexpr std::array<VertexAttributeDescriptor, 3> TILE_LAYOUT = {{
    {U::Position, D::F32, 3, 0, 0, false},
    {U::TexCoord0, D::F32, 2, 0, 1, false},
    {U::Color, D::U8, 4, 0, 2, true},
}};

struct TileMapVertex {
  Vector3 position;
  Vector2 tex_coord;
  std::array<uint8_t, 4> color;
};
// Padding or an extra member would shift the raw bytes away from TILE_LAYOUT, so the build stops
// here instead.
static_assert(sizeof(TileMapVertex) == 24);

// Divides by w so that a projective matrix also works; a zero w skips the division and returns xyz
// as they are.
Vector3 tile_transform_point(const Matrix4& m, const Vector3& p) {
  const Vector4 v = m * Vector4(p, 1.0f);
  return v.w != 0.0f ? Vector3(v.x / v.w, v.y / v.w, v.z / v.w) : Vector3(v);
}

// floor(v) as a 32-bit integer, saturating, NaN giving 0.
int32_t floor_to_i32(float v) {
  // Floors rather than truncates so that negative positions land in the right cell: -0.5 gives -1,
  // where a plain cast would give 0. The range checks must come before the cast, since casting an
  // out-of-range float is undefined. 2147483648.0f is one above the largest int32_t, hence the >=
  // there, while -2147483648.0f itself still fits.
  const float f = std::floor(v);
  if (std::isnan(f)) return 0;
  if (f >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (f < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(f);
}

// The transform from cell space: the global transform with its first column negated.
Matrix4 cell_transform(const Matrix4& global) {
  // Cell x grows towards local -X: cell (2, 0) spans local x from -3 to -2. Drawing, visibility
  // and local_bounds all rely on this same mirroring and must change together.
  Matrix4 m = global;
  m[0] = -m[0];
  return m;
}

}  // namespace

std::span<const VertexAttributeDescriptor> tile_vertex_layout() { return TILE_LAYOUT; }

// Both spans are half-open and the key is compared as the chunk's first cell. A rectangle with x =
// 5 and w = 3 covers cells 5 to 7, so a chunk starting at 8 fails key.x < x + w. Widening the key
// first keeps the addition of the chunk size from overflowing near the int32_t limit.
bool TileRect::overlaps_chunk(IVector2 key) const {
  return x < int64_t{key.x} + TILE_MAP_CHUNK_SIZE && key.x < x + w && key.y < y + h && y < int64_t{key.y} + TILE_MAP_CHUNK_SIZE;
}

// Intersects the four edges that join corner k to corner k + 4 with the map's plane, takes each
// hit back to cell space and returns the rectangle around the four cells. The caller treats an
// absent result as no culling, so every cell is then drawn.
std::optional<TileRect> visible_tile_rect(const Matrix4& global, const std::array<Vector3, 8>& corners) {
  const Vector3 n(global[2]);
  const Vector3 t(global[3]);
  Vector3 normal(0.0f, 1.0f, 0.0f);
  float offset = 0.0f;
  // A Z axis scaled to almost nothing cannot be normalized; the plane then stays the one through
  // the origin with normal +Y.
  if (glm::length(n) > 1.1920929e-7f) {
    normal = n / glm::length(n);
    offset = -glm::dot(normal, t);
  }
  const Matrix4 m = cell_transform(global);
  const bool invertible = glm::determinant(m) != 0.0f;
  const Matrix4 inverse = invertible ? glm::inverse(m) : Matrix4(1.0f);
  int32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  for (size_t k = 0; k < 4; ++k) {
    const Vector3 a = corners[k], b = corners[k + 4];
    // Solves dot(normal, a + s * (b - a)) + offset = 0 for s. With normal (0, 0, 1), offset 0, a.z
    // = 10 and b.z = -10, s is -10 / -20 = 0.5, halfway along the edge.
    const float s = -(glm::dot(normal, a) + offset) / glm::dot(normal, b - a);
    // Written as a negated range test so that NaN is rejected too, which an edge lying in the
    // plane produces as 0 / 0.
    if (!(s >= 0.0f && s <= 1.0f)) return std::nullopt;
    const Vector3 on_plane = a + s * (b - a);
    // A singular transform has no inverse, so each hit becomes cell (0, 0) and the result is a
    // single cell.
    const Vector3 cell = invertible ? tile_transform_point(inverse, on_plane) : Vector3(0.0f);
    const int32_t cx = floor_to_i32(cell.x), cy = floor_to_i32(cell.y);
    if (k == 0) {
      min_x = max_x = cx;
      min_y = max_y = cy;
    } else {
      min_x = std::min(min_x, cx);
      max_x = std::max(max_x, cx);
      min_y = std::min(min_y, cy);
      max_y = std::max(max_y, cy);
    }
  }
  // Both extremes are included, hence the + 1: cells 2 to 5 give a width of 4. The subtraction is
  // done in 64 bits because saturated ends can lie 4294967295 apart.
  return TileRect{min_x, min_y, int64_t{max_x} - min_x + 1, int64_t{max_y} - min_y + 1};
}

// ---- Drawing one cell.

void TileMapRenderContext::push_tile_render_data(IVector2 p, TileDefinitionHandle handle) {
  if (handle.is_empty()) return;
  TileRenderData data{std::nullopt, MISSING_TILE_COLOR, false};
  if (tile_set_) {
    std::optional<TileRenderData> found = tile_set_->tile_render_data(TileSetPosition::cell(handle));
    if (!found) return;
    data = std::move(*found);
  }
  emit_tile_quad(p, data);
}

void TileMapRenderContext::emit_tile_quad(IVector2 p, const TileRenderData& data) {
  if (data.is_empty) return;
  const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
  // The order is right top, left top, left bottom, right bottom in cell space, and the uv list
  // below must keep the same order or the texture turns on the quad.
  const Vector3 corners[4] = {tile_transform_point(transform_, {x + 1.0f, y + 1.0f, 0.0f}),
                              tile_transform_point(transform_, {x, y + 1.0f, 0.0f}),
                              tile_transform_point(transform_, {x, y, 0.0f}),
                              tile_transform_point(transform_, {x + 1.0f, y, 0.0f})};
  std::array<Vector2, 4> uv{};
  MaterialResource material(builtin_standard_2d_material().resource);
  if (data.material_bounds) {
    const TileBounds& b = data.material_bounds->bounds;
    uv = {Vector2(b.right_top_corner), Vector2(b.left_top_corner), Vector2(b.left_bottom_corner),
          Vector2(b.right_bottom_corner)};
    material = data.material_bounds->material;
  }
  const std::array<uint8_t, 4> colour = {data.color.r, data.color.g, data.color.b, data.color.a};
  std::array<TileMapVertex, 4> quad{};
  for (size_t k = 0; k < 4; ++k) quad[k] = {corners[k], uv[k], colour};

  // Uses the map's origin rather than the cell's position, so all quads of one map are sorted by
  // the same point.
  const uint64_t sort_index = context_.calculate_sorting_index(Vector3(transform_[3]));
  context_.storage->push_triangles(
      *context_.dynamic_surface_cache, TILE_LAYOUT, material, RenderPath::Forward, sort_index, node_,
      [&](VertexBuffer& vertices, TriangleBuffer& triangles) {
        if (vertices.vertex_size() != sizeof(TileMapVertex)) fatal("a tile batch must hold 24-byte vertices");
        // The buffer may already hold other quads, so indices are relative to its count before the
        // push: with 8 vertices present, the triangles are (8, 9, 10) and (10, 11, 8).
        const uint32_t first = vertices.vertex_count();
        (void)vertices.edit().push_vertices_bytes(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(quad.data()), sizeof(quad)),
            sizeof(TileMapVertex));
        auto edit = triangles.edit();
        edit.push({first, first + 1, first + 2});
        edit.push({first + 2, first + 3, first});
      },
      std::nullopt);
}

// ---- The node.

TileMap::TileMap()
    : tile_set_(InheritableVariable<std::optional<TileSetResource>>::new_modified(std::nullopt)),
      tiles_(InheritableVariable<std::optional<TileMapDataResource>>::new_modified(std::nullopt)),
      tile_scale_(InheritableVariable<Vector2>::new_modified(Vector2(1.0f, 1.0f))),
      active_brush_(InheritableVariable<std::optional<TileMapBrushResource>>::new_modified(std::nullopt)),
      hidden_tiles_(std::make_unique<Mutex<HiddenTiles>>()) {}

// The hidden set sits behind a unique_ptr and cannot be copied; a fresh one loses nothing, because
// gather_render_data clears the set before using it.
TileMap::TileMap(const TileMap& other)
    : NodeKind<TileMap>(other),
      base(other.base),
      tile_set_(other.tile_set_),
      tiles_(other.tiles_),
      tile_scale_(other.tile_scale_),
      active_brush_(other.active_brush_),
      hidden_tiles_(std::make_unique<Mutex<HiddenTiles>>()),
      before_effects_(other.before_effects_),
      after_effects_(other.after_effects_) {}

TileMap& TileMap::operator=(const TileMap& other) {
  // Without this test, assigning a map to itself would throw away its hidden set.
  if (this != &other) {
    base = other.base;
    tile_set_ = other.tile_set_;
    tiles_ = other.tiles_;
    tile_scale_ = other.tile_scale_;
    active_brush_ = other.active_brush_;
    // Destroys the old mutex, so nobody may hold its lock or keep a reference from hidden_tiles()
    // across an assignment.
    hidden_tiles_ = std::make_unique<Mutex<HiddenTiles>>();
    before_effects_ = other.before_effects_;
    after_effects_ = other.after_effects_;
  }
  return *this;
}

AxisAlignedBoundingBox TileMap::local_bounds() const {
  if (!*tiles_) return {};
  // The guard must live until the walk ends, since data points into the locked resource.
  HeaderGuard guard = (*tiles_)->untyped().lock();
  const TileMapData* data = loaded_data<TileMapData>(*guard);
  if (!data) return {};
  bool any = false;
  int64_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  data->for_each([&](IVector2 q, TileDefinitionHandle) {
    // The extremes start from the first cell rather than from 0; otherwise a map lying far from
    // the origin would get a box stretched to reach it.
    if (!any) {
      min_x = max_x = q.x;
      min_y = max_y = q.y;
      any = true;
      return;
    }
    min_x = std::min<int64_t>(min_x, q.x);
    max_x = std::max<int64_t>(max_x, q.x);
    min_y = std::min<int64_t>(min_y, q.y);
    max_y = std::max<int64_t>(max_y, q.y);
  });
  if (!any) return {};
  AxisAlignedBoundingBox box;
  // Mirroring swaps the X ends, and the + 1 takes in the far side of the last cell. Cells x 2 to 4
  // and y 0 to 1 give x from -5 to -2 and y from 0 to 2, flat in Z.
  box.min = Vector3(-static_cast<float>(max_x + 1), static_cast<float>(min_y), 0.0f);
  box.max = Vector3(-static_cast<float>(min_x), static_cast<float>(max_y + 1), 0.0f);
  return box;
}

AxisAlignedBoundingBox TileMap::world_bounds() const { return local_bounds().transform(base.global_transform()); }

Result<void, std::string> TileMap::check_setup(const Graph& graph) const {
  (void)graph;
  // Only the presence of the resource is tested, not whether it has loaded; gather_render_data
  // draws nothing without one.
  if (!*tile_set_) return Err{std::string("Tile set resource is not set. Tile map will not be rendered correctly!")};
  return {};
}

bool TileMap::gather_render_data(RenderContext& context) {
  if (!render_filter(context.frustum, context.render_mask)) return false;
  if (is_shadow_render_pass(context.render_pass_name.view())) return false;
  if (!*tile_set_) return false;

  // Lock order: the tile set, the hidden cells, each effect in turn, the tiles.
  HeaderGuard tile_set_guard = (*tile_set_)->untyped().lock();
  // Null when the resource holds no loaded tile set. Rendering still goes on, and tiles then
  // appear as untextured placeholder quads.
  const TileSet* tile_set = loaded_data<TileSet>(*tile_set_guard);
  // Held until the method returns, so effects must reach the set through the context; locking
  // hidden_tiles() themselves would wait for a lock this call already owns.
  auto hidden = lock_with_timeout(*hidden_tiles_);
  // The set outlives a render, so cells hidden for the previous frame or observer would otherwise
  // stay hidden.
  hidden->clear();
  std::optional<TileRect> visible;
  if (context.frustum) visible = visible_tile_rect(base.global_transform(), context.frustum->corners());
  TileMapRenderContext tile_context(context, *hidden, base.self_handle(), cell_transform(base.global_transform()),
                                    tile_set, visible);
  auto run = [&](const std::vector<SharedTileMapEffect>& effects) {
    for (const SharedTileMapEffect& effect : effects) {
      // Released at the end of each iteration, so no two effects of the list are locked together
      // here.
      auto locked = lock_with_timeout(*effect);
      (*locked)->render_special_tiles(tile_context);
    }
  };
  // Runs before the tiles are looked at, so these effects draw even when the map has no tiles, and
  // the cells they hide are known before the first one is drawn.
  run(before_effects_);
  if (!*tiles_) return false;
  HeaderGuard tiles_guard = (*tiles_)->untyped().lock();
  const TileMapData* data = loaded_data<TileMapData>(*tiles_guard);
  if (!data) return false;

  // Hiding goes by cell position, while animation only swaps the handle, so an animated tile keeps
  // its cell. Without an animated version the stored handle is drawn.
  auto draw = [&](IVector2 p, TileDefinitionHandle h) {
    if (hidden->count(p)) return;
    if (tile_set)
      if (auto animated = tile_set->animated_version(context.elapsed_time, h)) h = *animated;
    tile_context.push_tile_render_data(p, h);
  };
  if (visible) {
    for (const auto& entry : data->content) {
      // Skips whole chunks cheaply; the cell test below is still needed because a chunk may
      // straddle the edge of the rectangle.
      if (!visible->overlaps_chunk(entry.first)) continue;
      entry.second.for_each(entry.first, [&](IVector2 p, TileDefinitionHandle h) {
        if (visible->contains(p)) draw(p, h);
      });
    }
  } else {
    data->for_each(draw);
  }
  // Cells these effects hide no longer matter for this render, as the stored tiles are already
  // pushed.
  run(after_effects_);
  return false;
}

VisitResult TileMap::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  uint8_t version = 0;
  TESMO_TRY_VOID(tesmo::visit(version, "Version", visitor));
  TESMO_TRY_VOID(base.visit("Base", visitor));
  TESMO_TRY_VOID(tesmo::visit(tile_set_, "TileSet", visitor));
  TESMO_TRY_VOID(tesmo::visit(tile_scale_, "TileScale", visitor));
  TESMO_TRY_VOID(tesmo::visit(active_brush_, "ActiveBrush", visitor));
  // Checked only after the earlier fields were visited, so a failed load can leave the node partly
  // filled, with its tiles untouched.
  if (version != 0) return Err{VisitError::user("Unknown version")};
  return tesmo::visit(tiles_, "Tiles", visitor);
}

// ---- Building.

TileMap TileMapBuilder::build_tile_map() {
  // Moves the base, tile set, tiles and effects out of the builder, so use a builder for one build
  // only. The active brush keeps the empty default of the constructor.
  TileMap map;
  map.base = std::move(base_builder_).build_base();
  map.tile_set_ = InheritableVariable<std::optional<TileSetResource>>::new_modified(std::move(tile_set_));
  // Made even when with_tiles was not called, so a built map has an empty tile resource where a
  // default-constructed one has none.
  map.tiles_ = InheritableVariable<std::optional<TileMapDataResource>>::new_modified(TileMapDataResource(
      UntypedResource::new_embedded(std::make_unique<TileMapData>(std::move(tiles_)))));
  map.tile_scale_ = InheritableVariable<Vector2>::new_modified(tile_scale_);
  map.before_effects_ = std::move(before_effects_);
  map.after_effects_ = std::move(after_effects_);
  return map;
}

Handle<Node> TileMapBuilder::build(Graph& graph) { return graph.add_node(build_node()); }

namespace {

Node preset_tile_map() { return TileMapBuilder(BaseBuilder().with_name("Tile Map")).build_node(); }

constexpr std::array<NodeKindVariant, 1> TILEMAP_VARIANTS = {{{"Tile Map", &preset_tile_map}}};

void debug_effects(DebugFormatter& f, const std::vector<SharedTileMapEffect>& effects) {
  DebugList list(f);
  // Writes a fixed word for each effect instead of locking it, so a debug print does not wait for
  // an effect in use.
  for (size_t i = 0; i < effects.size(); ++i) list.item([](DebugFormatter& g) { g.write("TileMapEffect"); });
  list.finish();
}

}  // namespace

std::span<const NodeKindVariant> tile_map_variants() { return TILEMAP_VARIANTS; }

// Unlike the preset above, this map keeps the default Base and has no tile resource.
Node new_default_tile_map() { return Node::make(TileMap()); }

void debug_form(DebugFormatter& f, const std::unique_ptr<Mutex<HiddenTiles>>& hidden) {
  DebugList list(f, true);
  // Tries the lock without waiting; if a render holds it, the list prints as empty, which
  // therefore does not prove that no cell is hidden.
  if (auto guard = try_lock_for(*hidden, std::chrono::nanoseconds(0))) {
    for (const IVector2& cell : **guard) list.item([&](DebugFormatter& g) { debug_value(g, cell); });
  }
  list.finish();
}

void debug_form(DebugFormatter& f, const std::vector<SharedTileMapEffect>& effects) { debug_effects(f, effects); }

}  // namespace tesmo

// The fields marked skip_visit are the ones TileMap::visit leaves out, so effects are not saved
// and have to be attached again after loading. The tiles are hidden but still visited.
TESMO_DESCRIBE(
    tesmo::TileMap, "tesmo_impl::scene::tilemap::TileMap", "tesmo-impl",
    " Tile map is a 2D \"image\", made out of a small blocks called tiles. Tile maps used in 2D games to build "
    "game worlds quickly and easily. Each tile is represented by a [`TileDefinitionHandle`] which contains the "
    "position of a page and the position of a tile within that page. The rendering data of the tile map is fetched "
    "from the tile map's tile set resource. A tile map may also have optional [`TileMapEffect`] objects that can "
    "change how it renders, hiding some tiles or drawing tiles of their own. Use [`TileMapBuilder`] to make a new "
    "one in code.",
    TESMO_FIELD(base),
    ::tesmo::make_field("tile_set", &Self::tile_set_,
                        {.description = " The source of rendering data for tiles in this tile map."}),
    ::tesmo::make_field("tiles", &Self::tiles_, {.hidden = true}),
    ::tesmo::make_field("tile_scale", &Self::tile_scale_, {}),
    ::tesmo::make_field("active_brush", &Self::active_brush_, {}),
    ::tesmo::make_field("hidden_tiles", &Self::hidden_tiles_, {.hidden = true, .skip_visit = true}),
    ::tesmo::make_field("before_effects", &Self::before_effects_, {.hidden = true, .skip_visit = true}),
    ::tesmo::make_field("after_effects", &Self::after_effects_, {.hidden = true, .skip_visit = true}))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::TileMap)

TESMO_REFLECT(tesmo::TileMap)
