// Listener: where the scene's sound is heard from. While enabled it places its graph's single
// listener at its own global position and orientation every frame; with several enabled, the
// one synced last wins.
#pragma once

#include <span>

#include "scene/base.hpp"
#include "scene/graph/node_kind.hpp"

namespace tesmo {

class Listener final : public NodeKind<Listener> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x2c7dabc156664256ull, 0xb02001532701e4c6ull);
  static constexpr std::string_view KIND_GROUP = "Sound";

  Base base;

  VisitResult visit(std::string_view name, Visitor& visitor) override;
  void sync_with_backend(Handle<Node> self, BackendSyncContext& context) override;
  // A point: an empty box at the origin.
  AxisAlignedBoundingBox local_bounds() const override;
};

class ListenerBuilder {
 public:
  explicit ListenerBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

  Listener build_listener();
  Node build_node() { return Node::make(build_listener()); }
  Handle<Node> build(Graph& graph);

 private:
  BaseBuilder base_builder_;
};

// The registry's default constructor and the ready-made "Listener".
Node new_default_listener();
std::span<const NodeKindVariant> listener_variants();

template <>
struct TypePath<Listener> {
  static constexpr std::string_view value = "tesmo_impl::scene::sound::listener::Listener";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Listener>();
