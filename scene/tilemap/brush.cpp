/*
 * Reads and writes tile-map brushes through a visitor, one code path serving both directions, and
 * plugs them into the resource loader. A load request goes from the loader to the byte-reading
 * function, which fills a brush through the same visit that saving uses. Tile set and pages must
 * succeed, while macros are read leniently so that a bad macro does not cost the whole brush.
 */
#include "scene/tilemap/brush.hpp"

#include "core/log.hpp"
#include "core/visitor/visitor.hpp"
#include "resource/manager.hpp"
#include "resource/path.hpp"
#include "scene/tilemap/tilemap_meta.hpp"

namespace tesmo {

VisitResult BrushMacroInstanceList::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  // When writing, this is the number of entries to follow; when reading, the visit below replaces
  // it with the stored number.
  uint32_t count = static_cast<uint32_t>(entries.size());
  TESMO_TRY_VOID(tesmo::visit(count, "Count", visitor));
  if (!visitor.is_reading()) {
    for (size_t i = 0; i < entries.size(); ++i) TESMO_TRY_VOID(tesmo::visit(entries[i], std::to_string(i), visitor));
    return {};
  }
  entries.clear();
  for (uint32_t i = 0; i < count; ++i) {
    BrushMacroData entry;
    VisitResult read = tesmo::visit(entry, std::to_string(i), visitor);
    // Entries have their own numbered regions, so a failure does not shift the later ones. If "1"
    // of three fails, the list holds "0" and "2", and the next write numbers them "0" and "1".
    if (read.is_ok()) {
      entries.push_back(std::move(entry));
    } else {
      Log::err("Failed to load brush tool data due to: " + read.error().to_string());
    }
  }
  return {};
}

std::string TileMapBrush::debug_text() const { return debug_text_of(*this); }

VisitResult TileMapBrush::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(tesmo::visit(tile_set, "TileSet", visitor));
  TESMO_TRY_VOID(tesmo::visit(pages, "Pages", visitor));
  if (visitor.is_reading() && !visitor.has_region("Macros")) {
    macros.entries.clear();
    return {};
  }
  if (visitor.is_reading()) {
    // The list clears itself only after its count has been read, so an earlier failure would leave
    // the old entries in place without this clear. Write errors are passed on instead, below.
    if (macros.visit("Macros", visitor).is_err()) macros.entries.clear();
    return {};
  }
  return macros.visit("Macros", visitor);
}

Result<void, std::string> TileMapBrush::save(std::string_view path) {
  return save_as_text(*this, "TileMapBrush", path);
}

std::optional<ReflectRef> TileMapBrush::as_reflect() { return reflect_ref(*this); }

Result<TileMapBrush, VisitError> load_tile_map_brush_from_bytes(std::span<const uint8_t> bytes,
                                                                const ResourceManager& manager) {
  // The region name must match the one save() writes.
  return read_visited<TileMapBrush>(bytes, manager, "TileMapBrush");
}

// The manager's state is held weakly, so a loader does not keep it alive.
TileMapBrushLoader::TileMapBrushLoader(const ResourceManager& manager) : manager_(manager.shared_state()) {}

bool TileMapBrushLoader::is_native_extension(std::string_view extension) const {
  return eq_ignore_case_utf8(extension, "tile_map_brush");
}

LoaderFuture TileMapBrushLoader::load(std::string path, std::shared_ptr<ResourceIo> io) {
  return load_visited<TileMapBrush>(std::move(path), std::move(io), manager_, &load_tile_map_brush_from_bytes);
}

std::unique_ptr<ResourceData> TileMapBrush::try_clone_box() const { return std::make_unique<TileMapBrush>(*this); }

}  // namespace tesmo
