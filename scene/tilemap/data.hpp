// Tile-map data: which tile stands in which cell of a tile map, a sparse, unbounded grid kept in
// square chunks of 16 x 16 cells, so empty space costs nothing and a whole chunk is skipped by one
// rectangle test. It lives embedded in the scene of its tile map.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <unordered_map>

#include "core/function_ref.hpp"
#include "resource/resource.hpp"
#include "scene/tilemap/tile_handle.hpp"

namespace tesmo {

inline constexpr int32_t TILE_MAP_CHUNK_SIZE = 16;

// Cell (x, y), 0 <= x, y <= 15, at index x + 16 * y; a new chunk holds the empty handle everywhere.
struct TileMapChunk {
  std::array<TileDefinitionHandle, 256> tiles;

  TileMapChunk() { tiles.fill(TileDefinitionHandle::empty()); }
  bool is_empty() const;
  // The occupied cells by increasing index, each at key + (x, y).
  void for_each(IVector2 key, FunctionRef<void(IVector2, TileDefinitionHandle)> f) const;

  // One blob field of the 256 handles, 8 bytes each (page x, page y, tile x, tile y, 16-bit
  // little-endian); another count of whole handles fails with "Wrong number of handles in a
  // chunk" and leaves the chunk as it was.
  VisitResult visit(std::string_view name, Visitor& visitor);

  bool operator==(const TileMapChunk&) const = default;
};

struct TileMapData final : ResourceData {
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0xa8e4b6b4c1bd4ed9ull, 0xa7530d5a3dfe1729ull);
  static constexpr std::string_view TYPE_NAME = "tesmo_impl::scene::tilemap::data::TileMapData";

  // Keyed by the position of each chunk's cell (0, 0).
  std::unordered_map<IVector2, TileMapChunk, FxHasher> content;

  // The chunk of a cell: 16 times the floor of the position divided by 16, per axis.
  static IVector2 chunk_key(IVector2 position);
  // The cell's handle; the empty handle where there is none.
  TileDefinitionHandle get(IVector2 position) const;
  // Puts a handle into its cell (the empty handle clears it), making the chunk when needed.
  void set(IVector2 position, TileDefinitionHandle handle);
  // Every occupied cell, chunk after chunk in the map's order.
  void for_each(FunctionRef<void(IVector2, TileDefinitionHandle)> f) const;
  // Drops every chunk whose 256 cells are all empty.
  void remove_empty_chunks();

  // Writing first drops the empty chunks, here too; then "Count" and one region "Item<i>" per
  // chunk with "Key" and "Value". Reading clears the map once "Count" is read.
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  std::string debug_text() const override;
  Uuid type_uuid() const override { return TYPE_UUID; }
  Result<void, std::string> save(std::string_view path) override;
  // It lives in its tile map's scene: never saved on its own by the engine.
  bool can_be_saved() const override { return false; }
  std::unique_ptr<ResourceData> try_clone_box() const override;
  std::optional<ReflectRef> as_reflect() override;
};
using TileMapDataResource = Resource<TileMapData>;

}  // namespace tesmo

// Instantiated in scene/tilemap/tilemap_reflect.cpp.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TileMapChunk>();
