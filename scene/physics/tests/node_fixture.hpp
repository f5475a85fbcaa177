// The checks that the 3D and the 2D physics nodes must pass alike, in a graph: each takes the
// dimension's body kind, its body and collider builders, and the shapes it needs.
#pragma once

#include <string_view>

#include <gtest/gtest.h>

#include "scene/base.hpp"
#include "scene/graph/graph.hpp"
#include "scene/pivot.hpp"

namespace tesmo {

// A box asleep on a support falls once the support's node or its collider's is removed, the
// support is disabled, or its node is moved away.
template <class Body, class BodyBuilder, class ColliderBuilder, class Shape>
void check_a_sleeper_falls_when_its_support_node_goes_or_moves(const Shape& pad_shape, const Shape& box_shape) {
  enum class Change { RemoveBody, RemoveCollider, DisableBody, MoveStatic, MoveKinematic };
  for (Change change : {Change::RemoveBody, Change::RemoveCollider, Change::DisableBody, Change::MoveStatic,
                        Change::MoveKinematic}) {
    SCOPED_TRACE(static_cast<int>(change));
    const bool kinematic = change == Change::MoveKinematic;
    Graph graph;
    // The first node is the graph's root: the others become its children.
    PivotBuilder(BaseBuilder().with_name("Root")).build(graph);
    auto body = [&](std::string_view name, Vector3 at, RigidBodyType type) {
      BaseBuilder base = BaseBuilder().with_name(name).with_local_transform(
          TransformBuilder().with_local_position(at).build());
      return BodyBuilder(std::move(base)).with_body_type(type).build(graph);
    };
    auto collider = [&](Handle<Node> parent, const Shape& shape) {
      Handle<Node> c = ColliderBuilder(BaseBuilder().with_name("Collider")).with_shape(shape).build(graph);
      graph.link_nodes(c, parent);
      return c;
    };
    auto run = [&](int updates) {
      for (int i = 0; i < updates; ++i) graph.update(Vector2(0.0f), 1.0f / 60.0f, GraphUpdateOptions{});
    };

    Handle<Node> support =
        body("Support", Vector3(0), kinematic ? RigidBodyType::KinematicPositionBased : RigidBodyType::Static);
    Handle<Node> pad = collider(support, pad_shape);
    Handle<Node> box = body("Box", Vector3(0, 1, 0), RigidBodyType::Dynamic);
    collider(box, box_shape);
    run(300);
    // Bullet keeps what touches an active kinematic body awake.
    if (!kinematic) {
      ASSERT_TRUE(graph.typed_component<Body>(box)->sleeping);
    }
    switch (change) {
      case Change::RemoveBody: graph.remove_node(support); break;
      case Change::RemoveCollider: graph.remove_node(pad); break;
      case Change::DisableBody: graph.node(support).base_mut().set_enabled(false); break;
      case Change::MoveStatic:
      case Change::MoveKinematic:
        graph.node(support).base_mut().local_transform_mut().set_position(Vector3(0, -10, 0));
        break;
    }
    run(60);
    EXPECT_LT(graph.node(box).base().local_transform().position()->y, -1.0f);
  }
}

}  // namespace tesmo
