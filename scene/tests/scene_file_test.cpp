// Scenes through the visitor format: what every region holds, what comes back, and the files
// that are refused.
#include <gtest/gtest.h>

#include <random>

#include "core/dyntype_constructors.hpp"
#include "core/dyntype_meta.hpp"
#include "core/reflect/inheritance.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/visitor/visit.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/graph/graph.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/navmesh/navmesh.hpp"
#include "scene/particle_system/particle_system.hpp"
#include "scene/pivot.hpp"
#include "scene/testing/scene_loading.hpp"
#include "scene/terrain/terrain.hpp"
#include "scene/testing/test_nodes.hpp"
#include "scene/tilemap/tilemap.hpp"
#include "texture/loader.hpp"

namespace tesmo {
namespace {

using testing::LogCapture;
using testing::ProbeNode;
using testing::TestScript;

Handle<Node> add_pivot(Graph& g, std::string_view name) {
  return PivotBuilder(BaseBuilder().with_name(name)).build(g);
}

// A node's stored form, to compare a node with its copy read back.
std::string stored_text(NodeInterface& node) {
  // Writes the node alone under a fixed region name, so two nodes with the same content give the
  // same string and a mismatch can be read as text.
  Visitor writer;
  EXPECT_TRUE(node.visit("NodeData", writer).is_ok());
  return save_ascii_to_string(writer);
}

TextureResource default_texture() { return TextureResource(default_texture_built_in().resource); }

// Every landed kind, scripts, all thirteen property values, free records, a detached node, a
// node whose inheritable values all follow a prefab, and a lightmap.
struct RichScene {
  Scene scene;
  // Handles the tests look up again after loading; a loaded graph must answer to the same ones.
  Handle<Node> a, mesh, detached, probe, plain;

  // A particle system that has run a few steps, a small terrain of two layers with holes, a
  // tile map with an embedded tile set and cells in one chunk, and the square navigation mesh.
  static void add_particles_terrain_tiles_and_navmesh(Graph& g) {
    Handle<Node> particles = g.add_node(particle_system_variants()[0].constructor());
    // Three steps of 0.1 move the system on from its constructed state, so more than a fresh
    // system is stored.
    for (int step = 0; step < 3; ++step) g.typed_component<ParticleSystem>(particles)->advance(0.1f);
    std::vector<Layer> layers(2);
    TerrainBuilder(BaseBuilder().with_name("terrain"))
        .with_height_map_size({5, 5})
        .with_block_size({3, 3})
        .with_mask_size({4, 4})
        .with_width_chunks({0, 2})
        .with_layers(std::move(layers))
        .with_holes(true)
        .build(g);
    // Maps of one entry each: the stored order of a map follows its hashing, which a read
    // does not keep.
    TileSet set;
    TileMaterial atlas;
    // The tile sits at a negative coordinate, so signed positions are stored too. The handles
    // below name page (0, 0) and this tile (2, -1), so they point at a tile that exists in the
    // set.
    atlas.tiles.map[{2, -1}].color = Color(10, 20, 30, 255);
    set.pages[{0, 0}] = {TileDefinitionHandle{I16Vector2(0, 0), I16Vector2(2, -1)}, page_source::Atlas{atlas}};
    TileMapData cells;
    cells.set({-17, 40}, TileDefinitionHandle{I16Vector2(0, 0), I16Vector2(2, -1)});
    // The file holds both a cell with a real tile and one set to the empty handle.
    cells.set({-20, 35}, TileDefinitionHandle::empty());
    TileMapBuilder(BaseBuilder().with_name("tiles"))
        .with_tile_set(TileSetResource(UntypedResource::new_embedded(std::make_unique<TileSet>(std::move(set)))))
        .with_tiles(std::move(cells))
        .build(g);
    (void)g.add_node(navigational_mesh_variants()[0].constructor());
  }

