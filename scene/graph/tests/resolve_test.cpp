// Resolving scenes read from files: connecting the nodes, bringing prefab instances back in line
// with models that changed since the scene was saved, and applying the lightmap.
#include <gtest/gtest.h>

#include <cstring>

#include "core/reflect/inheritance.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/graph/graph.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/pivot.hpp"
#include "scene/testing/scene_loading.hpp"
#include "scene/testing/test_nodes.hpp"
#include "texture/loader.hpp"

namespace tesmo {
namespace {

using testing::LogCapture;
using testing::ProbeNode;

Handle<Node> add_pivot(Graph& g, std::string_view name) { return PivotBuilder(BaseBuilder().with_name(name)).build(g); }
Handle<Node> add_named_probe(Graph& g, std::string_view name) { return g.add_node(testing::make_probe(name)); }
// The handle must name a live probe node, as the lookup result is dereferenced unchecked.
ProbeNode& probe_at(Graph& g, Handle<Node> h) { return *g.typed_component<ProbeNode>(h); }
TextureResource default_texture() { return TextureResource(default_texture_built_in().resource); }


Mesh mesh_of(SurfaceResource data, std::string_view name) {
  std::vector<Surface> surfaces;
  surfaces.push_back(SurfaceBuilder(std::move(data)).build());
  return MeshBuilder(BaseBuilder().with_name(name)).with_surfaces(std::move(surfaces)).build_mesh();
}

TEST(Resolve, ASceneWithoutInstancesConnectsAndMarksEveryNode) {
  auto context = testing::scene_loading_context();
  Scene source;
  Handle<Node> a = PivotBuilder(BaseBuilder().with_name("a").with_local_transform(
                                    TransformBuilder().with_local_position({1, 0, 0}).build()))
                       .build(source.graph);
  Handle<Node> b = PivotBuilder(BaseBuilder().with_name("b").with_local_transform(
                                    TransformBuilder().with_local_position({0, 2, 0}).build()))
                       .build(source.graph);
  source.graph.link_nodes(b, a);
  // Clearing the flags lets the values of "b" be left out of the file. The position is set again
  // afterwards because the set marks it modified; in the other order it would be lost and the
  // global position below would be wrong.
  clear_all_modified(source.graph.node(b).as_reflect_mut());  // stored without its values
  source.graph.node(b).base_mut().set_local_transform(TransformBuilder().with_local_position({0, 2, 0}).build());

  auto loaded = testing::load_scene(testing::save_scene(source, false), context, false);
  ASSERT_TRUE(loaded.is_ok());
  Scene& scene = loaded.value();
  LogCapture log;
  scene.resolve();
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Starting resolve...", "Resolving graph...",
                                                   "Original handles resolved!", "Checking integrity...",
                                                   "Integrity restored for 0 instances! 0 new nodes were added!",
                                                   "Graph resolved successfully!", "Resolve succeeded!"}));
  Graph& g = scene.graph;
  for (Handle<Node> h : {g.root(), a, b}) {
    EXPECT_EQ(g.node(h).base().self_handle(), h);
    // Both flags are expected on every inheritable value, including those of "b" that were not
    // stored.
    for (VariableFlags f : testing::inheritable_flags(g.node(h))) EXPECT_EQ(f, VariableFlags::MODIFIED | VariableFlags::NEED_SYNC);
  }
  EXPECT_TRUE(scene.sky_box.is_modified() && scene.sky_box.need_sync());
  EXPECT_TRUE(scene.sky_box.get()->cubemap);
  // The offsets (1, 0, 0) and (0, 2, 0) add up through the parent. The global position must be
  // right straight after resolving, before any update has run.
  EXPECT_EQ(g.node(b).base().global_position(), Vector3(1, 2, 0));
  // The change messages the connection queued reach the next update.
  g.update(Vector2(1.0f), 0.0f, {});
  EXPECT_EQ(g.node(b).base().global_position(), Vector3(1, 2, 0));
}

