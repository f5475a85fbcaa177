#include "scene/physics/collider.hpp"

#include <array>

#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "scene/graph/graph.hpp"
#include "scene/physics/collider_shape_meta.hpp"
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

Isometry3 local_pose(const Base& base) {
  const Transform& t = base.local_transform();
  return Isometry3{*t.position(), *t.rotation()};
}

}  // namespace

Collider::Collider()
    : shape(modified(ColliderShape{})),
      friction(modified(0.0f)),
      density(modified(std::optional<float>{})),
      restitution(modified(0.0f)),
      is_sensor(modified(false)),
      collision_groups(modified(InteractionGroups{})),
      solver_groups(modified(InteractionGroups{})),
      friction_combine_rule(modified(CoefficientCombineRule::Average)),
      restitution_combine_rule(modified(CoefficientCombineRule::Average)) {}

VisitResult Collider::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(*this, visitor);
}

std::optional<ShapeDescription3D> Collider::convert(Handle<Node> self, const NodePool& nodes, const Matrix4& inverse) {
  ShapeConversion converted = collider_shape_to_native(*shape, inverse, self, nodes);
  if (converted.problem && !shape_warned_) {
    shape_warned_ = true;
    Log::warn("The shape of collider " + std::string(base.name_view()) + " makes no collider: " + *converted.problem +
              ".");
  }
  return std::move(converted.shape);
}

void Collider::try_create(Handle<Node> self, BackendSyncContext& context) {
  auto parent = context.nodes.try_borrow(base.parent());
  if (parent.is_err()) return;
  const RigidBody* body = (*parent.value())->component<RigidBody>();
  if (!body || body->native.value.is_none()) return;
  NativeWorld3D& world = context.physics.native();
  // A body whose native body went away (removed with its world's contents) gets a new one at a
  // later pass; until then there is nothing to attach to.
  if (!world.body(body->native.value)) return;
  const std::optional<Matrix4> inverse = inverse_of(rigid_global_transform(context.nodes, self));
  if (!inverse) {
    if (!shape_warned_) {
      shape_warned_ = true;
      Log::warn("The shape of collider " + std::string(base.name_view()) +
                " makes no collider: its transform has no inverse.");
    }
    return;
  }
  std::optional<ShapeDescription3D> converted = convert(self, context.nodes, *inverse);
  if (!converted) return;
  ColliderDescription3D d;
  d.shape = std::move(*converted);
  d.position = local_pose(base);
  d.collision_groups = *collision_groups;
  d.solver_groups = *solver_groups;
  d.material = ColliderMaterial{*friction, *restitution, *friction_combine_rule, *restitution_combine_rule};
  d.sensor = *is_sensor;
  d.density = density->value_or(1.0f);
  d.user_data = NativeUserData::of(self);
  native.value = world.insert_collider(d, body->native.value);
  if (native.value.is_none()) return;
  log_node_line("Native collider was created for node ", base.name_view());
}

void Collider::sync_with_backend(Handle<Node> self, BackendSyncContext& context) {
  if (!base.global_enabled()) {
    if (NativeWorld3D* world = context.physics.native_if_created()) world->remove_collider(native.value, false);
    native.value = ColliderHandle::none();
    return;
  }
  const bool changed = shape.need_sync() || friction.need_sync() || density.need_sync() || restitution.need_sync() ||
                       is_sensor.need_sync() || collision_groups.need_sync() || solver_groups.need_sync() ||
                       friction_combine_rule.need_sync() || restitution_combine_rule.need_sync();
  if (native.value.is_none()) {
    try_create(self, context);
    return;
  }
  if (!changed) return;
  NativeWorld3D* world = context.physics.native_if_created();
  NativeCollider3D* collider = world ? world->collider(native.value) : nullptr;
  if (!collider) return;
  if (take_need_sync(restitution)) collider->set_restitution(*restitution);
  if (take_need_sync(collision_groups) && collider->collision_groups() != *collision_groups)
    collider->set_collision_groups(*collision_groups);
  if (take_need_sync(solver_groups) && collider->solver_groups() != *solver_groups)
    collider->set_solver_groups(*solver_groups);
  if (take_need_sync(friction)) collider->set_friction(*friction);
  if (take_need_sync(is_sensor) && collider->is_sensor() != *is_sensor) collider->set_sensor(*is_sensor);
  if (take_need_sync(friction_combine_rule)) collider->set_friction_combine_rule(*friction_combine_rule);
  if (take_need_sync(restitution_combine_rule)) collider->set_restitution_combine_rule(*restitution_combine_rule);
  // A new density reaches the collider: its body's mass properties follow.
  if (take_need_sync(density)) collider->set_density(density->value_or(1.0f));
  if (take_need_sync(shape)) {
    shape_warned_ = false;
    const Matrix4 inverse = inverse_of(rigid_global_transform(context.nodes, self)).value_or(Matrix4(0.0f));
    std::optional<ShapeDescription3D> converted = convert(self, context.nodes, inverse);
    if (!converted || !collider->set_shape(std::move(*converted))) {
      world->remove_collider(native.value, false);
      native.value = ColliderHandle::none();
    }
  }
}