  // The order of the steps matters: it decides which records are live, freed or reused, and so
  // which handles the nodes get.
  RichScene() {
    Graph& g = scene.graph;
    a = PivotBuilder(BaseBuilder().with_name("A").with_tag("tagged").with_script(std::make_unique<TestScript>(7)))
            .build(g);
    Base& base = g.node(a).base_mut();
    // One property for each of the 13 value types, the signed integers negative. The two handles
    // are plain values here and name no live record.
    base.set_properties({{"node", Handle<Node>(3, 4)}, {"erased", ErasedHandle(5, 6)}, {"text", std::string("x")},
                         {"i64", int64_t{-7}},         {"u64", uint64_t{8}},           {"i32", int32_t{-9}},
                         {"u32", uint32_t{10}},        {"i16", int16_t{-11}},          {"u16", uint16_t{12}},
                         {"i8", int8_t{-13}},          {"u8", uint8_t{14}},            {"f32", 1.5f},
                         {"f64", 2.25}});
    // These two take records in the middle of the pool, since more nodes are added before they are
    // removed.
    Handle<Node> gone1 = add_pivot(g, "gone1");
    Handle<Node> gone2 = add_pivot(g, "gone2");
    mesh = g.add_node(mesh_variants()[1].constructor());  // "Cube"
    g.link_nodes(mesh, a);
    probe = g.add_node(Node::make(ProbeNode(BaseBuilder().with_name("probe").build_base())));
    // A handle held in the node's own field and not in its base; it is checked again after
    // loading.
    g.typed_component<ProbeNode>(probe)->target = mesh;
    detached = add_pivot(g, "detached");
    // Leaves a live node without a parent, which a stored graph is allowed to have beside its
    // root.
    g.isolate_node(detached);
    plain = add_pivot(g, "plain");
    // With no value marked as modified, the node stands for one that follows its prefab in
    // everything, and none of its inheritable values is written.
    clear_all_modified(g.node(plain).as_reflect_mut());
    // Removed last, gone1's record is the first to be handed out again, which is why the next
    // pivot lands in it.
    g.remove_node(gone2);
    g.remove_node(gone1);
    Handle<Node> reused = add_pivot(g, "reused");  // takes gone1's record again
    (void)reused;
    Handle<Node> gone3 = add_pivot(g, "gone3");
    g.remove_node(gone3);
    add_particles_terrain_tiles_and_navmesh(g);

    Lightmap lightmap;
    lightmap.texture_name = "lightmapTexture";
    lightmap.second_tex_coord_location = 6;
    // The entries cover a texture that is present and one that is absent, and both empty and
    // filled light lists. The handles need not name lights, as only their storage is tested.
    lightmap.map[mesh] = {LightmapEntry{default_texture(), {a}}, LightmapEntry{std::nullopt, {}}};
    lightmap.map[a] = {LightmapEntry{std::nullopt, {mesh, probe}}};
    lightmap.patches[11] = SurfaceDataPatch{11, {0, 2}, {{0, 1, 2}, {2, 3, 0}}, {{0.5f, 0.25f}, {1, 1}}};
    // A patch with nothing but its id, the empty counterpart of patch 11.
    lightmap.patches[12] = SurfaceDataPatch{12, {}, {}, {}};
    g.lightmap() = lightmap;
    // Marked as modified, because an unmarked value would not be written and the load would give
    // the default.
    scene.enabled.set_value_and_mark_modified(false);
  }
};

void expect_same_lightmap(const Lightmap& read, const Lightmap& written) {
  EXPECT_EQ(read.texture_name, written.texture_name);
  EXPECT_EQ(read.second_tex_coord_location, written.second_tex_coord_location);
  // Equal sizes, together with the lookup of each written key, mean that both maps hold the same
  // keys. A failed assertion leaves this helper only, not the calling test.
  ASSERT_EQ(read.map.size(), written.map.size());
  for (const auto& [node, entries] : written.map) {
    ASSERT_TRUE(read.map.contains(node));
    const auto& got = read.map.at(node);
    ASSERT_EQ(got.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(got[i].texture, entries[i].texture);
      EXPECT_EQ(got[i].lights, entries[i].lights);
    }
  }
  ASSERT_EQ(read.patches.size(), written.patches.size());
  for (const auto& [id, patch] : written.patches) {
    ASSERT_TRUE(read.patches.contains(id));
    const SurfaceDataPatch& got = read.patches.at(id);
    EXPECT_EQ(got.data_id, patch.data_id);
    EXPECT_EQ(got.additional_vertices, patch.additional_vertices);
    EXPECT_EQ(got.triangles, patch.triangles);
    EXPECT_EQ(got.second_tex_coords, patch.second_tex_coords);
  }
}

TEST(SceneFile, EveryRegionRoundTripsInBothForms) {
  auto context = testing::scene_loading_context();
  for (bool text : {false, true}) {
    SCOPED_TRACE(text ? "text" : "binary");
    // Made anew for each form, since the test adds pivots to the source graph further down.
    RichScene source;
    std::vector<uint8_t> bytes = testing::save_scene(source.scene, text);
    // The last argument keeps the graph as it was read: the self handles and the instance map are
    // still unset, as checked below.
    auto loaded = testing::load_scene(bytes, context, false);
    ASSERT_TRUE(loaded.is_ok()) << loaded.error().to_string();
    Scene& read = loaded.value();
    Graph& g = read.graph;
    Graph& s = source.scene.graph;

    EXPECT_EQ(g.root(), s.root());
    ASSERT_EQ(g.pool().record_count(), s.pool().record_count());
    EXPECT_EQ(g.pool().free_stack(), s.pool().free_stack());
    // Free records are compared too, because their generation decides which handle the record
    // gives out next.
    for (uint32_t i = 0; i < s.pool().record_count(); ++i) {
      const auto& written = s.pool().records()[i];
      const auto& got = g.pool().records()[i];
      EXPECT_EQ(got.generation, written.generation) << i;
      ASSERT_EQ(got.payload.is_some(), written.payload.is_some()) << i;
      if (!written.payload.is_some()) continue;
      Handle<Node> h(i, written.generation);
      // The type is compared on its own, because the node's stored text does not include it.
      EXPECT_EQ(g.node(h).type_id(), s.node(h).type_id());
      EXPECT_EQ(stored_text(g.node(h)), stored_text(s.node(h))) << i;
    }
    // Nothing is linked or mapped by reading.
    EXPECT_TRUE(g.node(source.a).base().self_handle().is_none());
    EXPECT_TRUE(g.instance_id_map().empty());
    // The free records come back in their reuse order.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(add_pivot(g, "new"), add_pivot(s, "new"));

    const Base& a = g.node(source.a).base();
    ASSERT_EQ(a.script_count(), 1u);
    EXPECT_EQ(static_cast<const TestScript&>(a.scripts()[0].script->instance()).value, 7);
    EXPECT_EQ(a.properties()->size(), 13u);
    EXPECT_EQ(g.typed_component<ProbeNode>(source.probe)->target, source.mesh);
    EXPECT_EQ(g.typed_component<Mesh>(source.mesh)->surfaces().size(), 1u);
    EXPECT_TRUE(g.node(source.detached).base().parent().is_none());

    ASSERT_TRUE(g.lightmap());
    expect_same_lightmap(*g.lightmap(), *s.lightmap());
    EXPECT_FALSE(*read.enabled);
  }
}

TEST(SceneFile, OnlyModifiedInheritableValuesAreStored) {
  RichScene source;
  const std::string built = stored_text(source.scene.graph.node(source.a));
  const std::string followed = stored_text(source.scene.graph.node(source.plain));
  // The bracket after each key picks out region headers of the text form, so the same word inside
  // a value does not match.
  for (std::string_view key : {"Visibility[", "Lifetime[", "LodGroup[", "Tag[", "Properties[", "FrustumCulling[",
                               "CastShadows[", "Enabled[", "RenderMask["}) {
    EXPECT_NE(built.find(key), std::string::npos) << key;
    EXPECT_EQ(followed.find(key), std::string::npos) << key;
  }

  auto context = testing::scene_loading_context();
  auto loaded = testing::load_scene(testing::save_scene(source.scene, false), context, false);
  ASSERT_TRUE(loaded.is_ok());
  std::vector<VariableFlags> flags = testing::inheritable_flags(loaded.value().graph.node(source.plain));
  // Guards the loop below, which would pass on an empty list.
  EXPECT_GT(flags.size(), 9u);
  // Reading must not mark anything: a value absent from the file still follows the prefab after
  // loading.
  for (VariableFlags f : flags) EXPECT_EQ(f, VariableFlags::NONE);
}

// Enters the stored data of record h ("NodeData") and gives its "TypeUuid".
Uuid enter_node_data(Visitor& reader, Handle<Node> h, std::vector<VisitRegionGuard>& path) {
  // Walks down to the payload one region at a time. The guards go into the caller's list because a
  // region stays entered only while its guard lives; dropping them here would take the reader back
  // to the top before the caller looks at the data.
  for (std::string name : {std::string("Scene"), std::string("Graph"), std::string("Pool"), std::string("Records"),
                           item_name(h.index), std::string("Payload"), std::string("Data")})
    path.push_back(reader.enter_region(name).value());
  // "TypeUuid" stands beside "NodeData", so it is read before going one level further down.
  Uuid type_uuid;
  EXPECT_TRUE(visit(type_uuid, "TypeUuid", reader).is_ok());
  path.push_back(reader.enter_region("NodeData").value());
  return type_uuid;
}

// The regions a node slot opens: a pivot's base keys stand directly in its data, a mesh's base
// is "Common".
TEST(SceneFile, NodeDataOfEachKind) {
  RichScene source;
  Visitor writer;
  ASSERT_TRUE(source.scene.visit("Scene", writer).is_ok());
  // Goes through bytes, so that the regions are walked by a visitor in reading mode.
  Visitor reader = load_from_bytes(save_binary_to_vec(writer).value()).value();
  {
    // The block ends the guards, so the next walk starts again from the top.
    std::vector<VisitRegionGuard> path;
    EXPECT_EQ(enter_node_data(reader, source.a, path), Uuid(Pivot::KIND_UUID));
    EXPECT_TRUE(reader.find_field("Name").is_ok());
    EXPECT_TRUE(reader.has_region("Transform"));
  }
  {
    std::vector<VisitRegionGuard> path;
    EXPECT_EQ(enter_node_data(reader, source.mesh, path), Uuid(Mesh::KIND_UUID));
    EXPECT_TRUE(reader.has_region("Common"));
    EXPECT_TRUE(reader.has_region("Surfaces"));
    // The name of a mesh is one level down, in "Common", so it is not found directly in the node's
    // data.
    EXPECT_TRUE(reader.find_field("Name").is_err());
  }
}

TEST(SceneFile, AnUnregisteredKindFailsTheWholeScene) {
  RichScene source;
  auto context = testing::scene_loading_context();
  // Replaces the shared context with one that lacks the test node. The script type is registered
  // again, so that the load does not stumble over the script and the error names ProbeNode.
  context.serialization = std::make_shared<SerializationContext>();
  context.serialization->node_constructors = NodeTypeRegistry::build();
  context.serialization->script_constructors.add<TestScript>("TestScript");
  auto loaded = testing::load_scene(testing::save_scene(source.scene, false), context, false);
  // One node of an unknown kind is enough to fail the load; no partial scene comes back.
  ASSERT_TRUE(loaded.is_err());
  EXPECT_EQ(loaded.error().to_string(),
            "user defined error: Unknown node type uuid " + Uuid(ProbeNode::KIND_UUID).to_string() + "!");
}

TEST(SceneFile, AGraphWithoutLightmapStoresNone) {
  Scene scene;
  auto context = testing::scene_loading_context();
  std::vector<uint8_t> bytes = testing::save_scene(scene, true);
  std::string text(bytes.begin(), bytes.end());
  // An absent lightmap is written as a flag of 0 with nothing else in its region.
  EXPECT_NE(text.find("Lightmap[IsSome<u8:0>]"), std::string::npos) << text;
  auto loaded = testing::load_scene(bytes, context, false);
  ASSERT_TRUE(loaded.is_ok());
  EXPECT_FALSE(loaded.value().graph.lightmap());
}

TEST(SceneFileDeathTest, ReadingNeedsAnEmptyPoolAndTheContext) {
  Scene scene;
  Visitor writer;
  ASSERT_TRUE(scene.visit("Scene", writer).is_ok());
  std::vector<uint8_t> bytes = save_binary_to_vec(writer).value();
  auto context = testing::scene_loading_context();
  // A default scene already has its root, so its pool is not empty when the read begins.
  EXPECT_DEATH(
      {
        Visitor reader = load_from_bytes(bytes).value();
        reader.blackboard_insert(context.serialization);
        Scene full;
        (void)full.visit("Scene", reader);
      },
      "Graph pool must be empty on load!");
  // The blank scene passes the pool check, so it is the missing serialization context that stops
  // the process.
  EXPECT_DEATH(
      {
        Visitor reader = load_from_bytes(bytes).value();
        reader.blackboard_insert(context.manager);
        Scene blank = Scene::new_blank();
        (void)blank.visit("Scene", reader);
      },
      "Visitor environment must contain serialization context!");
}

// ---- Hierarchies that do not hold together.

struct StoredNode {
  // One record of a hand-written pool. The defaults describe a live node of generation 1 with
  // neither parent nor children, so {} is a valid lone root.
  uint32_t generation = 1;
  bool live = true;
  Handle<Node> parent;
  std::vector<Handle<Node>> children;
};

// What follows the pool in a hand-written graph region.
enum class Tail { None, Services, ServicesWithoutNative, ServicesWithoutSoundContext };

// A graph region written key by key, its nodes pivots with just the required base keys, so the
// hierarchy can be anything.
void write_stored_graph(Visitor& w, Handle<Node> root, std::vector<StoredNode> nodes, Tail tail) {
  // Each guard closes its region at the end of its scope, so the braces below are what nests the
  // keys. "FreeStack", for example, lands beside "Records" inside "Pool".
  auto graph = w.enter_region("Graph").value();
  EXPECT_TRUE(visit(root, "Root", w).is_ok());
  {
    auto pool = w.enter_region("Pool").value();
    std::vector<uint32_t> free_stack;
    {
      auto records = w.enter_region("Records").value();
      // The records follow the stored layout of a list: a "Length", then one region per item,
      // named by its index.
      uint32_t length = static_cast<uint32_t>(nodes.size());
      EXPECT_TRUE(visit(length, "Length", w).is_ok());
      for (uint32_t i = 0; i < nodes.size(); ++i) {
        StoredNode& n = nodes[i];
        auto item = w.enter_region(item_name(i)).value();
        EXPECT_TRUE(visit(n.generation, "Generation", w).is_ok());
        auto payload = w.enter_region("Payload").value();
        uint8_t is_some = n.live ? 1 : 0;
        EXPECT_TRUE(visit(is_some, "IsSome", w).is_ok());
        // A free record stores its generation and an empty payload, and its index goes to the free
        // stack, which therefore lists the free records in ascending order.
        if (!n.live) {
          free_stack.push_back(i);
          continue;
        }
        auto data = w.enter_region("Data").value();
        Uuid kind = Pivot::KIND_UUID;
        EXPECT_TRUE(visit(kind, "TypeUuid", w).is_ok());
        auto node_data = w.enter_region("NodeData").value();
        std::string name = "n" + std::to_string(i);
        Transform transform;
        std::optional<Resource<Model>> resource;
        bool instance = false;
        Handle<Node> original;
        // A fresh id for each node, so that no two share one.
        Uuid id = Uuid::new_v4();
        EXPECT_TRUE(visit(name, "Name", w).is_ok());
        EXPECT_TRUE(transform.visit("Transform", w).is_ok());
        EXPECT_TRUE(visit(n.parent, "Parent", w).is_ok());
        EXPECT_TRUE(visit(n.children, "Children", w).is_ok());
        EXPECT_TRUE(visit(resource, "Resource", w).is_ok());
        EXPECT_TRUE(visit(instance, "IsResourceInstance", w).is_ok());
        EXPECT_TRUE(visit(original, "Original", w).is_ok());
        EXPECT_TRUE(visit(id, "InstanceId", w).is_ok());
      }
    }
    EXPECT_TRUE(visit(free_stack, "FreeStack", w).is_ok());
  }
  // Without a tail the region ends after the pool, and a read that gets through the hierarchy
  // checks fails at the first missing region.
  if (tail != Tail::None) {
    if (tail != Tail::ServicesWithoutSoundContext) {
      auto sound = w.enter_region("SoundContext").value();
      // The guard's scope is this one statement, so "Native" is written as an empty region.
      if (tail != Tail::ServicesWithoutNative) auto native = w.enter_region("Native").value();
    }
    // The remaining parts are written with default content, which leaves the sound context as the
    // one difference between the tails that have services.
    PhysicsWorld physics;
    PhysicsWorld2D physics2d;
    std::optional<Lightmap> lightmap;
    DynTypeContainer user_data;
    EXPECT_TRUE(physics.visit("PhysicsWorld", w).is_ok());
    EXPECT_TRUE(physics2d.visit("PhysicsWorld2D", w).is_ok());
    EXPECT_TRUE(visit(lightmap, "Lightmap", w).is_ok());
    EXPECT_TRUE(user_data.visit("UserData", w).is_ok());
  }
}

// Gives the binary bytes of such a graph, which ends after its pool unless a tail is asked for.
std::vector<uint8_t> stored_graph(Handle<Node> root, std::vector<StoredNode> nodes, Tail tail = Tail::None) {
  Visitor w;
  write_stored_graph(w, root, std::move(nodes), tail);
  return save_binary_to_vec(w).value();
}

TEST(SceneFile, AHierarchyThatDoesNotHoldTogetherIsRefused) {
  const Handle<Node> n0(0, 1), n1(1, 1), n2(2, 1);
  struct Case {
    const char* what;
    Handle<Node> root;
    std::vector<StoredNode> nodes;
    std::string error;  // empty: the hierarchy is sound
  };
  // A node reads as generation, live, parent, children. In "a child with another parent", 0:1 and
  // 1:1 both list 2:1, which names 0:1 as its parent, so the complaint falls on 1:1. The cycle
  // leaves the root unset, since a root inside it would have a parent, an error of its own; its
  // two nodes agree about each other, so it takes the ancestor check to catch them.
  const std::vector<Case> cases = {
      {"a dead root", Handle<Node>(5, 1), {{}}, "The graph's root 5:1 is not a live node!"},
      {"a root with a parent", n0, {{1, true, n1, {}}, {1, true, {}, {n0}}}, "The graph's root 0:1 has the parent 1:1!"},
      {"a dead parent", n0, {{}, {1, true, Handle<Node>(7, 1), {}}},
       "Node 1:1 names the parent 7:1, which is not a live node!"},
      {"a parent that does not list the node", n0, {{}, {1, true, n0, {}}},
       "Node 1:1 is listed 0 times among the children of its parent 0:1!"},
      {"a parent that lists the node twice", n0, {{1, true, {}, {n1, n1}}, {1, true, n0, {}}},
       "Node 1:1 is listed 2 times among the children of its parent 0:1!"},
      {"a dead child", n0, {{1, true, {}, {Handle<Node>(4, 2)}}},
       "Node 0:1 lists the child 4:2, which is not a live node!"},
      {"a free record as a child", n0, {{1, true, {}, {Handle<Node>(1, 3)}}, {3, false, {}, {}}},
       "Node 0:1 lists the child 1:3, which is not a live node!"},
      {"a child with another parent", n0, {{1, true, {}, {n1, n2}}, {1, true, n0, {n2}}, {1, true, n0, {}}},
       "Node 1:1 lists the child 2:1, whose parent is 0:1!"},
      {"a cycle", Handle<Node>::none(), {{1, true, n1, {n1}}, {1, true, n0, {n0}}}, "Node 0:1 is its own ancestor!"},
      {"a live record of generation 0", Handle<Node>::none(), {{0, true, {}, {}}},
       "Node 0 is stored under generation 0, which names no node!"},
      {"detached nodes and free records", n0, {{1, true, {}, {n2}}, {4, false, {}, {}}, {1, true, n0, {}}, {1, true, {}, {}}}, ""},
  };
  auto context = testing::scene_loading_context();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Visitor reader = load_from_bytes(stored_graph(c.root, c.nodes)).value();
    reader.blackboard_insert(context.serialization);
    reader.blackboard_insert(context.manager);
    // A graph made this way starts with an empty pool, which reading requires.
    Graph graph;
    VisitResult r = graph.visit("Graph", reader);
    ASSERT_TRUE(r.is_err());
    if (c.error.empty()) {
      // The hierarchy passed; the stored graph simply ends after its pool.
      EXPECT_EQ(r.error().kind(), VisitErrorKind::RegionDoesNotExist) << r.error().to_string();
    } else {
      // A failed hierarchy check comes back as a user defined error, whose text starts with this
      // prefix.
      EXPECT_EQ(r.error().to_string(), "user defined error: " + c.error);
    }
  }
}

// The sound context's own state may be missing or unreadable; its region may not.
TEST(SceneFile, TheSoundContextRegionIsRequiredItsNativeStateIsNot) {
  auto context = testing::scene_loading_context();
  // A single live node without a parent, which serves as the root 0:1.
  const std::vector<StoredNode> one = {{}};
  for (auto [tail, ok] : {std::pair{Tail::Services, true}, std::pair{Tail::ServicesWithoutNative, true},
                          std::pair{Tail::ServicesWithoutSoundContext, false}}) {
    Visitor reader = load_from_bytes(stored_graph(Handle<Node>(0, 1), one, tail)).value();
    reader.blackboard_insert(context.serialization);
    reader.blackboard_insert(context.manager);
    Graph graph;
    VisitResult r = graph.visit("Graph", reader);
    EXPECT_EQ(r.is_ok(), ok) << static_cast<int>(tail);
    if (ok) {
      EXPECT_EQ(graph.node_count(), 1u);
    }
  }
}

}  // namespace

