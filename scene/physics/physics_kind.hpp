// PhysicsKind<Kind, Traits>: NodeKind for the rigid-body, collider and joint kinds of both
// dimensions, with the node-interface operations that all six have alike: the visit (the kind's
// described fields in a region of its own), and synchronisation, removal and the setup check,
// each handed to the kind's traits (Traits::sync, Traits::remove, Traits::check, which the
// family's operations in body_sync.hpp, collider_sync.hpp and joint_sync.hpp supply).
//
// A kind derives from PhysicsKind<Kind, Traits> in place of NodeKind<Kind>, names its traits by a
// forward declaration and an extern template here, and its .cpp defines the traits, includes
// physics_kind_impl.hpp and instantiates its PhysicsKind.
#pragma once

#include <string>
#include <string_view>

#include "scene/graph/node_kind.hpp"

namespace tesmo {

template <class Kind, class Traits>
class PhysicsKind : public NodeKind<Kind> {
 public:
  VisitResult visit(std::string_view name, Visitor& visitor) final;
  void sync_with_backend(Handle<Node> self, BackendSyncContext& context) final;
  void on_removed(Graph& graph) final;
  Result<void, std::string> check_setup(const Graph& graph) const final;

 protected:
  PhysicsKind() = default;
  PhysicsKind(const PhysicsKind&) = default;
  PhysicsKind& operator=(const PhysicsKind&) = default;

 private:
  Kind& kind() { return static_cast<Kind&>(*this); }
  const Kind& kind() const { return static_cast<const Kind&>(*this); }
};

}  // namespace tesmo