// A model with a root, "Arm" (with "Bolt" under it), "Gone" and "Eye", instantiated into a scene
// that is saved; then the model loses "Gone", gains "Dial" under "Arm", and "Bolt" becomes a mesh.
struct ChangedPrefab {
  // The saved scene has to be loaded with this same context, because its manager is the one the
  // model is registered with.
  testing::SceneLoadingContext context = testing::scene_loading_context();
  Resource<Model> model;
  SurfaceResource bolt_data = new_surface_resource(SurfaceData::make_cube(Matrix4(1.0f)));
  Handle<Node> instance, arm, bolt, gone, eye;  // in the scene
  std::vector<uint8_t> saved;

  // The order of creation fixes the handles the tests rely on. In the model the root is 0:1, Arm
  // 1:1, Bolt 2:1, Gone 3:1 and Eye 4:1. The copy sits below the scene's own root, so each index
  // is one higher there: Bolt is 3:1 and Gone 4:1.
  explicit ChangedPrefab(NodeMapping mapping) {
    Scene model_scene;
    Graph& m = model_scene.graph;
    const Handle<Node> r = m.root();
    m.node(r).base_mut().set_name("ModelRoot");
    const Handle<Node> m_arm = add_named_probe(m, "Arm");
    const Handle<Node> m_bolt = add_pivot(m, "Bolt");
    m.link_nodes(m_bolt, m_arm);
    const Handle<Node> m_gone = add_pivot(m, "Gone");
    const Handle<Node> m_eye = add_named_probe(m, "Eye");
    // Both probes point at Bolt in the model. The instance keeps the target of Arm and overrides
    // that of Eye, so one inherited and one changed handle go through resolving.
    probe_at(m, m_arm).inherited_target.set_value_and_mark_modified(m_bolt);
    probe_at(m, m_eye).inherited_target.set_value_and_mark_modified(m_bolt);
    model = testing::add_model_resource(*context.manager, mapping, std::move(model_scene));

    Scene scene;
    Graph& s = scene.graph;
    OldToNewHandleMap map;
    {
      // The block ends this access to the model's data before the later one that changes it.
      auto data = model.data_ref();
      instance = data->scene().graph.copy_node_recursive(r, s, map, model);
    }
    // Handles copied from the model still hold model indices: 2:1 is Bolt there but Arm in the
    // scene. The map filled by the copy translates them to the new nodes.
    map.remap_handles(s);
    s.node(instance).base_mut().set_is_resource_instance_root(true);
    arm = *map.get(m_arm);
    bolt = *map.get(m_bolt);
    gone = *map.get(m_gone);
    eye = *map.get(m_eye);
    // This and the next two changes are the instance's own values, which must survive whatever the
    // model does later.
    s.node(arm).base_mut().set_tag("mine");
    probe_at(s, eye).inherited_target.set_value_and_mark_modified(arm);
    s.node(bolt).base_mut().set_local_transform(TransformBuilder().with_local_position({5, 0, 0}).build());

    const SurfaceData& cube = *bolt_data.data_ref();
    const uint32_t n = cube.vertex_buffer.vertex_count();
    Lightmap lightmap;
    lightmap.texture_name = "lightmapTexture";
    lightmap.second_tex_coord_location = 6;
    // Bolt is still a pivot when the scene is saved, so this entry finds a surface only if
    // resolving gives the node its new kind before it applies the lightmap.
    lightmap.map[bolt] = {LightmapEntry{default_texture(), {}}};
    // The key is the content id of the cube as it is before patching. Vertex 0 is duplicated once,
    // so n + 1 coordinates are needed for the patch to fit.
    lightmap.patches[surface_data_content_id(cube)] =
        SurfaceDataPatch{0, {0}, cube.geometry_buffer.triangles(), std::vector<Vector2>(n + 1, Vector2(0.5f))};
    s.lightmap() = std::move(lightmap);
    // Saving comes before the edits below, so the file describes an instance of the old model
    // while the manager holds the new one.
    saved = testing::save_scene(scene, false);

    auto data = model.data_ref();
    Graph& changed = data.get_mut().scene().graph;
    changed.remove_node(m_gone);
    changed.link_nodes(add_pivot(changed, "Dial"), m_arm);
    // Taking the node out with a ticket reserves its record, so the mesh returns under the same
    // handle 2:1. Removing and adding it anew would give it another handle, and the retyped node
    // could not be matched by handle.
    auto [ticket, old] = changed.take_reserve_node(m_bolt);
    Mesh mesh = mesh_of(bolt_data, "Bolt");
    // The mesh takes over the old base, and with it the name and the place in the hierarchy.
    mesh.base = old->base();
    changed.put_back(std::move(ticket), Node::make(std::move(mesh)));
    // The instance never set the shadow flag, so it must follow the model. It did set the tag, so
    // "theirs" must not reach it.
    changed.node(m_arm).base_mut().set_cast_shadows(false);
    changed.node(m_arm).base_mut().set_tag("theirs");
  }
};

