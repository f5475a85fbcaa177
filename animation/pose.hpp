// Poses: what an animation (or a blend of animations) produces in one frame. A NodePose is the
// values for one node in track order; an AnimationPose holds one per animated node, and the
// motion extracted from a root node (RootMotion). Blending whole poses and writing a node pose
// into a scene node live here too.
#pragma once

#include <optional>
#include <unordered_map>

#include "animation/value.hpp"
#include "core/fwd.hpp"
#include "core/math/types.hpp"
#include "core/pool/handle.hpp"
#include "scene/fwd.hpp"

namespace tesmo {

struct NodePose {
  Handle<Node> node;
  BoundValueCollection values;

  // Writes the values in order into the node: position, scale and rotation into its local
  // transform (reporting the change to its graph), property values through reflection. Values
  // that cannot be written are logged at error level and skipped.
  void apply(NodeInterface& node) const;

  friend bool operator==(const NodePose&, const NodePose&) = default;
};

struct RootMotion {
  Vector3 delta_position{0.0f};
  UnitQuaternion delta_rotation{1.0f, 0.0f, 0.0f, 0.0f};
  Vector3 prev_position{0.0f};
  std::optional<Vector3> position_offset_remainder;
  UnitQuaternion prev_rotation{1.0f, 0.0f, 0.0f, 0.0f};
  std::optional<UnitQuaternion> rotation_remainder;

  // The deltas blend by the weight (the position like a vector, the rotation like a rotation);
  // the references and remainders stay.
  void blend_with(const RootMotion& other, float weight);

  friend bool operator==(const RootMotion&, const RootMotion&) = default;
};

using NodePoseMap = std::unordered_map<Handle<Node>, NodePose>;

// The same node handles with equal node poses, whatever the insertion order.
bool pose_maps_equal(const NodePoseMap& a, const NodePoseMap& b);

struct AnimationPose {
  NodePoseMap poses;
  std::optional<RootMotion> root_motion;

  // Drops every node pose; the root motion stays.
  void clear() { poses.clear(); }
  // Appends the value to the node's pose, making the pose when the node has none.
  void add_value(Handle<Node> node, BoundValue value);
  // Node poses both have blend by the weight; those only `other` has are copied unchanged,
  // whatever the weight; the root motion (a default one where absent) blends by the weight.
  void blend_with(const AnimationPose& other, float weight);
  // `dest` becomes a copy of this pose (its root motion included, absent stays absent).
  void clone_into(AnimationPose& dest) const;

  friend bool operator==(const AnimationPose& a, const AnimationPose& b) {
    return pose_maps_equal(a.poses, b.poses) && a.root_motion == b.root_motion;
  }
};

// What the animation node kinds write into the node pool: every pose but those keyed by the none
// handle (logged as a failed retargeting) and those whose node is gone (skipped).
void apply_pose_to_nodes(const AnimationPose& pose, Pool<Node>& nodes);

}  // namespace tesmo
