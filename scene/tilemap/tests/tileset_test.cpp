// Tile sets: the lookups the tile map and the colliders make, the animation and transform caches,
// the file form with its lenient and strict parts, debug texts and reflection.
#include "scene/tilemap/tileset.hpp"

#include <gmock/gmock.h>

#include <string>

#include "core/reflect/reflect.hpp"
#include "core/visitor/visit.hpp"
#include "core/visitor/visitor.hpp"
#include "scene/testing/scene_loading.hpp"
#include "scene/tilemap/tests/tile_fixtures.hpp"

namespace tesmo {
namespace {

using ::testing::HasSubstr;
using test::handle;

TEST(TileDefinitionHandle, TextAndEmptiness) {
  EXPECT_EQ(debug_text(reflect_ref(handle(0, 0, 3, -1))), "TileDefinitionHandle(0,0;3,-1)");
  // The second argument asks for the other debug form; a handle prints the same in both.
  EXPECT_EQ(debug_text(reflect_ref(handle(1, -2, 3, 4)), true), "TileDefinitionHandle(1,-2;3,4)");
  EXPECT_TRUE(TileDefinitionHandle::empty().is_empty());
  // Three numbers at the 16-bit minimum do not make a handle empty while the fourth differs.
  EXPECT_FALSE(handle(-32768, -32768, -32768, 0).is_empty());
  // 40000 is above 32767, the largest 16-bit coordinate, and gives no handle instead of a wrapped
  // one.
  EXPECT_FALSE(TileDefinitionHandle::try_from({40000, 0}, {0, 0}));
}

TEST(TileSetLookups, AtlasCornersAndWhatCannotBeResolved) {
  TileSet set = test::sample_tile_set();
  // Atlas page (0, 0), 16 x 16 tiles: tile (2, -1) is column 2 of the top row.
  auto bounds = set.tile_bounds(TileSetPosition::cell(handle(0, 0, 2, -1)));
  ASSERT_TRUE(bounds);
  // Column 2 starts at 2 * 16 = 32 and ends at 48. Row -1 is the top row, from 0 to 16, since tile
  // y counts upwards and texels count downwards.
  EXPECT_EQ(bounds->bounds.left_top_corner, UVector2(32, 0));
  EXPECT_EQ(bounds->bounds.right_top_corner, UVector2(48, 0));
  EXPECT_EQ(bounds->bounds.right_bottom_corner, UVector2(48, 16));
  EXPECT_EQ(bounds->bounds.left_bottom_corner, UVector2(32, 16));
  auto data = set.tile_render_data(TileSetPosition::cell(handle(0, 0, 2, -1)));
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->material_bounds);
  EXPECT_EQ(data->color, Color(10, 20, 30, 255));

