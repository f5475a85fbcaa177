// The tile-map node: bounds, its quads, effects, animation, the visible rectangle, the stored form,
// copies and the registry's constructors.
#include "scene/tilemap/tilemap.hpp"

#include <gmock/gmock.h>

#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "core/math/frustum.hpp"
#include "material/builtin/builtin_materials.hpp"
#include "scene/graph/graph.hpp"
#include "scene/render_data.hpp"
#include "scene/testing/scene_loading.hpp"
#include "scene/testing/stored_forms.hpp"
#include "scene/testing/recording_storage.hpp"
#include "scene/tilemap/tests/tile_fixtures.hpp"

namespace tesmo {
namespace {

using test::handle;
constexpr float FLOAT_MAX = std::numeric_limits<float>::max();

// Mirrors the drawn vertex byte for byte, so that raw vertex data can be copied into it: 12 bytes
// of position, 8 of texture coordinates and 4 of colour make 24.
struct TileVertex {
  Vector3 position;
  Vector2 uv;
  uint8_t color[4];
};
// Padding or a changed field would shift every vertex after the first in the raw copy.
static_assert(sizeof(TileVertex) == 24);

// Owns all that a render context points to, so a test gathers by naming a node and a pass. What is
// drawn collects in the storage until next_frame() replaces it.
class TileMapTest : public ::testing::Test {
 protected:
  // Builds the node into the graph and then updates the graph once, so that the global transform
  // is in place before a test asks for bounds or drawing.
  Handle<Node> add(TileMapData data, std::optional<TileSetResource> tile_set = std::nullopt, Transform at = Transform()) {
    TileMapBuilder builder(BaseBuilder().with_local_transform(std::move(at)));
    builder.with_tiles(std::move(data));
    if (tile_set) builder.with_tile_set(*tile_set);
    Handle<Node> h = builder.build(graph);
    GraphUpdateOptions transforms_only;
    // Engages the optional with an empty list of nodes, which is not the same as leaving it unset.
    transforms_only.nodes_to_update.emplace();
    graph.update(Vector2(1.0f), 0.0f, transforms_only);
    return h;
  }
  // The component is dereferenced unchecked, so the handle must be that of a tile map.
  TileMap& map(Handle<Node> h) { return *graph.typed_component<TileMap>(h); }

  // The context borrows the fixture's members by address but copies the time, so a test must set
  // the time before it calls this.
  RenderContext context(std::string_view pass = "Forward", const Frustum* frustum = nullptr) {
    RenderContext c;
    c.observer_info = &observer;
    c.storage = &storage;
    c.graph = &graph;
    c.render_pass_name = ImmutableString(pass);
    c.dynamic_surface_cache = &cache;
    c.frustum = frustum;
    c.elapsed_time = time;
    return c;
  }
  bool gather(Handle<Node> h, RenderContext c) { return map(h).gather_render_data(c); }
  // Storage and cache are replaced together: a fresh storage with the old cache would leave the
  // cache speaking of surfaces the storage no longer has.
  void next_frame() {
    storage = test::RecordingStorage();
    cache = DynamicSurfaceCache();
  }
  // Copies the raw vertices of one bundle. An index past the last bundle throws from at() instead
  // of reading beyond the list.
  std::vector<TileVertex> vertices(size_t bundle) {
    auto data = storage.bundles.at(bundle).data.data_ref();
    std::vector<TileVertex> out(data->vertex_buffer.vertex_count());
    std::memcpy(out.data(), data->vertex_buffer.raw_data().data(), out.size() * sizeof(TileVertex));
    return out;
  }
  // Counts over all bundles, four vertices to a quad, since cells are split into bundles by
  // material.
  size_t quads() {
    size_t n = 0;
    for (const auto& b : storage.bundles) n += b.data.data_ref()->vertex_buffer.vertex_count() / 4;
    return n;
  }
  static TileSetResource tile_set(TileSet set) {
    return TileSetResource(UntypedResource::new_embedded(std::make_unique<TileSet>(std::move(set))));
  }

