// Instantiating a model into a scene: handles, hierarchy, links to the model, remapped handles,
// unmarked inheritable values and globals right at once.
#include <gtest/gtest.h>

#include "import/model/instantiate.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/pivot.hpp"
#include "scene/scene_record.hpp"
#include "scene/testing/test_nodes.hpp"

namespace tesmo {
namespace {

using testing::ProbeNode;

// Copies small models into scenes and checks the result at once, without a graph update in
// between. The model scene is built first and then moved into a loaded resource, so changes to it
// have to come before that move; the handles kept in the fixture are plain values and remain
// usable for comparing. The checks cover the copied tree, the links back to the model, handles
// between nodes, and what happens with a model that is still loading or very deep.
Resource<Model> model_resource(Scene scene) {
  return Resource<Model>(UntypedResource::new_ok(Uuid::new_v4(), ResourceKind::External,
                                                 std::make_unique<Model>(NodeMapping::UseHandles, std::move(scene))));
}

// R (the model's root), A under R, B under A, C under R; A aims at C, B outside the model.
struct Fixture {
  Scene model_scene;
  Handle<Node> r, a, b, c;
  Fixture() {
    Graph& g = model_scene.graph;
    r = g.root();
    a = g.add_node(testing::make_probe("A"));
    b = g.add_node(testing::make_probe("B"));
    c = g.add_node(testing::make_probe("C"));
    // The child comes first: this puts B under A, while A and C remain under the root.
    g.link_nodes(b, a);
    g.node(a).base_mut().set_local_transform(TransformBuilder().with_local_position(Vector3(1, 0, 0)).build());
    g.node(b).base_mut().set_local_transform(TransformBuilder().with_local_position(Vector3(0, 2, 0)).build());
    auto* pa = g.typed_component<ProbeNode>(a);
    pa->target = c;
    // Marked as modified on purpose, so that the copy's cleared mark is an effect of the
    // instantiation and not the initial state.
    pa->inherited_target.set_value_and_mark_modified(c);
    // Names no node of the model, so there is nothing it could be remapped to.
    g.typed_component<ProbeNode>(b)->target = Handle<Node>(77, 3);
  }
};

TEST(Instantiate, CopiesTheTreeUnderTheSceneRoot) {
  Fixture f;
  Resource<Model> model = model_resource(std::move(f.model_scene));
  Scene scene;
  scene.graph.node(scene.graph.root()).base_mut().set_local_transform(
      TransformBuilder().with_local_position(Vector3(0, 0, 5)).build());
  // The copies' globals build on the global of the scene's root, so that one has to be current
  // before the model is instantiated.
  scene.graph.update_subtree_globals(scene.graph.root());
  // Subscribed before the instantiation, so that the queue holds the events of the copies from the
  // first one on.
  Receiver<GraphEvent> events = scene.graph.event_broadcaster().subscribe();
  test::LogCapture log;
  const Handle<Node> root = instantiate(model, scene);
  const Graph& g = scene.graph;
  // Handles in pre-order: R, A, B, C consecutive after the scene's root.
  const Handle<Node> r(1, 1), a(2, 1), b(3, 1), c(4, 1);
  EXPECT_EQ(root, r);
  for (Handle<Node> h : {r, a, b, c}) EXPECT_EQ(events.try_recv().value().node, h);
  EXPECT_EQ(g.node(r).base().parent(), g.root());
  // B is missing here because it sits under A, which is also why C comes after B in the handle
  // order.
  EXPECT_EQ(std::vector<Handle<Node>>(g.node(r).base().children().begin(), g.node(r).base().children().end()),
            (std::vector<Handle<Node>>{a, c}));
  EXPECT_EQ(g.node(b).base().parent(), a);
  EXPECT_TRUE(g.node(r).base().is_resource_instance_root());
  for (Handle<Node> h : {a, b, c}) EXPECT_FALSE(g.node(h).base().is_resource_instance_root());
  // The original handle is the one in the model's scene, not the handle of the copy.
  EXPECT_EQ(g.node(b).base().original_handle_in_resource(), f.b);
  EXPECT_EQ(g.node(r).base().original_handle_in_resource(), f.r);
  for (Handle<Node> h : {r, a, b, c}) EXPECT_EQ(g.node(h).base().resource(), model);
  EXPECT_EQ(g.node(b).base().name_view(), "B");
  // Handles inside the copies name the copies; one that names no copied node stays and warns.
  const auto* pa = g.typed_component<ProbeNode>(a);
  EXPECT_EQ(pa->target, c);
  EXPECT_EQ(*pa->inherited_target, c);
  // The value was remapped to the copy of C, but the mark set in the fixture is gone.
  EXPECT_FALSE(pa->inherited_target.is_modified());
  EXPECT_EQ(g.typed_component<ProbeNode>(b)->target, Handle<Node>(77, 3));
  EXPECT_EQ(log.count("[WARNING]: Failed to remap handle 77:3 of node B!"), 1u);
  // Globals without a graph update.
  EXPECT_EQ(Vector3(g.node(b).base().global_transform()[3]), Vector3(1, 2, 5));
  EXPECT_EQ(g.node(r).base().global_transform(), g.node(g.root()).base().global_transform() *
                                                      g.node(r).base().local_transform().matrix());
}

// Both copies carry the same instance ids, so the map from id to node can hold one of them: the
// later copy takes the entry.
TEST(Instantiate, TwiceGivesIndependentCopiesWithTheSameIds) {
  Fixture f;
  Resource<Model> model = model_resource(std::move(f.model_scene));
  Scene scene;
  const Handle<Node> first = instantiate(model, scene);
  const Handle<Node> second = instantiate(model, scene);
  ASSERT_NE(first, second);
  const Graph& g = scene.graph;
  EXPECT_EQ(g.node(first).base().instance_id(), g.node(second).base().instance_id());
  EXPECT_EQ(g.instance_id_map().at(g.node(first).base().instance_id()), second);
  // The scene's own root and two copies of four nodes each.
  EXPECT_EQ(g.node_count(), 1u + 8u);
  // Counted while both copies are alive, so the difference after the removal is what the second
  // copy held: one reference for each of its four nodes.
  const long holders = model.untyped().use_count();
  scene.graph.remove_node(second);
  EXPECT_EQ(model.untyped().use_count(), holders - 4);  // every copy held the model
}

TEST(Instantiate, ALinkToAnotherModelIsReplaced) {
  Fixture f;
  Resource<Model> other = model_resource(Scene());
  // Has to happen before the scene is moved into the resource below. A then links to a different
  // model, as a nested instance would.
  f.model_scene.graph.node(f.a).base_mut().set_resource(other);
  Resource<Model> model = model_resource(std::move(f.model_scene));
  Scene scene;
  instantiate(model, scene);
  // The handle is that of A's copy: index 1 is the copied root and A follows it.
  EXPECT_EQ(scene.graph.node(Handle<Node>(2, 1)).base().resource(), model);
}

// A pending resource gives the none handle and one error line, and the scene keeps just its root.
TEST(Instantiate, ANotLoadedModelLogsAndGivesNone) {
  Resource<Model> pending(UntypedResource::new_pending(Uuid::parse("00000000-0000-4000-8000-000000000001").value(),
                                                       ResourceKind::External));
  Scene scene;
  test::LogCapture log;
  EXPECT_TRUE(instantiate(pending, scene).is_none());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "[ERROR]: Instantiating a model from a resource that is not loaded: "
                            "Resource<tesmo_impl::resource::model::Model>(" +
                                pending.untyped().lock()->debug_text() + ")");
  EXPECT_EQ(scene.graph.node_count(), 1u);
  pending.untyped().commit_error("m.rgs", "gone");
}

// The model is a single chain of 20000 pivots. A copy that recursed once for each level could run
// out of stack here, so getting to the end is part of the check.
TEST(Instantiate, DeepModelsNeedNoDeepStack) {
  Scene deep;
  std::vector<Handle<Node>> chain;
  for (int i = 0; i < 20000; ++i) chain.push_back(PivotBuilder(BaseBuilder()).build(deep.graph));
  // Linked from the bottom up, so every parent is still near the root when it takes its child.
  for (size_t i = chain.size() - 1; i > 0; --i) deep.graph.link_nodes(chain[i], chain[i - 1]);
  Resource<Model> model = model_resource(std::move(deep));
  Scene scene;
  instantiate(model, scene);
  // The scene's root, the model's root and the 20000 pivots.
  EXPECT_EQ(scene.graph.node_count(), 1u + 20001u);
}

}  // namespace
}  // namespace tesmo