// A user data type of one number. Whether it can be read back depends on its registration in the
// context's dynamic types, which the test below gives for one load and leaves out for the other.
struct Counter : DynTypeOf<Counter> {
  int32_t count = 0;
  Uuid type_uuid() const override { return Uuid::from_u128(0x19, 0x19); }
  VisitResult visit(std::string_view name, Visitor& visitor) override {
    // The guard has to stay alive over the next line, so that "Count" is written inside the
    // region. A region that cannot be entered ends the visit with its error.
    auto region = TESMO_TRY(visitor.enter_region(name));
    return tesmo::visit(count, "Count", visitor);
  }
};

}  // namespace tesmo

TESMO_DESCRIBE(tesmo::Counter, "scene_file_test::Counter", "tests", "", TESMO_FIELD(count))
TESMO_REFLECT(tesmo::Counter)

namespace tesmo {
namespace {

// The graph's user data comes back through the dynamic types on the blackboard; one that cannot
// be read is logged and the scene still loads.
TEST(SceneFile, UserDataRoundTripsOrIsLoggedAndLeftOut) {
  Scene scene;
  auto counter = std::make_unique<Counter>();
  counter->count = 5;
  scene.graph.user_data().value.emplace(std::move(counter));
  const std::vector<uint8_t> bytes = testing::save_scene(scene, false);

  auto context = testing::scene_loading_context();
  context.dyn_types->add<Counter>("Counter");
  auto loaded = testing::load_scene(bytes, context, false);
  ASSERT_TRUE(loaded.is_ok());
  ASSERT_TRUE(loaded.value().graph.user_data().value);
  EXPECT_EQ(static_cast<const Counter*>(loaded.value().graph.user_data().value->get())->count, 5);

  auto unknown = testing::scene_loading_context();
  // Started after the first load, so the single message counted below belongs to the load without
  // the type.
  LogCapture log;
  auto without = testing::load_scene(bytes, unknown, false);
  ASSERT_TRUE(without.is_ok());
  EXPECT_FALSE(without.value().graph.user_data().value);
  EXPECT_EQ(log.count("Unable to visit the graph's user data: "), 1u);
}

// ---- Damaged files.

// Every prefix and a spread of flipped bytes of a stored scene: an error or a scene that
// resolves, never a stop.
TEST(SceneFile, DamagedFilesGiveErrorsNeverAStop) {
  auto context = testing::scene_loading_context();
  // A fixed seed gives the same sequence of damage on every run, so a failure can be repeated.
  std::mt19937 random(19);
  for (bool text : {false, true}) {
    SCOPED_TRACE(text ? "text" : "binary");
    RichScene source;
    const std::vector<uint8_t> bytes = testing::save_scene(source.scene, text);
    size_t loaded = 0;
    // Integer division keeps the number of prefixes in the low thousands for a large file: 90000
    // bytes give a stride of 30 and 3000 prefixes. Below 6000 bytes the stride is 1 and each
    // length is tried.
    const size_t stride = std::max<size_t>(1, bytes.size() / 3000);
    // The length stops short of the full size, so each input is truncated and none may load.
    for (size_t length = 0; length < bytes.size(); length += stride) {
      std::span<const uint8_t> prefix(bytes.data(), length);
      // The call leaves out the false that the other tests pass, so a scene that is read is
      // resolved as well.
      loaded += testing::load_scene(prefix, context).is_ok();
    }
    EXPECT_EQ(loaded, 0u);
    size_t flips = 0;
    for (size_t i = 0; i < 1500; ++i) {
      std::vector<uint8_t> damaged = bytes;
      // Flips exactly one bit of one byte, as the shift by 0 to 7 leaves a single bit set.
      damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
      // About one input in four also gets a random byte, which may fall on the same place or
      // repeat the value that was there.
      if (random() % 4 == 0) damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
      flips += testing::load_scene(damaged, context).is_ok();
    }
    EXPECT_GT(flips, 0u);  // some damage only changes values
  }
}

}  // namespace
}  // namespace tesmo
