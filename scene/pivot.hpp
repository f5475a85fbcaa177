// Pivot: the node kind that is only its Base, a named point in the hierarchy. Every graph's
// root is one.
#pragma once

#include <span>

#include "scene/base.hpp"
#include "scene/graph/node_kind.hpp"

namespace tesmo {

class Pivot final : public NodeKind<Pivot> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0xdd2ecb96b1f44ee0ull, 0x943b2a4d1844e3bbull);
  static constexpr std::string_view KIND_GROUP = "";

  Pivot() = default;
  explicit Pivot(Base b) : base(std::move(b)) {}

  // Its scene-file entry is exactly a base entry: the Base visited under the node's own name.
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  bool holds_nothing_past_base() const override;

  Base base;
};

class PivotBuilder {
 public:
  explicit PivotBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

  Node build_node() &&;
  // Adds the pivot to the graph at its next free handle.
  Handle<Node> build(Graph& graph) &&;

 private:
  BaseBuilder base_builder_;
};

// The registry's default constructor of the kind, and its one variant "Pivot".
Node new_default_pivot();
std::span<const NodeKindVariant> pivot_variants();

template <>
struct TypePath<Pivot> {
  static constexpr std::string_view value = "tesmo_impl::scene::pivot::Pivot";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Pivot>();
