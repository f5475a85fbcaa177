// The synchronisation of a joint node with its world, the same for both dimensions: create the
// native joint once both bodies have native bodies, push the fields whose NEED_SYNC is set, take
// new frames when the node moved, and give a rebuilt joint back the motor and contact flag the
// node holds. Private to the joint kinds' .cpp files.
//
// Traits: Body (the rigid-body kind), physics(context) (the graph's world of the dimension),
// native_from(params, frames), rebuilt(params, joint) (a fresh description over the joint's
// current frames), frames_of(joint global, body 1 global, body 2 global), driven_axes(params)
// (none for a kind without a driven axis), REMOVED_LINE and DIMENSION ("2D" or "3D").
#pragma once

#include <string>

#include "core/log.hpp"
#include "core/range.hpp"
#include "scene/graph/graph.hpp"
#include "scene/physics/node_support.hpp"
#include "scene/physics/node_worlds.hpp"

namespace tesmo {

// An enabled limit of the node's parameters on one axis of the description.
template <class Description>
void limit_axis(Description& d, size_t axis, bool enabled, const Range<float>& range) {
  if (!enabled) return;
  d.limit_axes |= axis_bit(axis);
  d.limits[axis] = JointLimits{range.start, range.end};
}

// The joint's pose in each body's space: the inverse of the body's pose, then the joint's.
template <class Frames, class Pose, class ToFrame>
Frames joint_local_frames(const Matrix4& joint, const Matrix4& body1, const Matrix4& body2, Pose pose,
                          ToFrame to_frame) {
  const auto j = pose(joint);
  return Frames{to_frame(inverse(pose(body1)) * j), to_frame(inverse(pose(body2)) * j)};
}

// Gives the native joint the node's motor on every driven axis and wakes its bodies; false for
// a kind without driven axes.
template <class Traits, class Params, class MotorParams, class NativeJoint>
bool apply_motor(const Params& params, const MotorParams& m, NativeJoint& joint) {
  const uint8_t axes = Traits::driven_axes(params);
  if (axes == 0) return false;
  const JointMotor motor{m.target_vel, m.target_pos, m.stiffness, m.damping, m.max_force, MotorModel::ForceBased};
  using Description = std::remove_cvref_t<decltype(joint.data())>;
  for (size_t axis = 0; axis < Description::axes; ++axis)
    if (axes & axis_bit(axis)) joint.set_motor(axis, motor);
  return true;
}

template <class Body>
const Body* body_node_at(const NodePool& nodes, Handle<Node> h) {
  auto found = nodes.try_borrow(h);
  return found.is_ok() ? (*found.value())->template component<Body>() : nullptr;
}

template <class Traits, class JointNode>
void sync_joint(JointNode& j, bool& motor_pushed, Handle<Node> self, BackendSyncContext& context) {
  if (!j.base.global_enabled()) {
    if (auto* world = Traits::physics(context).native_if_created(); world && world->joint(j.native.value))
      world->remove_joint(j.native.value, false);
    j.native.value = ImpulseJointHandle::none();
    return;
  }
  auto& world = Traits::physics(context).native();
  auto push_motor = [&](auto& joint) {
    if (!apply_motor<Traits>(*j.params, *j.motor_params, joint)) return false;
    if (auto* b = world.body(joint.body1())) b->wake_up(true);
    if (auto* b = world.body(joint.body2())) b->wake_up(true);
    return true;
  };
  const auto* rb1 = body_node_at<typename Traits::Body>(context.nodes, Handle<Node>(*j.body1));
  const auto* rb2 = body_node_at<typename Traits::Body>(context.nodes, Handle<Node>(*j.body2));
  auto global_of = [&](Handle<Node> h) -> const Matrix4& {
    return (*context.nodes.try_borrow(h).value())->base().global_transform();
  };

  if (auto* joint = world.joint(j.native.value)) {
    // A rebuilt description drops the motor and the contact flag; the node still holds both.
    auto restore = [&] {
      if (motor_pushed) push_motor(*joint);
      joint->set_contacts_enabled(*j.contacts_enabled);
    };
    if (take_need_sync(j.body1) && rb1) joint->set_body1(rb1->native.value);
    if (take_need_sync(j.body2) && rb2) joint->set_body2(rb2->native.value);
    if (take_need_sync(j.params)) {
      joint->set_data(Traits::rebuilt(*j.params, *joint));
      restore();
    }
    if (take_need_sync(j.motor_params)) {
      if (push_motor(*joint)) {
        motor_pushed = true;
      } else {
        Log::warn("Try to modify motor parameters for unsupported joint type, this operation will be ignored.");
      }
    }
    if (take_need_sync(j.contacts_enabled)) joint->set_contacts_enabled(*j.contacts_enabled);
    if (!j.local_frames && rb1 && rb2) {
      const auto frames = Traits::frames_of(j.base.global_transform(), global_of(Handle<Node>(*j.body1)),
                                            global_of(Handle<Node>(*j.body2)));
      joint->set_data(Traits::native_from(*j.params, frames));
      restore();
      j.local_frames = frames;
    }
    return;
  }

  if (!rb1 || !rb2 || !world.body(rb1->native.value) || !world.body(rb2->native.value)) return;
  const auto frames = j.local_frames ? *j.local_frames
                                     : Traits::frames_of(j.base.global_transform(), global_of(Handle<Node>(*j.body1)),
                                                         global_of(Handle<Node>(*j.body2)));
  auto description = Traits::native_from(*j.params, frames);
  description.contacts_enabled = *j.contacts_enabled;
  j.native.value = world.insert_joint(description, rb1->native.value, rb2->native.value, self);
  j.local_frames = frames;
  if (motor_pushed) {
    if (auto* joint = world.joint(j.native.value)) push_motor(*joint);
  }
  log_node_line("Native joint was created for node ", j.base.name_view());
}

// Removal from the graph: the native joint goes (a stale handle changes nothing) and the line is
// logged either way.
template <class Traits, class JointNode>
void remove_joint_node(JointNode& j, Graph& graph, std::string_view line) {
  auto* world = Traits::physics(graph).native_if_created();
  if (world && world->joint(j.native.value)) world->remove_joint(j.native.value, false);
  j.native.value = ImpulseJointHandle::none();
  log_node_line(line, j.base.name_view());
}

template <class Traits, class JointNode>
Result<void, std::string> check_joint_setup(const JointNode& j, const Graph& graph) {
  const std::string dimension(Traits::DIMENSION);
  if (!graph.typed_component<typename Traits::Body>(Handle<Node>(*j.body1)))
    return Err{dimension + " Joint has invalid or unassigned handle to a first body, the joint will not operate!"};
  if (!graph.typed_component<typename Traits::Body>(Handle<Node>(*j.body2)))
    return Err{dimension + " Joint has invalid or unassigned handle to a second body, the joint will not operate!"};
  return {};
}

// What PhysicsKind hands to a joint kind: its traits derive from JointKindOps<Traits> and give
// REMOVED_LINE, the line logged on removal.
template <class Traits>
struct JointKindOps {
  template <class JointNode>
  static void sync(JointNode& j, Handle<Node> self, BackendSyncContext& context) {
    sync_joint<Traits>(j, j.motor_pushed_, self, context);
  }
  template <class JointNode>
  static void remove(JointNode& j, Graph& graph) {
    remove_joint_node<Traits>(j, graph, Traits::REMOVED_LINE);
  }
  template <class JointNode>
  static Result<void, std::string> check(const JointNode& j, const Graph& graph) {
    return check_joint_setup<Traits>(j, graph);
  }
};

// A ready-made joint of the registry: a node of that name with the kind's default parameters.
template <class Builder, class Params>
Node named_joint(std::string_view name) {
  return Builder(BaseBuilder().with_name(name)).with_params(Params{}).build_node();
}

template <class Builder, class Kind, class Params, class MotorParams, class Frames>
Kind JointBuilderParts<Builder, Kind, Params, MotorParams, Frames>::build_common() {
  Kind j;
  j.base = std::move(this->base_builder_).build_base();
  j.params = modified(std::move(params_));
  j.motor_params = modified(motor_params_);
  j.body1 = modified(typename Kind::BodyHandle(body1_));
  j.body2 = modified(typename Kind::BodyHandle(body2_));
  j.contacts_enabled = modified(contacts_enabled_);
  j.local_frames = local_frames_;
  return j;
}

}  // namespace tesmo
