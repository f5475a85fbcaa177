/*
 * Completes the 3D collider node by binding the physics code shared by both dimensions to Collider
 * through a traits type. A conversion requested through the traits goes to Collider::convert and
 * on to collider_shape_to_native, and a broken shape is logged on the way back. Transform changes
 * and detaching go to shared helpers with the same traits. The explicit instantiations emit the
 * shared templates for this kind.
 */
#include "scene/physics/collider.hpp"

#include <array>

#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "scene/graph/graph.hpp"
#include "scene/physics/collider_shape_meta.hpp"
#include "scene/physics/collider_sync.hpp"
#include "scene/physics/physics_kind_impl.hpp"
#include "scene/physics/physics_meta.hpp"
#include "scene/physics/physics_reflect.hpp"
#include "scene/physics/rigid_body.hpp"
#include "scene/physics/world3d.hpp"

TESMO_DESCRIBE(tesmo::Collider, "tesmo_impl::scene::collider::Collider", "tesmo-impl",
               " Collider is a geometric entity that can be attached to a rigid body to allow participate it "
               "participate in contact generation, collision response and proximity queries.",
               TESMO_FIELD(base), TESMO_FIELD(shape), TESMO_FIELD(friction, .min = 0.0, .step = 0.05),
               TESMO_FIELD(density), TESMO_FIELD(restitution, .min = 0.0, .step = 0.05), TESMO_FIELD(is_sensor),
               TESMO_FIELD(collision_groups), TESMO_FIELD(solver_groups), TESMO_FIELD(friction_combine_rule),
               TESMO_FIELD(restitution_combine_rule), TESMO_FIELD(native, .hidden = true, .skip_visit = true))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::Collider)

namespace tesmo {

TESMO_PHYSICS_NODE_INFO(Collider)

namespace {

// Leaves out the node's scale, which an isometry cannot hold.
Isometry3 local_pose(const Base& base) {
  const Transform& t = base.local_transform();
  return Isometry3{*t.position(), *t.rotation()};
}

}  // namespace

struct ColliderTraits3D : NodeWorld3D, ColliderKindOps<ColliderTraits3D> {
  using Body = RigidBody;
  using Description = ColliderDescription3D;
  static constexpr std::string_view DIMENSION = "3D";
  static constexpr std::string_view REMOVED_LINE = "Native collider was removed for node: ";
  // Calls `f` once for each source handle, so a Trimesh with three sources gives three calls and a
  // primitive none. Handles are passed on unchecked.
  template <class F>
  static void for_each_source(const ColliderShape& shape, F f) {
    if (const auto* trimesh = std::get_if<collider_shape::Trimesh>(&shape)) {
      for (const GeometrySource& source : trimesh->value.sources) f("Trimesh", source.handle);
    } else if (const auto* field = std::get_if<collider_shape::Heightfield>(&shape)) {
      f("Heightfield", field->value.geometry_source.handle);
    } else if (const auto* polyhedron = std::get_if<collider_shape::Polyhedron>(&shape)) {
      f("Polyhedron", polyhedron->value.geometry_source.handle);
    }
  }
  static std::string invalid_source(std::string_view kind, Handle<Node> source) {
    return std::string(kind) + " data source " + handle_text(source) + " handle is invalid!";
  }
  // The qualifier matters: unqualified, the name would find this member and recurse without end.
  static Isometry3 local_pose(const Base& base) { return tesmo::local_pose(base); }
  static std::optional<ShapeDescription3D> convert(Collider& c, Handle<Node> self, const NodePool& nodes,
                                                   const Matrix4& inverse) {
    return c.convert(self, nodes, inverse);
  }
};

template class PhysicsKind<Collider, ColliderTraits3D>;

Collider::Collider() = default;

std::optional<ShapeDescription3D> Collider::convert(Handle<Node> self, const NodePool& nodes, const Matrix4& inverse) {
  ShapeConversion converted = collider_shape_to_native(*shape, inverse, self, nodes);
  // An empty result without a problem means the shape is still waiting for its sources, so it
  // stays silent.
  if (converted.problem && !warned_) {
    warned_ = true;
    Log::warn("The shape of collider " + std::string(base.name_view()) + " makes no collider: " + *converted.problem +
              ".");
  }
  // A member of a local is not moved implicitly on return; without std::move, mesh and height
  // buffers would be copied.
  return std::move(converted.shape);
}

void Collider::notify_local_transform(BackendSyncContext& context) {
  follow_local_transform<ColliderTraits3D>(*this, context);
}

void Collider::on_detached(Graph& graph) { remove_collider_node<ColliderTraits3D>(*this, graph, ""); }

template class ColliderBuilderParts<ColliderBuilder, Collider, ColliderShape>;
// Instantiating the derived template does not instantiate its base's members, so the base needs
// its own line.
template class KindBuilderParts<ColliderBuilder, Collider>;

namespace {
// Holds a factory rather than a node, so each call builds a new one.
constexpr std::array<NodeKindVariant, 1> PHYSICS_COLLIDER_VARIANTS = {{
    {"Collider",
     [] {
       return ColliderBuilder(BaseBuilder().with_name("Collider")).with_shape(cuboid_shape(Vector3(0.5f))).build_node();
     }},
}};
}  // namespace

std::span<const NodeKindVariant> collider_variants() { return PHYSICS_COLLIDER_VARIANTS; }
// Unlike the "Collider" variant, this keeps the default ball and sets no name.
Node new_default_collider() { return Node::make(Collider()); }

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::Collider)
