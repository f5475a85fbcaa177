// Pose nodes: the trees a machine state takes its pose from. A leaf plays one animation; the
// inner nodes blend their inputs by constant or parameter weights, pick one input by an index
// parameter with a timed cross-fade, or sample a two-dimensional blend space. Every node keeps its
// own output pose in a borrow-counting cell that evaluation rewrites through a shared reference.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "animation/pose.hpp"
#include "animation/record.hpp"
#include "core/math/types.hpp"
#include "core/math/values.hpp"
#include "core/pool/pool.hpp"
#include "core/ref_cell.hpp"

namespace tesmo {

class ParameterContainer;
struct State;
struct PoseNode;

struct BasePoseNode {
  // The node's place on an editing canvas; no effect on playback.
  Vector2 position{0.0f};
  Handle<State> parent_state;
};

// Constant(weight) (id 0) or Parameter(name of a Weight parameter) (id 1).
using PoseWeight = std::variant<float, std::string>;

struct BlendPose {
  PoseWeight weight;
  Handle<PoseNode> pose_source;
};

struct IndexedBlendInput {
  // Seconds of the cross-fade into this input.
  float blend_time = 0.0f;
  Handle<PoseNode> pose_source;
};

struct BlendSpacePoint {
  Vector2 position{0.0f};
  Handle<PoseNode> pose_source;
};

struct PlayAnimation {
  BasePoseNode base;
  Handle<Animation> animation;
  RefCell<AnimationPose> output_pose;
};

struct BlendAnimations {
  BasePoseNode base;
  std::vector<BlendPose> pose_sources;
  RefCell<AnimationPose> output_pose;
};

struct BlendAnimationsByIndex {
  BasePoseNode base;
  std::string index_parameter;
  std::vector<IndexedBlendInput> inputs;
  // The input shown before the current cross-fade, and the seconds spent in it. Stored with the
  // node; evaluation advances them through a shared reference.
  mutable std::optional<uint32_t> prev_index;
  mutable float blend_time = 0.0f;
  RefCell<AnimationPose> output_pose;
};

struct BlendSpace {
  BasePoseNode base;
  std::vector<BlendSpacePoint> points;
  // Indices into `points`; every index must be below the number of points.
  std::vector<TriangleDefinition> triangles;
  // The axis names, bounds and snap step describe the space for editing only.
  std::string x_axis_name = "X";
  std::string y_axis_name = "Y";
  Vector2 min_values{0.0f, 0.0f};
  Vector2 max_values{1.0f, 1.0f};
  Vector2 snap_step{0.1f, 0.1f};
  std::string sampling_parameter;
  RefCell<AnimationPose> pose;
};

using PoseNodePool = Pool<PoseNode>;
using AnimationHandleSet = std::unordered_set<Handle<Animation>>;

struct PoseNode {
  // PlayAnimation 0, BlendAnimations 1, BlendAnimationsByIndex 2, BlendSpace 3.
  using Kind = std::variant<PlayAnimation, BlendAnimations, BlendAnimationsByIndex, BlendSpace>;
  Kind kind;

  PoseNode() = default;
  explicit PoseNode(PlayAnimation node) : kind(std::move(node)) {}
  explicit PoseNode(BlendAnimations node) : kind(std::move(node)) {}
  explicit PoseNode(BlendAnimationsByIndex node) : kind(std::move(node)) {}
  explicit PoseNode(BlendSpace node) : kind(std::move(node)) {}

  const BasePoseNode& base() const;
  BasePoseNode& base_mut();
  const RefCell<AnimationPose>& output() const;

  // Evaluates the node, recursively through its inputs, and hands out a read of its output
  // pose; the caller gives it back before evaluating anything that could rewrite it. A cycle in
  // the graph meets its own output still being written and stops the program.
  RefCell<AnimationPose>::Ref eval_pose(const PoseNodePool& nodes, const ParameterContainer& parameters,
                                        const AnimationContainer& animations, float dt) const;
  // A read of the output of the node a handle names, without evaluating it.
  static Result<RefCell<AnimationPose>::Ref, PoolError> pose(const PoseNodePool& nodes, Handle<PoseNode> handle);
  // Every animation the tree plays (resolvable or not); inputs that do not resolve are skipped.
  void collect_animations(const PoseNodePool& nodes, AnimationHandleSet& out) const;

  // Calls f with every input handle of the node, resolving or not.
  template <class F>
  void for_each_source(F&& f) const {
    if (const auto* b = std::get_if<BlendAnimations>(&kind)) {
      for (const BlendPose& p : b->pose_sources) f(p.pose_source);
    } else if (const auto* i = std::get_if<BlendAnimationsByIndex>(&kind)) {
      for (const IndexedBlendInput& p : i->inputs) f(p.pose_source);
    } else if (const auto* s = std::get_if<BlendSpace>(&kind)) {
      for (const BlendSpacePoint& p : s->points) f(p.pose_source);
    }
  }

  // "Id" and the variant's keys in a region "0"; the output pose is not stored.
  VisitResult visit(std::string_view name, Visitor& visitor);

 private:
  void collect_animations(const PoseNodePool& nodes, AnimationHandleSet& out, size_t depth) const;
};

class DebugFormatter;
void debug_form(DebugFormatter& f, const PoseNode& node);

}  // namespace tesmo
