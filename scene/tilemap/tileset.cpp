/*
 * Looks up what a position in a tile set shows, reads and writes tile sets with their value types,
 * and derives two caches from the pages. A lookup first resolves a position to a handle, following
 * one reference if the page is a transform or animation page, then takes bounds and data from the
 * atlas or freeform page that the handle names. The caches are not stored and go stale when pages
 * change until they are rebuilt. A load runs from TileSetLoader through load_visited to
 * load_tile_set_from_bytes, which rebuilds both before handing the set over.
 */
#include "scene/tilemap/tileset.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/visitor/visitor.hpp"
#include "material/builtin/builtin_shaders.hpp"
#include "resource/manager.hpp"
#include "resource/path.hpp"
#include "scene/tilemap/tilemap_meta.hpp"

namespace tesmo {

// ---- Handles.

bool fits_i16(IVector2 v) {
  // The check is made on the 32-bit value, before any narrowing: -32768 and 32767 pass, 32768 does
  // not.
  auto fits = [](int32_t c) { return c >= std::numeric_limits<int16_t>::min() && c <= std::numeric_limits<int16_t>::max(); };
  return fits(v.x) && fits(v.y);
}

// Both positions are checked before they are narrowed. Otherwise a page at x = 40000 could wrap to
// -25536 and the handle would name a different page.
std::optional<TileDefinitionHandle> TileDefinitionHandle::try_from(IVector2 page, IVector2 tile) {
  if (!fits_i16(page) || !fits_i16(tile)) return std::nullopt;
  return TileDefinitionHandle{I16Vector2(page), I16Vector2(tile)};
}

VisitResult TileDefinitionHandle::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(tesmo::visit(page, "Page", visitor));
  return tesmo::visit(tile, "Tile", visitor);
}

// Page (1, -2) with tile (3, -4) prints as TileDefinitionHandle(1,-2;3,-4).
void debug_form(DebugFormatter& f, const TileDefinitionHandle& h) {
  f.write(fmt::format("TileDefinitionHandle({},{};{},{})", h.page.x, h.page.y, h.tile.x, h.tile.y));
}

void debug_form(DebugFormatter& f, const NineI8& nine) {
  const auto& v = nine.values;
  f.write(fmt::format("NineI8[{} {} {}/{} {} {}/{} {} {}]", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]));
}

// ---- Value visits.

VisitResult visit(Tiles& tiles, std::string_view name, Visitor& visitor) { return visit_tiles(tiles, name, visitor); }

// The explicit template argument selects the generic visit. A plain call would prefer this
// non-template overload and recurse without end; the two overloads below rely on the same point.
VisitResult visit(TileCollider& collider, std::string_view name, Visitor& visitor) {
  return visit<TileCollider>(collider, name, visitor);
}

VisitResult visit(TileSetPropertyValue& value, std::string_view name, Visitor& visitor) {
  return visit<TileSetPropertyValue>(value, name, visitor);
}

VisitResult visit(TileData& data, std::string_view name, Visitor& visitor) { return visit<TileData>(data, name, visitor); }

VisitResult NineI8::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  // When writing, this is the array's size; when reading, the visit replaces it with the stored
  // count.
  uint32_t length = static_cast<uint32_t>(values.size());
  TESMO_TRY_VOID(tesmo::visit(length, "Length", visitor));
  // The check must precede the loop, which trusts the count as an index bound. A shorter count is
  // accepted: with 4, the first four values are read and the other five keep what they held.
  if (visitor.is_reading() && length > values.size())
    return Err{VisitError::user("Not enough space in static array, got " + std::to_string(length) + ", needed " +
                                std::to_string(values.size()) + "!")};
  for (uint32_t i = 0; i < length; ++i) TESMO_TRY_VOID(tesmo::visit(values[i], item_name(i), visitor));
  return {};
}

// ---- Colliders.

std::string CustomTileCollider::text() const {
  std::string out;
  // A space goes before every piece but the first, so vertices and triangles share one list, as in
  // "(0.5, 1.5) [0, 1, 2]".
  auto separate = [&] {
    if (!out.empty()) out += ' ';
  };
  for (const Vector2& v : vertices) {
    separate();
    out += fmt::format("({}, {})", v.x, v.y);
  }
  for (const TriangleDefinition& t : triangles) {
    separate();
    out += fmt::format("[{}, {}, {}]", t[0], t[1], t[2]);
  }
  return out;
}