  // No value means that no render data comes back at all, which differs from render data in the
  // missing-tile colour.
  struct Case {
    const char* what;
    TileDefinitionHandle cell;
    std::optional<std::pair<Color, bool>> rendered;  // colour, empty
  };
  // Three outcomes to keep apart: a missing page, or an atlas tile off its material, is drawn in
  // the missing colour; an existing page without the tile gives nothing; and a transform cell is
  // drawn as the tile it refers to, or as white and empty if it holds the empty handle.
  const Case cases[] = {
      {"an atlas tile outside the material's rows", handle(0, 0, 2, 0), std::pair{MISSING_TILE_COLOR, false}},
      {"an atlas tile left of the material", handle(0, 0, -1, -1), std::pair{MISSING_TILE_COLOR, false}},
      {"a page without that tile", handle(0, 0, 9, -9), std::nullopt},
      {"a page that does not exist", handle(7, 7, 0, 0), std::pair{MISSING_TILE_COLOR, false}},
      {"a transform cell", handle(2, 0, 0, 0), std::pair{Color(10, 20, 30, 255), false}},
      {"a cell holding the empty handle", handle(2, 0, 1, 0), std::pair{Color::WHITE, true}},
      {"a freeform tile", handle(1, 0, 5, 5), std::pair{Color(1, 2, 3, 4), false}},
  };
  for (const Case& c : cases) {
    auto rendered = set.tile_render_data(TileSetPosition::cell(c.cell));
    // Stops the test on a mismatch, so past the next line both optionals are known to hold a
    // value.
    ASSERT_EQ(rendered.has_value(), c.rendered.has_value()) << c.what;
    if (!rendered) continue;
    EXPECT_EQ(rendered->color, c.rendered->first) << c.what;
    EXPECT_EQ(rendered->is_empty, c.rendered->second) << c.what;
    if (rendered->color == MISSING_TILE_COLOR) {
      // A tile in the missing colour has no material to take texels from.
      EXPECT_FALSE(rendered->material_bounds) << c.what;
    }
  }
  // A whole page resolves through its icon.
  EXPECT_EQ(set.resolve_position({TileSetStage::WholePage, {0, 0}, {0, 0}}), handle(0, 0, 2, -1));
  EXPECT_TRUE(set.is_missing_tile({TileSetStage::WholePage, {5, 5}, {0, 0}}));
  EXPECT_NE(set.tile_data(TileSetPosition::cell(handle(1, 0, 5, 5))), nullptr);
  // An animation cell resolves one step, to the atlas tile it shows.
  ASSERT_NE(set.tile_data(TileSetPosition::cell(handle(3, 0, 0, 0))), nullptr);
  // The colour is that of atlas tile (2, -1), so the data comes from the tile shown and not from
  // the animation cell.
  EXPECT_EQ(set.tile_data(TileSetPosition::cell(handle(3, 0, 0, 0)))->color, Color(10, 20, 30, 255));
  EXPECT_EQ(set.tile_data(TileSetPosition::cell(handle(0, 0, 9, -9))), nullptr);
}

TEST(TileSetLookups, AnimatedVersionsByTime) {
  TileSet set = test::sample_tile_set();
  // Page (3, 0) holds the row A, B, C at 12 frames a second.
  const TileDefinitionHandle a = handle(0, 0, 2, -1), b = handle(0, 0, 3, -1), c = handle(0, 0, 4, -1);
  EXPECT_EQ(set.animated_version(0.0f, a), a);
  // 0.1 s * 12 is 1.2, so one whole frame has passed and A becomes B.
  EXPECT_EQ(set.animated_version(0.1f, a), b);
  EXPECT_EQ(set.animated_version(0.25f, a), a);  // frame 3 is 0 modulo 3
  // The tile's own place in the row counts too: C is frame 2, and 2 + 1 is 0 modulo 3, which is A.
  EXPECT_EQ(set.animated_version(0.1f, c), a);
  for (float t : {-0.1f, -7.3f, 1e9f, std::numeric_limits<float>::quiet_NaN()})
    EXPECT_TRUE(set.animated_version(t, a)) << t;
  // A tile that is in no animation gives no value, so the caller has to fall back to the tile
  // itself.
  EXPECT_FALSE(set.animated_version(0.1f, handle(9, 9, 9, 9)));
}

TEST(TileSetCaches, FirstFramesAndTopmostRowsWin) {
  TileSet set;
  const TileDefinitionHandle t = handle(0, 0, 1, -1), other = handle(0, 0, 2, -1);
  AnimationTiles rows;
  // Row y = 0 starts with T; row y = 5 starts with T too; row y = 9 has T as its third frame.
  rows.tiles.grid.map = {{{0, 0}, t}, {{1, 0}, other}, {{0, 5}, t}, {{0, 9}, other}, {{1, 9}, other}, {{2, 9}, t}};
  // The pages are changed directly, which leaves the caches as they were; each rebuild must be
  // called by hand before its cache is read.
  set.pages[{0, 1}] = {t, page_source::Animation{rows}};
  set.rebuild_animation_cache();
  // One animation for each of the three rows, also for those that lose T to another row.
  ASSERT_EQ(set.animation_map.animations.size(), 3u);
  const AnimationRef ref = set.animation_map.handle_to_animation.at(t);
  // Offset 0 rules out row 9, where T is the third frame, at offset 2. Between rows 0 and 5, which
  // both start with T, the higher y wins.
  EXPECT_EQ(ref.offset, 0);
  EXPECT_EQ(set.animation_map.animations[ref.index].start.tile, I16Vector2(0, 5));

  // Transform cells map each referenced tile back to its cell.
  TransformSetTiles transforms;
  transforms.tiles.grid.map = {{{3, 4}, t}};
  set.pages[{6, 7}] = {t, page_source::Transform{transforms}};
  set.rebuild_transform_map();
  // Page (6, 7) and cell (3, 4) join into one handle, the way back from a tile to its transform
  // cell.
  EXPECT_EQ(set.transform_map.at(t), handle(6, 7, 3, 4));

  // Cells past x = 32767 count toward the length but get no entry.
  TileSet wide;
  AnimationTiles far;
  far.tiles.grid.map = {{{32767, 0}, t}, {{32768, 0}, other}};
  wide.pages[{0, 0}] = {t, page_source::Animation{far}};
  wide.rebuild_animation_cache();
  ASSERT_EQ(wide.animation_map.animations.size(), 1u);
  // The second cell still counts as a frame, so the length is 2, though its x does not fit the
  // 16-bit coordinate of a handle.
  EXPECT_EQ(wide.animation_map.animations[0].length, 2);
  EXPECT_FALSE(wide.animation_map.handle_to_animation.count(other));
}

TEST(TileSetPageSource, ContainsTileAsksThePagesOwnMap) {
  TileSet set = test::sample_tile_set();
  EXPECT_TRUE(set.pages.at({1, 0}).source.contains_tile({5, 5}));
  // Tile (2, -1) belongs to the atlas page; the freeform page does not answer for its neighbour.
  EXPECT_FALSE(set.pages.at({1, 0}).source.contains_tile({2, -1}));
  EXPECT_TRUE(set.pages.at({0, 0}).source.contains_tile({2, -1}));
  // This transform cell holds the empty handle, and the page still counts it as a tile: what
  // matters is that the cell is there, not what it holds.
  EXPECT_TRUE(set.page_has_tile({2, 0}, {1, 0}));
  EXPECT_FALSE(TileSetPageSource().contains_tile({0, 0}));
}

// Shares one resource manager among the reads of a test; loading needs it to resolve resources.
class TileSetFiles : public ::testing::Test {
 protected:
  std::shared_ptr<ResourceManager> manager = testing::scene_reading_manager();

