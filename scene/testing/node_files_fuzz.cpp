/*
 * Feeds the same bytes to seven readers in turn and drives what reads through its everyday calls.
 * A failed reading is only left out of the count, so one input can exercise several readers. Nodes
 * and tile sets go to their own overload of use, while a brush only gives its debug text. The
 * readings share one resource manager that lives across inputs. The seed builder goes the other
 * way, writing sample values in binary and text form.
 */
#include "scene/testing/node_files_fuzz.hpp"

#include <cmath>
#include <limits>

#include "core/visitor/visitor.hpp"
#include "scene/drawing_context.hpp"
#include "scene/navmesh/navmesh.hpp"
#include "scene/particle_system/particle_system.hpp"
#include "scene/render_data.hpp"
#include "scene/terrain/terrain.hpp"
#include "scene/testing/scene_loading.hpp"
#include "scene/testing/stored_forms.hpp"
#include "scene/testing/recording_storage.hpp"
#include "scene/testing/scene_loading.hpp"
#include "scene/testing/stored_forms.hpp"
#include "scene/testing/sample_tiles.hpp"
#include "scene/tilemap/tilemap.hpp"

namespace tesmo::test {

namespace {

// Built on the first call and kept for the rest of the process, so later inputs meet the manager
// in the state earlier ones left it.
const std::shared_ptr<ResourceManager>& manager() {
  static const std::shared_ptr<ResourceManager> m =
      testing::scene_reading_manager();
  return m;
}

const testing::SceneLoadingContext& scene_context() {
  static const testing::SceneLoadingContext context = [] {
    testing::SceneLoadingContext c = testing::scene_loading_context();
    c.manager = manager();
    return c;
  }();
  return context;
}

// The render data of a node for an observer above the origin, into a recording storage.
void gather(NodeInterface& node) {
  ObserverInfo observer;
  observer.observer_position = Vector3(1.0f, 5.0f, 1.0f);
  observer.z_far = 100.0f;
  RecordingStorage storage;
  DynamicSurfaceCache cache;
  RenderContext context;
  context.observer_info = &observer;
  context.storage = &storage;
  context.render_pass_name = ImmutableString("Forward");
  context.dynamic_surface_cache = &cache;
  context.elapsed_time = 0.5f;
  (void)node.gather_render_data(context);
}

void use(NodeInterface& node) {
  Node copy = node.clone_node();
  (void)node.local_bounds();
  (void)node.world_bounds();
  (void)node.check_setup(Graph{});
  (void)node.debug_text();
  SceneDrawingContext drawing;
  node.draw_debug_shapes(drawing);
  gather(node);
  gather(*copy);
}

template <class Kind>
bool read_node(std::span<const uint8_t> bytes) {
  auto visitor = load_from_bytes(bytes);
  if (visitor.is_err()) return false;
  // Goes in before the visit, since reading the node can only find on the blackboard what is
  // already there.
  visitor->blackboard_insert(manager());
  Kind node;
  if (node.visit("Node", *visitor).is_err()) return false;
  if constexpr (std::is_same_v<Kind, ParticleSystem>) {
    // A step without time moves the particles and spawns nothing, whatever rates the file holds.
    node.advance(0.0f);
  }
  // Resizing works on a copy, so the node used below is still the one the file held. Terrains
  // above 16 chunks skip this step, which bounds its work.
  if constexpr (std::is_same_v<Kind, Terrain>) {
    if (node.chunks().size() <= 16) {
      Terrain edited = node;
      edited.set_height_map_size({9, 9});
      // Keeps start + 2 within int32_t: a start of 2147483647 becomes 2147483645 and the range
      // ends at 2147483647.
      const int32_t start = std::min(edited.width_chunks().start, std::numeric_limits<int32_t>::max() - 2);
      edited.resize({start, start + 2}, {0, 1});
      use(edited);
    }
  }
  use(node);
  return true;
}

void use(const TileSet& set) {
  for (const auto& [position, page] : set.pages) {
    (void)set.tile_render_data({TileSetStage::WholePage, position, {0, 0}});
    // Looks up the cells by the keys the map itself holds. The init-capture names the structured
    // binding anew because not every compiler lets a lambda capture one directly.
    auto cells = [&, &position = position](const auto& map) {
      for (const auto& entry : map) {
        const TileSetPosition at{TileSetStage::PageCell, position, entry.first};
        (void)set.tile_render_data(at);
        (void)set.tile_data(at);
        if (auto h = set.resolve_position(at)) (void)set.animated_version(1.25f, *h);
      }
    };
    std::visit(
        [&](const auto& source) {
          using S = std::decay_t<decltype(source)>;
          if constexpr (std::is_same_v<S, page_source::Atlas>) {
            cells(source.value.tiles.map);
          } else if constexpr (std::is_same_v<S, page_source::Freeform>) {
            cells(source.value.map);
          } else {
            // The remaining alternatives must offer value.tiles.grid.map; one that doesn't stops
            // the build here.
            cells(source.value.tiles.grid.map);
          }
        },
        static_cast<const TileSetPageSource::Variant&>(page.source));
  }
  (void)set.debug_text();
}

}  // namespace

// The result runs from 0 to 7: tile set, brush, four node kinds and scene count one each.
int node_files_fuzz_one(std::span<const uint8_t> bytes) {
  int read = 0;
  if (auto set = load_tile_set_from_bytes(bytes, *manager()); set.is_ok()) {
    use(set.value());
    ++read;
  }
  if (auto brush = load_tile_map_brush_from_bytes(bytes, *manager()); brush.is_ok()) {
    (void)brush->debug_text();
    ++read;
  }
  read += read_node<Terrain>(bytes);
  read += read_node<ParticleSystem>(bytes);
  read += read_node<TileMap>(bytes);
  read += read_node<NavigationalMesh>(bytes);
  if (auto scene = testing::load_scene(bytes, scene_context()); scene.is_ok()) {
    Graph& graph = scene->graph;
    // A record can be without a payload, so an index alone doesn't mean a node; index and
    // generation together form the handle.
    for (uint32_t i = 0; i < graph.pool().record_count(); ++i) {
      const auto& record = graph.pool().records()[i];
      if (record.payload.is_some()) use(graph.node(Handle<Node>(i, record.generation)));
    }
    ++read;
  }
  return read;
}

std::vector<SeedFile> node_file_seeds() {
  std::vector<SeedFile> seeds;
  TileSet set = sample_tile_set();
  TileMapBrush brush;
  brush.pages[{0, 0}].tiles.grid.map[{1, 1}] = handle(0, 0, 2, -1);
  brush.macros.entries.push_back({Uuid::new_v4(), "macro", std::nullopt});

  Layer layer;
  Terrain terrain = TerrainBuilder(BaseBuilder()).with_height_map_size({7, 7}).with_block_size({3, 3}).with_mask_size({2, 2})
                        .with_layers({layer, Layer()}).with_holes(true).build_terrain();
  ParticleSystem particles = ParticleSystemBuilder(BaseBuilder())
                                 .with_emitters({Emitter(SphereEmitter{}), Emitter(CuboidEmitter{})})
                                 .build_particle_system();
  // Run for 0.1 s in two steps before saving, so the seed holds a system that has already been
  // advanced.
  particles.advance(0.05f);
  particles.advance(0.05f);
  TileMapData cells;
  cells.set({0, 0}, handle(0, 0, 2, -1));
  cells.set({-20, 3}, handle(3, 0, 0, 0));
  // The map gets a copy of the set, which is still needed for its own seed below.
  TileMap map = TileMapBuilder(BaseBuilder())
                    .with_tile_set(TileSetResource(UntypedResource::new_embedded(std::make_unique<TileSet>(set))))
                    .with_tiles(std::move(cells))
                    .build_tile_map();
  // Copied out of the cast because the node the constructor returns is a temporary that ends with
  // this statement.
  NavigationalMesh navmesh = *navigational_mesh_variants()[0].constructor().cast<NavigationalMesh>();

  Scene scene;
  // Clones go into the scene, leaving the originals for the single-node seeds.
  scene.graph.add_node(terrain.clone_node());
  scene.graph.add_node(particles.clone_node());
  scene.graph.add_node(map.clone_node());
  scene.graph.add_node(navmesh.clone_node());

  auto add = [&](const std::string& name, FunctionRef<void(Visitor&)> write) {
    // The names below rely on the binary form coming first and the text form second.
    std::vector<std::vector<uint8_t>> forms = both_forms(write);
    seeds.push_back({name + " (binary)", std::move(forms[0])});
    seeds.push_back({name + " (text)", std::move(forms[1])});
  };
  for (bool text : {false, true}) seeds.push_back({text ? "scene (text)" : "scene (binary)", testing::save_scene(scene, text)});
  add("tile set", [&](Visitor& v) { (void)set.visit("TileSet", v); });
  add("brush", [&](Visitor& v) { (void)brush.visit("TileMapBrush", v); });
  // The node seeds are written under the region name that read_node visits, and the two must stay
  // the same.
  add("terrain", [&](Visitor& v) { (void)terrain.visit("Node", v); });
  add("particle system", [&](Visitor& v) { (void)particles.visit("Node", v); });
  add("tile map", [&](Visitor& v) { (void)map.visit("Node", v); });
  add("navigation mesh", [&](Visitor& v) { (void)navmesh.visit("Node", v); });
  return seeds;
}

}  // namespace tesmo::test