  Graph graph;
  ObserverInfo observer;
  test::RecordingStorage storage;
  DynamicSurfaceCache cache;
  float time = 0.0f;
};

TEST_F(TileMapTest, BoundsAroundTheOccupiedCellsMirroredOnX) {
  TileMapData one;
  one.set({0, 0}, handle(0, 0, 2, -1));
  AxisAlignedBoundingBox box = map(add(one)).local_bounds();
  // Mirroring puts cell x between -x - 1 and -x, so cell 0 covers -1 to 0. The y axis is not
  // mirrored, and the box has no depth.
  EXPECT_EQ(box.min, Vector3(-1, 0, 0));
  EXPECT_EQ(box.max, Vector3(0, 1, 0));

  TileMapData two;
  two.set({-3, 2}, handle(0, 0, 2, -1));
  two.set({4, -1}, handle(0, 0, 2, -1));
  box = map(add(two)).local_bounds();
  // Cell x = 4 gives the left side, -4 - 1 = -5, and cell x = -3 the right side, 3. In y the cells
  // reach from -1 to 2 + 1 = 3.
  EXPECT_EQ(box.min, Vector3(-5, -1, 0));
  EXPECT_EQ(box.max, Vector3(3, 3, 0));

  TileMap none;
  // Without tiles the box is inside out, its minimum above its maximum, so it contains no point.
  EXPECT_EQ(none.local_bounds().min, Vector3(FLOAT_MAX));
  EXPECT_EQ(none.local_bounds().max, Vector3(-FLOAT_MAX));
  EXPECT_EQ(none.check_setup(Graph{}).error(), "Tile set resource is not set. Tile map will not be rendered correctly!");
}

TEST_F(TileMapTest, CellsBecomeQuadsOfTheirTilesMaterialAndTexels) {
  TileMapData data;
  // One cell shows an atlas tile and the other a freeform tile. Their materials differ, hence the
  // two bundles below.
  data.set({0, 0}, handle(0, 0, 2, -1));
  data.set({3, 1}, handle(1, 0, 5, 5));
  const TileSetResource set = tile_set(test::sample_tile_set());
  Handle<Node> h = add(data, set);
  map(h).set_tile_scale({2, 2});  // not applied by the drawing
  ASSERT_FALSE(gather(h, context()));
  ASSERT_EQ(storage.bundles.size(), 2u);
  for (const auto& push : storage.pushes) {
    EXPECT_EQ(push.render_path, RenderPath::Forward);
    EXPECT_EQ(push.layout, std::vector<VertexAttributeDescriptor>(tile_vertex_layout().begin(), tile_vertex_layout().end()));
    // The node has the default transform, so its place for sorting is the origin.
    EXPECT_EQ(push.sort_index, calculate_sorting_index(observer.view_matrix, Vector3(0.0f)));
  }
  // The atlas cell at (0, 0): corners right-top, left-top, left-bottom, right-bottom, x mirrored.
  size_t atlas = 0;
  // The order of the two bundles is not taken for granted; the atlas bundle is recognised by the
  // material of page (0, 0).
  auto is_atlas = [&](size_t b) {
    return storage.bundles[b].material ==
           std::get<page_source::Atlas>(set.data_ref()->pages.at({0, 0}).source).value.material;
  };
  if (!is_atlas(0)) atlas = 1;
  const auto v = vertices(atlas);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].position, Vector3(-1, 1, 0));
  EXPECT_EQ(v[1].position, Vector3(0, 1, 0));
  EXPECT_EQ(v[2].position, Vector3(0, 0, 0));
  EXPECT_EQ(v[3].position, Vector3(-1, 0, 0));
  // Texture coordinates are in texels. Tile (2, -1) of 16 x 16 texels spans 32 to 48 across and 0
  // to 16 down. The tile's right edge, u = 48, goes with x = -1 because positions are mirrored and
  // texels are not.
  EXPECT_EQ(v[0].uv, Vector2(48, 0));
  EXPECT_EQ(v[1].uv, Vector2(32, 0));
  EXPECT_EQ(v[2].uv, Vector2(32, 16));
  EXPECT_EQ(v[3].uv, Vector2(48, 16));
  // The red part of the tile's own colour, (10, 20, 30, 255).
  EXPECT_EQ(v[0].color[0], 10);
  auto triangles = storage.bundles[atlas].data.data_ref()->geometry_buffer.triangles();
  // Both triangles share the diagonal from corner 0 to corner 2, so four vertices are enough for
  // the quad.
  EXPECT_EQ(triangles, (std::vector<TriangleDefinition>{{0, 1, 2}, {2, 3, 0}}));

