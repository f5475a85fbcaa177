// Tile-map data: chunk keys and iteration, the stored chunks and their blob, and brushes with
// their macro list.
#include "scene/tilemap/data.hpp"

#include <gmock/gmock.h>

#include <map>

#include "scene/testing/scene_loading.hpp"
#include "scene/testing/test_nodes.hpp"
#include "scene/tilemap/brush.hpp"
#include "scene/tilemap/tests/tile_fixtures.hpp"

namespace tesmo {
namespace {

using test::handle;

// Collects the occupied cells into a sorted list. The chunks sit in an unordered map, so the order
// in which for_each meets them is not fixed, and a comparison with a written-out list needs an
// order of its own.
std::vector<std::pair<IVector2, TileDefinitionHandle>> cells(const TileMapData& data) {
  std::vector<std::pair<IVector2, TileDefinitionHandle>> out;
  data.for_each([&](IVector2 p, TileDefinitionHandle h) { out.emplace_back(p, h); });
  // Orders by x, then y. A position occurs once at most, so the handles never have to break a tie.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::pair(a.first.x, a.first.y) < std::pair(b.first.x, b.first.y);
  });
  return out;
}

TEST(TileMapData, ChunkKeysAndIteration) {
  struct Case {
    IVector2 position, key;
  };
  // The division floors, also below zero: -17 / 16 gives -2 and so key -32, where truncation would
  // give -16. The last case takes both ends of the 32-bit range: the minimum is itself a multiple
  // of 16, and 2147483647 goes down by 15 to 2147483632. The minimum is spelled as a subtraction
  // because 2147483648 does not fit an int.
  for (const Case& c : {Case{{0, 0}, {0, 0}}, Case{{15, 16}, {0, 16}}, Case{{-1, -16}, {-16, -16}},
                        Case{{-17, 5}, {-32, 0}}, Case{{-2147483647 - 1, 2147483647}, {-2147483647 - 1, 2147483632}}})
    EXPECT_EQ(TileMapData::chunk_key(c.position), c.key) << c.position.x << "," << c.position.y;

  TileMapData data;
  // Three cells, two chunks: (15, 15) lies in chunk (0, 0), while (-16, -16) and (-1, -1) are the
  // first and last cell, index 0 and 255, of chunk (-16, -16).
  data.set({15, 15}, handle(1, 1, 1, 1));
  data.set({-16, -16}, handle(2, 2, 2, 2));
  data.set({-1, -1}, handle(3, 3, 3, 3));
  data.set({40, 0}, TileDefinitionHandle::empty());  // makes no chunk
  EXPECT_EQ(data.content.size(), 2u);
  EXPECT_EQ(data.get({-1, -1}), handle(3, 3, 3, 3));
  // Cell (5, 5) lies in chunk (0, 0), which exists, so this reads a cell that was filled with the
  // empty handle when the chunk was made.
  EXPECT_TRUE(data.get({5, 5}).is_empty());
  EXPECT_EQ(cells(data), (std::vector<std::pair<IVector2, TileDefinitionHandle>>{
                             {{-16, -16}, handle(2, 2, 2, 2)}, {{-1, -1}, handle(3, 3, 3, 3)}, {{15, 15}, handle(1, 1, 1, 1)}}));
  // An empty chunk beside occupied ones is walked past.
  data.content[{100, 100}] = TileMapChunk();
  EXPECT_EQ(cells(data).size(), 3u);
  EXPECT_TRUE(cells(TileMapData()).empty());
}

// Writes the stored form by hand, so that a test can store blobs and repeated keys which a
// TileMapData would not write. The second value of each pair is the blob's length in bytes, not in
// handles; a full chunk takes 256 * 8 = 2048.
std::vector<uint8_t> stored_chunks(std::vector<std::pair<IVector2, size_t>> chunks) {
  return test::text_of([&](Visitor& v) {
    auto region = v.enter_region("Data").value();
    uint32_t count = static_cast<uint32_t>(chunks.size());
    ASSERT_TRUE(visit(count, "Count", v).is_ok());
    for (size_t i = 0; i < chunks.size(); ++i) {
      auto item = v.enter_region(item_name(i)).value();
      IVector2 key = chunks[i].first;
      ASSERT_TRUE(visit(key, "Key", v).is_ok());
      // Every handle (0, 0; i, 0) of chunk i.
      std::vector<uint8_t> bytes(chunks[i].second, 0);
      // Tile x is the third 16-bit number of a handle, so its low byte is at offset 4 of every 8
      // bytes. The first chunk gets tile x = 1 and the second 2, which tells apart two chunks with
      // the same key. The bound keeps the write inside a blob that ends in a partial handle.
      for (size_t at = 4; at + 1 < bytes.size(); at += 8) bytes[at] = static_cast<uint8_t>(i + 1);
      ASSERT_TRUE(visit_blob_bytes(bytes, 1, "Value", v).is_ok());
    }
  });
}

