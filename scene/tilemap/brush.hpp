// Tile-map brushes: the resource ("tile_map_brush" files) holding tiles of one tile set arranged
// in any shape, grouped into pages like a tile set's, and the data of tile-map macros. Nothing in
// the engine paints with a brush yet: it is stored, loaded, saved, copied and reflected.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/uuid.hpp"
#include "resource/loader.hpp"
#include "resource/resource.hpp"
#include "scene/tilemap/tileset.hpp"

namespace tesmo {

class ResourceManager;
class ResourceManagerState;

struct TileMapBrushPage {
  TileDefinitionHandle icon;
  Tiles tiles;  // the tile-set tile each brush cell paints
};

// One instance of a macro in a brush: its macro's id, a name and the macro's own settings.
struct BrushMacroData {
  Uuid macro_id;
  std::string name;
  std::optional<UntypedResource> settings;
};

struct BrushMacroInstanceList {
  std::vector<BrushMacroData> entries;

  // "Count", then one region per entry named by its index alone ("0", "1", ...). Reading keeps the
  // entries that read; each one that fails is logged as an error and left out.
  VisitResult visit(std::string_view name, Visitor& visitor);
};

struct TileMapBrush final : ResourceData {
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x23ed39dacb014181ull, 0xa05894dc77ecb4b2ull);
  static constexpr std::string_view TYPE_NAME = "tesmo_impl::scene::tilemap::brush::TileMapBrush";

  std::optional<TileSetResource> tile_set;
  std::unordered_map<IVector2, TileMapBrushPage, FxHasher> pages;
  BrushMacroInstanceList macros;
  ChangeFlag change_flag;

  // "TileSet" and "Pages" are required; a missing or unreadable "Macros" leaves no macros.
  std::string debug_text() const override;
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  Uuid type_uuid() const override { return TYPE_UUID; }
  Result<void, std::string> save(std::string_view path) override;
  bool can_be_saved() const override { return true; }
  std::unique_ptr<ResourceData> try_clone_box() const override;
  std::optional<ReflectRef> as_reflect() override;
};
using TileMapBrushResource = Resource<TileMapBrush>;

Result<TileMapBrush, VisitError> load_tile_map_brush_from_bytes(std::span<const uint8_t> bytes,
                                                                const ResourceManager& manager);

class TileMapBrushLoader final : public ResourceLoader {
 public:
  explicit TileMapBrushLoader(const ResourceManager& manager);
  std::vector<std::string_view> extensions() const override { return {"tile_map_brush"}; }
  bool is_native_extension(std::string_view extension) const override;
  bool supports_extension(std::string_view extension) const override { return is_native_extension(extension); }
  Uuid data_type_uuid() const override { return TileMapBrush::TYPE_UUID; }
  LoaderFuture load(std::string path, std::shared_ptr<ResourceIo> io) override;

 private:
  std::weak_ptr<Mutex<ResourceManagerState>> manager_;
};

}  // namespace tesmo
