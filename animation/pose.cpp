/*
 * Collects sampled values per node, blends whole poses and writes the result into scene nodes.
 * Values arrive through add_value in track order, blend_with folds another pose in, and
 * apply_pose_to_nodes finds each node in the pool and lets its NodePose write to it. Order matters
 * within a node: values are applied from first to last, so a later one for the same target wins.
 */
#include "animation/pose.hpp"

#include <string>

#include "core/log.hpp"
#include "core/reflect/inheritance.hpp"
#include "core/reflect/path.hpp"
#include "scene/base.hpp"
#include "scene/graph/graph.hpp"

namespace tesmo {

void NodePose::apply(NodeInterface& target) const {
  for (const BoundValue& bound : values.values) {
    switch (binding_kind(bound.binding)) {
      case ValueBindingKind::Position:
        if (const Vector3* p = std::get_if<Vector3>(&bound.value)) {
          target.base_mut().local_transform_mut().set_position(*p);
        } else {
          Log::err("Unable to apply position, because underlying type is not Vector3!");
        }
        break;
      case ValueBindingKind::Scale:
        if (const Vector3* s = std::get_if<Vector3>(&bound.value)) {
          target.base_mut().local_transform_mut().set_scale(*s);
        } else {
          Log::err("Unable to apply scaling, because underlying type is not Vector3!");
        }
        break;
      case ValueBindingKind::Rotation:
        if (const UnitQuaternion* q = std::get_if<UnitQuaternion>(&bound.value)) {
          target.base_mut().local_transform_mut().set_rotation(*q);
        } else {
          Log::err("Unable to apply rotation, because underlying type is not UnitQuaternion!");
        }
        break;
      case ValueBindingKind::Property: {
        // Alternative 3 of the binding is the property one; std::get throws if binding_kind and
        // the order of the alternatives ever drift apart.
        const PropertyBinding& property = std::get<3>(bound.binding);
        reflect_resolve_path_mut(target.as_reflect_mut(), property.name.view(),
                                 [&](Result<ReflectRef, PathError> found) {
                                   if (found.is_err()) {
                                     Log::err("Failed to set property " + property.name.text() +
                                              "! Reason: " + debug_text(found.error()));
                                     return;
                                   }
                                   ReflectRef field = found.value();
                                   // A failed write stops here, so an inheritable field is marked
                                   // modified just when it took the value.
                                   if (!bound.apply_to_property(field, property.value_type)) return;
                                   field.info->as_inheritable_variable_mut(field.ptr, [](VariableAccess* v) {
                                     if (v) v->mark_modified();
                                   });
                                 });
        break;
      }
    }
  }
}

void RootMotion::blend_with(const RootMotion& other, float weight) {
  // The round trip through TrackValue gives root motion the blending that track values use; the
  // std::get below relies on the blend keeping the alternative.
  TrackValue position = delta_position;
  blend_track_value(position, TrackValue(other.delta_position), weight);
  delta_position = std::get<Vector3>(position);
  TrackValue rotation = delta_rotation;
  blend_track_value(rotation, TrackValue(other.delta_rotation), weight);
  delta_rotation = std::get<UnitQuaternion>(rotation);
}

bool pose_maps_equal(const NodePoseMap& a, const NodePoseMap& b) {
  // With equal sizes, finding each node of one map in the other is enough: {A} against {A, B}
  // fails here, {A, C} against {A, B} at the lookup of C.
  if (a.size() != b.size()) return false;
  for (const auto& [node, pose] : a) {
    auto other = b.find(node);
    if (other == b.end() || !(other->second == pose)) return false;
  }
  return true;
}

// The key and the node field of a new entry are set together. A second value for the same binding
// is appended, not merged.
void AnimationPose::add_value(Handle<Node> node, BoundValue value) {
  auto [it, inserted] = poses.try_emplace(node);
  if (inserted) it->second.node = node;
  it->second.values.values.push_back(std::move(value));
}

void AnimationPose::blend_with(const AnimationPose& other, float weight) {
  for (const auto& [node, pose] : other.poses) {
    auto mine = poses.find(node);
    if (mine == poses.end()) {
      poses.emplace(node, pose);
    } else {
      mine->second.values.blend_with(pose.values, weight);
    }
  }
  // After a blend a root motion is present even when neither pose had one, so the result no longer
  // equals a pose without one.
  if (!root_motion) root_motion.emplace();
  root_motion->blend_with(other.root_motion.value_or(RootMotion{}), weight);
}

void AnimationPose::clone_into(AnimationPose& dest) const {
  dest.poses = poses;
  dest.root_motion = root_motion;
}

void apply_pose_to_nodes(const AnimationPose& pose, Pool<Node>& nodes) {
  for (const auto& [handle, node_pose] : pose.poses) {
    if (handle.is_none()) {
      Log::err("Invalid node handle found for animation pose, most likely it means that animation "
               "retargeting failed!");
      continue;
    }
    auto node = nodes.try_borrow_mut(handle);
    if (node.is_err() || node.value()->is_empty()) continue;
    node_pose.apply(**node.value());
  }
}

}  // namespace tesmo
