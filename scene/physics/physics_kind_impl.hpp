// The bodies of physics_kind.hpp. Include it only in a physics kind's .cpp, after its traits;
// each instantiates the PhysicsKind of its own kind.
#pragma once

#include "core/visitor/visit.hpp"
#include "core/visitor/visitor.hpp"
#include "scene/physics/physics_kind.hpp"

namespace tesmo {

template <class Kind, class Traits>
VisitResult PhysicsKind<Kind, Traits>::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(kind(), visitor);
}

template <class Kind, class Traits>
void PhysicsKind<Kind, Traits>::sync_with_backend(Handle<Node> self, BackendSyncContext& context) {
  Traits::sync(kind(), self, context);
}

template <class Kind, class Traits>
void PhysicsKind<Kind, Traits>::on_removed(Graph& graph) {
  Traits::remove(kind(), graph);
}

template <class Kind, class Traits>
Result<void, std::string> PhysicsKind<Kind, Traits>::check_setup(const Graph& graph) const {
  return Traits::check(kind(), graph);
}

}  // namespace tesmo
