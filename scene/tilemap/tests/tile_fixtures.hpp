// Tile sets made in code and stored forms written field by field, shared by the tile-map tests.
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
#include "scene/tilemap/tileset.hpp"

namespace tesmo::test {

inline TileDefinitionHandle handle(int16_t px, int16_t py, int16_t tx, int16_t ty) {
  return {I16Vector2(px, py), I16Vector2(tx, ty)};
}

inline void add_tile_constructors(ResourceManagerState& state) {
  add_constructor<CustomTileCollider>(*state.constructors);
  add_constructor<TileSet>(*state.constructors);
  add_constructor<TileMapBrush>(*state.constructors);
  add_constructor<TileMapData>(*state.constructors);
}

inline constexpr Uuid COLLIDER_LAYER = Uuid::from_u128(0x1000000000004000ull, 0x8000000000000001ull);
inline constexpr Uuid PROPERTY_LAYER = Uuid::from_u128(0x2000000000004000ull, 0x8000000000000002ull);

// Page (0, 0): an atlas of 16 x 16 tiles holding (2, -1), (3, -1), (4, -1) and, outside the
// material's rows and columns, (2, 0) and (-1, -1). Page (1, 0): a freeform tile at (5, 5).
// Page (2, 0): transform cells, (0, 0) naming atlas tile (2, -1) and (1, 0) the empty handle.
// Page (3, 0): the animation row A, B, C (atlas tiles 2, 3 and 4 of row -1) at 12 frames a second.
inline TileSet sample_tile_set() {
  TileSet set;
  TileMaterial atlas;
  TileData tinted;
  tinted.color = Color(10, 20, 30, 255);
  for (IVector2 p : {IVector2(2, -1), IVector2(3, -1), IVector2(4, -1), IVector2(2, 0), IVector2(-1, -1)})
    atlas.tiles.map[p] = tinted;
  set.pages[{0, 0}] = {handle(0, 0, 2, -1), page_source::Atlas{atlas}};

  TileDefinition definition;
  definition.material_bounds.bounds = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
  definition.data.color = Color(1, 2, 3, 4);
  definition.data.colliders[COLLIDER_LAYER] = tile_collider::Rectangle{};
  definition.data.properties[PROPERTY_LAYER] = 2.5f;
  TileGridMap<TileDefinition> freeform;
  freeform.map[{5, 5}] = definition;
  set.pages[{1, 0}] = {handle(1, 0, 5, 5), page_source::Freeform{freeform}};

  TransformSetTiles transforms;
  transforms.tiles.grid.map = {{{0, 0}, handle(0, 0, 2, -1)}, {{1, 0}, TileDefinitionHandle::empty()}};
  set.pages[{2, 0}] = {handle(2, 0, 0, 0), page_source::Transform{transforms}};

  AnimationTiles animation;
  animation.tiles.grid.map = {{{0, 0}, handle(0, 0, 2, -1)}, {{1, 0}, handle(0, 0, 3, -1)}, {{2, 0}, handle(0, 0, 4, -1)}};
  set.pages[{3, 0}] = {handle(3, 0, 0, 0), page_source::Animation{animation}};

  set.colliders.push_back({COLLIDER_LAYER, ImmutableString("ground"), Color(0, 255, 0, 255)});
  TileSetPropertyLayer layer{PROPERTY_LAYER, ImmutableString("friction"), TileSetPropertyType::F32, {}};
  layer.named_values.push_back({"icy", 0.1f, Color(0, 0, 255, 255)});
  set.properties.push_back(layer);
  set.rebuild_transform_map();
  set.rebuild_animation_cache();
  return set;
}

template <class F>
std::vector<uint8_t> text_of(F&& write) {
  Visitor v;
  write(v);
  const std::string text = save_ascii_to_string(v);
  return std::vector<uint8_t>(text.begin(), text.end());
}

inline void write_id(Visitor& v, std::string_view region, uint32_t id) {
  auto r = v.enter_region(region).value();
  ASSERT_TRUE(visit(id, "Id", v).is_ok());
}

// A tile set of one freeform page whose tile holds a collider and a property value, and one
// property layer with one named value, with the given stored ids.
inline std::vector<uint8_t> hand_written_tile_set(uint32_t page_source, uint32_t prop_type, uint32_t collider,
                                                  uint32_t value, uint32_t namable) {
  return text_of([&](Visitor& v) {
    auto set = v.enter_region("TileSet").value();
    {
      auto pages = v.enter_region("Pages").value();
      uint32_t count = 1;
      ASSERT_TRUE(visit(count, "Count", v).is_ok());
      auto item = v.enter_region("Item0").value();
      IVector2 key(0, 0);
      ASSERT_TRUE(visit(key, "Key", v).is_ok());
      auto page = v.enter_region("Value").value();
      TileDefinitionHandle icon = handle(0, 0, 5, 5);
      ASSERT_TRUE(icon.visit("Icon", v).is_ok());
      auto source = v.enter_region("Source").value();
      ASSERT_TRUE(visit(page_source, "Id", v).is_ok());
      auto tiles = v.enter_region("0").value();
      ASSERT_TRUE(visit(count, "Count", v).is_ok());
      auto tile = v.enter_region("Item0").value();
      IVector2 at(5, 5);
      ASSERT_TRUE(visit(at, "Key", v).is_ok());
      auto definition = v.enter_region("Value").value();
      auto data = v.enter_region("Data").value();
      {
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
      auto stored = v.enter_region("Value").value();
      ASSERT_TRUE(visit(value, "Id", v).is_ok());
      int32_t payload = 4;
      ASSERT_TRUE(visit(payload, "0", v).is_ok());
    }
    {
      auto colliders = v.enter_region("Colliders").value();
      uint32_t length = 0;
      ASSERT_TRUE(visit(length, "Length", v).is_ok());
    }
    auto properties = v.enter_region("Properties").value();
    uint32_t length = 1;
    ASSERT_TRUE(visit(length, "Length", v).is_ok());
    auto item = v.enter_region("Item0").value();
    Uuid id = PROPERTY_LAYER;
    ASSERT_TRUE(visit(id, "Uuid", v).is_ok());
    std::string name = "friction";
    ASSERT_TRUE(visit(name, "Name", v).is_ok());
    write_id(v, "PropType", prop_type);
    auto named = v.enter_region("NamedValues").value();
    ASSERT_TRUE(visit(length, "Length", v).is_ok());
    auto first = v.enter_region("Item0").value();
    std::string label = "icy";
    ASSERT_TRUE(visit(label, "Name", v).is_ok());
    {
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
      auto content = v.enter_region("0").value();
      float rate = 12.0f;
      ASSERT_TRUE(visit(rate, "FrameRate", v).is_ok());
    }
    for (const char* list : {"Colliders", "Properties"}) {
      auto region = v.enter_region(list).value();
      uint32_t length = 0;
      ASSERT_TRUE(visit(length, "Length", v).is_ok());
    }
  });
}

}  // namespace tesmo::test