std::string CustomTileCollider::debug_text() const { return debug_text_of(*this); }

VisitResult CustomTileCollider::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  if (!visitor.is_reading()) {
    TESMO_TRY_VOID(tesmo::visit(vertices, "Vertices", visitor));
    return tesmo::visit(triangles, "Triangles", visitor);
  }
  // Reading goes into locals that replace the members after every check has passed, so a failed
  // read leaves the collider as it was.
  std::vector<Vector2> read_vertices;
  std::vector<TriangleDefinition> read_triangles;
  TESMO_TRY_VOID(tesmo::visit(read_vertices, "Vertices", visitor));
  TESMO_TRY_VOID(tesmo::visit(read_triangles, "Triangles", visitor));
  // With 3 vertices, index 3 is refused. After a successful read, each triangle index therefore
  // names an existing vertex.
  for (const TriangleDefinition& t : read_triangles)
    for (uint32_t index : t.indices)
      if (index >= read_vertices.size())
        return Err{VisitError::user(fmt::format("A triangle of a custom tile collider refers to vertex {} of {}!",
                                                index, read_vertices.size()))};
  vertices = std::move(read_vertices);
  triangles = std::move(read_triangles);
  return {};
}

std::string tile_collider_text(const TileCollider& collider) {
  switch (collider.index()) {
    case 0: return "None";
    case 1: return "Rectangle";
    case 2: {
      const CustomTileColliderResource& resource = std::get<2>(collider);
      // The state is checked before the data is used, since a resource that is still loading or
      // has failed has no shape to print.
      auto data = resource.data_ref();
      if (!data.header().state.is_ok()) return "Custom(unloaded)";
      return "Custom(" + data->text() + ")";
    }
    default: return "Mesh";
  }
}

// ---- Materials of tiles.

const MaterialResource& builtin_tile_material() {
  // The material is built on the first call and shared from then on. Its fixed id gives it the
  // same identity in every run.
  static const MaterialResource material(UntypedResource::new_ok(
      Uuid::from_u128(0x36bf5b66b4fa4bcaull, 0x80eb33a271d8f825ull), ResourceKind::External,
      std::make_unique<Material>(Material::from_shader(ShaderResource(builtin_tile_shader().resource)))));
  return material;
}

// Each default value builds an embedded material of its own, unlike the shared one above, so
// default construction is not free.
TileMaterialBounds::TileMaterialBounds()
    : material(MaterialResource(UntypedResource::new_embedded(
          std::make_unique<Material>(Material::from_shader(ShaderResource(builtin_tile_shader().resource)))))) {}

// The shared built-in material is cloned so that editing one page's material does not change the
// others.
TileMaterial::TileMaterial() : material(deep_clone(builtin_tile_material())) {}

bool TileSetPageSource::contains_tile(IVector2 position) const {
  return std::visit(
      [&](const auto& source) {
        using S = std::decay_t<decltype(source)>;
        if constexpr (std::is_same_v<S, page_source::Atlas>) {
          return source.value.tiles.contains(position);
        } else if constexpr (std::is_same_v<S, page_source::Freeform>) {
          return source.value.contains(position);
        } else {
          // Transform and animation pages both keep a grid of handles, so this branch tells
          // whether a reference stands in the cell, not whether its target exists.
          return source.value.tiles.grid.contains(position);
        }
      },
      static_cast<const Variant&>(*this));
}

// ---- Caches.

void TileSet::rebuild_transform_map() {
  transform_map.clear();
  for (const auto& [position, page] : pages) {
    const auto* transform = std::get_if<page_source::Transform>(&page.source);
    // A handle cannot hold a position outside the 16-bit range, so such pages, and such cells
    // below, get no entry.
    if (!transform || !fits_i16(position)) continue;
    for (const auto& [cell, handle] : transform->value.tiles.grid.map) {
      if (!fits_i16(cell)) continue;
      // The key is the tile referred to and the value is where the reference stands: handle H in
      // cell (5, 1) of page (2, 0) gives H -> (2,0;5,1). If several cells hold H, the last one
      // visited wins.
      transform_map.insert_or_assign(handle, TileDefinitionHandle{I16Vector2(position), I16Vector2(cell)});
    }
  }
}