  // A shadow pass gets nothing.
  next_frame();
  ASSERT_FALSE(gather(h, context("DirectionalShadow")));
  EXPECT_TRUE(storage.bundles.empty());
}

TEST_F(TileMapTest, WithoutALoadedTileSetCellsArePinkAndUntextured) {
  TileMapData data;
  data.set({0, 0}, handle(0, 0, 2, -1));
  data.set({1, 0}, handle(0, 0, 3, -1));
  Handle<Node> h = add(data, TileSetResource(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External)));
  ASSERT_FALSE(gather(h, context()));
  // Two different tiles share one bundle here, since both fall back to the same material.
  ASSERT_EQ(storage.bundles.size(), 1u);
  EXPECT_EQ(storage.bundles[0].material, MaterialResource(builtin_standard_2d_material().resource));
  for (const TileVertex& v : vertices(0)) {
    EXPECT_EQ(v.uv, Vector2(0, 0));
    EXPECT_EQ(std::vector<uint8_t>(v.color, v.color + 4), (std::vector<uint8_t>{255, 105, 180, 255}));
  }
  EXPECT_EQ(quads(), 2u);
  // No tile set at all: nothing.
  next_frame();
  map(h).set_tile_set(std::nullopt);
  ASSERT_FALSE(gather(h, context()));
  EXPECT_TRUE(storage.bundles.empty());
}

// Hides one cell and, if asked, draws a tile there itself. It also notes how often it ran and how
// many cells were hidden when it started.
class Hider final : public TileMapEffect {
 public:
  explicit Hider(IVector2 cell, bool draw_instead) : cell_(cell), draw_(draw_instead) {}
  void render_special_tiles(TileMapRenderContext& context) override {
    ++calls;
    // Read before the insertion, so the effect's own cell is not counted.
    seen_hidden = context.hidden_tiles().size();
    context.hidden_tiles().insert(cell_);
    // Pushed after the cell was hidden: hiding holds back the map's own drawing of a cell, not
    // what an effect pushes.
    if (draw_) context.push_tile_render_data(cell_, handle(0, 0, 2, -1));
  }
  int calls = 0;
  // Starts at a number the test never produces, so an effect that did not run cannot pass for one
  // that saw an empty set.
  size_t seen_hidden = 99;

 private:
  IVector2 cell_;
  bool draw_;
};

