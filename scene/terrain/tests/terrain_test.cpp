// The terrain node: building, setup checks, bounds, the stored form, copies, reflection and
// what it hands the renderer.
#include "scene/terrain/terrain.hpp"

#include <gmock/gmock.h>

#include <cstring>
#include <functional>

#include "core/range_meta.hpp"
#include "core/reflect/math_paths.hpp"
#include "core/reflect/std_paths.hpp"
#include "core/visitor/visit.hpp"
#include "core/visitor/visitor.hpp"
#include "material/builtin/builtin_shaders.hpp"
#include "scene/drawing_context.hpp"
#include "scene/graph/graph.hpp"
#include "scene/testing/scene_loading.hpp"
#include "scene/testing/recording_storage.hpp"
#include "scene/testing/stored_forms.hpp"
#include "scene/testing/test_nodes.hpp"

// A layer's tables are built in the library (terrain_reflect.cpp), from its description; a unit
// of this program that also sees the generic table code must not try to build them here.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Layer>();
// Pairs with the explicit instantiation at the end of terrain_reflect.cpp. If either is removed,
// the other must go too, or the list's table is built here without the layer's description or is
// missing at link time.
extern template const tesmo::TypeInfo& tesmo::reflect_info<std::vector<tesmo::Layer>>();

namespace tesmo {
namespace {

using ::testing::HasSubstr;

// The bounds of a box that has seen no height: the minimum starts at the largest float and the
// maximum at its negative, so the first real height would replace both.
constexpr float BIG_EXTENT = std::numeric_limits<float>::max();

using test::both_forms;

// Returns a copy, so the bytes can be kept and compared after the texture has changed or been
// replaced.
std::vector<uint8_t> bytes_of(const TextureResource& texture) { return texture.data_ref()->bytes.bytes; }

// Takes vertex coordinates and skips the margin, which is one texel wide. In a 7-texel map vertex
// (0, 0) is value 1 * 7 + 1 = 8, and -1 reaches the margin. Coordinates run from -1 to the map's
// size less 2; nothing checks them.
float height(const TerrainChunk& chunk, int x, int y) {
  const auto values = chunk.height_values().value();
  return values[size_t(y + 1) * chunk.height_map_size().x + size_t(x + 1)];
}

// The layers are default-made, so these tests rely on the default material and property names.
std::vector<Layer> layers(size_t n) { return std::vector<Layer>(n); }

// Writes every height texel of a chunk's map (which the chunk owns), as an editor would.
template <class F>
void set_heights(const TerrainChunk& chunk, F&& value) {
  // The chunk is const, but its texture is a shared resource whose data can still be changed
  // through the reference.
  auto texture = chunk.heightmap()->data_ref();
  auto& bytes = texture.get_mut().bytes.bytes;
  // The index counts floats in row order and includes the margin, so a callback that wants a
  // column takes it modulo the map's width.
  for (size_t i = 0; 4 * i < bytes.size(); ++i) {
    const float v = value(i);
    // The map is held as raw bytes, so each float is copied in and not written through a cast
    // pointer.
    std::memcpy(bytes.data() + 4 * i, &v, 4);
  }
  // Counts the change, so that whatever remembered an earlier count, as a quad tree does, can tell
  // that its heights are out of date.
  ++texture.get_mut().modifications_counter;
}

// Turns the callback style of assign_field into a return value. The result has no empty state to
// start from, hence the optional.
SetFieldResult assign(NodeInterface& node, std::string_view name, ReflectBox value) {
  std::optional<SetFieldResult> out;
  node.assign_field(name, std::move(value), [&](SetFieldResult r) { out = std::move(r); });
  // Relies on assign_field having called back before it returned; the optional would otherwise be
  // empty here.
  return std::move(*out);
}

TEST(TerrainSetup, SizesMustBeThreeOrOnePlusAPowerOfTwo) {
  struct Case {
    UVector2 map, block;
    std::string error;
  };
  // The suggestions follow from the rule. For 3 the remainder is 0, and the advice is 3 + 2 = 5;
  // for 260 it is 257, the next power is 512, and the advice is 515. A block may have at most the
  // map's vertices without the margin, 11 - 2 = 9, tested on each axis. The smallest accepted pair
  // is 4 = 3 + 1 with 2 = 1 + 1.
  const Case cases[] = {
      {{259, 259}, {33, 33}, ""},
      {{3, 259}, {33, 33}, "Height map size (3, 259): 3 is not 3 plus a power of 2. Consider: 5"},
      {{260, 259}, {33, 33}, "Height map size (260, 259): 260 is not 3 plus a power of 2. Consider: 515"},
      {{4, 4}, {2, 2}, ""},
      {{11, 11}, {33, 33}, "Block size (33, 33): 33 is too large for height map. Consider: 9"},
      {{259, 259}, {1, 9}, "Block size (1, 9): 1 is not 1 plus a power of 2. Consider: 3"},
      {{259, 11}, {9, 17}, "Block size (9, 17): 17 is too large for height map. Consider: 9"},
  };
  for (const Case& c : cases) {
    // The empty width range makes a terrain without chunks, so the odd sizes are only checked and
    // no maps are made from them.
    Terrain t = TerrainBuilder(BaseBuilder()).with_height_map_size(c.map).with_block_size(c.block).with_width_chunks({0, 0})
                    .build_terrain();
    auto checked = t.check_setup(Graph{});
    if (c.error.empty()) {
      EXPECT_TRUE(checked.is_ok()) << checked.error();
    } else {
      // Stops the test here if the check passed, because the next line reads the error.
      ASSERT_TRUE(checked.is_err()) << c.error;
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

TEST(TerrainBuilder, FlatChunksInGridOrderWithMasksPerLayer) {
  Terrain t = TerrainBuilder(BaseBuilder()).with_layers(layers(2)).with_height_map_size({11, 11}).with_block_size({5, 5})
                  .with_mask_size({4, 4}).with_holes(true).build_terrain();
  // No ranges were given, so the four chunks come from the builder's default of two along each
  // axis.
  ASSERT_EQ(t.chunks().size(), 4u);
  // The x coordinate runs fastest. Code that finds chunks by index depends on this order.
  const IVector2 order[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (size_t i = 0; i < 4; ++i) {
    const TerrainChunk& c = t.chunks()[i];
    EXPECT_EQ(c.grid_position(), order[i]);
    EXPECT_EQ(c.position(), Vector3(order[i].x * 16.0f, 0, order[i].y * 16.0f));
    EXPECT_EQ(c.height_values().value(), std::vector<float>(121, 0.0f));
    ASSERT_EQ(c.layer_masks().size(), 2u);
    // The first layer's mask is full and later ones are empty, so a new terrain shows just its
    // first layer. A 4x4 mask has 16 bytes, one a texel.
    EXPECT_EQ(bytes_of(c.layer_masks()[0]), std::vector<uint8_t>(16, 255));
    EXPECT_EQ(bytes_of(c.layer_masks()[1]), std::vector<uint8_t>(16, 0));
    ASSERT_TRUE(c.hole_mask());
    // The hole mask has one byte for each cell between vertices, not for each texel: 11 texels are
    // 9 vertices and 8 cells, so 8 * 8 = 64.
    EXPECT_EQ(bytes_of(*c.hole_mask()), std::vector<uint8_t>(64, 255));
    // The 9 vertices on a side split once into children of 5, the size of the block, which makes
    // level 1 the deepest.
    EXPECT_EQ(c.quad_tree().lock()->max_level, 1u);
  }
  auto heights = t.chunks()[0].heightmap()->data_ref();
  EXPECT_EQ(heights->pixel_kind, TexturePixelKind::R32F);
  EXPECT_EQ(heights->s_wrap_mode, TextureWrapMode::ClampToEdge);
  EXPECT_TRUE(t.check_setup(Graph{}).is_ok());

  // Without chunks the box spans the ranges and no height.
  Terrain empty;
  const AxisAlignedBoundingBox box = empty.local_bounding_box();
  EXPECT_EQ(box.min, Vector3(0, BIG_EXTENT, 0));
  EXPECT_EQ(box.max, Vector3(0, -BIG_EXTENT, 0));
  EXPECT_EQ(empty.height_map_size(), UVector2(259, 259));
  EXPECT_TRUE(empty.chunks().empty());
}

TEST(TerrainEditing, ResizingKeepsChunksAndClosesTheNewSeams) {
  Terrain t = TerrainBuilder(BaseBuilder()).with_width_chunks({0, 1}).with_length_chunks({0, 1})
                  .with_height_map_size({7, 7}).with_block_size({3, 3}).with_layers(layers(1)).build_terrain();
  // Heights that differ per texel in chunk (0, 0).
  set_heights(t.chunks()[0], [](size_t i) { return static_cast<float>(i); });
  // The snapshot covers the margin too, so the comparison below shows that the old chunk keeps
  // every texel and the new one adapts to it.
  const std::vector<float> before = t.chunks()[0].height_values().value();
  t.resize({0, 2}, {0, 1});
  ASSERT_EQ(t.chunks().size(), 2u);
  EXPECT_EQ(t.chunks()[0].height_values().value(), before);
  const TerrainChunk& added = t.chunks()[1];
  EXPECT_EQ(added.grid_position(), IVector2(1, 0));
  // A 7-texel map has vertices 0 to 4. Vertex 4 of the old chunk and vertex 0 of the new one are
  // the same point, so the new chunk's margin at -1 must repeat the old chunk's vertex 3.
  for (int y = 0; y <= 4; ++y) {
    EXPECT_EQ(height(added, 0, y), height(t.chunks()[0], 4, y)) << y;   // the shared edge
    EXPECT_EQ(height(added, -1, y), height(t.chunks()[0], 3, y)) << y;  // the margin beyond it
  }
  ASSERT_EQ(added.layer_masks().size(), 1u);
  EXPECT_EQ(t.width_chunks(), (Range<int32_t>{0, 2}));

  // Shrinking drops the chunk outside the new range and keeps the one at (0, 0).
  t.resize({0, 1}, {0, 1});
  ASSERT_EQ(t.chunks().size(), 1u);
  EXPECT_EQ(t.chunks()[0].grid_position(), IVector2(0, 0));
  // A grid without the old cells is all new and flat.
  t.resize({5, 6}, {5, 7});
  ASSERT_EQ(t.chunks().size(), 2u);
  // 49 is the full 7x7 map. None of the earlier heights may turn up at the new place.
  for (const TerrainChunk& c : t.chunks()) EXPECT_EQ(c.height_values().value(), std::vector<float>(49, 0.0f));
}

TEST(TerrainEditing, SizeChangesResampleAndClamp) {
  Terrain t = TerrainBuilder(BaseBuilder()).with_width_chunks({0, 2}).with_length_chunks({0, 1})
                  .with_height_map_size({11, 11}).with_block_size({5, 5}).with_layers(layers(1)).with_mask_size({4, 4})
                  .build_terrain();
  // Chunk 0 rises from 0 to 10 along x; chunk 1 stays flat at 3.
  set_heights(t.chunks()[0], [](size_t i) { return static_cast<float>(i % 11); });
  // The neighbour gets a different level on purpose, so that the shared edge has something to
  // reconcile.
  set_heights(t.chunks()[1], [](size_t) { return 3.0f; });
  // The setter returns the old size and raises what is too small: 4 becomes 5. It does not enforce
  // the power of two, so 300 is taken as it is; that rule belongs to check_setup.
  EXPECT_EQ(t.set_height_map_size({4, 300}), UVector2(11, 11));
  EXPECT_EQ(t.height_map_size(), UVector2(5, 300));
  for (const TerrainChunk& c : t.chunks()) EXPECT_EQ(c.height_map_size(), UVector2(5, 300));
  const auto rising = t.chunks()[0].height_values().value();
  ASSERT_EQ(rising.size(), 5u * 300u);
  // Resampling must stay within the source's range. The edge shared with the flat chunk can't
  // break the bound either, since 3 lies between 0 and 10.
  for (float v : rising) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 10.0f);
  }
  // The flat chunk stays flat, but for the seam it now shares with its neighbour.
  EXPECT_EQ(height(t.chunks()[1], 1, 100), 3.0f);

  // The setter returns the previous state. Holes are off by default, so both this call and the
  // next one return false.
  EXPECT_FALSE(t.set_holes_enabled(false));
  EXPECT_FALSE(t.chunks()[0].hole_mask());
  EXPECT_FALSE(t.set_holes_enabled(true));
  ASSERT_TRUE(t.chunks()[0].hole_mask());
  // One byte a cell at the new map size: 5 - 3 = 2 by 300 - 3 = 297.
  EXPECT_EQ(bytes_of(*t.chunks()[0].hole_mask()).size(), 2u * 297u);

  // A zero side is raised to 1, while 512 is kept.
  EXPECT_EQ(t.set_mask_size({0, 512}), UVector2(4, 4));
  EXPECT_EQ(t.mask_size(), UVector2(1, 512));
  // The full mask stays full at its new size of 1 * 512 bytes.
  EXPECT_EQ(bytes_of(t.chunks()[0].layer_masks()[0]), std::vector<uint8_t>(512, 255));

  // A new block size has to reach two places: the shared mesh, now 9 * 9 = 81 vertices, and the
  // copy of the size in each chunk.
  EXPECT_EQ(t.set_block_size({9, 9}), UVector2(5, 5));
  EXPECT_EQ(t.geometry().data.data_ref()->vertex_buffer.vertex_count(), 81u);
  EXPECT_EQ(t.chunks()[0].block_size(), UVector2(9, 9));
}

TEST(TerrainEditing, ResampledMasks) {
  // A source without texels has nothing to sample, and gives a target of the asked size filled
  // with zeros.
  EXPECT_EQ(resample_mask(std::vector<uint8_t>{}, {0, 3}, {2, 2}), std::vector<uint8_t>(4, 0));
  const std::vector<uint8_t> flat(16, 200);
  EXPECT_EQ(resample_mask(flat, {4, 4}, {4, 4}), flat);
  // A constant mask stays constant when one axis grows and the other shrinks, giving 7 * 3 = 21
  // bytes.
  EXPECT_EQ(resample_mask(flat, {4, 4}, {7, 3}), std::vector<uint8_t>(21, 200));
  // Missing bytes count as zeros.
  EXPECT_EQ(resample_mask(std::vector<uint8_t>{9}, {2, 1}, {2, 1}), (std::vector<uint8_t>{9, 0}));
}

TEST(TerrainEditing, HeightMapsFromImages) {
  // The sides differ, so swapped width and height would be noticed.
  Terrain t = TerrainBuilder(BaseBuilder()).with_width_chunks({0, 1}).with_length_chunks({0, 1})
                  .with_height_map_size({7, 5}).with_block_size({3, 3}).build_terrain();
  TerrainChunk& chunk = t.chunks_mut()[0];
  // Unwraps the result at once, so the byte count must fit the size and pixel kind given. Each
  // image gets an identifier of its own.
  auto image = [](TexturePixelKind kind, uint32_t w, uint32_t h, std::vector<uint8_t> bytes) {
    return std::optional<TextureResource>(
        texture_resource::from_bytes(Uuid::new_v4(), TextureKind::Rectangle{w, h}, kind, std::move(bytes),
                                     ResourceKind::Embedded)
            .value());
  };
  std::vector<uint8_t> rgb;
  // 7 * 5 = 35 pixels. The red values go up to 34 * 7 = 238 and so fit a byte; green and blue hold
  // constants that must not show in the heights.
  for (int i = 0; i < 35; ++i) rgb.insert(rgb.end(), {static_cast<uint8_t>(i * 7), 1, 2});
  const std::optional<TextureResource> old = chunk.heightmap();
  const std::optional<TextureResource> previous = chunk.set_height_map(image(TexturePixelKind::RGB8, 7, 5, rgb));
  EXPECT_EQ(previous, old);
  const auto values = chunk.height_values().value();
  // Bytes are scaled to the range 0 to 1: pixel 3 has a red of 21, which becomes 21 / 255.
  EXPECT_FLOAT_EQ(values[3], 21.0f / 255.0f);
  EXPECT_EQ(chunk.heightmap()->data_ref()->pixel_kind, TexturePixelKind::R32F);

  // Blue-green-red-alpha pixels give their red channel.
  std::vector<uint8_t> bgra;
  // Red is the third byte in this layout: 51 / 255 = 0.2. Reading the first byte by mistake would
  // give 10 / 255.
  for (int i = 0; i < 35; ++i) bgra.insert(bgra.end(), {10, 20, 51, 255});
  chunk.set_height_map(image(TexturePixelKind::BGRA8, 7, 5, bgra));
  EXPECT_FLOAT_EQ(chunk.height_values().value()[0], 0.2f);

  testing::LogCapture log;
  // Every refused image below must return this map and leave it in place.
  const auto kept = chunk.heightmap();
  // 8 * 5 pixels of 3 bytes make the 120 bytes, so the image itself is valid and only its size is
  // wrong for the chunk.
  EXPECT_EQ(chunk.set_height_map(image(TexturePixelKind::RGB8, 8, 5, std::vector<uint8_t>(120))), kept);
  EXPECT_EQ(chunk.set_height_map(std::nullopt), kept);
  EXPECT_EQ(chunk.set_height_map(image(TexturePixelKind::DXT1RGB, 8, 8, std::vector<uint8_t>(32))), kept);
  EXPECT_EQ(chunk.heightmap(), kept);
  const auto lines = log.lines();
  // Three calls were refused, but only two of them leave a line in the log.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("The size of the texture must match the height map size! Input texture size: 8x5, "
                                  "but the height map size is 7x5"));
}

TEST(TerrainReflection, AssignmentsGoThroughTheEditingOperations) {
  Terrain t = TerrainBuilder(BaseBuilder()).with_height_map_size({7, 7}).with_block_size({3, 3}).build_terrain();
  (void)t.local_bounding_box();
  auto old = assign(t, "chunk_size", ReflectBox::make(Vector2(8, 4)));
  ASSERT_TRUE(old.is_ok());
  // The old value comes back in the box, here the default chunk size.
  EXPECT_EQ(*old.value().get().cast<Vector2>(), Vector2(16, 16));
  // The chunks move with the size: grid position (1, 1) times (8, 4) gives (8, 0, 4).
  EXPECT_EQ(t.find_chunk({1, 1})->position(), Vector3(8, 0, 4));
  // The box was computed once before the assignment, so a stale one would still reach 2 * 16 = 32.
  // The new edge is 2 * 8 = 16.
  EXPECT_EQ(t.local_bounding_box().max.x, 16.0f);

  ASSERT_TRUE(assign(t, "width_chunks", ReflectBox::make(Range<int32_t>{0, 3})).is_ok());
  // Three chunks along x times the default two along the other axis.
  EXPECT_EQ(t.chunks().size(), 6u);
  auto refused = assign(t, "block_size", ReflectBox::make(1.5f));
  ASSERT_TRUE(refused.is_err());
  // The error names the type the field wants, not the type that was offered.
  EXPECT_EQ(std::get<FieldTypeMismatch>(refused.error()).type_name, "glm::vec<2, u32>");
  ASSERT_TRUE(assign(t, "layers", ReflectBox::make(layers(2))).is_ok());
  for (const TerrainChunk& c : t.chunks()) EXPECT_EQ(c.layer_masks().size(), 2u);

  std::vector<std::string> names;
  // The last field is the chunk list, whose number of items can't be changed directly: chunks come
  // and go through the ranges.
  t.for_each_field([&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& f : fields) names.emplace_back(f.descriptor->name);
    EXPECT_TRUE(fields.back().descriptor->fixed_size_collection);
  });
  // The names follow the order of the description. The bounding box, its dirty flag and the
  // geometry are missing because they are described as hidden and skipped.
  EXPECT_THAT(names, ::testing::ElementsAre("base", "holes_enabled", "layers", "chunk_size", "width_chunks",
                                            "length_chunks", "height_map_size", "block_size", "mask_size", "chunks"));
  EXPECT_EQ(t.kind_uuid().to_string(), "4b0a7927-bcd8-41a3-949a-dd10fba8e16a");
}

TEST(TerrainStoredForm, RoundTripAndDamagedFiles) {
  Terrain t = TerrainBuilder(BaseBuilder().with_name("Hills")).with_width_chunks({0, 2}).with_length_chunks({0, 1})
                  .with_height_map_size({7, 7}).with_block_size({3, 3}).with_layers(layers(2)).with_mask_size({2, 2})
                  .build_terrain();
  // Index 10 in a 7-wide map is row 1, column 3, which is vertex (2, 0). It has to lie inside the
  // margin, or the quad tree's maximum would not see it.
  set_heights(t.chunks()[1], [](size_t i) { return i == 10 ? 5.0f : 0.0f; });
  // The same terrain is written in each stored form, and the checks below are repeated for every
  // one.
  for (const auto& stored : both_forms([&](Visitor& v) { ASSERT_TRUE(t.visit("Terrain", v).is_ok()); })) {
    Visitor reader = load_from_bytes(stored).value();
    // Inserted before the visit because the terrain holds resources. The later test of a bare
    // version number stores none and goes without it.
    reader.blackboard_insert(testing::scene_reading_manager());
    Terrain loaded;
    ASSERT_TRUE(loaded.visit("Terrain", reader).is_ok());
    ASSERT_EQ(loaded.chunks().size(), 2u);
    EXPECT_EQ(loaded.chunks()[1].height_values(), t.chunks()[1].height_values());
    // The position is not stored; it comes from grid position 1 times the size of 16.
    EXPECT_EQ(loaded.chunks()[1].position(), Vector3(16, 0, 0));
    // Shows that the tree was rebuilt from the heights just read and not left as it was in the new
    // terrain.
    EXPECT_EQ(loaded.chunks()[1].quad_tree().lock()->root.max_height, 5.0f);
    EXPECT_EQ(loaded.layers().size(), 2u);
    EXPECT_EQ(loaded.geometry().data.data_ref()->vertex_buffer.vertex_count(), 9u);
    EXPECT_EQ(loaded.base.name_view(), "Hills");
  }

  // A later version is not read; the block is made all the same.
  for (const auto& stored : both_forms([&](Visitor& v) {
         // Writes the region by hand with nothing but a version number, since Terrain::visit
         // itself can only write 0.
         auto region = v.enter_region("Terrain").value();
         uint8_t version = 1;
         ASSERT_TRUE(visit(version, "Version", v).is_ok());
       })) {
    Visitor reader = load_from_bytes(stored).value();
    Terrain loaded;
    ASSERT_TRUE(loaded.visit("Terrain", reader).is_ok());
    EXPECT_TRUE(loaded.chunks().empty());
    // No size was read, so the mesh is made from the default block of 33.
    EXPECT_EQ(loaded.geometry().data.data_ref()->vertex_buffer.vertex_count(), 33u * 33u);
  }

  // Each case breaks one rule in a copy of the valid terrain and gives a part of the message that
  // reading must return.
  struct Damage {
    const char* what;
    std::function<void(Terrain&)> apply;
    std::string error;
  };
  const Damage damages[] = {
      {"no height map", [](Terrain& d) { const_cast<std::optional<TextureResource>&>(d.chunks()[0].heightmap()).reset(); },
       "Terrain chunk (0, 0) has no height map!"},
      {"a height map of 8-bit pixels",
       [](Terrain& d) {
         // The const_cast gets round set_height_map, which would refuse or convert this texture.
         // The size is right, 7x7, but at one byte a pixel it holds 49 bytes where 196 are needed,
         // so only the pixel check can fail.
         const_cast<std::optional<TextureResource>&>(d.chunks()[0].heightmap()) = make_mask_texture({7, 7}, 1);
       },
       "is not a 7x7 rectangle of 4-byte pixels!"},
      {"a block too small", [](Terrain& d) { d.set_block_size({1, 3}); },
       "The block size of a terrain must be at least 2 on each axis, not (1, 3)!"},
      // Sizes no file bytes stand behind: a damaged one must not allocate the block or masks.
      {"a block too large", [](Terrain& d) { d.set_block_size({3, 1026}); },
       "The block size of a terrain must be at most 1025 on each axis, not (3, 1026)!"},
      {"masks too large", [](Terrain& d) { d.set_mask_size({4097, 1}); },
       "The mask size of a terrain must be at most 4096 on each axis, not (4097, 1)!"},
  };
  for (const Damage& d : damages) {
    // A copy owns its textures, so the damage doesn't carry over to the terrain used by the next
    // case.
    Terrain damaged = t;
    d.apply(damaged);
    // Writing is expected to succeed even for a damaged terrain, because the rules are checked on
    // reading only.
    for (const auto& stored : both_forms([&](Visitor& v) { ASSERT_TRUE(damaged.visit("Terrain", v).is_ok()); })) {
      Visitor reader = load_from_bytes(stored).value();
      reader.blackboard_insert(testing::scene_reading_manager());
      Terrain loaded;
      auto read = loaded.visit("Terrain", reader);
      ASSERT_TRUE(read.is_err()) << d.what;
      EXPECT_THAT(read.error().text(), HasSubstr(d.error)) << d.what;
    }
  }
  // Layers without masks in the file get them: the first full, the others empty.
  Terrain fewer = t;
  // The chunk keeps one mask for two layers, so the one that reading adds is for the second layer,
  // which starts empty.
  const_cast<std::vector<TextureResource>&>(fewer.chunks()[0].layer_masks()).pop_back();
  for (const auto& stored : both_forms([&](Visitor& v) { ASSERT_TRUE(fewer.visit("Terrain", v).is_ok()); })) {
    Visitor reader = load_from_bytes(stored).value();
    reader.blackboard_insert(testing::scene_reading_manager());
    Terrain loaded;
    ASSERT_TRUE(loaded.visit("Terrain", reader).is_ok());
    ASSERT_EQ(loaded.chunks()[0].layer_masks().size(), 2u);
    // 2 * 2 texels at one byte each.
    EXPECT_EQ(bytes_of(loaded.chunks()[0].layer_masks()[1]), std::vector<uint8_t>(4, 0));
  }
}

TEST(TerrainStoredForm, ALayerWithoutTheOptionalNamesKeepsThem) {
  // The region is written by hand with the two required entries only.
  for (const auto& stored : both_forms([&](Visitor& v) {
         auto region = v.enter_region("Layer").value();
         MaterialResource material = new_default_terrain_material();
         ASSERT_TRUE(material.visit("Material", v).is_ok());
         std::string mask = "myMask";
         ASSERT_TRUE(visit(mask, "MaskPropertyName", v).is_ok());
       })) {
    Visitor reader = load_from_bytes(stored).value();
    reader.blackboard_insert(testing::scene_reading_manager());
    Layer layer;
    ASSERT_TRUE(layer.visit("Layer", reader).is_ok());
    EXPECT_EQ(layer.mask_property_name, "myMask");
    // The name was absent from the file, so the default set by the new layer stays.
    EXPECT_EQ(layer.hole_mask_property_name, "holeMaskTexture");
  }
}

TEST(Terrain, CopiesOwnTheirTexturesAndShareMaterials) {
  Terrain t = TerrainBuilder(BaseBuilder()).with_height_map_size({7, 7}).with_block_size({3, 3}).with_layers(layers(1))
                  .build_terrain();
  // Goes through the node interface, the way a copy is made when the concrete type isn't known.
  Node copy = t.clone_node();
  const Terrain& c = *copy.cast<Terrain>();
  // Textures are compared by identity and heights by value: equal contents in two separate
  // textures mean that editing one terrain leaves the other alone.
  EXPECT_NE(c.chunks()[0].heightmap(), t.chunks()[0].heightmap());
  EXPECT_EQ(c.chunks()[0].height_values(), t.chunks()[0].height_values());
  EXPECT_NE(c.chunks()[0].layer_masks()[0], t.chunks()[0].layer_masks()[0]);
  // Materials and the block mesh stay shared. A change to the material is seen by both terrains.
  EXPECT_EQ(c.layers()[0].material, t.layers()[0].material);
  EXPECT_EQ(c.geometry().data, t.geometry().data);
}

TEST(Terrain, ThePresetAndItsDebugBoxes) {
  // Only the first preset is examined.
  Node preset = terrain_variants()[0].constructor();
  const Terrain& t = *preset.cast<Terrain>();
  EXPECT_EQ(t.base.name_view(), "Terrain");
  EXPECT_EQ(t.chunks().size(), 4u);
  ASSERT_EQ(t.layers().size(), 1u);
  auto material = t.layers()[0].material.data_ref();
  EXPECT_EQ(material->shader, ShaderResource(builtin_terrain_shader().resource));
  const MaterialProperty* scale = material->property_ref("texCoordScale");
  // The value is read through this pointer next, so a missing property has to end the test here.
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(std::get<Vector2>(*scale), Vector2(10, 10));

  // The preset uses the default sizes: 257 vertices against a block of 33 split three times,
  // through 129 and 65, which gives the four levels counted below.
  SceneDrawingContext drawn;
  t.draw_debug_shapes(drawn);
  // 1 + 4 + 16 + 64 nodes a chunk, 12 edges a box.
  EXPECT_EQ(drawn.lines().size(), 4u * 85u * 12u);
  EXPECT_EQ(drawn.lines()[0].color, Color(255, 0, 0, 255));
}

// The context holds pointers to these members, so it must not outlive the fixture. The storage
// records what is pushed, and the tests read it back.
class TerrainRender : public ::testing::Test {
 protected:
  RenderContext context(std::string_view pass = "GBuffer") {
    RenderContext c;
    c.observer_info = &observer;
    c.storage = &storage;
    c.render_pass_name = ImmutableString(pass);
    c.dynamic_surface_cache = &cache;
    return c;
  }
  // Takes the context by value, so a temporary can be passed to a call that needs a named object.
  bool gather(Terrain& t, RenderContext c) { return t.gather_render_data(c); }
  ObserverInfo observer;
  test::RecordingStorage storage;
  DynamicSurfaceCache cache;
};

TEST_F(TerrainRender, LayersDrawPerSelectedNodeWithTheirMasks) {
  // Two chunks of one leaf each (a 7-texel map and a block of 5): one Full draw per chunk and layer.
  Terrain t = TerrainBuilder(BaseBuilder()).with_width_chunks({0, 2}).with_length_chunks({0, 1})
                  .with_height_map_size({7, 7}).with_block_size({5, 5}).with_layers(layers(2)).build_terrain();
  // The far plane sets the range of the top level. The observer is 100 above the ground, well
  // within 1000, so both chunks are taken.
  observer.z_far = 1000.0f;
  observer.observer_position = Vector3(8, 100, 8);
  EXPECT_FALSE(gather(t, context()));
  ASSERT_EQ(storage.pushes.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const test::RecordedPush& push = storage.pushes[i];
    // All chunks of one layer are pushed before the next layer: push 2 is layer 1 on chunk 0.
    const size_t layer = i / 2, chunk = i % 2;
    // The sort index is the layer's number, which keeps later layers drawn over earlier ones.
    EXPECT_EQ(push.sort_index, layer);
    EXPECT_EQ(push.render_path, RenderPath::Deferred);
    EXPECT_EQ(push.data, t.geometry().data);
    // A leaf has no children to leave quadrants to, so the whole mesh is drawn.
    EXPECT_EQ(push.instance.element_range, ElementRange::all());
    EXPECT_EQ(push.instance.world_transform[3], Vector4(chunk * 16.0f, 0, 0, 1));
    // The block mesh is one unit wide, so the scale equals the width of the node in metres, here
    // the whole chunk.
    EXPECT_EQ(push.instance.world_transform[0][0], 16.0f);
    auto material = push.material.data_ref();
    EXPECT_EQ(material->texture_ref("maskTexture")->value, t.chunks()[chunk].layer_masks()[layer]);
    EXPECT_EQ(material->texture_ref("heightMapTexture")->value, t.chunks()[chunk].heightmap());
    EXPECT_FALSE(material->texture_ref("holeMaskTexture")->value);
    // The node covers its entire chunk: offset (0, 0) and size (1, 1) in texture coordinates.
    EXPECT_EQ(std::get<Vector4>(*material->property_ref("nodeUvOffsets")), Vector4(0, 0, 1, 1));
  }
  // Each draw has a material of its own; the layers' own are left alone.
  EXPECT_NE(storage.pushes[0].material, storage.pushes[1].material);
  // Null means that the property was never set on the layer's material; the mask went into the
  // copy made for the draw.
  EXPECT_EQ(t.layers()[0].material.data_ref()->texture_ref("maskTexture"), nullptr);

  // A terrain that casts no shadow is left out of shadow passes.
  storage = test::RecordingStorage();
  // Cleared on the node itself. The storage was emptied just before, so any push found afterwards
  // comes from the shadow pass.
  t.base.set_cast_shadows(false);
  EXPECT_FALSE(gather(t, context("DirectionalShadow")));
  EXPECT_TRUE(storage.pushes.empty());
}

TEST_F(TerrainRender, ParentsDrawOnlyTheQuadrantsTheirChildrenLeave) {
  // 11 texels are 9 vertices, which split once into four nodes of 5, the size of the block.
  Terrain t = TerrainBuilder(BaseBuilder()).with_width_chunks({0, 1}).with_length_chunks({0, 1})
                  .with_height_map_size({11, 11}).with_block_size({5, 5}).with_layers(layers(1)).build_terrain();
  // Ranges 100 and 0: the root is taken, and of its children only the one the observer is in.
  observer.z_far = 100.0f;
  // The point lies in the first quadrant, which spans 0 to 8 metres on both axes. Being inside a
  // node's box selects it even at a range of 0.
  observer.observer_position = Vector3(2, 0, 2);
  EXPECT_FALSE(gather(t, context()));
  // One draw for the child and three for the quadrants of the root that the child does not cover.
  ASSERT_EQ(storage.pushes.size(), 4u);
  EXPECT_EQ(storage.pushes[0].instance.element_range, ElementRange::all());  // the child, whole
  // The child is half the chunk wide, 8 of 16 metres, and comes before its parent.
  EXPECT_EQ(storage.pushes[0].instance.world_transform[0][0], 8.0f);
  // Quadrant 0 is skipped because the child has drawn it. Drawing it again from the root would put
  // two levels of detail in the same place.
  for (size_t k = 1; k < 4; ++k) EXPECT_EQ(storage.pushes[k].instance.element_range, t.geometry().quadrants[k]) << k;
}

}  // namespace
}  // namespace tesmo
