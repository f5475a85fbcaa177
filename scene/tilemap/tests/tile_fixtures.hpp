// Stored forms written field by field, shared by the tile-map tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/color_meta.hpp"
#include "core/visitor/visit.hpp"
#include "core/visitor/visitor.hpp"
#include "resource/manager.hpp"
#include "scene/tilemap/brush.hpp"
#include "scene/tilemap/data.hpp"
#include "scene/testing/sample_tiles.hpp"
#include "scene/tilemap/tileset.hpp"

namespace tesmo::test {

// Runs the callback on a fresh visitor and returns the saved text form as bytes, the type the
// loaders take. A failing ASSERT inside a callback returns from that callback only, so the text is
// then saved from whatever was written up to there.
template <class F>
std::vector<uint8_t> text_of(F&& write) {
  Visitor v;
  write(v);
  const std::string text = save_ascii_to_string(v);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Writes a region that holds an "Id" and nothing else, for a variant without a payload. The id is
// taken by value because visit() needs a variable it can refer to. The function returns void, as
// ASSERT_TRUE requires.
inline void write_id(Visitor& v, std::string_view region, uint32_t id) {
  auto r = v.enter_region(region).value();
  ASSERT_TRUE(visit(id, "Id", v).is_ok());
}

// A tile set of one freeform page whose tile holds a collider and a property value, and one
// property layer with one named value, with the given stored ids.
inline std::vector<uint8_t> hand_written_tile_set(uint32_t page_source, uint32_t prop_type, uint32_t collider,
                                                  uint32_t value, uint32_t namable) {
  // Each region stays open while its guard lives. Guards declared in one scope close in reverse
  // order, innermost first, so regions are nested by declaring one after another, and a block ends
  // a region before its sibling starts.
  return text_of([&](Visitor& v) {
    auto set = v.enter_region("TileSet").value();
    {
      auto pages = v.enter_region("Pages").value();
      // The same 1 serves as the count of pages, tiles, colliders and properties in this block.
      uint32_t count = 1;
      ASSERT_TRUE(visit(count, "Count", v).is_ok());
      auto item = v.enter_region("Item0").value();
      IVector2 key(0, 0);
      ASSERT_TRUE(visit(key, "Key", v).is_ok());
      auto page = v.enter_region("Value").value();
      TileDefinitionHandle icon = handle(0, 0, 5, 5);
      ASSERT_TRUE(icon.visit("Icon", v).is_ok());
      auto source = v.enter_region("Source").value();
      // Only the id varies. What follows under "0" is in the freeform form whatever the id says,
      // so an id other than 1 does not match its payload.
      ASSERT_TRUE(visit(page_source, "Id", v).is_ok());
      auto tiles = v.enter_region("0").value();
      ASSERT_TRUE(visit(count, "Count", v).is_ok());
      auto tile = v.enter_region("Item0").value();
      IVector2 at(5, 5);
      ASSERT_TRUE(visit(at, "Key", v).is_ok());
      auto definition = v.enter_region("Value").value();
      auto data = v.enter_region("Data").value();
      {
        // Closed before "Color" and "Properties" are written, which belong beside "Colliders" in
        // the tile's data and not inside it.
        auto colliders = v.enter_region("Colliders").value();
        ASSERT_TRUE(visit(count, "Count", v).is_ok());
        auto entry = v.enter_region("Item0").value();
        Uuid layer = COLLIDER_LAYER;
        ASSERT_TRUE(visit(layer, "Key", v).is_ok());
        write_id(v, "Value", collider);
      }
      Color color(9, 9, 9, 9);
      ASSERT_TRUE(visit(color, "Color", v).is_ok());
      auto properties = v.enter_region("Properties").value();
      ASSERT_TRUE(visit(count, "Count", v).is_ok());
      auto entry = v.enter_region("Item0").value();
      Uuid layer = PROPERTY_LAYER;
      ASSERT_TRUE(visit(layer, "Key", v).is_ok());
      // A property value is stored as its id with the payload under "0". Id 0 makes this the
      // 32-bit integer 4.
      auto stored = v.enter_region("Value").value();
      ASSERT_TRUE(visit(value, "Id", v).is_ok());
      int32_t payload = 4;
      ASSERT_TRUE(visit(payload, "0", v).is_ok());
    }
    {
      // The set's own list of collider layers, not the tile's map of the same name above. These
      // lists store a "Length" where the maps store a "Count".
      auto colliders = v.enter_region("Colliders").value();
      uint32_t length = 0;
      ASSERT_TRUE(visit(length, "Length", v).is_ok());
    }
    auto properties = v.enter_region("Properties").value();
    uint32_t length = 1;
    ASSERT_TRUE(visit(length, "Length", v).is_ok());
    auto item = v.enter_region("Item0").value();
    // The same id as the key of the tile's property, so the tile's value belongs to this layer.
    Uuid id = PROPERTY_LAYER;
    ASSERT_TRUE(visit(id, "Uuid", v).is_ok());
    std::string name = "friction";
    ASSERT_TRUE(visit(name, "Name", v).is_ok());
    write_id(v, "PropType", prop_type);
    auto named = v.enter_region("NamedValues").value();
    // Reuses the length 1 of the layer list for the one named value.
    ASSERT_TRUE(visit(length, "Length", v).is_ok());
    auto first = v.enter_region("Item0").value();
    std::string label = "icy";
    ASSERT_TRUE(visit(label, "Name", v).is_ok());
    {
      // The block closes "Value" so that the colour below lands beside it, in the named value.
      auto namable_value = v.enter_region("Value").value();
      ASSERT_TRUE(visit(namable, "Id", v).is_ok());
      int8_t small = 1;
      ASSERT_TRUE(visit(small, "0", v).is_ok());
    }
    Color color(1, 1, 1, 1);
    ASSERT_TRUE(visit(color, "Color", v).is_ok());
  });
}

// Page (0, 0), freeform: tile (0, 0) without "Data", tile (1, 0) whose data lacks "Color".
// Page (1, 0): an animation page with a frame rate and no "Tiles".
inline std::vector<uint8_t> lenient_tile_set() {
  return text_of([&](Visitor& v) {
    auto set = v.enter_region("TileSet").value();
    {
      auto pages = v.enter_region("Pages").value();
      // Used twice: for the two pages and for the two tiles of the first page.
      uint32_t count = 2;
      ASSERT_TRUE(visit(count, "Count", v).is_ok());
      {
        auto item = v.enter_region("Item0").value();
        IVector2 key(0, 0);
        ASSERT_TRUE(visit(key, "Key", v).is_ok());
        auto page = v.enter_region("Value").value();
        TileDefinitionHandle icon = handle(0, 0, 0, 0);
        ASSERT_TRUE(icon.visit("Icon", v).is_ok());
        auto source = v.enter_region("Source").value();
        uint32_t freeform = 1;
        ASSERT_TRUE(visit(freeform, "Id", v).is_ok());
        auto tiles = v.enter_region("0").value();
        ASSERT_TRUE(visit(count, "Count", v).is_ok());
        {
          // The block closes "Item0" before "Item1" is entered. The tile's "Value" region is
          // entered and left empty, so the tile exists but has no "Data".
          auto tile = v.enter_region("Item0").value();
          IVector2 at(0, 0);
          ASSERT_TRUE(visit(at, "Key", v).is_ok());
          auto definition = v.enter_region("Value").value();
        }
        auto tile = v.enter_region("Item1").value();
        IVector2 at(1, 0);
        ASSERT_TRUE(visit(at, "Key", v).is_ok());
        auto definition = v.enter_region("Value").value();
        auto data = v.enter_region("Data").value();
        // Written through the map's own visit, so the property itself is well formed and only
        // "Color" and "Colliders" are absent from the data.
        std::unordered_map<Uuid, TileSetPropertyValue, FxHasher> properties = {{PROPERTY_LAYER, int32_t{3}}};
        ASSERT_TRUE(visit(properties, "Properties", v).is_ok());
      }
      auto item = v.enter_region("Item1").value();
      IVector2 key(1, 0);
      ASSERT_TRUE(visit(key, "Key", v).is_ok());
      auto page = v.enter_region("Value").value();
      TileDefinitionHandle icon = handle(1, 0, 0, 0);
      ASSERT_TRUE(icon.visit("Icon", v).is_ok());
      auto source = v.enter_region("Source").value();
      uint32_t animation = 3;
      ASSERT_TRUE(visit(animation, "Id", v).is_ok());
      // The payload holds the frame rate alone, so whatever a reader has for tiles must come from
      // its defaults.
      auto content = v.enter_region("0").value();
      float rate = 12.0f;
      ASSERT_TRUE(visit(rate, "FrameRate", v).is_ok());
    }
    // Both layer lists are present with length 0, which confines the gaps to the pages.
    for (const char* list : {"Colliders", "Properties"}) {
      auto region = v.enter_region(list).value();
      uint32_t length = 0;
      ASSERT_TRUE(visit(length, "Length", v).is_ok());
    }
  });
}

}  // namespace tesmo::test