void Collider::notify_local_transform(BackendSyncContext& context) {
  NativeWorld3D* world = context.physics.native_if_created();
  NativeCollider3D* collider = world ? world->collider(native.value) : nullptr;
  if (collider && world->body(collider->parent())) collider->set_position_wrt_parent(local_pose(base));
}

void Collider::on_removed(Graph& graph) {
  if (NativeWorld3D* world = existing_native(graph)) world->remove_collider(native.value, false);
  native.value = ColliderHandle::none();
  log_node_line("Native collider was removed for node: ", base.name_view());
}

void Collider::on_detached(Graph& graph) {
  NativeWorld3D* world = existing_native(graph);
  if (!world || !world->collider(native.value)) return;
  world->remove_collider(native.value, false);
  native.value = ColliderHandle::none();
}

Result<void, std::string> Collider::check_setup(const Graph& graph) const {
  std::string text;
  if (!graph.typed_component<RigidBody>(base.parent()))
    text += "3D Collider must be a direct child of a 3D Rigid Body node, otherwise it will not have any effect!";
  auto invalid = [&](std::string_view kind, GeometrySource source) {
    if (!graph.is_valid_handle(source.handle))
      text += std::string(kind) + " data source " + handle_text(source.handle) + " handle is invalid!";
  };
  if (const auto* trimesh = std::get_if<collider_shape::Trimesh>(&*shape)) {
    for (const GeometrySource& source : trimesh->value.sources) invalid("Trimesh", source);
  } else if (const auto* field = std::get_if<collider_shape::Heightfield>(&*shape)) {
    invalid("Heightfield", field->value.geometry_source);
  } else if (const auto* polyhedron = std::get_if<collider_shape::Polyhedron>(&*shape)) {
    invalid("Polyhedron", polyhedron->value.geometry_source);
  }
  if (text.empty()) return {};
  return Err{std::move(text)};
}

Collider ColliderBuilder::build_collider() {
  Collider c;
  c.base = std::move(base_builder_).build_base();
  c.shape = modified(std::move(shape_));
  c.friction = modified(friction_);
  c.density = modified(density_);
  c.restitution = modified(restitution_);
  c.is_sensor = modified(is_sensor_);
  c.collision_groups = modified(collision_groups_);
  c.solver_groups = modified(solver_groups_);
  c.friction_combine_rule = modified(friction_combine_rule_);
  c.restitution_combine_rule = modified(restitution_combine_rule_);
  return c;
}

Handle<Node> ColliderBuilder::build(Graph& graph) { return graph.add_node(build_node()); }

namespace {
constexpr std::array<NodeKindVariant, 1> VARIANTS = {{
    {"Collider",
     [] {
       return ColliderBuilder(BaseBuilder().with_name("Collider")).with_shape(cuboid_shape(Vector3(0.5f))).build_node();
     }},
}};
}  // namespace

std::span<const NodeKindVariant> collider_variants() { return VARIANTS; }
Node new_default_collider() { return Node::make(Collider()); }

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::Collider)