TEST_F(TileMapTest, EffectsHideAndDrawCells) {
  TileMapData data;
  data.set({0, 0}, handle(0, 0, 2, -1));
  data.set({1, 0}, handle(0, 0, 2, -1));
  Handle<Node> h = add(data, tile_set(test::sample_tile_set()));
  // The map and the test share the effect through the pointer, so its counters can be read after
  // the render.
  auto before = std::make_shared<Mutex<std::unique_ptr<TileMapEffect>>>(std::make_unique<Hider>(IVector2(0, 0), false));
  auto after = std::make_shared<Mutex<std::unique_ptr<TileMapEffect>>>(std::make_unique<Hider>(IVector2(1, 0), true));
  map(h).before_effects().push_back(before);
  map(h).after_effects().push_back(after);
  ASSERT_FALSE(gather(h, context()));
  // Cell (0, 0) hidden before, cell (1, 0) drawn from the data and by the after-effect.
  EXPECT_EQ(quads(), 2u);
  next_frame();
  ASSERT_FALSE(gather(h, context()));
  // The set is empty again at the next render.
  EXPECT_EQ(static_cast<Hider&>(**lock_with_timeout(*before)).seen_hidden, 0u);
  // One call for each of the two renders.
  EXPECT_EQ(static_cast<Hider&>(**lock_with_timeout(*after)).calls, 2);

  // A copy hides nothing and holds the same effects and the same data.
  Node copy = map(h).clone_node();
  TileMap& clone = *copy.cast<TileMap>();
  EXPECT_TRUE(lock_with_timeout(const_cast<Mutex<HiddenTiles>&>(clone.hidden_tiles()))->empty());
  // Compares the pointers, so this holds only if the clone has the very same effect object, not an
  // equal one.
  EXPECT_EQ(clone.before_effects()[0], before);
  EXPECT_EQ(*clone.tiles(), *map(h).tiles());
  // Written through the clone and read through the original, which shows that both hold one data
  // resource.
  clone.tiles()->data_ref().get_mut().set({9, 9}, handle(0, 0, 2, -1));
  EXPECT_EQ(map(h).tiles()->data_ref()->get({9, 9}), handle(0, 0, 2, -1));
}

TEST_F(TileMapTest, AnimatedCellsShowTheirFrameOfTheElapsedTime) {
  TileMapData data;
  data.set({0, 0}, handle(0, 0, 2, -1));  // frame A of the animation row A, B, C
  Handle<Node> h = add(data, tile_set(test::sample_tile_set()));
  // At 12 frames a second 0.1 s is frame 1.2, rounded down to 1, so the cell holding A shows B.
  // The time must be set before context() copies it.
  time = 0.1f;
  ASSERT_FALSE(gather(h, context()));
  const auto v = vertices(0);
  // Vertex 1 is the left-top corner, and column 3 starts at 3 * 16 = 48 texels.
  EXPECT_EQ(v[1].uv, Vector2(48, 0));  // tile (3, -1): B
}

TEST_F(TileMapTest, TheVisibleRectangleLimitsTheCellsAndAGrazingViewHasNone) {
  TileMapData data;
  // One row of 80 cells, far wider than the view below, so that both ends of the row fall outside
  // it.
  for (int x = -40; x < 40; ++x) data.set({x, 0}, handle(0, 0, 2, -1));
  Handle<Node> h = add(data, tile_set(test::sample_tile_set()));
  // Looking straight at the map's plane (its local Z axis) from 10 units away.
  const Matrix4 view = glm::lookAt(Vector3(0, 0.5f, 10), Vector3(0, 0.5f, 0), Vector3(0, 1, 0));
  // An opening of 0.5 radians seen from 10 units away covers 2 * 10 * tan(0.25), about 5.1 units
  // of the plane, so a handful of columns is visible.
  const Matrix4 projection = glm::perspective(0.5f, 1.0f, 1.0f, 20.0f);
  observer.view_matrix = view;
  const Frustum frustum = *Frustum::from_view_projection(projection * view);
  const auto rect = visible_tile_rect(map(h).base.global_transform(), frustum.corners());
  ASSERT_TRUE(rect);
  EXPECT_LT(rect->w, 20);
  ASSERT_FALSE(gather(h, context("Forward", &frustum)));
  // Each column of the rectangle has exactly one occupied cell, in row 0, so the number of quads
  // equals the width.
  EXPECT_EQ(static_cast<int64_t>(quads()), rect->w);

  // Along the plane: a side edge never meets it, so there is no rectangle and every cell is drawn.
  const Matrix4 grazing = glm::lookAt(Vector3(0, 0.5f, 0.01f), Vector3(10, 0.5f, 0.01f), Vector3(0, 1, 0));
  const Frustum along = *Frustum::from_view_projection(projection * grazing);
  EXPECT_FALSE(visible_tile_rect(map(h).base.global_transform(), along.corners()));
  // With culling off the count depends on the missing rectangle alone, and not on whether the
  // map's box meets this frustum.
  map(h).base.set_frustum_culling(false);
  next_frame();
  ASSERT_FALSE(gather(h, context("Forward", &along)));
  EXPECT_EQ(quads(), 80u);
}

