// The graph's physics world of each dimension, from a back-end context, an update context or the
// graph itself: what the synchronisation templates of the physics nodes start from. Private to
// the physics kinds' .cpp files.
#pragma once

#include <type_traits>

#include "scene/graph/graph.hpp"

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

}  // namespace tesmo