  Result<TileSet, VisitError> read(const std::vector<uint8_t>& bytes) { return load_tile_set_from_bytes(bytes, *manager); }
};

TEST_F(TileSetFiles, SavedSetsReadBackEqualInTheTextForm) {
  TileSet set = test::sample_tile_set();
  Visitor writer;
  ASSERT_TRUE(set.visit("TileSet", writer).is_ok());
  const std::string text = save_ascii_to_string(writer);
  ASSERT_EQ(text.substr(0, 4), "TTAX");
  // The same set goes through the text and the binary form, and the loader tells them apart by
  // itself.
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>(text.begin(), text.end()),
                                            save_binary_to_vec(writer).value()}) {
    auto loaded = read(bytes);
    ASSERT_TRUE(loaded.is_ok()) << loaded.error().to_string();
    EXPECT_EQ(loaded->pages.size(), set.pages.size());
    EXPECT_EQ(loaded->colliders, set.colliders);
    EXPECT_EQ(loaded->properties, set.properties);
    EXPECT_EQ(std::get<page_source::Freeform>(loaded->pages.at({1, 0}).source).value.find({5, 5})->data,
              std::get<page_source::Freeform>(set.pages.at({1, 0}).source).value.find({5, 5})->data);
    // The caches come from the pages.
    EXPECT_EQ(loaded->animated_version(0.1f, handle(0, 0, 2, -1)), handle(0, 0, 3, -1));
    // Loading does not count as a change to the set.
    EXPECT_FALSE(loaded->change_flag.value);
  }
}

TEST_F(TileSetFiles, BadBeginningsAndUnknownIds) {
  // The first text is shorter than the four characters of the magic, the second is long enough but
  // wrong. Both must end in an error and not in a read past the end.
  for (std::string bad : {std::string("TTA"), std::string("ABCDEFGH")}) {
    auto r = read(std::vector<uint8_t>(bad.begin(), bad.end()));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), VisitErrorKind::NotSupportedFormat);
  }
  struct Case {
    const char* what;
    uint32_t page_source, prop_type, namable;
    std::string error;
  };
  // Each case has a single unknown id and known ones elsewhere, so the error can come from one
  // place only.
  const Case cases[] = {
      {"page source", 4, 0, 0, "Unknown ID for type `TileSetPageSource`: `4`"},
      {"property type", 1, 9, 0, "Unknown ID for type `TileSetPropertyType`: `9`"},
      {"namable value", 1, 0, 3, "Unknown ID for type `NamableValue`: `3`"},
  };
  for (const Case& c : cases) {
    auto r = read(test::hand_written_tile_set(c.page_source, c.prop_type, 1, 0, c.namable));
    ASSERT_TRUE(r.is_err()) << c.what;
    EXPECT_EQ(r.error().text(), c.error) << c.what;
  }
  // The same form with known ids loads, which shows that the failures above are due to the ids and
  // not to the hand-written layout.
  auto fine = read(test::hand_written_tile_set(1, 0, 1, 0, 0));
  ASSERT_TRUE(fine.is_ok()) << fine.error().to_string();
  const TileData& data = std::get<page_source::Freeform>(fine->pages.at({0, 0}).source).value.find({5, 5})->data;
  EXPECT_EQ(data.colliders.size(), 1u);
  EXPECT_EQ(std::get<int32_t>(data.properties.at(test::PROPERTY_LAYER)), 4);
  // Tile data reads leniently: an unknown collider or property id drops that map and keeps the tile.
  for (auto [collider, value] : {std::pair{5u, 0u}, {1u, 7u}}) {
    // The first pair spoils the collider, the second the property value. The set itself still
    // loads.
    auto lenient = read(test::hand_written_tile_set(1, 0, collider, value, 0));
    ASSERT_TRUE(lenient.is_ok()) << lenient.error().to_string();
    const TileData& kept = std::get<page_source::Freeform>(lenient->pages.at({0, 0}).source).value.find({5, 5})->data;
    // The colour is stored after the colliders and before the properties, so reading goes on past
    // a spoiled collider map.
    EXPECT_EQ(kept.color, Color(9, 9, 9, 9));
    // One map is dropped and the other keeps its single entry, so the sum is 1 either way round.
    EXPECT_EQ(kept.colliders.size() + kept.properties.size(), 1u);
  }
}