TEST_F(TileMapTest, StoredFormAndVersions) {
  TileMapData data;
  data.set({2, 3}, handle(0, 0, 2, -1));
  // build_tile_map makes the map without a graph, which is enough for storing it.
  TileMap original = TileMapBuilder(BaseBuilder().with_name("Map")).with_tiles(data).with_tile_scale({3, 4}).build_tile_map();
  auto manager = testing::scene_reading_manager();
  for (const std::vector<uint8_t>& bytes : test::both_forms([&](Visitor& writer) { ASSERT_TRUE(original.visit("Map", writer).is_ok()); })) {
    Visitor reader = load_from_bytes(bytes).value();
    // Put on the reader before the visit, because the map's resources are read during it.
    reader.blackboard_insert(manager);
    TileMap loaded;
    ASSERT_TRUE(loaded.visit("Map", reader).is_ok());
    EXPECT_EQ(loaded.tile_scale(), Vector2(3, 4));
    ASSERT_TRUE(loaded.tiles());
    EXPECT_EQ(loaded.tiles()->data_ref()->get({2, 3}), handle(0, 0, 2, -1));
    EXPECT_EQ(loaded.base.name_view(), "Map");
  }
  // A later version reads the scale and fails before the tiles.
  const std::vector<uint8_t> later = test::text_of([&](Visitor& v) {
    auto region = v.enter_region("Map").value();
    // The map written above reads back without complaint; this number is one its reader does not
    // know. The base and the scale are still written in their usual form, so the version is the
    // only thing to fail on.
    uint8_t version = 1;
    ASSERT_TRUE(visit(version, "Version", v).is_ok());
    ASSERT_TRUE(original.base.visit("Base", v).is_ok());
    auto s = v.enter_region("TileScale").value();
    Vector2 value(7, 7);
    ASSERT_TRUE(visit(value, "Value", v).is_ok());
    uint8_t flags = 1;
    ASSERT_TRUE(visit(flags, "Flags", v).is_ok());
  });
  Visitor reader = load_from_bytes(later).value();
  reader.blackboard_insert(manager);
  TileMap loaded;
  auto result = loaded.visit("Map", reader);
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().text(), "Unknown version");
  // The scale was read before the error and stays. A failed visit thus leaves a partly loaded map,
  // which a caller must not take for an unchanged one.
  EXPECT_EQ(loaded.tile_scale(), Vector2(7, 7));
  EXPECT_FALSE(loaded.tiles());
}

TEST_F(TileMapTest, DefaultsPresetAndReflection) {
  TileMap made;
  EXPECT_FALSE(made.tile_set());
  EXPECT_FALSE(made.tiles());
  EXPECT_EQ(made.tile_scale(), Vector2(1, 1));
  // The registry's constructor gives more than the default map above: a name and tile data, so
  // cells can be set at once.
  Node preset = tile_map_variants()[0].constructor();
  EXPECT_EQ(preset->base().name_view(), "Tile Map");
  EXPECT_TRUE(preset.cast<TileMap>()->tiles());
  std::vector<std::string> names;
  // The entries are handed over for the length of the callback, so the names are copied into
  // strings.
  made.for_each_field([&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& f : fields) names.emplace_back(f.descriptor->name);
  });
  // The tile data is not among the reflected fields, although it is stored with the map.
  EXPECT_THAT(names, ::testing::ElementsAre("base", "tile_set", "tile_scale", "active_brush"));
  EXPECT_EQ(made.kind_uuid().to_string(), "aa9a3385-a4af-4faf-a69a-8d3af1a3aa67");
  EXPECT_EQ(made.component<TileMap>(), &made);
}

}  // namespace
}  // namespace tesmo