TEST(Resolve, InstancesFollowTheirChangedModelWithEitherMapping) {
  for (NodeMapping mapping : {NodeMapping::UseHandles, NodeMapping::UseNames}) {
    SCOPED_TRACE(mapping == NodeMapping::UseHandles ? "handles" : "names");
    // Each mapping gets a prefab of its own, because patched surface data has a different content
    // id and would no longer match the key in the lightmap.
    ChangedPrefab prefab(mapping);
    auto loaded = testing::load_scene(prefab.saved, prefab.context, false);
    ASSERT_TRUE(loaded.is_ok()) << loaded.error().to_string();
    Scene& scene = loaded.value();
    LogCapture log;
    scene.resolve();
    // The log also fixes the order of the work. Mismatched kinds and lost originals are found
    // while the original handles are resolved, and only the integrity check after that deletes and
    // adds nodes.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "Starting resolve...",
                  "Resolving graph...",
                  "Node Bolt(3:1) instance have different type than in the respective parent asset External. The "
                  "type will be fixed.",
                  "Unable to find original handle for node Gone. The node will be removed!",
                  "Original handles resolved!",
                  "Checking integrity...",
                  "Node Gone (4:1) and its children will be deleted, because it does not exist in the parent asset!",
                  "Instance of node Dial is missing. Restoring integrity...",
                  "Integrity restored for 1 instances! 1 new nodes were added!",
                  "Graph resolved successfully!",
                  "Resolve succeeded!",
              }));

    Graph& g = scene.graph;
    EXPECT_FALSE(g.is_valid_handle(prefab.gone));
    // The gained node, under its parent's counterpart, at the record the lost one left.
    const Handle<Node> dial(4, 2);
    // Dial reuses index 4 with generation 2. The old handle 4:1 therefore stays invalid although
    // its record is occupied again.
    ASSERT_TRUE(g.is_valid_handle(dial));
    EXPECT_EQ(g.node(dial).base().name_view(), "Dial");
    EXPECT_EQ(g.node(dial).base().parent(), prefab.arm);
    EXPECT_EQ(g.node(dial).base().resource(), prefab.model);
    // The retyped node took the model node's kind and kept its own base.
    const Mesh* bolt = g.typed_component<Mesh>(prefab.bolt);
    ASSERT_NE(bolt, nullptr);
    EXPECT_EQ(bolt->base.name_view(), "Bolt");
    EXPECT_EQ(bolt->base.self_handle(), prefab.bolt);
    EXPECT_EQ(bolt->base.parent(), prefab.arm);
    // The instance's own position was kept through the change of kind. The parents lie at the
    // origin, so it is also the global position.
    EXPECT_EQ(bolt->base.global_position(), Vector3(5, 0, 0));
    // Values the instance changed stay; the others follow the model.
    EXPECT_EQ(*g.node(prefab.arm).base().tag(), "mine");
    // The instance's stored scene had shadows on, so false can only have come from the changed
    // model.
    EXPECT_FALSE(*g.node(prefab.arm).base().cast_shadows());
    // An inherited handle is moved onto the instance's own node; a changed one stays.
    EXPECT_EQ(*probe_at(g, prefab.arm).inherited_target, prefab.bolt);
    EXPECT_EQ(*probe_at(g, prefab.eye).inherited_target, prefab.arm);
    // The lightmap: the patch on the surface data, the texture in a copy of the material.
    ASSERT_EQ(bolt->surfaces().size(), 1u);
    const Surface& surface = bolt->surfaces()[0];
    EXPECT_TRUE(surface.data().data_ref()->vertex_buffer.has_attribute(VertexAttributeUsage::TexCoord1));
    // The modified mark makes the material the instance's own value, which inheritance leaves
    // alone just as it does the tag above.
    EXPECT_TRUE(surface.material_variable().is_modified());
    {
      auto model = prefab.model.data_ref();
      const auto* source = model->scene().graph.typed_component<Mesh>(Handle<Node>(2, 1));
      ASSERT_NE(source, nullptr);
      // The texture goes into a separate material. Writing it into the shared one would show this
      // scene's lightmap on the model's own mesh.
      EXPECT_NE(surface.material(), source->surfaces()[0].material());
    }
    const MaterialTextureBinding* bound = surface.material().data_ref()->texture_ref("lightmapTexture");
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->value, default_texture());
    // The bounds are left marked for recomputation after the surfaces changed.
    EXPECT_TRUE(bolt->is_local_bounding_box_dirty());
  }
}

