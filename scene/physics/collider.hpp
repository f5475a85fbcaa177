// Collider: the geometry and contact settings of a 3D rigid body, as a direct child node of it.
// It makes one native collider attached to its parent's native body (waiting, one update or
// more, while the body has none) and pushes the fields whose NEED_SYNC is set; it reads nothing
// back.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/variable.hpp"
#include "scene/base.hpp"
#include "scene/physics/builder_parts.hpp"
#include "scene/physics/collider_shape.hpp"
#include "scene/physics/node_parts.hpp"
#include "scene/physics/node_support.hpp"
#include "scene/physics/physics_kind.hpp"
#include "scene/physics/values.hpp"

namespace tesmo {

struct ColliderTraits3D;

class Collider final : public PhysicsKind<Collider, ColliderTraits3D>, public ColliderNodeParts<ColliderShape> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0xbfaa2e829c194b99ull, 0x983b3bc115744a1dull);
  static constexpr std::string_view KIND_GROUP = "Physics";

  // A ball of radius 0.5, no friction, restitution or density, every group bit set, both rules
  // Average; every field MODIFIED only; no native collider.
  Collider();

  Base base;

  // ---- Node interface, beside PhysicsKind's.
  void notify_local_transform(BackendSyncContext& context) override;
  void on_detached(Graph& graph) override;

 private:
  friend struct ColliderTraits3D;
  // The shape converted for the engine; a broken shape warns once until it changes.
  std::optional<ShapeDescription3D> convert(Handle<Node> self, const NodePool& nodes, const Matrix4& inverse);
};

class ColliderBuilder : public ColliderBuilderParts<ColliderBuilder, Collider, ColliderShape> {
 public:
  using ColliderBuilderParts::ColliderBuilderParts;
};

// The registry's default constructor and ready-made colliders: "Collider" (a node named so, a
// cuboid of half extents 0.5).
Node new_default_collider();
std::span<const NodeKindVariant> collider_variants();

template <>
struct TypePath<Collider> {
  static constexpr std::string_view value = "tesmo_impl::scene::collider::Collider";
};

}  // namespace tesmo

extern template class tesmo::PhysicsKind<tesmo::Collider, tesmo::ColliderTraits3D>;
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Collider>();
