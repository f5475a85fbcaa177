/*
 * Checks how nodes, graphs and physics worlds are copied. Most subtree tests start from the same
 * small source graph, copy part of it into another graph and compare handles, flags and log lines
 * through the map from old to new handles. The remapping test works on single probes instead. The
 * clone and reflection tests then copy whole graphs and look at what travels with the nodes:
 * settings, sound state and lightmap. Expected handles depend on the order in which nodes are
 * added, so inserting a node in the shared source changes them.
 */
#include <gtest/gtest.h>

#include "core/reflect/inheritance.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/graph/graph.hpp"
#include "scene/pivot.hpp"
#include "scene/testing/test_nodes.hpp"

namespace tesmo {
namespace {

using testing::LogCapture;
using testing::make_probe;
using testing::ProbeNode;

Node copy_pivot(std::string_view name) { return std::move(PivotBuilder(BaseBuilder().with_name(name))).build_node(); }

// Returns a copy of the child list, so it can be compared as a vector and kept while the graph
// changes.
std::vector<Handle<Node>> children_of(const Graph& g, Handle<Node> h) {
  auto c = g.node(h).base().children();
  return {c.begin(), c.end()};
}

// root -> top -> (a -> a1, b); the probes point at each other and out of the subtree.
struct Source {
  Graph graph;
  Handle<Node> root, top, a, a1, b, outside;
  Source() {
    // The first node added becomes the graph's root, and later ones hang from it until they are
    // linked elsewhere. The handles run in order of adding, from root at 0:1 to outside at 5:1.
    root = graph.add_node(copy_pivot("root"));
    top = graph.add_node(make_probe("top"));
    a = graph.add_node(make_probe("a"));
    a1 = graph.add_node(copy_pivot("a1"));
    b = graph.add_node(make_probe("b"));
    outside = graph.add_node(copy_pivot("outside"));
    graph.link_nodes(a, top);
    graph.link_nodes(a1, a);
    graph.link_nodes(b, top);
    probe(top).target = b;
    probe(a).target = outside;  // out of the copied subtree
    probe(b).target = Handle<Node>::none();
  }
  ProbeNode& probe(Handle<Node> h) { return *graph.typed_component<ProbeNode>(h); }
};

TEST(SubtreeCopy, CopiesKeepTheTreeAndRemapHandlesInsideIt) {
  Source src;
  Graph dst;
  Handle<Node> dst_root = dst.add_node(copy_pivot("scene"));
  OldToNewHandleMap map;
  LogCapture log;
  Resource<Model> model;
  Handle<Node> top = src.graph.copy_node_recursive(src.top, dst, map, model);
  // Until this call the copied probes still hold handles of the source graph; remapping is a
  // separate step that needs the complete map.
  map.remap_handles(dst);

  // The four are top, a, a1 and b; root and outside are not part of the subtree.
  EXPECT_EQ(map.size(), 4u);
  // The copy was attached to the destination's root by the copying itself, without a link_nodes
  // call.
  EXPECT_EQ(children_of(dst, dst_root), std::vector<Handle<Node>>{top});
  auto top_children = children_of(dst, top);
  ASSERT_EQ(top_children.size(), 2u);
  EXPECT_EQ(dst.node(top_children[0]).base().name_view(), "a");
  EXPECT_EQ(dst.node(top_children[1]).base().name_view(), "b");
  EXPECT_EQ(dst.node(children_of(dst, top_children[0]).at(0)).base().name_view(), "a1");

  const auto& probe_top = *dst.typed_component<ProbeNode>(top);
  EXPECT_EQ(probe_top.target, top_children[1]);
  // A handle that cannot be remapped keeps its old value. Here that is 5:1, which names no node in
  // the destination, as its five nodes use indices 0 to 4.
  EXPECT_EQ(dst.typed_component<ProbeNode>(top_children[0])->target, src.outside);
  EXPECT_TRUE(dst.typed_component<ProbeNode>(top_children[1])->target.is_none());
  // One warning, for the handle that points out of the subtree; none for the none handle.
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  // The handle is the one of outside, the sixth node added: index 5, generation 1.
  EXPECT_EQ(lines[0], "Failed to remap handle 5:1 of node a!");
}

TEST(SubtreeCopy, InstanceCopiesFollowTheirPrefab) {
  Source src;
  Graph dst;
  dst.add_node(copy_pivot("scene"));
  OldToNewHandleMap map;
  Resource<Model> model;
  src.graph.copy_node_recursive(src.top, dst, map, model);
  for (const auto& [old_handle, new_handle] : map.entries()) {
    const Base& base = dst.node(new_handle).base();
    EXPECT_EQ(base.original_handle_in_resource(), old_handle);
    // Holds for the top of the copied subtree too: copy_node_recursive does not mark it as an
    // instance root.
    EXPECT_FALSE(base.is_resource_instance_root());
    ASSERT_TRUE(base.resource());
    // The resource is an empty one, but it is still recorded, so the copy names the resource it
    // was given.
    EXPECT_EQ(*base.resource(), model);
    // The copies' variables are unmodified, which is what lets them take later changes of the
    // prefab.
    EXPECT_FALSE(base.tag().is_modified());
    EXPECT_FALSE(base.visibility_variable().is_modified());
    EXPECT_FALSE(base.local_transform().position().is_modified());
  }
}

TEST(SubtreeCopy, CopiesIntoAGraphKeepEveryHandleAndMarkNothing) {
  Source src;
  Graph dst;
  OldToNewHandleMap map;
  // In contrast to copy_node_recursive this takes no model. The copies get no resource and their
  // variables stay modified, as the checks in the loop show.
  Handle<Node> root = src.graph.copy_node_into(src.root, dst, map);
  EXPECT_EQ(root, src.root);
  EXPECT_EQ(dst.root(), src.root);
  for (const auto& [old_handle, new_handle] : map.entries()) {
    EXPECT_EQ(old_handle, new_handle);
    const Base& base = dst.node(new_handle).base();
    EXPECT_FALSE(base.resource());
    EXPECT_TRUE(base.tag().is_modified());
    EXPECT_EQ(base.name_view(), src.graph.node(old_handle).base().name_view());
  }
  // Outside is still a child of root here, so copying from the root reaches the whole graph.
  EXPECT_EQ(map.size(), src.graph.node_count());
}

TEST(SubtreeCopy, CopiesTakeTheDestinationsNextFreeHandle) {
  Source src;
  {
    Graph dst;
    for (int i = 0; i < 12; ++i) dst.add_node(copy_pivot("filler"));
    OldToNewHandleMap map;
    // The fillers occupy indices 0 to 11, so the copy gets index 12 with the first generation, 1.
    EXPECT_EQ(src.graph.copy_node_recursive(src.a1, dst, map, Resource<Model>()), Handle<Node>(12, 1));
  }
  {
    Graph dst;
    dst.add_node(copy_pivot("root"));
    dst.add_node_at_handle(copy_pivot("seven"), Handle<Node>(7, 3));
    dst.remove_node(Handle<Node>(7, 3));
    OldToNewHandleMap map;
    // Removing 7:3 frees index 7, and the next node placed there gets generation 4. The copy takes
    // that index although 1 to 6 hold no node either.
    EXPECT_EQ(src.graph.copy_node_recursive(src.a1, dst, map, Resource<Model>()), Handle<Node>(7, 4));
  }
  {
    Graph empty;
    OldToNewHandleMap map;
    Handle<Node> h = src.graph.copy_node_recursive(src.a1, empty, map, Resource<Model>());
    // With no root to hang from, the copy becomes the root itself.
    EXPECT_EQ(empty.root(), h);
  }
}

TEST(SubtreeCopy, InstanceCopiesTakeTheRootTransformAndTheGivenIds) {
  Source src;
  Graph dst;
  dst.add_node(copy_pivot("scene"));
  SceneNodeId top_id = SceneNodeId::new_random();
  // Only top has an entry, so the remaining nodes of the subtree exercise the fallback.
  std::unordered_map<Handle<Node>, SceneNodeId> ids{{src.top, top_id}};
  InstanceCopyContext context;
  // Names the source node that receives the transform below; the position checked afterwards is
  // that of its copy.
  context.root = src.top;
  context.root_local_transform = TransformBuilder().with_local_position({4, 5, 6}).build();
  context.ids = &ids;
  OldToNewHandleMap map;
  LogCapture log;
  Handle<Node> top = src.graph.copy_node_with_callback(src.top, dst, map, Resource<Model>(), context);
  EXPECT_EQ(*dst.node(top).base().local_transform().position(), Vector3(4, 5, 6));
  EXPECT_EQ(dst.node(top).base().instance_id(), top_id);
  // The id must also be registered in the destination's map, not just stored in the node.
  EXPECT_EQ(dst.instance_id_map().at(top_id), top);
  // The other three have no id in the map: each keeps its cloned one, with a warning.
  EXPECT_EQ(log.count("! Random id will be used."), 3u);

  context.ids = nullptr;
  OldToNewHandleMap second;
  src.graph.copy_node_with_callback(src.top, dst, second, Resource<Model>(), context);
  EXPECT_EQ(log.count("No id specified"), 0u);
}

TEST(SubtreeCopy, InheritableRemappingMovesOnlyHandlesTakenFromThePrefab) {
  Graph g;
  g.add_node(copy_pivot("root"));
  Handle<Node> old_target = g.add_node(copy_pivot("old"));
  Handle<Node> new_target = g.add_node(copy_pivot("new"));
  OldToNewHandleMap map;
  map.insert(old_target, new_target);
  const TypeId ignored[] = {type_id_of<UntypedResource>()};

  struct Case {
    bool modified;
    Handle<Node> expected_inherited;
  };
  // The same handle is remapped twice: unmodified it counts as taken from the prefab and moves to
  // the new target, modified it is the instance's own and stays.
  for (const Case& c : {Case{false, new_target}, Case{true, old_target}}) {
    ProbeNode probe;
    probe.target = old_target;
    probe.inherited_target.set_value_silent(old_target);
    // The flags are set outright because a newly made variable may already be marked modified,
    // which would spoil the first case.
    probe.inherited_target.set_flags(c.modified ? VariableFlags::MODIFIED : VariableFlags::NONE);
    map.remap_inheritable_handles(reflect_ref(probe), "probe", ignored);
    EXPECT_EQ(*probe.inherited_target, c.expected_inherited) << c.modified;
    EXPECT_EQ(probe.target, old_target);  // outside any inheritable variable
  }
  ProbeNode plain;
  plain.target = old_target;
  plain.inherited_target.set_value_silent(old_target);
  // The plain counterpart, for comparison: it moves the ordinary field as well as the value inside
  // the inheritable variable.
  map.remap_value_handles(reflect_ref(plain), "plain", ignored);
  EXPECT_EQ(plain.target, new_target);
  EXPECT_EQ(*plain.inherited_target, new_target);
}

TEST(GraphClone, AClonedGraphHasTheSameNodesUnderTheSameHandles) {
  Source src;
  src.graph.isolate_node(src.outside);  // detached: not copied
  src.graph.physics().gravity.set_value_and_mark_modified({0, -1, 0});
  // Set silently, in contrast to gravity above, so the clone is checked with a value that was
  // written without touching its flags.
  src.graph.physics().enabled.set_value_silent(false);
  src.graph.sound_context().state()->render_duration = std::chrono::nanoseconds(5);
  Lightmap lightmap;
  // One of the two lights is the detached node, and the second map entry belongs to it. This
  // separates dropping an entry from filtering the lights inside one.
  lightmap.map[src.a] = {LightmapEntry{std::nullopt, {src.b, src.outside}}};
  lightmap.map[src.outside] = {LightmapEntry{}};
  src.graph.lightmap() = lightmap;

  LogCapture log;
  auto [copy, map] = src.graph.clone_with_handle_map();
  EXPECT_EQ(copy.root(), src.root);
  // Six nodes less the detached one.
  EXPECT_EQ(copy.node_count(), 5u);
  EXPECT_FALSE(copy.is_valid_handle(src.outside));
  for (Handle<Node> h : {src.root, src.top, src.a, src.a1, src.b}) {
    EXPECT_EQ(copy.node(h).base().name_view(), src.graph.node(h).base().name_view());
    // The child lists can be compared directly because a clone keeps the handles; no translation
    // through the map is needed.
    EXPECT_EQ(children_of(copy, h), children_of(src.graph, h));
    EXPECT_EQ(copy.instance_id_map().at(copy.node(h).base().instance_id()), h);
  }
  EXPECT_EQ(copy.typed_component<ProbeNode>(src.top)->target, src.b);
  EXPECT_EQ(*copy.physics().gravity, Vector3(0, -1, 0));
  EXPECT_FALSE(*copy.physics().enabled);
  EXPECT_TRUE(copy.physics().gravity.is_modified());
  // The value set above must arrive in the clone, but in a state of its own, so that later changes
  // in one graph do not show in the other.
  EXPECT_FALSE(copy.sound_context().shares_state_with(src.graph.sound_context()));
  EXPECT_EQ(copy.sound_context().state()->render_duration.count(), 5);
  ASSERT_TRUE(copy.lightmap());
  EXPECT_EQ(copy.lightmap()->map.size(), 1u);  // the entry of the uncopied node is dropped
  // The light list comes over unchanged, including the handle of outside, which is not valid in
  // the clone.
  EXPECT_EQ(copy.lightmap()->map.at(src.a)[0].lights, (std::vector<Handle<Node>>{src.b, src.outside}));
  // Only the probe pointing at the detached node warns.
  EXPECT_EQ(log.count("Failed to remap handle"), 1u);

  // The clone is connected to its own channels.
  copy.node(src.a1).base_mut().local_transform_mut().set_position({0, 9, 0});
  copy.update(Vector2(1.0f), 0.0f, {});
  // The nodes above a1 were left at the origin, so its global height equals the local 9 once the
  // update has carried the change through.
  EXPECT_EQ(copy.node(src.a1).base().global_position().y, 9.0f);
}

TEST(GraphClone, AnEmptyGraphGetsItsFirstNodeAsRoot) {
  Graph g;
  EXPECT_TRUE(g.root().is_none());
  EXPECT_EQ(g.node_count(), 0u);
  EXPECT_TRUE(g.sound_context().state()->serialization_options.skip_sources);
  // Cloning has to cope with a graph that has no root to start from.
  Graph copy = g.clone();
  EXPECT_TRUE(copy.root().is_none());
}

}  // namespace
}  // namespace tesmo