TEST(TileMapData, StoredChunks) {
  // Writing drops the empty chunks, from memory too.
  TileMapData data;
  // Put straight into the map, because set() with an empty handle makes no chunk.
  data.content[{0, 0}] = TileMapChunk();
  // Cell (17, 0) belongs to chunk (16, 0), so the map holds two chunks before the write and one
  // after it.
  data.set({17, 0}, handle(0, 0, 1, 0));
  Visitor writer;
  ASSERT_TRUE(data.visit("Data", writer).is_ok());
  EXPECT_EQ(data.content.size(), 1u);
  Visitor reader = load_from_bytes(save_binary_to_vec(writer).value()).value();
  TileMapData read;
  read.set({500, 500}, handle(9, 9, 9, 9));  // replaced by what is read
  ASSERT_TRUE(read.visit("Data", reader).is_ok());
  EXPECT_EQ(cells(read), cells(data));

  // The count is the number of chunks expected after reading, and is checked only where reading
  // succeeds.
  struct Case {
    const char* what;
    std::vector<std::pair<IVector2, size_t>> chunks;
    bool ok;
    size_t count;
  };
  // 2055 bytes are 256 handles and 7 bytes over, too few for another handle; 2040 bytes are 255
  // handles and 2056 are 257.
  const Case cases[] = {
      {"no chunks", {}, true, 0},
      {"a trailing partial handle is ignored", {{{0, 0}, 2055}}, true, 1},
      {"one handle short", {{{0, 0}, 2040}}, false, 0},
      {"one handle over", {{{0, 0}, 2056}}, false, 0},
      {"a later equal key wins", {{{16, 0}, 2048}, {{16, 0}, 2048}}, true, 1},
  };
  for (const Case& c : cases) {
    Visitor r = load_from_bytes(stored_chunks(c.chunks)).value();
    TileMapData loaded;
    // This cell's chunk, (-64, -64), is in none of the stored lists. If reading merged instead of
    // replacing, each count below would be one too high.
    loaded.set({-50, -50}, handle(1, 1, 1, 1));
    auto result = loaded.visit("Data", r);
    EXPECT_EQ(result.is_ok(), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_EQ(result.error().text(), "Wrong number of handles in a chunk") << c.what;
      continue;
    }
    EXPECT_EQ(loaded.content.size(), c.count) << c.what;
    // The std::string makes this a comparison of text; two const char* would compare addresses.
    if (c.what == std::string("a later equal key wins")) {
      // Both stored chunks have key (16, 0). Tile x = 2 comes from the second, tile x = 1 would
      // come from the first.
      EXPECT_EQ(loaded.get({16, 0}).tile.x, 2);
    }
  }
  // All chunks empty: a count of 0 and an empty map.
  TileMapData empty;
  empty.content[{0, 0}] = TileMapChunk();
  Visitor w;
  ASSERT_TRUE(empty.visit("Data", w).is_ok());
  EXPECT_TRUE(empty.content.empty());
  EXPECT_FALSE(empty.can_be_saved());
}

TEST(TileMapData, DebugTextPrintsEveryHandleOfAChunk) {
  TileMapChunk chunk;
  // The chunk is new, so all its handles are empty; they are printed all the same, none left out
  // or summed up.
  const std::string text = debug_text(reflect_ref(chunk));
  size_t count = 0;
  for (size_t at = text.find("TileDefinitionHandle"); at != std::string::npos; at = text.find("TileDefinitionHandle", at + 1))
    ++count;
  EXPECT_EQ(count, 256u);
  EXPECT_EQ(text.substr(0, 6), "Chunk(");
}