namespace {

// Sequences by their start: page y descending then x ascending, then cell y descending then x
// ascending. True when a orders before b.
bool orders_before(const TileDefinitionHandle& a, const TileDefinitionHandle& b) {
  if (a.page.y != b.page.y) return a.page.y > b.page.y;
  if (a.page.x != b.page.x) return a.page.x < b.page.x;
  if (a.tile.y != b.tile.y) return a.tile.y > b.tile.y;
  return a.tile.x < b.tile.x;
}

}  // namespace

void TileSet::rebuild_animation_cache() {
  animation_map.animations.clear();
  animation_map.handle_to_animation.clear();
  for (const auto& [position, page] : pages) {
    const auto* animation = std::get_if<page_source::Animation>(&page.source);
    if (!animation) continue;
    const auto& grid = animation->value.tiles.grid;
    for (const auto& [cell, handle] : grid.map) {
      // A cell with a left neighbour belongs to a run that starts further left. Of cells 3, 4 and
      // 5 in a row, cell 3 alone starts a sequence, with length 3. The test for the minimum keeps
      // cell.x - 1 from overflowing.
      if (cell.x != std::numeric_limits<int32_t>::min() && grid.contains({cell.x - 1, cell.y})) continue;
      int64_t length = 1;
      // The 64-bit counter can step past the largest 32-bit x and end the loop instead of
      // overflowing.
      for (int64_t x = int64_t{cell.x} + 1; x <= std::numeric_limits<int32_t>::max() &&
                                            grid.contains({static_cast<int32_t>(x), cell.y});
           ++x)
        ++length;
      auto start = TileDefinitionHandle::try_from(position, cell);
      if (!start) continue;
      animation_map.animations.push_back(
          {*start, static_cast<int32_t>(std::min<int64_t>(length, std::numeric_limits<int32_t>::max()))});
    }
  }
  // Tiles are mapped in a second pass, once every start is known. The start came from an animation
  // page in the first pass, so the page lookup and the variant access below succeed.
  for (size_t s = 0; s < animation_map.animations.size(); ++s) {
    const TileAnimation& sequence = animation_map.animations[s];
    const auto& grid = std::get<page_source::Animation>(pages.at(IVector2(sequence.start.page)).source).value.tiles.grid;
    for (int32_t k = 0; k < sequence.length; ++k) {
      const int64_t x = int64_t{sequence.start.tile.x} + k;
      if (x > std::numeric_limits<int16_t>::max()) break;
      const TileDefinitionHandle* h = grid.find({static_cast<int32_t>(x), sequence.start.tile.y});
      if (!h) continue;
      auto [entry, inserted] = animation_map.handle_to_animation.try_emplace(*h, AnimationRef{Usize(s), k});
      if (inserted) continue;
      const AnimationRef old = entry->second;
      // A tile that stands in several places gets one entry. Being the first frame of a sequence
      // beats being a later frame; otherwise the start that orders first wins, so the result does
      // not hang on the order of the pages map. Within one sequence the earliest frame stays.
      const bool first = k == 0, old_first = old.offset == 0;
      const bool replace = (first && !old_first) ||
                           (first == old_first && orders_before(sequence.start, animation_map.animations[old.index].start));
      if (replace) entry->second = AnimationRef{Usize(s), k};
    }
  }
}

// ---- Lookups.

bool TileSet::page_has_tile(IVector2 page, IVector2 tile) const {
  auto it = pages.find(page);
  return it != pages.end() && it->second.source.contains_tile(tile);
}

bool TileSet::is_missing_tile(const TileSetPosition& p) const {
  auto it = pages.find(p.page);
  // A whole page is missing when the page is absent. A tile is missing when its page exists but
  // lacks it; on an absent page this returns false, and tile_render_data then falls through to its
  // missing colour.
  if (p.stage == TileSetStage::WholePage) return it == pages.end();
  return it != pages.end() && !it->second.source.contains_tile(p.tile);
}

