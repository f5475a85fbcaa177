/*
 * Tests what a node offers regardless of its kind: its one-line summary, whether it is drawn, its
 * bounds, and the box that holds it. Nodes are mostly pivots, with a probe kind where a second
 * type is needed. The filter test first passes each pivot through a graph update, because the
 * filter relies on global state that the update derives from the local values. The box test checks
 * that copying, casting and reflection reach the node inside and not the box around it.
 */
#include "scene/graph/node_interface.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "core/math/frustum.hpp"
#include "scene/graph/graph.hpp"
#include "scene/pivot.hpp"
#include "scene/testing/test_nodes.hpp"

// Built in scene/graph/graph_reflect.cpp, beside the node box's description.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Node>();

namespace tesmo {
namespace {

using testing::ProbeNode;
using testing::TestScript;

TEST(NodeSummary, TextsOfTheTable) {
  Graph g;
  Handle<Node> root = g.add_node(std::move(PivotBuilder(BaseBuilder().with_name("root"))).build_node());
  // The text starts with the handle as index:generation, then the name and the kind in angle
  // brackets. Parts that do not apply, such as a child count of zero, are left out.
  EXPECT_EQ(g.node(root).summary_text(), "0:1 root<pivot::Pivot>");

  Handle<Node> one = g.add_node(std::move(PivotBuilder(BaseBuilder().with_name("one").with_script(
                                              std::make_unique<TestScript>())))
                                    .build_node());
  EXPECT_EQ(g.node(root).summary_text(), "0:1 root<pivot::Pivot> 1 child");
  // Nodes join the root when added, so linking moves "p" away from it. That is why the root shows
  // 2 children below, "one" and the unnamed pivot, and not 3.
  g.link_nodes(g.add_node(testing::make_probe("p")), one);
  EXPECT_EQ(g.node(one).summary_text(), "1:1 one<pivot::Pivot> 1 child 1 scripts");
  g.add_node(std::move(PivotBuilder(BaseBuilder())).build_node());
  EXPECT_EQ(g.node(root).summary_text(), "0:1 root<pivot::Pivot> 2 children");
  EXPECT_EQ(g.node(Handle<Node>(2, 1)).summary_text(), "2:1 p<probe_test::ProbeNode>");

  Base& base = g.node(one).base_mut();
  base.set_is_resource_instance_root(true);
  base.set_original_handle_in_resource(Handle<Node>(5, 2));
  // The optional parts have a fixed order: children, scripts, the root mark, the original handle,
  // then the resource.
  EXPECT_EQ(g.node(one).summary_text(), "1:1 one<pivot::Pivot> 1 child 1 scripts root from:5:2");
  Resource<Model> model;
  base.set_resource(model);
  EXPECT_EQ(g.node(one).summary_text(),
            "1:1 one<pivot::Pivot> 1 child 1 scripts root from:5:2 " + model.display_text());
}

// Places a pivot through a graph of its own, as its first node and so its root, which makes the
// local position the global one. Only the translation column of the matrix is used; rotation or
// scale would be lost. The result is a copy, since the graph ends with the function.
Pivot placed(const Matrix4& global, BaseBuilder builder = BaseBuilder()) {
  Pivot p(std::move(builder).build_base());
  Graph g;
  Handle<Node> h = g.add_node(Node::make(std::move(p)));
  g.node(h).base_mut().set_local_transform(
      TransformBuilder().with_local_position(Vector3(global[3])).build());
  g.update(Vector2(1.0f), 0.0f, {});
  return *g.typed_component<Pivot>(h);
}

TEST(NodeRenderFilter, MasksGlobalFlagsAndTheFrustum) {
  // The camera stands at the origin and looks along -Z with a depth range of 0.1 to 100, so z =
  // -10 is inside and z = 10 is behind it.
  const Frustum frustum = *Frustum::from_view_projection(
      glm::perspective(1.0f, 1.0f, 0.1f, 100.0f) * glm::lookAt(Vector3(0), Vector3(0, 0, -1), Vector3(0, 1, 0)));
  Matrix4 in_view = glm::translate(Matrix4(1.0f), Vector3(0, 0, -10));
  Matrix4 behind = glm::translate(Matrix4(1.0f), Vector3(0, 0, 10));
  // Rows about the mask and the flags pass no frustum, so culling cannot be what rejects the node.
  struct Case {
    const char* name;
    Matrix4 at;
    BaseBuilder builder;
    bool with_frustum;
    uint32_t mask;
    bool drawn;
  };
  Case cases[] = {
      {"in view", in_view, BaseBuilder(), true, 1, true},
      {"no shared mask bit, no frustum", in_view, BaseBuilder(), false, 0, false},
      {"behind", behind, BaseBuilder(), true, 1, false},
      {"behind, no frustum", behind, BaseBuilder(), false, 1, true},
      {"behind, culling off", behind, BaseBuilder().with_frustum_culling(false), true, 1, true},
      {"invisible", in_view, BaseBuilder().with_visibility(false), false, 1, false},
      {"disabled", in_view, BaseBuilder().with_enabled(false), false, 1, false},
  };
  for (Case& c : cases) {
    Pivot p = placed(c.at, std::move(c.builder));
    EXPECT_EQ(p.render_filter(c.with_frustum ? &frustum : nullptr, c.mask), c.drawn) << c.name;
  }
}

TEST(NodeBounds, TheUnitBoxThroughTheGlobalTransform) {
  Pivot p;
  EXPECT_EQ(p.local_bounds().min, Vector3(-0.5f));
  EXPECT_EQ(p.local_bounds().max, Vector3(0.5f));
  AxisAlignedBoundingBox turned =
      unit_bounds_transformed(glm::rotate(Matrix4(1.0f), glm::radians(45.0f), Vector3(0, 1, 0)));
  // Turned by 45 degrees about Y, a corner at 0.5, 0.5 reaches 0.5 * (cos 45 + sin 45) = 0.7071
  // along X and Z, while Y keeps its half unit.
  EXPECT_NEAR(turned.min.x, -0.70710677f, 1e-6f);
  EXPECT_NEAR(turned.max.z, 0.70710677f, 1e-6f);
  EXPECT_NEAR(turned.min.y, -0.5f, 1e-6f);
  EXPECT_NEAR(turned.max.y, 0.5f, 1e-6f);
  AxisAlignedBoundingBox moved = unit_bounds_transformed(glm::translate(Matrix4(1.0f), Vector3(3, 0, 0)));
  EXPECT_EQ(moved.min, Vector3(2.5f, -0.5f, -0.5f));
}

TEST(NodeBox, CopiesCastsAndReflectionGoToTheKind) {
  Node node = Node::make(Pivot(BaseBuilder().with_name("boxed").build_base()));
  Node copy = node;
  ASSERT_NE(copy.get(), node.get());
  EXPECT_EQ(copy->base().name_view(), "boxed");
  EXPECT_NE(node.cast<Pivot>(), nullptr);
  EXPECT_EQ(node.cast<ProbeNode>(), nullptr);

  ReflectRef boxed = reflect_ref(node);
  boxed.info->field(boxed.ptr, "base", [&](std::optional<ReflectCRef> f) {
    ASSERT_TRUE(f);
    // Comparing addresses shows that the field is the contained node's own base and not a copy.
    EXPECT_EQ(f->ptr, &node->base());
  });
  downcast_ref<Pivot>(ReflectCRef(boxed), [&](const Pivot* p) { EXPECT_EQ(p, node.cast<Pivot>()); });
  // Position 0 from rfind with a start of 0 makes this a prefix test, so the remaining fields can
  // change freely.
  EXPECT_EQ(debug_text(boxed).rfind("Node(Pivot { base: Base { self_handle:", 0), 0u);
  auto cloned = boxed.info->clone_boxed(boxed.ptr);
  ASSERT_TRUE(cloned);
  EXPECT_EQ(cloned->get().cast<Node>()->get()->base().name_view(), "boxed");
}

}  // namespace
}  // namespace tesmo