namespace tesmo {
namespace {

TEST(BoxedCopies, GraphsAndWorldsCopyThroughReflection) {
  Graph g;
  g.add_node(copy_pivot("root"));
  g.add_node(copy_pivot("child"));
  ReflectRef ref = reflect_ref(g);
  std::vector<std::pair<std::string, std::string>> fields;
  ref.info->fields(ref.ptr, [&](std::span<const FieldEntry> entries) {
    for (const FieldEntry& e : entries)
      fields.emplace_back(e.descriptor->name, e.descriptor->display_name);
  });
  // Both the order and the derived display names are compared: an underscore becomes a space, and
  // the digit in "physics2d" is split off, giving "Physics 2 D".
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{{"pool", "Pool"},
                                                                      {"user_data", "User Data"},
                                                                      {"physics", "Physics"},
                                                                      {"physics2d", "Physics 2 D"},
                                                                      {"lightmap", "Lightmap"},
                                                                      {"instance_id_map", "Instance Id Map"}}));
  auto copy = ref.info->clone_boxed(ref.ptr);
  ASSERT_TRUE(copy);
  // The reference points into the box, so `copy` has to outlive it.
  const Graph& boxed = *copy->get().cast<Graph>();
  EXPECT_EQ(boxed.node_count(), 2u);
  EXPECT_EQ(boxed.node(Handle<Node>(1, 1)).base().name_view(), "child");