TEST_F(TileSetFiles, LenientPartsKeepTheirDefaults) {
  // A freeform tile without "Data", a tile-data region without "Color", an animation page without
  // "Tiles": all load with their defaults.
  auto loaded = read(test::lenient_tile_set());
  ASSERT_TRUE(loaded.is_ok()) << loaded.error().to_string();
  const auto& freeform = std::get<page_source::Freeform>(loaded->pages.at({0, 0}).source).value;
  // The tile's definition was stored empty; the tile is there nevertheless, with a white colour.
  EXPECT_EQ(freeform.find({0, 0})->data.color, Color::WHITE);
  EXPECT_TRUE(freeform.find({0, 0})->data.colliders.empty());
  EXPECT_EQ(freeform.find({1, 0})->data.color, Color::WHITE);
  // The missing colour costs nothing else: the property stored beside it is kept.
  EXPECT_EQ(freeform.find({1, 0})->data.properties.size(), 1u);
  const auto& animation = std::get<page_source::Animation>(loaded->pages.at({1, 0}).source).value;
  EXPECT_EQ(animation.frame_rate, 12.0f);
  EXPECT_TRUE(animation.tiles.grid.map.empty());
}

TEST(NineI8, StoredAsAFixedArrayOfFields) {
  // A shorter array, one of exactly nine, and one that is too long.
  for (uint32_t length : {3u, 9u, 10u}) {
    Visitor writer;
    {
      auto region = writer.enter_region("Nine").value();
      ASSERT_TRUE(visit(length, "Length", writer).is_ok());
      for (uint32_t i = 0; i < length; ++i) {
        // Values start at 1, so that a stored element can be told from a slot left at zero.
        int8_t v = static_cast<int8_t>(i + 1);
        ASSERT_TRUE(visit(v, item_name(i), writer).is_ok());
      }
    }
    Visitor reader = load_from_bytes(save_binary_to_vec(writer).value()).value();
    NineI8 nine;
    auto read = nine.visit("Nine", reader);
    // A tenth element has no slot and fails the read; it is not silently cut off.
    if (length > 9) {
      EXPECT_TRUE(read.is_err());
      continue;
    }
    ASSERT_TRUE(read.is_ok());
    // The last stored value, equal to the length, must be in the last slot that was filled.
    EXPECT_EQ(nine.values[length - 1], static_cast<int8_t>(length));
    if (length < 9) {
      // Slots past a short array hold zero.
      EXPECT_EQ(nine.values[8], 0);
    }
  }
}

