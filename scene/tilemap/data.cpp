/*
 * Stores tile-map cells sparsely, as square chunks keyed by the position of their lowest corner.
 * Reads and writes of a cell round its position down to a chunk key, then index the chunk row by
 * row with what is left. A chunk is created by the first non-empty tile placed in it and can
 * become all empty again; such chunks stay until they are removed explicitly or the map is
 * written. Serialization packs each chunk into one fixed-size blob.
 */
#include "scene/tilemap/data.hpp"

#include <algorithm>
#include <cstring>

#include "core/visitor/visitor.hpp"
#include "scene/tilemap/tilemap_meta.hpp"

namespace tesmo {

namespace {

constexpr size_t HANDLE_BYTES = 8;

// Low byte first whatever the machine's byte order, so -2 (0xFFFE) is stored as FE FF; get_i16
// reverses it.
void put_i16(uint8_t* out, int16_t v) {
  const auto u = static_cast<uint16_t>(v);
  out[0] = static_cast<uint8_t>(u);
  out[1] = static_cast<uint8_t>(u >> 8);
}
int16_t get_i16(const uint8_t* in) { return static_cast<int16_t>(static_cast<uint16_t>(in[0] | (in[1] << 8))); }

// Positions and keys add with 32-bit two's-complement arithmetic.
IVector2 wrapping_add(IVector2 a, IVector2 b) {
  return {static_cast<int32_t>(static_cast<uint32_t>(a.x) + static_cast<uint32_t>(b.x)),
          static_cast<int32_t>(static_cast<uint32_t>(a.y) + static_cast<uint32_t>(b.y))};
}

// Rounds toward negative infinity, where plain division would round toward zero and put -1 in the
// same chunk as 0. For chunk size S, -1 gives q = -((1 + S - 1) / S) = -1 and key -S, leaving
// local coordinate S - 1. The 64-bit type is needed because negating the lowest int32_t would
// overflow.
int32_t floor_key(int32_t v) {
  const int64_t q = v >= 0 ? int64_t{v} / TILE_MAP_CHUNK_SIZE : -((-int64_t{v} + TILE_MAP_CHUNK_SIZE - 1) / TILE_MAP_CHUNK_SIZE);
  return static_cast<int32_t>(q * TILE_MAP_CHUNK_SIZE);
}

}  // namespace

bool TileMapChunk::is_empty() const {
  return std::all_of(tiles.begin(), tiles.end(), [](const TileDefinitionHandle& h) { return h.is_empty(); });
}

// Passes map positions, not local ones, and skips empty cells.
void TileMapChunk::for_each(IVector2 key, FunctionRef<void(IVector2, TileDefinitionHandle)> f) const {
  for (int32_t y = 0; y < TILE_MAP_CHUNK_SIZE; ++y)
    for (int32_t x = 0; x < TILE_MAP_CHUNK_SIZE; ++x) {
      const TileDefinitionHandle& h = tiles[size_t(x + TILE_MAP_CHUNK_SIZE * y)];
      if (!h.is_empty()) f(wrapping_add(key, {x, y}), h);
    }
}

VisitResult TileMapChunk::visit(std::string_view name, Visitor& visitor) {
  std::vector<uint8_t> bytes;
  if (!visitor.is_reading()) {
    bytes.resize(tiles.size() * HANDLE_BYTES);
    for (size_t i = 0; i < tiles.size(); ++i) {
      uint8_t* out = bytes.data() + i * HANDLE_BYTES;
      // The order page x, page y, tile x, tile y is the stored format, and the reading loop below
      // must match it.
      put_i16(out, tiles[i].page.x);
      put_i16(out + 2, tiles[i].page.y);
      put_i16(out + 4, tiles[i].tile.x);
      put_i16(out + 6, tiles[i].tile.y);
    }
    return visit_blob_bytes(bytes, HANDLE_BYTES, name, visitor);
  }
  TESMO_TRY_VOID(visit_blob_bytes(bytes, HANDLE_BYTES, name, visitor));
  // Checked before decoding, since the loop reads eight bytes for every tile of the chunk; on a
  // mismatch the tiles are left as they were.
  if (bytes.size() / HANDLE_BYTES != tiles.size()) return Err{VisitError::user("Wrong number of handles in a chunk")};
  for (size_t i = 0; i < tiles.size(); ++i) {
    const uint8_t* in = bytes.data() + i * HANDLE_BYTES;
    tiles[i] = {{get_i16(in), get_i16(in + 2)}, {get_i16(in + 4), get_i16(in + 6)}};
  }
  return {};
}

IVector2 TileMapData::chunk_key(IVector2 position) { return {floor_key(position.x), floor_key(position.y)}; }

TileDefinitionHandle TileMapData::get(IVector2 position) const {
  const IVector2 key = chunk_key(position);
  auto it = content.find(key);
  // A position without a chunk reads as empty, and looking it up creates nothing.
  if (it == content.end()) return TileDefinitionHandle::empty();
  const IVector2 local = position - key;
  return it->second.tiles[size_t(local.x + TILE_MAP_CHUNK_SIZE * local.y)];
}

void TileMapData::set(IVector2 position, TileDefinitionHandle handle) {
  const IVector2 key = chunk_key(position);
  auto it = content.find(key);
  if (it == content.end()) {
    // Erasing where there is no chunk must not create one.
    if (handle.is_empty()) return;
    it = content.emplace(key, TileMapChunk()).first;
  }
  const IVector2 local(static_cast<int32_t>(static_cast<int64_t>(position.x) - key.x),
                       static_cast<int32_t>(static_cast<int64_t>(position.y) - key.y));
  it->second.tiles[size_t(local.x + TILE_MAP_CHUNK_SIZE * local.y)] = handle;
}

void TileMapData::for_each(FunctionRef<void(IVector2, TileDefinitionHandle)> f) const {
  for (const auto& entry : content) entry.second.for_each(entry.first, f);
}

void TileMapData::remove_empty_chunks() {
  std::erase_if(content, [](const auto& entry) { return entry.second.is_empty(); });
}

VisitResult TileMapData::visit(std::string_view name, Visitor& visitor) {
  // Has to come before the count is taken, so that the count matches the chunks written. Writing
  // therefore changes the map, though no tile in it.
  if (!visitor.is_reading()) remove_empty_chunks();
  auto region = TESMO_TRY(visitor.enter_region(name));
  uint32_t count = static_cast<uint32_t>(content.size());
  TESMO_TRY_VOID(tesmo::visit(count, "Count", visitor));
  if (!visitor.is_reading()) {
    size_t i = 0;
    for (auto& entry : content) {
      auto item = TESMO_TRY(visitor.enter_region(item_name(i++)));
      IVector2 key = entry.first;
      TESMO_TRY_VOID(tesmo::visit(key, "Key", visitor));
      TESMO_TRY_VOID(entry.second.visit("Value", visitor));
    }
    return {};
  }
  // An error further on leaves the map with just the chunks read before it.
  content.clear();
  for (uint32_t i = 0; i < count; ++i) {
    auto item = TESMO_TRY(visitor.enter_region(item_name(i)));
    IVector2 key{0};
    TileMapChunk chunk;
    TESMO_TRY_VOID(tesmo::visit(key, "Key", visitor));
    TESMO_TRY_VOID(chunk.visit("Value", visitor));
    // The chunk is inserted only once fully read; if a key occurs twice, the later chunk wins.
    content.insert_or_assign(key, std::move(chunk));
  }
  return {};
}

std::string TileMapData::debug_text() const { return debug_text_of(*this); }

Result<void, std::string> TileMapData::save(std::string_view path) { return save_as_text(*this, "TileMapData", path); }

std::optional<ReflectRef> TileMapData::as_reflect() { return reflect_ref(*this); }

std::unique_ptr<ResourceData> TileMapData::try_clone_box() const { return std::make_unique<TileMapData>(*this); }

}  // namespace tesmo