// A brush file written by hand: its tile set reference (none), no pages, and macros as given.
std::vector<uint8_t> brush_file(std::optional<std::vector<bool>> macros_with_id) {
  // Without a value the "Macros" region is left out altogether. With one, each element makes an
  // entry, and false leaves out that entry's "MacroId" to damage it.
  return test::text_of([&](Visitor& v) {
    auto region = v.enter_region("TileMapBrush").value();
    std::optional<TileSetResource> none;
    ASSERT_TRUE(visit(none, "TileSet", v).is_ok());
    {
      auto pages = v.enter_region("Pages").value();
      uint32_t count = 0;
      ASSERT_TRUE(visit(count, "Count", v).is_ok());
    }
    // Leaves only the lambda: the brush region closes and text_of still saves what was written so
    // far.
    if (!macros_with_id) return;
    auto macros = v.enter_region("Macros").value();
    uint32_t count = static_cast<uint32_t>(macros_with_id->size());
    ASSERT_TRUE(visit(count, "Count", v).is_ok());
    for (size_t i = 0; i < macros_with_id->size(); ++i) {
      auto entry = v.enter_region(std::to_string(i)).value();
      if ((*macros_with_id)[i]) {
        Uuid id = Uuid::from_u128(0x42, i);
        ASSERT_TRUE(visit(id, "MacroId", v).is_ok());
      }
      std::string name = "macro " + std::to_string(i);
      ASSERT_TRUE(visit(name, "Name", v).is_ok());
      std::optional<UntypedResource> settings;
      ASSERT_TRUE(visit(settings, "Settings", v).is_ok());
    }
  });
}

TEST(TileMapBrush, MacrosAreLenientTheRestIsNot) {
  auto manager = testing::scene_reading_manager();
  auto without = load_tile_map_brush_from_bytes(brush_file(std::nullopt), *manager);
  ASSERT_TRUE(without.is_ok()) << without.error().to_string();
  EXPECT_TRUE(without->macros.entries.empty());
  EXPECT_FALSE(without->tile_set);

  // The capture starts after the first load, so the single line expected below belongs to the
  // damaged brush.
  testing::LogCapture log;
  // The middle entry has no id. It alone is dropped, with one log line, and the entry after it is
  // still read.
  auto damaged = load_tile_map_brush_from_bytes(brush_file(std::vector<bool>{true, false, true}), *manager);
  ASSERT_TRUE(damaged.is_ok());
  ASSERT_EQ(damaged->macros.entries.size(), 2u);
  EXPECT_EQ(damaged->macros.entries[0].name, "macro 0");
  EXPECT_EQ(damaged->macros.entries[1].name, "macro 2");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::HasSubstr("Failed to load brush tool data due to: "));

  // The written form names its entries "0", "1", and starts with the text magic.
  TileMapBrush brush = std::move(damaged).value();
  // A page made in memory, so that the round trip has a page to carry as well as the two macros.
  brush.pages[{1, 2}].tiles.grid.map[{0, 0}] = handle(1, 1, 1, 1);
  Visitor writer;
  ASSERT_TRUE(brush.visit("TileMapBrush", writer).is_ok());
  const std::string text = save_ascii_to_string(writer);
  EXPECT_EQ(text.substr(0, 4), "TTAX");
  auto again = load_tile_map_brush_from_bytes(std::vector<uint8_t>(text.begin(), text.end()), *manager);
  ASSERT_TRUE(again.is_ok());
  EXPECT_EQ(again->macros.entries.size(), 2u);
  EXPECT_EQ(again->pages.at({1, 2}).tiles.grid.map.at({0, 0}), handle(1, 1, 1, 1));
  Visitor reader = load_from_bytes(std::vector<uint8_t>(text.begin(), text.end())).value();
  auto top = reader.enter_region("TileMapBrush").value();
  auto macros = reader.enter_region("Macros").value();
  // The two entries kept, "macro 0" and "macro 2", are numbered afresh on writing, so the second
  // is found under "1". The region guards above must stay alive, since has_region looks inside the
  // region that is open.
  EXPECT_TRUE(reader.has_region("1"));
  EXPECT_FALSE(reader.has_region("Item0"));

  // "Pages" is required.
  const std::vector<uint8_t> no_pages = test::text_of([](Visitor& v) {
    auto region = v.enter_region("TileMapBrush").value();
    std::optional<TileSetResource> none;
    ASSERT_TRUE(visit(none, "TileSet", v).is_ok());
  });
  // A missing "Macros" region was accepted above; a missing "Pages" region fails the whole load.
  EXPECT_TRUE(load_tile_map_brush_from_bytes(no_pages, *manager).is_err());
}

}  // namespace
}  // namespace tesmo