// A name is the only link to the model in this mode, so of several nodes with one name the first
// is taken. The copy is made from the second twin, and after resolving it refers to the first,
// which means names have to be unique for such a model to be followed exactly.
TEST(Resolve, UseNamesTakesTheFirstNodeOfTheName) {
  auto context = testing::scene_loading_context();
  Scene model_scene;
  Graph& m = model_scene.graph;
  Handle<Node> first = add_pivot(m, "Twin");
  Handle<Node> second = add_pivot(m, "Twin");
  Resource<Model> model = testing::add_model_resource(*context.manager, NodeMapping::UseNames, std::move(model_scene));

  Scene scene;
  OldToNewHandleMap map;
  Handle<Node> copy;
  {
    auto data = model.data_ref();
    copy = data->scene().graph.copy_node_recursive(second, scene.graph, map, model);
  }
  auto loaded = testing::load_scene(testing::save_scene(scene, true), context, false);
  ASSERT_TRUE(loaded.is_ok());
  loaded.value().resolve();
  EXPECT_EQ(loaded.value().graph.node(copy).base().original_handle_in_resource(), first);
}

TEST(Resolve, IntegrityRemovesInstancesOfModelsThatDidNotLoad) {
  Graph graph;
  Handle<Node> root = add_pivot(graph, "root");
  Resource<Model> failed(UntypedResource::new_load_error(ResourceKind::External, "missing.rgs",
                                                         LoadError::message("no such file")));
  Handle<Node> instance = add_pivot(graph, "broken");
  Handle<Node> child = add_pivot(graph, "part");
  graph.link_nodes(child, instance);
  // The child names the failed model as well, so it gets a log line of its own although removing
  // its parent covers it too.
  for (Handle<Node> h : {instance, child}) graph.node(h).base_mut().set_resource(failed);
  graph.node(instance).base_mut().set_is_resource_instance_root(true);
  // Has the instance mark but no resource, so there is no model to compare it with. It is
  // reported, kept and left out of the instance count.
  Handle<Node> unowned = add_pivot(graph, "unowned");
  graph.node(unowned).base_mut().set_is_resource_instance_root(true);

  LogCapture log;
  // The check runs alone here, without the steps that a full resolve performs around it.
  auto instances = graph.check_integrity();
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "Checking integrity...",
                "Node unowned (3:1) is marked as an instance root but names no resource. It is left as it is.",
                "Node broken (1:1) and its children will be deleted, because its parent asset failed to load!",
                "Node part (2:1) and its children will be deleted, because its parent asset failed to load!",
                "Integrity restored for 1 instances! 0 new nodes were added!",
            }));
  ASSERT_EQ(instances.size(), 1u);
  // The returned list still names the instance although it has just been removed, so a caller has
  // to test the handle before using it.
  EXPECT_EQ(instances[0].first, instance);
  EXPECT_FALSE(graph.is_valid_handle(instance));
  EXPECT_FALSE(graph.is_valid_handle(child));
  EXPECT_TRUE(graph.is_valid_handle(unowned));
  EXPECT_TRUE(graph.is_valid_handle(root));
}

