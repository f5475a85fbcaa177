// Unique node names of an imported model: the nesting and ancestor passes and the report of
// names still shared.
#include <gtest/gtest.h>

#include "import/gltf/node_names.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/pivot.hpp"
#include "scene/scene_record.hpp"

namespace tesmo {
namespace {

struct Tree {
  Scene scene;
  Tree() { scene.graph.node(scene.graph.root()).base_mut().set_name(std::string_view("m.glb")); }
  Handle<Node> add(std::string_view name, Handle<Node> parent = {}) {
    Handle<Node> h = PivotBuilder(BaseBuilder().with_name(name)).build(scene.graph);
    if (parent.is_some()) scene.graph.link_nodes(h, parent);
    return h;
  }
  std::string name(Handle<Node> h) const { return std::string(scene.graph.node(h).base().name_view()); }
  size_t run() {
    test::LogCapture log;
    make_node_names_unique("models/m.glb", scene.graph);
    return log.count("[ERROR]: A node with existing name ");
  }
};

TEST(NodeNames, ParentsTellNamesakesApart) {
  Tree t;
  Handle<Node> l = t.add("Arm.L"), r = t.add("Arm.R");
  Handle<Node> a = t.add("Bone", l), b = t.add("Bone", r);
  EXPECT_EQ(t.run(), 0u);
  EXPECT_EQ(t.name(a), "Bone+Arm.L");
  EXPECT_EQ(t.name(b), "Bone+Arm.R");
}

TEST(NodeNames, GrandparentsWhenParentsAreAlikeForTheWholeSubgroup) {
  // The hands come first in the pool, so their group is renamed before the arms'.
  Tree t;
  Handle<Node> h1 = t.add("Hand"), h2 = t.add("Hand"), h3 = t.add("Hand");
  Handle<Node> left = t.add("Left"), right = t.add("Right"), other = t.add("Other");
  Handle<Node> arm1 = t.add("Arm", left), arm2 = t.add("Arm", right), arm3 = t.add("Wrist", other);
  t.scene.graph.link_nodes(h1, arm1);
  t.scene.graph.link_nodes(h2, arm2);
  t.scene.graph.link_nodes(h3, arm3);
  EXPECT_EQ(t.run(), 0u);
  // Level 1 gives Arm, Arm, Wrist: not all distinct, so level 2 names every entry.
  EXPECT_EQ(t.name(h1), "Hand+Left");
  EXPECT_EQ(t.name(h2), "Hand+Right");
  EXPECT_EQ(t.name(h3), "Hand+Other");
  EXPECT_EQ(t.name(arm1), "Arm+Left");  // the Arm group found its own level too
}

TEST(NodeNames, NestedNamesakesAndTheRegroup) {
  Tree t;
  Handle<Node> a = t.add("A"), a1 = t.add("A", a), a2 = t.add("A", a1);
  EXPECT_EQ(t.run(), 0u);
  EXPECT_EQ(t.name(a), "A");
  EXPECT_EQ(t.name(a1), "A+1");
  EXPECT_EQ(t.name(a2), "A+2");

  // Parent and child named A and an unrelated A elsewhere: A, A+1, A; the two still named A get
  // their parents' names.
  Tree u;
  Handle<Node> p = u.add("P"), q = u.add("Q");
  Handle<Node> x = u.add("A", p), y = u.add("A", x), z = u.add("A", q);
  EXPECT_EQ(u.run(), 0u);
  EXPECT_EQ(u.name(x), "A+P");
  EXPECT_EQ(u.name(y), "A+1");
  EXPECT_EQ(u.name(z), "A+Q");
}

TEST(NodeNames, SiblingsStayAndAreReported) {
  Tree t;
  Handle<Node> a = t.add("Cube"), b = t.add("Cube"), c = t.add("Cube");
  Handle<Node> lower = t.add("cube");
  EXPECT_EQ(t.run(), 2u);  // three bearers, two lines
  EXPECT_EQ(t.name(a), "Cube");
  EXPECT_EQ(t.name(b), "Cube");
  EXPECT_EQ(t.name(c), "Cube");
  EXPECT_EQ(t.name(lower), "cube");  // case tells names apart
}

TEST(NodeNames, UnnamedNodesAndTheRoot) {
  Tree t;
  Handle<Node> p1 = t.add("P1"), p2 = t.add("P2");
  Handle<Node> e1 = t.add("", p1), e2 = t.add("", p2), e3 = t.add("", e2);
  Handle<Node> top = t.add("m.glb");  // a top-level node bearing the model's file name
  EXPECT_EQ(t.run(), 0u);
  EXPECT_EQ(t.name(e1), "+P1");
  EXPECT_EQ(t.name(e2), "+P2");
  EXPECT_EQ(t.name(e3), "+1");
  EXPECT_EQ(t.name(top), "m.glb+1");
  EXPECT_EQ(t.name(t.scene.graph.root()), "m.glb");
}

TEST(NodeNames, UniqueNamesAreLeftAloneAndTheLineIsExact) {
  Tree t;
  Handle<Node> a = t.add("a"), b = t.add("b", a);
  test::LogCapture log;
  make_node_names_unique("models/m.glb", t.scene.graph);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(t.name(b), "b");
  t.add("a");
  t.add("a");
  make_node_names_unique("models/m.glb", t.scene.graph);
  EXPECT_EQ(log.count("[ERROR]: A node with existing name a was found during the load of models/m.glb resource! Do "
                      "**NOT IGNORE** this message, please fix names in your model, otherwise engine won't be able "
                      "to correctly restore data from your resource!"),
            2u);
}

}  // namespace
}  // namespace tesmo
