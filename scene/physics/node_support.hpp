// What the physics nodes share: poses taken from transforms, the move test of world-transform
// notifications, members that a node copy must not take over, and the graph's native worlds.
#pragma once

#include <atomic>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/log.hpp"
#include "core/math/types.hpp"
#include "core/pool/pool.hpp"
#include "core/safelock.hpp"
#include "core/variable.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_interface.hpp"
#include "scene/physics/description.hpp"

namespace tesmo {

class Graph;
class NativeWorld3D;
class NativeWorld2D;

// The tolerance of the rotation refinement the physics nodes use.
inline constexpr float ROTATION_EPSILON = 1.1920929e-7f;

// The translation column and the rotation nearest to the upper-left 3x3 part; scale dropped.
Isometry3 pose_of(const Matrix4& m);
UnitQuaternion rotation_of(const Matrix4& m);
// The planar pose: X and Y of the translation, the angle about Z of the nearest rotation (0
// when the rotated X axis points along Z).
Isometry2 planar_pose_of(const Matrix4& m);
// The angle about Z of a local rotation (x, y, z, w): atan2(2(xy + zw), x² + w² − y² − z²), or
// 0 when |2(xz − wy)| is not below 1.
float planar_angle_of(const UnitQuaternion& q);
// The inverse, or none when the determinant is exactly 0.
std::optional<Matrix4> inverse_of(const Matrix4& m);
// True when some element differs by more than 0.001 (or the difference is not a number).
bool moved_beyond_tolerance(const Matrix4& a, const Matrix4& b);
// Equal rotations, a quaternion and its negation counting as equal.
bool same_rotation(const UnitQuaternion& a, const UnitQuaternion& b);

// A handle of a native object that a copy of its node does not take over.
template <class H>
struct NativeSlot {
  H value;
  NativeSlot() = default;
  NativeSlot(const NativeSlot&) {}
  NativeSlot& operator=(const NativeSlot&) { return *this; }
  NativeSlot(NativeSlot&&) noexcept = default;
  NativeSlot& operator=(NativeSlot&&) noexcept = default;
};

// A locked first-in-first-out queue that a copy of its node starts empty.
template <class Action>
class ActionQueue {
 public:
  ActionQueue() = default;
  ActionQueue(const ActionQueue&) {}
  ActionQueue& operator=(const ActionQueue&) { return *this; }
  ActionQueue(ActionQueue&&) noexcept {}
  ActionQueue& operator=(ActionQueue&&) noexcept { return *this; }

  void push(Action action) {
    auto queue = lock_with_timeout(queue_);
    queue->push_back(std::move(action));
    queued_.store(true, std::memory_order_release);
  }
  MutexGuard<std::deque<Action>> lock() { return lock_with_timeout(queue_); }
  size_t size() { return lock_with_timeout(queue_)->size(); }

  // Whether something was pushed since the queue was last found empty under its lock: false
  // lets a reader pass the lock by, as if it had taken it just before a push on another thread.
  bool maybe_queued() const { return queued_.load(std::memory_order_acquire); }
  // With the lock held and the queue empty.
  void emptied() { queued_.store(false, std::memory_order_relaxed); }

 private:
  Mutex<std::deque<Action>> queue_;
  std::atomic<bool> queued_{false};
};

// The graph's worlds' native sides when they exist (removal hooks must not make one).
NativeWorld3D* existing_native(Graph& graph);
NativeWorld2D* existing_native_2d(Graph& graph);

// "Native rigid body was removed for node: " and the name, and the like.
inline void log_node_line(std::string_view text, std::string_view name) {
  std::string line(text);
  line += name;
  Log::info(line);
}

// The end of a bound body's push, the same for both dimensions: forces and torques set by the
// previous pass's actions are taken back, then the queued actions are applied in order.
template <class Action, class NativeBody, class Apply>
void apply_queued_actions(std::deque<Action>& queue, NativeBody& body, bool& forces_applied, Apply apply) {
  if (forces_applied) {
    forces_applied = false;
    if (body.user_force() != decltype(body.user_force())(0.0f)) body.reset_forces(false);
    if (body.user_torque() != decltype(body.user_torque())(0.0f)) body.reset_torques(false);
  }
  while (!queue.empty()) {
    Action action = std::move(queue.front());
    queue.pop_front();
    std::visit(apply, action);
  }
}

// A node moved by more than the tolerance moves its native body (current and next pose), without
// waking it; `pose` takes the pose of the dimension from a matrix.
template <class World, class Pose>
void move_native_body(World* world, RigidBodyHandle handle, const Matrix4& new_global, const Matrix4& old_global,
                      Pose pose) {
  if (!moved_beyond_tolerance(new_global, old_global)) return;
  auto* body = world ? world->body(handle) : nullptr;
  if (!body) return;
  const auto target = pose(new_global);
  if (body->position() == target && body->next_position() == target) return;
  body->set_position(target, false);
}

// The inverse of the parent's global transform, the identity without a parent or an inverse: what
// a read-back pose is expressed against.
inline Matrix4 parent_inverse(const Pool<Node>& nodes, Handle<Node> parent) {
  Matrix4 global(1.0f);
  if (auto found = nodes.try_borrow(parent); found.is_ok()) global = (*found.value())->base().global_transform();
  return inverse_of(global).value_or(Matrix4(1.0f));
}

// A value set on this object and not yet pushed anywhere: what defaults and builders give.
template <class T>
InheritableVariable<T> modified(T value) {
  return InheritableVariable<T>::new_modified(std::move(value));
}

// "3:1": a node handle in setup-check texts.
inline std::string handle_text(Handle<Node> h) { return std::to_string(h.index) + ":" + std::to_string(h.generation); }

// Clears NEED_SYNC and reports whether it was set: the step of every push.
template <class T>
bool take_need_sync(InheritableVariable<T>& v) {
  const bool set = v.need_sync();
  v.clear_need_sync();
  return set;
}

// A value read back from an engine: stored with the flags exactly MODIFIED, so never pushed.
template <class T>
void store_read_back(InheritableVariable<T>& v, T value) {
  v.set_value_silent(std::move(value));
  v.set_flags(VariableFlags::MODIFIED);
}

}  // namespace tesmo
