// Ragdoll: couples the bones of a skeleton with one rigid-body node per limb. Active, the
// simulated bodies move the bones; inactive, each body is a kinematic follower pinned where its
// bone is, so animation drives the shapes. Switching on hands the velocity of an optional
// character body over to every limb. It owns no native object: it changes node fields only, and
// the bodies and colliders push them at their own synchronisation.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/pool/pool.hpp"
#include "core/variable.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_kind.hpp"

namespace tesmo {

class RigidBody;

struct Limb {
  Handle<Node> bone;
  Handle<Node> physical_bone;
  std::vector<Limb> children;

  // Its own visit: the generic one cannot see through a record that holds itself.
  VisitResult visit(std::string_view name, Visitor& visitor);
  friend bool operator==(const Limb&, const Limb&) = default;
};

class Ragdoll final : public NodeKind<Ragdoll> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0xf4441683dcef472dull, 0x9d7d4adca4579107ull);
  static constexpr std::string_view KIND_GROUP = "Physics";

  // Inactive, no character body, an empty root limb; every field MODIFIED only.
  Ragdoll();

  Base base;
  InheritableVariable<Handle<RigidBody>> character_rigid_body;
  InheritableVariable<bool> is_active;
  InheritableVariable<Limb> root_limb;
  InheritableVariable<bool> deactivate_colliders;
  // The is_active of the previous update: the edge to active hands the velocities over.
  bool prev_enabled = false;

  VisitResult visit(std::string_view name, Visitor& visitor) override;
  void update(NodeUpdateContext& context) override;

 private:
  struct Walk;
  Result<void, PoolError> walk_limbs(const Limb& limb, Walk& walk) const;
  Result<void, PoolError> sync_limb(const Limb& limb, Walk& walk) const;
};

class RagdollBuilder {
 public:
  explicit RagdollBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

  RagdollBuilder& with_root_limb(Limb v) { root_limb_ = std::move(v); return *this; }
  RagdollBuilder& with_character_rigid_body(Handle<Node> v) { character_rigid_body_ = v; return *this; }
  RagdollBuilder& with_active(bool v) { is_active_ = v; return *this; }
  RagdollBuilder& with_deactivate_colliders(bool v) { deactivate_colliders_ = v; return *this; }

  // prev_enabled equals is_active: a ragdoll built active hands nothing over.
  Ragdoll build_ragdoll();
  Node build_node() { return Node::make(build_ragdoll()); }
  Handle<Node> build(Graph& graph);

 private:
  BaseBuilder base_builder_;
  Limb root_limb_;
  Handle<Node> character_rigid_body_;
  bool is_active_ = false;
  bool deactivate_colliders_ = false;
};

// The registry's default constructor and the ready-made "Ragdoll".
Node new_default_ragdoll();
std::span<const NodeKindVariant> ragdoll_variants();

template <>
struct TypePath<Limb> {
  static constexpr std::string_view value = "tesmo_impl::scene::ragdoll::Limb";
};
template <>
struct TypePath<Ragdoll> {
  static constexpr std::string_view value = "tesmo_impl::scene::ragdoll::Ragdoll";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Limb>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Ragdoll>();
