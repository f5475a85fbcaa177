#include "scene/pivot.hpp"

#include "core/reflect/reflect_visit.hpp"
#include "scene/graph/graph.hpp"
#include "scene/node_walks_meta.hpp"

TESMO_DESCRIBE(tesmo::Pivot, "tesmo_impl::scene::pivot::Pivot", "tesmo-impl",
               " A simplest possible node which represents point in space.", TESMO_FIELD(base))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::Pivot)

namespace tesmo {

VisitResult Pivot::visit(std::string_view name, Visitor& visitor) { return base.visit(name, visitor); }

bool Pivot::holds_nothing_past_base() const { return node_walks::known_to_hold_nothing_past_base<Pivot>(); }

Node PivotBuilder::build_node() && { return Node::make(Pivot(std::move(base_builder_).build_base())); }

Handle<Node> PivotBuilder::build(Graph& graph) && { return graph.add_node(std::move(*this).build_node()); }

// Made in its box: a default Pivot moved into one costs a second Base, moved and then dropped.
// Every member of a Pivot has its own default, so its memory is not cleared first.
Node new_default_pivot() { return Node(std::make_unique_for_overwrite<Pivot>()); }

namespace {
constexpr NodeKindVariant PIVOT_VARIANTS[] = {
    {"Pivot", [] { return PivotBuilder(BaseBuilder().with_name("Pivot")).build_node(); }},
};
}  // namespace

std::span<const NodeKindVariant> pivot_variants() { return PIVOT_VARIANTS; }

}  // namespace tesmo

TESMO_REFLECT(tesmo::Pivot)