  PhysicsWorld2D world;
  EXPECT_EQ(*world.gravity, Vector2(0.0f, -9.81f));
  // A silent write leaves the flags alone. The variable keeps the MODIFIED it was created with,
  // and the copy below is expected to show just that.
  world.gravity.set_value_silent(Vector2(0, -1));
  world.enabled.set_value_and_mark_modified(false);
  world.performance_statistics.step_time = std::chrono::nanoseconds(9);
  ReflectRef w = reflect_ref(world);
  auto world_copy = w.info->clone_boxed(w.ptr);
  const PhysicsWorld2D& copied = *world_copy->get().cast<PhysicsWorld2D>();
  EXPECT_EQ(*copied.gravity, Vector2(0, -1));
  EXPECT_EQ(copied.gravity.flags(), VariableFlags::MODIFIED);
  EXPECT_FALSE(*copied.enabled);
  // Marking on write adds NEED_SYNC to MODIFIED, and the copy carries both flags over.
  EXPECT_EQ(copied.enabled.flags(), VariableFlags::MODIFIED | VariableFlags::NEED_SYNC);
  // The 9 ns set above are not copied: a copied world starts with empty statistics.
  EXPECT_EQ(copied.performance_statistics.step_time.count(), 0);
}

TEST(BoxedCopies, AFreshWorldHasTheDefaultSettingsMarked) {
  PhysicsWorld world = PhysicsWorld::new_empty();
  EXPECT_EQ(*world.gravity, Vector3(0.0f, -9.81f, 0.0f));
  EXPECT_TRUE(*world.enabled);
  const IntegrationParameters& p = *world.integration_parameters;
  // An empty step length means that the world uses the time step of the graph update.
  EXPECT_FALSE(p.dt);
  EXPECT_EQ(p.min_island_size, 128u);
  EXPECT_EQ(p.num_solver_iterations, 4u);
  EXPECT_EQ(p.num_internal_stabilization_iterations, 4u);
  // Exact comparison works because both sides evaluate the same float expression, about 0.000167.
  EXPECT_EQ(p.min_ccd_dt, 1.0f / 60.0f / 100.0f);
  // MODIFIED alone is expected; NEED_SYNC is absent because nothing has been written since the
  // world was made.
  for (VariableFlags f : {world.gravity.flags(), world.enabled.flags(), world.integration_parameters.flags()})
    EXPECT_EQ(f, VariableFlags::MODIFIED);
}

}  // namespace
}  // namespace tesmo