// Entries beyond a mesh's surfaces are not bound, surfaces beyond the entries keep their
// material; a key without a node, surface data that is not loaded and a patch baked for other
// geometry are passed over with a warning.
TEST(Resolve, TheLightmapBindsWhatFitsAndWarnsAboutTheRest) {
  Graph graph;
  // The first node becomes the root, which keeps the meshes below ordinary children.
  add_pivot(graph, "root");
  SurfaceResource cube = new_surface_resource(SurfaceData::make_cube(Matrix4(1.0f)));
  SurfaceResource quad = new_surface_resource(SurfaceData::make_quad(Matrix4(1.0f)));
  SurfaceResource unloaded(UntypedResource::new_load_error(ResourceKind::External, "a.surface", LoadError::message("gone")));
  Mesh two = mesh_of(cube, "two");
  {
    std::vector<Surface> surfaces = two.surfaces();
    surfaces.push_back(SurfaceBuilder(quad).build());
    two.set_surfaces(std::move(surfaces));
  }
  Handle<Node> two_surfaces = graph.add_node(Node::make(two));
  Handle<Node> one_surface = graph.add_node(Node::make(mesh_of(unloaded, "one")));
  Handle<Node> pivot = add_pivot(graph, "pivot");
  // Remembered before resolving, to show later that a surface without an entry keeps the very same
  // material resource and not an equal copy.
  const MaterialResource kept = graph.typed_component<Mesh>(two_surfaces)->surfaces()[1].material();

  Lightmap lightmap;
  lightmap.texture_name = "lightmapTexture";
  // One entry for two surfaces: entries are matched by position, so only the cube surface gets the
  // texture.
  lightmap.map[two_surfaces] = {LightmapEntry{default_texture(), {}}};
  // Two entries for one surface: the second has nothing to bind to.
  lightmap.map[one_surface] = {LightmapEntry{default_texture(), {}}, LightmapEntry{default_texture(), {}}};
  lightmap.map[pivot] = {LightmapEntry{}};
  lightmap.map[Handle<Node>(9, 1)] = {LightmapEntry{}};
  // The key matches the cube but the patch has no coordinates, so the cube is found and the patch
  // is then refused for its size.
  lightmap.patches[surface_data_content_id(*cube.data_ref())] = SurfaceDataPatch{0, {}, {}, {}};
  graph.lightmap() = lightmap;
  const uint64_t cube_id = surface_data_content_id(*cube.data_ref());

  LogCapture log;
  graph.resolve();
  std::vector<std::string> lines = log.lines();
  // Looks for a whole line anywhere in the log, so the test does not depend on the order of the
  // warnings or on the other lines that resolving writes.
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("The lightmap names the node 9:1, which is not in the graph. Its entries are skipped."));
  EXPECT_TRUE(has("The surface data " + unloaded.untyped().resource_uuid().to_string() +
                  " is not loaded. Its lightmap patch is skipped."));
  const uint32_t cube_vertices = cube.data_ref()->vertex_buffer.vertex_count();
  // The reason in the middle is the error text of apply_lightmap_patch, with the patch's content
  // id and the resource's identifier put around it.
  EXPECT_TRUE(has("The lightmap patch " + std::to_string(cube_id) + " does not fit the surface data " +
                  cube.untyped().resource_uuid().to_string() + ": " + std::to_string(cube_vertices) +
                  " vertices but 0 second texture coordinates. The surface is left unchanged."));
  EXPECT_FALSE(cube.data_ref()->vertex_buffer.has_attribute(VertexAttributeUsage::TexCoord1));

  const Mesh& two_after = *graph.typed_component<Mesh>(two_surfaces);
  // Binding the texture does not depend on the patch: the cube surface gets its lightmap texture
  // even though its patch was refused.
  EXPECT_NE(two_after.surfaces()[0].material().data_ref()->texture_ref("lightmapTexture"), nullptr);
  EXPECT_EQ(two_after.surfaces()[1].material(), kept);
  const Mesh& one_after = *graph.typed_component<Mesh>(one_surface);
  // The surplus entry must not create a surface. The one that exists gets its texture although its
  // geometry never loaded.
  ASSERT_EQ(one_after.surfaces().size(), 1u);
  EXPECT_NE(one_after.surfaces()[0].material().data_ref()->texture_ref("lightmapTexture"), nullptr);
}

}  // namespace
}  // namespace tesmo