std::optional<TileDefinitionHandle> TileSet::resolve_position(const TileSetPosition& p) const {
  auto it = pages.find(p.page);
  if (it == pages.end()) return std::nullopt;
  const TileSetPage& page = it->second;
  // A page is shown by its icon, which is resolved in turn, so an icon on a transform page leads
  // to the tile referred to there.
  if (p.stage == TileSetStage::WholePage) return resolve_position(TileSetPosition::cell(page.icon));
  // One reference is followed and the stored handle is returned unchecked; callers test whether it
  // names a real tile.
  if (const auto* transform = std::get_if<page_source::Transform>(&page.source)) {
    const TileDefinitionHandle* h = transform->value.tiles.grid.find(p.tile);
    return h ? std::optional(*h) : std::nullopt;
  }
  if (const auto* animation = std::get_if<page_source::Animation>(&page.source)) {
    const TileDefinitionHandle* h = animation->value.tiles.grid.find(p.tile);
    return h ? std::optional(*h) : std::nullopt;
  }
  if (!page.source.contains_tile(p.tile)) return std::nullopt;
  return TileDefinitionHandle::try_from(p.page, p.tile);
}

bool TileSet::is_material_tile(TileDefinitionHandle h) const {
  auto it = pages.find(IVector2(h.page));
  if (it == pages.end()) return false;
  const TileSetPageSource& source = it->second.source;
  // A handle that leads to another transform or animation page fails here, so chains of references
  // are not drawn.
  return (std::holds_alternative<page_source::Atlas>(source) || std::holds_alternative<page_source::Freeform>(source)) &&
         source.contains_tile(IVector2(h.tile));
}

std::optional<TileMaterialBounds> TileSet::tile_bounds(const TileSetPosition& p) const {
  auto h = resolve_position(p);
  if (!h) return std::nullopt;
  auto it = pages.find(IVector2(h->page));
  if (it == pages.end()) return std::nullopt;
  if (const auto* atlas = std::get_if<page_source::Atlas>(&it->second.source)) {
    // Atlas cells run right from x = 0 and down from y = -1, so y = -1 is the top row. With 16 x
    // 16 tiles, cell (2, -3) gives column 2, row 2 and pixels (32, 32) to (48, 48).
    if (h->tile.x < 0 || h->tile.y > -1) return std::nullopt;
    const uint32_t c = static_cast<uint32_t>(h->tile.x), r = static_cast<uint32_t>(-1 - h->tile.y);
    const uint32_t w = atlas->value.tile_size.x, t = atlas->value.tile_size.y;
    TileMaterialBounds out;
    out.material = atlas->value.material;
    out.bounds = {{c * w, r * t}, {(c + 1) * w, r * t}, {(c + 1) * w, (r + 1) * t}, {c * w, (r + 1) * t}};
    return out;
  }
  if (const auto* freeform = std::get_if<page_source::Freeform>(&it->second.source)) {
    const TileDefinition* definition = freeform->value.find(IVector2(h->tile));
    if (definition) return definition->material_bounds;
  }
  return std::nullopt;
}

// The pointer leads into the page's own storage, so it must not be kept across changes to the tile
// set.
const TileData* TileSet::tile_data(const TileSetPosition& p) const {
  auto h = resolve_position(p);
  if (!h) return nullptr;
  auto it = pages.find(IVector2(h->page));
  if (it == pages.end()) return nullptr;
  if (const auto* freeform = std::get_if<page_source::Freeform>(&it->second.source)) {
    const TileDefinition* definition = freeform->value.find(IVector2(h->tile));
    return definition ? &definition->data : nullptr;
  }
  if (const auto* atlas = std::get_if<page_source::Atlas>(&it->second.source)) return atlas->value.tiles.find(IVector2(h->tile));
  return nullptr;
}

std::optional<TileRenderData> TileSet::tile_render_data(const TileSetPosition& p) const {
  // The result has three levels: nothing for a missing tile, the missing colour for a position
  // that leads to no drawable tile, and real bounds with the tile's colour.
  if (is_missing_tile(p)) return std::nullopt;
  const TileRenderData missing{std::nullopt, MISSING_TILE_COLOR, false};
  auto h = resolve_position(p);
  if (!h) return missing;
  // The empty handle is handled before the material test, which would otherwise look for it as an
  // ordinary tile.
  if (h->is_empty()) return TileRenderData{std::nullopt, Color::WHITE, true};
  if (!is_material_tile(*h)) return missing;
  auto bounds = tile_bounds(p);
  const TileData* data = tile_data(p);
  if (!bounds || !data) return missing;
  return TileRenderData{std::move(bounds), data->color, false};
}

