// The graph's physics world of each dimension, from a back-end context, an update context or the
// graph itself: what the synchronisation templates of the physics nodes start from; and the one
// build of the physics kinds' builders. Private to the physics kinds' .cpp files.
#pragma once

#include <type_traits>

#include "scene/graph/graph.hpp"
#include "scene/physics/builder_parts.hpp"

namespace tesmo {

struct NodeWorld2D {
  template <class Context>
  static PhysicsWorld2D& physics(Context& c) {
    if constexpr (std::is_same_v<Context, Graph>) {
      return c.physics2d();
    } else {
      return c.physics2d;
    }
  }
};

struct NodeWorld3D {
  template <class Context>
  static PhysicsWorld& physics(Context& c) {
    if constexpr (std::is_same_v<Context, Graph>) {
      return c.physics();
    } else {
      return c.physics;
    }
  }
};

template <class Builder, class Kind>
Handle<Node> KindBuilderParts<Builder, Kind>::build(Graph& graph) {
  return graph.add_node(build_node());
}

}  // namespace tesmo
