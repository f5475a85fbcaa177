// The models that depend on a reloaded model, built from the manager's list and waited for in
// dependency order.
#include <gtest/gtest.h>

#include "import/model/dependency_graph.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/pivot.hpp"
#include "scene/scene_record.hpp"

namespace tesmo {
namespace {

// Builds small sets of models that link to each other and checks which dependants the graph finds
// and in what order it resolves them. Each added model is listed in the manager, whose list
// build_node searches for users of the given model. The order is read back from the log, since
// resolve_node reports each resource there as it reaches it.
struct Models {
  std::shared_ptr<test::MemoryIo> io = std::make_shared<test::MemoryIo>();
  // Built from io, so io has to stay declared before it: members are initialized in order of
  // declaration.
  ResourceManager manager{io, std::make_shared<TaskPool>(1)};

  // A listed, loaded model with `instances` nodes linked to each of `uses`.
  Resource<Model> add(std::vector<Resource<Model>> uses = {}, int instances = 1) {
    Scene scene;
    for (const auto& used : uses)
      for (int i = 0; i < instances; ++i) {
        // Every link gets a pivot of its own, so 10 instances of one model are ten nodes that name
        // the same resource.
        Handle<Node> h = PivotBuilder(BaseBuilder()).build(scene.graph);
        scene.graph.node(h).base_mut().set_resource(used);
      }
    UntypedResource r = UntypedResource::new_ok(Uuid::new_v4(), ResourceKind::External,
                                                std::make_unique<Model>(NodeMapping::UseHandles, std::move(scene)));
    // Without this entry in the manager's list, build_node could not find the model as a
    // dependant.
    manager.state()->add_resource(r);
    return Resource<Model>::adopt(r);
  }
};

// Gives the uuids in the order they were resolved, cut out of the captured log lines. The prefix
// is 18 characters long and a uuid in text form 36, hence substr(18, 36).
std::vector<std::string> resolved(const ResourceGraphNode& node) {
  test::LogCapture log;
  ResourceDependencyGraph::resolve_node(node);
  std::vector<std::string> out;
  for (const std::string& line : log.lines())
    if (line.rfind("[INFO]: Resolving ", 0) == 0) out.push_back(line.substr(18, 36));
  return out;
}

// The chain is r, used by a, used by b. Ten nodes of a link to r, yet a appears as one child.
TEST(DependencyGraph, ChainsAndInstancesCountedOnce) {
  Models m;
  Resource<Model> r = m.add();
  Resource<Model> a = m.add({r}, 10);
  Resource<Model> b = m.add({a});
  m.add();  // unrelated
  ResourceGraphNode root = ResourceDependencyGraph::build_node(r, m.manager);
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].resource, a);
  ASSERT_EQ(root.children[0].children.size(), 1u);
  EXPECT_EQ(root.children[0].children[0].resource, b);
  EXPECT_EQ(resolved(root), (std::vector<std::string>{r.resource_uuid().to_string(), a.resource_uuid().to_string(),
                                                       b.resource_uuid().to_string()}));
  // The graph runs from a model to its users, not to what it uses: b has no users, so b alone is
  // resolved.
  test::LogCapture log;
  ResourceDependencyGraph::resolve_node(ResourceDependencyGraph::build_node(b, m.manager));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[INFO]: Resolving " + b.resource_uuid().to_string() +
                                                   " resource from dependency graph..."}));
}

// Both users of r are loaded while the graph is built, so it has two children. One then fails
// before the resolving starts: its own line is still logged, the model that uses it is not
// reached, and its sibling is.
TEST(DependencyGraph, LoadingModelsAreNoChildrenAndFailuresCutTheirBranch) {
  Models m;
  Resource<Model> r = m.add();
  Resource<Model> failing = m.add({r});
  Resource<Model> sibling = m.add({r});
  m.add({failing});
  // A pending resource has no model data yet that could show a link to r, so the child count stays
  // at two.
  UntypedResource loading = UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External);
  m.manager.state()->add_resource(loading);
  ResourceGraphNode root = ResourceDependencyGraph::build_node(r, m.manager);
  ASSERT_EQ(root.children.size(), 2u);
  failing.untyped().commit_error("f.rgs", "broken");
  std::vector<std::string> order = resolved(root);
  EXPECT_EQ(order, (std::vector<std::string>{r.resource_uuid().to_string(), failing.resource_uuid().to_string(),
                                             sibling.resource_uuid().to_string()}));
  loading.commit_error("x.rgs", "never");
}

TEST(DependencyGraph, ACycleIsNotFollowed) {
  Models m;
  Resource<Model> r = m.add();
  Resource<Model> a = m.add({r});
  // The first model now instantiates the second as well.
  Scene looped;
  // The loop takes a second step: a needs r to exist before it can link to it, so r gets its link
  // to a afterwards, by new data.
  Handle<Node> h = PivotBuilder(BaseBuilder()).build(looped.graph);
  looped.graph.node(h).base_mut().set_resource(a);
  r.untyped().commit_ok(std::make_unique<Model>(NodeMapping::UseHandles, std::move(looped)));
  // The capture has to start before build_node, because the warning is logged while the graph is
  // built.
  test::LogCapture log;
  ResourceGraphNode root = ResourceDependencyGraph::build_node(r, m.manager);
  ASSERT_EQ(root.children.size(), 1u);
  // The walk goes from r to a and would meet r again there; it stops and leaves a without
  // children.
  EXPECT_TRUE(root.children[0].children.empty());
  EXPECT_EQ(log.count("[WARNING]: Model resource " + r.resource_uuid().to_string() +
                      " instantiates itself through the models it depends on; the cycle is not followed."),
            1u);
  // The two models hold each other: the loop is cut so that both are freed.
  r.untyped().commit_ok(std::make_unique<Model>(NodeMapping::UseHandles, Scene()));
}

}  // namespace
}  // namespace tesmo