std::optional<TileDefinitionHandle> TileSet::animated_version(float time, TileDefinitionHandle h) const {
  auto found = animation_map.handle_to_animation.find(h);
  if (found == animation_map.handle_to_animation.end()) return std::nullopt;
  const AnimationRef ref = found->second;
  // The cache may be older than the pages, so the index, the page and its kind are checked again
  // before use.
  if (ref.index >= animation_map.animations.size() || pages.empty()) return std::nullopt;
  const TileAnimation& sequence = animation_map.animations[ref.index];
  auto page = pages.find(IVector2(sequence.start.page));
  if (page == pages.end()) return std::nullopt;
  const auto* animation = std::get_if<page_source::Animation>(&page->second.source);
  if (!animation) return std::nullopt;
  const int64_t n = sequence.length;
  // At time 1.5 and 2 frames per second, a run of 4 gives frame 3. A tile at offset 2 then shows
  // step (2 + 3) % 4 = 1. A negative time wraps around from the end.
  float f = std::fmod(time * animation->value.frame_rate, static_cast<float>(n));
  if (f < 0.0f) f += static_cast<float>(n);
  const float floored = std::floor(f);
  int64_t frame = 0;
  // Converting a NaN or an out-of-range float to an integer is undefined, so those cases are
  // settled by hand; an infinite time, for one, gives NaN.
  if (std::isnan(floored)) {
    frame = 0;
  } else if (floored >= 9.2e18f) {
    frame = std::numeric_limits<int64_t>::max();
  } else if (floored <= -9.2e18f) {
    frame = std::numeric_limits<int64_t>::min();
  } else {
    frame = static_cast<int64_t>(floored);
  }
  // Adding n to a tiny negative remainder can round up to n itself, and the clamp brings that back
  // to the last frame.
  frame = std::clamp<int64_t>(frame, 0, n - 1);
  int64_t step = (ref.offset + frame) % n;
  if (step < 0) step += n;
  const TileDefinitionHandle* shown =
      animation->value.tiles.grid.find({static_cast<int32_t>(sequence.start.tile.x + step), sequence.start.tile.y});
  return shown ? std::optional(*shown) : std::nullopt;
}

// ---- As resource data.

std::string TileSet::debug_text() const { return debug_text_of(*this); }

VisitResult TileSet::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(tesmo::visit(pages, "Pages", visitor));
  TESMO_TRY_VOID(tesmo::visit(colliders, "Colliders", visitor));
  return tesmo::visit(properties, "Properties", visitor);
}

Result<void, std::string> TileSet::save(std::string_view path) { return save_as_text(*this, "TileSet", path); }

std::optional<ReflectRef> TileSet::as_reflect() { return reflect_ref(*this); }

Result<TileSet, VisitError> load_tile_set_from_bytes(std::span<const uint8_t> bytes, const ResourceManager& manager) {
  TileSet tile_set = TESMO_TRY(read_visited<TileSet>(bytes, manager, "TileSet"));
  // The visit restores neither cache, so both are rebuilt here; without this, animated_version
  // would find no sequences in a loaded set.
  tile_set.rebuild_transform_map();
  tile_set.rebuild_animation_cache();
  return tile_set;
}

TileSetLoader::TileSetLoader(const ResourceManager& manager) : manager_(manager.shared_state()) {}

bool TileSetLoader::is_native_extension(std::string_view extension) const {
  return eq_ignore_case_utf8(extension, "tileset");
}

LoaderFuture TileSetLoader::load(std::string path, std::shared_ptr<ResourceIo> io) {
  // The task receives the manager's state and a function pointer, not the loader, so the loader
  // may be destroyed while it runs.
  return load_visited<TileSet>(std::move(path), std::move(io), manager_, &load_tile_set_from_bytes);
}

std::unique_ptr<ResourceData> CustomTileCollider::try_clone_box() const {
  return std::make_unique<CustomTileCollider>(*this);
}

std::unique_ptr<ResourceData> TileSet::try_clone_box() const { return std::make_unique<TileSet>(*this); }

}  // namespace tesmo