TEST(TileSetTexts, DebugFormsAndReflectedFields) {
  NineI8 nine{{-1, 0, 1, 2, 3, 4, 5, 6, 127}};
  // The nine values print as three rows of three with a slash between the rows.
  EXPECT_EQ(debug_text(reflect_ref(nine)), "NineI8[-1 0 1/2 3 4/5 6 127]");
  TileSetPropertyValue zero = property_value::NineSlice{};
  EXPECT_EQ(debug_text(reflect_ref(zero)), "NineSlice(NineI8[0 0 0/0 0 0/0 0 0])");
  TileSetPropertyValue half = 0.5f;
  EXPECT_EQ(debug_text(reflect_ref(half)), "F32(0.5)");
  TileSetPropertyValue minus = int32_t{-3};
  EXPECT_EQ(debug_text(reflect_ref(minus)), "I32(-3)");
  std::vector<std::string> names;
  reflect_info<TileSetPropertyValue>().fields(&half, [&](std::span<const FieldEntry> f) {
    // Only the active alternative is listed, its name joined to the index of its payload.
    for (const FieldEntry& e : f) names.emplace_back(e.descriptor->name);
  });
  EXPECT_THAT(names, ::testing::ElementsAre("F32@0"));
  // Asking for the field of an alternative that is not active calls back with no value, though the
  // name belongs to the type.
  reflect_info<TileSetPropertyValue>().field(&half, "I32@0", [](std::optional<ReflectCRef> f) { EXPECT_FALSE(f); });

  TileSetPageSource source;
  EXPECT_THAT(debug_text(reflect_ref(source)), ::testing::StartsWith("Atlas(TileMaterial { material: "));
  reflect_info<TileSetPageSource>().fields(&source, [](std::span<const FieldEntry> f) {
    ASSERT_EQ(f.size(), 1u);
    // The full name carries the alternative and identifies the field; the display name is just the
    // index.
    EXPECT_EQ(f[0].descriptor->name, "Atlas@0");
    EXPECT_EQ(f[0].descriptor->display_name, "0");
  });
  // The fields follow the value's current alternative, so the same object now lists another field.
  source = page_source::Animation{};
  reflect_info<TileSetPageSource>().fields(&source, [](std::span<const FieldEntry> f) {
    EXPECT_EQ(f[0].descriptor->name, "Animation@0");
    // An animation page lists its frame rate only; a transform page nothing.
    f[0].casts->fields(f[0].value, [](std::span<const FieldEntry> inner) {
      ASSERT_EQ(inner.size(), 1u);
      EXPECT_EQ(inner[0].descriptor->name, "frame_rate");
    });
  });
  EXPECT_TRUE(reflect_info<TileSetPageSource>().derived_types().empty());
  TransformSetTiles transform;
  reflect_info<TransformSetTiles>().fields(&transform, [](std::span<const FieldEntry> f) { EXPECT_TRUE(f.empty()); });
  TileGridMap<TileData> grid;
  EXPECT_EQ(reflect_info<TileGridMap<TileData>>().type_name(),
            "tesmo_impl::scene::tilemap::tile_source::TileGridMap<tesmo_impl::scene::tilemap::tileset::TileData>");
  reflect_info<TileGridMap<TileData>>().field(&grid, "0", [](std::optional<ReflectCRef> f) { EXPECT_TRUE(f); });

  CustomTileCollider collider;
  collider.vertices = {{0, 0}, {1, 1}, {1, 0}};
  collider.triangles = {{0, 1, 2}};
  // Vertices come first, then each triangle as the indices of its three vertices.
  EXPECT_EQ(collider.text(), "(0, 0) (1, 1) (1, 0) [0, 1, 2]");
  EXPECT_EQ(tile_collider_text(TileCollider(tile_collider::Rectangle{})), "Rectangle");
  EXPECT_EQ(tile_collider_text(TileCollider(CustomTileColliderResource(
                UntypedResource::new_embedded(std::make_unique<CustomTileCollider>(collider))))),
            "Custom((0, 0) (1, 1) (1, 0) [0, 1, 2])");
  EXPECT_EQ(tile_collider_text(TileCollider(CustomTileColliderResource(UntypedResource::new_pending(
                Uuid::new_v4(), ResourceKind::External)))),
            "Custom(unloaded)");
  // A custom collider lives embedded in its tile set and is not saved on its own.
  EXPECT_FALSE(collider.can_be_saved());
}

TEST(TileMaterials, DefaultsCopyTheBuiltInTileMaterial) {
  EXPECT_EQ(builtin_tile_material().resource_uuid().to_string(), "36bf5b66-b4fa-4bca-80eb-33a271d8f825");
  // Each default material gets its own copy of the built-in one, so a change to one tile material
  // reaches neither the other nor the built-in.
  TileMaterial a, b;
  EXPECT_NE(a.material, b.material);
  EXPECT_NE(a.material.resource_uuid(), builtin_tile_material().resource_uuid());
  EXPECT_EQ(a.tile_size, UVector2(16, 16));
  TileMaterialBounds x, y;
  // The same holds for default bounds: each has a material with an id of its own.
  EXPECT_NE(x.material.resource_uuid(), y.material.resource_uuid());
  EXPECT_EQ(x.bounds, TileBounds());
}

}  // namespace
}  // namespace tesmo
