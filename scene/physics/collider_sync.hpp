// The synchronisation of a collider node with its world, the same for both dimensions: create
// the native collider once the parent rigid body has a native body and the shape converts, push
// the fields whose NEED_SYNC is set, follow moves relative to the body, and let go of the native
// collider on removal or detachment. Private to the collider kinds' .cpp files.
//
// Traits: Body (the rigid-body kind), Description (the native collider description),
// physics(context) (the graph's world of the dimension), local_pose(base) (the pose relative to
// the body), convert(collider, self, nodes, inverse) (the native shape or none; warnings are
// its own), for_each_source and invalid_source (below), REMOVED_LINE and DIMENSION.
#pragma once

#include <string>

#include "core/log.hpp"
#include "scene/graph/graph.hpp"
#include "scene/physics/builder_parts.hpp"
#include "scene/physics/node_support.hpp"
#include "scene/physics/node_worlds.hpp"

namespace tesmo {

template <class Traits, class ColliderNode>
void create_collider(ColliderNode& c, bool& warned, Handle<Node> self, BackendSyncContext& context) {
  auto parent = context.nodes.try_borrow(c.base.parent());
  if (parent.is_err()) return;
  const auto* body = (*parent.value())->template component<typename Traits::Body>();
  if (!body || body->native.value.is_none()) return;
  auto& world = Traits::physics(context).native();
  // A body whose native body went away (removed with its world's contents) has nothing to
  // attach to: wait as for one without, rather than stop.
  if (!world.body(body->native.value)) return;
  const std::optional<Matrix4> inverse = inverse_of(rigid_global_transform(context.nodes, self));
  if (!inverse) {
    if (!warned) {
      warned = true;
      Log::warn("The shape of collider " + std::string(c.base.name_view()) +
                " makes no collider: its transform has no inverse.");
    }
    return;
  }
  auto converted = Traits::convert(c, self, context.nodes, *inverse);
  if (!converted) return;
  typename Traits::Description d;
  d.shape = std::move(*converted);
  d.position = Traits::local_pose(c.base);
  d.collision_groups = *c.collision_groups;
  d.solver_groups = *c.solver_groups;
  d.material = ColliderMaterial{*c.friction, *c.restitution, *c.friction_combine_rule, *c.restitution_combine_rule};
  d.sensor = *c.is_sensor;
  d.density = c.density->value_or(1.0f);
  d.user_data = NativeUserData::of(self);
  c.native.value = world.insert_collider(d, body->native.value);
  if (c.native.value.is_none()) return;
  log_node_line("Native collider was created for node ", c.base.name_view());
}

template <class Traits, class ColliderNode>
void sync_collider(ColliderNode& c, bool& warned, Handle<Node> self, BackendSyncContext& context) {
  if (!c.base.global_enabled()) {
    if (auto* world = Traits::physics(context).native_if_created()) world->remove_collider(c.native.value, false);
    c.native.value = ColliderHandle::none();
    return;
  }
  const bool changed = c.shape.need_sync() || c.friction.need_sync() || c.density.need_sync() ||
                       c.restitution.need_sync() || c.is_sensor.need_sync() || c.collision_groups.need_sync() ||
                       c.solver_groups.need_sync() || c.friction_combine_rule.need_sync() ||
                       c.restitution_combine_rule.need_sync();
  if (c.native.value.is_none()) {
    create_collider<Traits>(c, warned, self, context);
    return;
  }
  if (!changed) return;
  auto* world = Traits::physics(context).native_if_created();
  auto* collider = world ? world->collider(c.native.value) : nullptr;
  if (!collider) return;
  if (take_need_sync(c.restitution)) collider->set_restitution(*c.restitution);
  if (take_need_sync(c.collision_groups) && collider->collision_groups() != *c.collision_groups)
    collider->set_collision_groups(*c.collision_groups);
  if (take_need_sync(c.solver_groups) && collider->solver_groups() != *c.solver_groups)
    collider->set_solver_groups(*c.solver_groups);
  if (take_need_sync(c.friction)) collider->set_friction(*c.friction);
  if (take_need_sync(c.is_sensor) && collider->is_sensor() != *c.is_sensor) collider->set_sensor(*c.is_sensor);
  if (take_need_sync(c.friction_combine_rule)) collider->set_friction_combine_rule(*c.friction_combine_rule);
  if (take_need_sync(c.restitution_combine_rule))
    collider->set_restitution_combine_rule(*c.restitution_combine_rule);
  // A new density reaches the collider: its body's mass properties follow.
  if (take_need_sync(c.density)) collider->set_density(c.density->value_or(1.0f));
  if (take_need_sync(c.shape)) {
    warned = false;
    const Matrix4 inverse = inverse_of(rigid_global_transform(context.nodes, self)).value_or(Matrix4(0.0f));
    auto converted = Traits::convert(c, self, context.nodes, inverse);
    if (!converted || !collider->set_shape(std::move(*converted))) {
      world->remove_collider(c.native.value, false);
      c.native.value = ColliderHandle::none();
    }
  }
}

template <class Traits, class ColliderNode>
void follow_local_transform(ColliderNode& c, BackendSyncContext& context) {
  auto* world = Traits::physics(context).native_if_created();
  auto* collider = world ? world->collider(c.native.value) : nullptr;
  if (collider && world->body(collider->parent())) collider->set_position_wrt_parent(Traits::local_pose(c.base));
}

// The parent must be a rigid body of the dimension, and every geometry source the shape names a
// node of the graph; `for_each_source(shape, f)` calls f(kind, handle) for each source, and
// `invalid_source(kind, handle)` is the text of a bad one.
template <class Traits, class ColliderNode>
Result<void, std::string> check_collider_setup(const ColliderNode& c, const Graph& graph) {
  std::string text;
  const std::string dimension(Traits::DIMENSION);
  if (!graph.typed_component<typename Traits::Body>(c.base.parent()))
    text += dimension + " Collider must be a direct child of a " + dimension +
            " Rigid Body node, otherwise it will not have any effect!";
  Traits::for_each_source(*c.shape, [&](std::string_view kind, Handle<Node> source) {
    if (!graph.is_valid_handle(source)) text += Traits::invalid_source(kind, source);
  });
  if (text.empty()) return {};
  return Err{std::move(text)};
}

// Removal logs its line whether or not there was a native collider; detachment (no line) resets
// the handle only when one was removed.
template <class Traits, class ColliderNode>
void remove_collider_node(ColliderNode& c, Graph& graph, std::string_view line) {
  auto* world = Traits::physics(graph).native_if_created();
  if (line.empty() && !(world && world->collider(c.native.value))) return;
  if (world) world->remove_collider(c.native.value, false);
  c.native.value = ColliderHandle::none();
  if (!line.empty()) log_node_line(line, c.base.name_view());
}

// What PhysicsKind hands to a collider kind: its traits derive from ColliderKindOps<Traits> and
// give REMOVED_LINE, the line logged on removal. Detachment from the body is the kind's own.
template <class Traits>
struct ColliderKindOps {
  template <class ColliderNode>
  static void sync(ColliderNode& c, Handle<Node> self, BackendSyncContext& context) {
    sync_collider<Traits>(c, c.warned_, self, context);
  }
  template <class ColliderNode>
  static void remove(ColliderNode& c, Graph& graph) {
    remove_collider_node<Traits>(c, graph, Traits::REMOVED_LINE);
  }
  template <class ColliderNode>
  static Result<void, std::string> check(const ColliderNode& c, const Graph& graph) {
    return check_collider_setup<Traits>(c, graph);
  }
};

template <class Builder, class Kind, class Shape>
Kind ColliderBuilderParts<Builder, Kind, Shape>::build_collider() {
  Kind c;
  c.base = std::move(this->base_builder_).build_base();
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

}  // namespace tesmo
