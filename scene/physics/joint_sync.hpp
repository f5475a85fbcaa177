// The synchronisation of a joint node with its world, the same for both dimensions: create the
// native joint once both bodies have native bodies, push the fields whose NEED_SYNC is set, take
// new frames when the node moved, and give a rebuilt joint back the motor and contact flag the
// node holds. Private to the joint kinds' .cpp files.
//
// Traits: Body (the rigid-body kind), World (the native world), Frames (the node's local
// frames), world_if_created(context) and world(context), native_from(params, frames),
// rebuilt(params, joint) (a fresh description over the joint's current frames),
// frames_of(joint global, body 1 global, body 2 global), and apply_motor(params, motor, joint,
// world) (false for a kind without a driven axis).
#pragma once

#include "core/log.hpp"
#include "scene/graph/graph.hpp"
#include "scene/physics/node_support.hpp"

namespace tesmo {

template <class Body>
const Body* body_node_at(const NodePool& nodes, Handle<Node> h) {
  auto found = nodes.try_borrow(h);
  return found.is_ok() ? (*found.value())->template component<Body>() : nullptr;
}

template <class Traits, class JointNode>
void sync_joint(JointNode& j, bool& motor_pushed, Handle<Node> self, BackendSyncContext& context) {
  if (!j.base.global_enabled()) {
    if (auto* world = Traits::world_if_created(context); world && world->joint(j.native.value))
      world->remove_joint(j.native.value, false);
    j.native.value = ImpulseJointHandle::none();
    return;
  }
  auto& world = Traits::world(context);
  const auto* rb1 = body_node_at<typename Traits::Body>(context.nodes, *j.body1);
  const auto* rb2 = body_node_at<typename Traits::Body>(context.nodes, *j.body2);
  auto global_of = [&](Handle<Node> h) -> const Matrix4& {
    return (*context.nodes.try_borrow(h).value())->base().global_transform();
  };

  if (auto* joint = world.joint(j.native.value)) {
    // A rebuilt description drops the motor and the contact flag; the node still holds both.
    auto restore = [&] {
      if (motor_pushed) Traits::apply_motor(*j.params, *j.motor_params, *joint, world);
      joint->set_contacts_enabled(*j.contacts_enabled);
    };
    if (take_need_sync(j.body1) && rb1) joint->set_body1(rb1->native.value);
    if (take_need_sync(j.body2) && rb2) joint->set_body2(rb2->native.value);
    if (take_need_sync(j.params)) {
      joint->set_data(Traits::rebuilt(*j.params, *joint));
      restore();
    }
    if (take_need_sync(j.motor_params)) {
      if (Traits::apply_motor(*j.params, *j.motor_params, *joint, world)) {
        motor_pushed = true;
      } else {
        Log::warn("Try to modify motor parameters for unsupported joint type, this operation will be ignored.");
      }
    }
    if (take_need_sync(j.contacts_enabled)) joint->set_contacts_enabled(*j.contacts_enabled);
    if (!j.local_frames && rb1 && rb2) {
      const auto frames = Traits::frames_of(j.base.global_transform(), global_of(*j.body1), global_of(*j.body2));
      joint->set_data(Traits::native_from(*j.params, frames));
      restore();
      j.local_frames = frames;
    }
    return;
  }

  if (!rb1 || !rb2 || !world.body(rb1->native.value) || !world.body(rb2->native.value)) return;
  const auto frames = j.local_frames ? *j.local_frames
                                     : Traits::frames_of(j.base.global_transform(), global_of(*j.body1),
                                                         global_of(*j.body2));
  auto description = Traits::native_from(*j.params, frames);
  description.contacts_enabled = *j.contacts_enabled;
  j.native.value = world.insert_joint(description, rb1->native.value, rb2->native.value, self);
  j.local_frames = frames;
  if (motor_pushed) {
    if (auto* joint = world.joint(j.native.value)) Traits::apply_motor(*j.params, *j.motor_params, *joint, world);
  }
  log_node_line("Native joint was created for node ", j.base.name_view());
}

// Removal from the graph: the native joint goes (a stale handle changes nothing) and the line is
// logged either way.
template <class World, class JointNode>
void remove_joint_node(JointNode& j, World* world, std::string_view line) {
  if (world && world->joint(j.native.value)) world->remove_joint(j.native.value, false);
  j.native.value = ImpulseJointHandle::none();
  log_node_line(line, j.base.name_view());
}

}  // namespace tesmo
