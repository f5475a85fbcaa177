/*
 * Prints the small maths values and the octree as debug text, instantiates reflection data, and
 * visits triangles and rectangles piece by piece. The debug forms nest: an octree prints its
 * nodes, and a node prints its bounding box through the overload here. The rectangle's InfoOf
 * specialisation stands before the reflect lines because a specialisation must be declared before
 * its first use.
 */
#include "core/math/values.hpp"

#include "core/math/debug_forms.hpp"
#include "core/math/values_meta.hpp"
#include "core/reflect/reflect_impl.hpp"

namespace tesmo {

void debug_form(DebugFormatter& f, const TriangleDefinition& t) {
  // Printed as a tuple, without a field name, in keeping with the reflected field name "0".
  DebugTuple(f, "TriangleDefinition")
      .value([&](DebugFormatter& g) { debug_value(g, t.indices); })
      .finish();
}

void debug_form(DebugFormatter& f, const AxisAlignedBoundingBox& box) {
  DebugRecord(f, "AxisAlignedBoundingBox")
      .field("min", [&](DebugFormatter& g) { debug_value(g, box.min); })
      .field("max", [&](DebugFormatter& g) { debug_value(g, box.max); })
      .finish();
}

void debug_form(DebugFormatter& f, const OctreeNode& node) {
  // Exactly one alternative is held, so the else path can use std::get, which would throw on a
  // mismatch.
  if (const auto* branch = std::get_if<OctreeBranch>(&node)) {
    DebugRecord(f, "Branch")
        .field("bounds", [&](DebugFormatter& g) { debug_form(g, branch->bounds); })
        .field("leaves", [&](DebugFormatter& g) { debug_value(g, branch->leaves); })
        .finish();
  } else {
    const auto& leaf = std::get<OctreeLeaf>(node);
    DebugRecord(f, "Leaf")
        .field("indices", [&](DebugFormatter& g) { debug_value(g, leaf.indices); })
        .field("bounds", [&](DebugFormatter& g) { debug_form(g, leaf.bounds); })
        .finish();
  }
}

void debug_form(DebugFormatter& f, const Octree& tree) {
  DebugRecord(f, "Octree")
      .field("nodes", [&](DebugFormatter& g) { debug_value(g, tree.nodes); })
      .field("root", [&](DebugFormatter& g) { debug_unsigned(g, tree.root); })
      .finish();
}

// A rectangle has no fields for reflection, not even "self": it is replaced whole.
template <>
struct InfoOf<Rectf> {
  using type = OpaqueInfo<Rectf>;
};

}  // namespace tesmo

// The header declares reflect_info for these three types as extern templates, so one source file
// has to instantiate them.
TESMO_REFLECT(tesmo::TriangleDefinition)
TESMO_REFLECT(tesmo::SmoothAngle)
TESMO_REFLECT(tesmo::Rectf)

#include "core/visitor/visit.hpp"

namespace tesmo {

// Indices read before a missing one keep their new values.
VisitResult visit(TriangleDefinition& triangle, std::string_view name, Visitor& visitor) {
  // The region stays in a local so that it lasts until the function returns, after the third
  // index.
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(visit(triangle.indices[0], "A", visitor));
  TESMO_TRY_VOID(visit(triangle.indices[1], "B", visitor));
  return visit(triangle.indices[2], "C", visitor);
}

// W and H hold the size, not the far corner. The members are visited in place, so a failure at "W"
// leaves a new position beside the old size.
VisitResult visit(Rectf& rect, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(visit(rect.position.x, "X", visitor));
  TESMO_TRY_VOID(visit(rect.position.y, "Y", visitor));
  TESMO_TRY_VOID(visit(rect.size.x, "W", visitor));
  return visit(rect.size.y, "H", visitor);
}

}  // namespace tesmo
