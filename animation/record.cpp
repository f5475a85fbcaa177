/*
 * Plays animations: samples tracks into a pose, moves time through a slice, queues the signals
 * passed on the way and takes root motion out of the pose. The tick fixes the order: the pose is
 * sampled at the old time, signals are matched against the step, time is fitted to the slice, and
 * root motion comes last because it needs both the pose and the new time. Tracks sit in a resource
 * whose header is locked while they are read or added to.
 */
#include "animation/record.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>
#include <utility>

#include "animation/record_meta.hpp"
#include "core/log.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/pool_reflect.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/graph/graph.hpp"

namespace tesmo {

// ---- The track list.

std::string AnimationTracksData::debug_text() const { return debug_text_of(*this); }

VisitResult AnimationTracksData::visit(std::string_view name, Visitor& visitor) {
  return tesmo::visit(tracks, name, visitor);
}

std::unique_ptr<ResourceData> AnimationTracksData::try_clone_box() const {
  return std::make_unique<AnimationTracksData>(*this);
}

std::optional<ReflectRef> AnimationTracksData::as_reflect() { return reflect_ref(*this); }

namespace {

// The track list of a resource, when it is loaded with track data.
const AnimationTracksData* tracks_of(const ResourceHeader& header) {
  const ResourceData* data = header.state.data();
  // The exact type check is what makes the static_cast below valid; a class derived from
  // AnimationTracksData would be turned away too.
  if (!data || typeid(*data) != typeid(AnimationTracksData)) return nullptr;
  return static_cast<const AnimationTracksData*>(data);
}

// The slice the time rule works with: in order, a NaN end taken as the start (and a NaN start
// as the end), so stored data can never leave the rule without bounds.
Range<float> ordered_slice(Range<float> slice) {
  // The order of the tests matters: 2 to NaN becomes 2 to 2, NaN to 5 becomes 5 to 5, and two NaNs
  // survive both lines, so the third sets 0 to 0. A slice of 5 to 1 is swapped.
  if (std::isnan(slice.end)) slice.end = slice.start;
  if (std::isnan(slice.start)) slice.start = slice.end;
  if (std::isnan(slice.start)) slice = {0.0f, 0.0f};
  if (slice.start > slice.end) std::swap(slice.start, slice.end);
  return slice;
}

UnitQuaternion conjugate(const UnitQuaternion& q) { return UnitQuaternion(q.w, -q.x, -q.y, -q.z); }

}  // namespace

float animation_time_in_slice(float t, Range<float> slice, bool looped) {
  const auto [s, e] = ordered_slice(slice);
  // The argument order decides for a NaN time: std::max(s, t) keeps s when the comparison fails,
  // so the result is the start.
  if (!looped) return std::min(e, std::max(s, t));
  if (s <= t && t <= e) return t;
  const float len = e - s;
  // A slice without length has only its start to wrap to (0 to 0 included).
  if (len == 0.0f) return s;
  float r = t - s;
  // For a slice of 1 to 3, t = 6.5 gives r = 5.5, k = 2 and then r = 1.5, so 2.5; t = 0.5 gives r
  // = -0.5, k = 0 and again 2.5. Whole lengths above land on the start (5 becomes 1), whole
  // lengths below on the end (-1 becomes 3).
  const float k = std::floor(std::fabs(r / len));
  if (r >= len) {
    r = r - k * len;
  } else if (r < 0.0f) {
    r = r + (k + 1.0f) * len;
  }
  return s + r;
}

// ---- Animation.

Animation::Animation() = default;

// A copy takes over neither the queued events nor the sampled pose, and its event capacity is 32
// whatever the source had. A new field has to be added to this list by hand, or copies lose it.
Animation::Animation(const Animation& other)
    : name_(other.name_),
      tracks_data_(other.tracks_data_),
      track_bindings_(other.track_bindings_),
      time_position_(other.time_position_),
      time_slice_(other.time_slice_),
      speed_(other.speed_),
      looped_(other.looped_),
      enabled_(other.enabled_),
      signals_(other.signals_),
      root_motion_settings_(other.root_motion_settings_),
      max_event_capacity_(32),
      root_motion_(other.root_motion_) {}

Animation& Animation::operator=(const Animation& other) {
  // Goes through the copy constructor and the move assignment, so assigning resets the same things
  // as copying.
  if (this != &other) *this = Animation(other);
  return *this;
}

void Animation::add_track_with_binding(TrackBinding binding, Track track) {
  const Uuid id = track.id;
  {
    HeaderGuard header = tracks_data_.untyped().lock();
    ResourceData* data = header->state.data();
    if (data && typeid(*data) == typeid(AnimationTracksData))
      static_cast<AnimationTracksData*>(data)->tracks.push_back(std::move(track));
  }
  track_bindings_.insert_or_assign(id, binding);
}

void Animation::set_time_position(float time) {
  time_position_ = animation_time_in_slice(time, time_slice_, looped_);
}

Result<void, std::string> Animation::set_time_slice(Range<float> slice) {
  if (std::isnan(slice.start) || std::isnan(slice.end) || slice.start > slice.end)
    return Err{std::string("The time slice must not be reversed or hold NaN!")};
  time_slice_ = slice;
  // The old position may lie outside the new slice: without looping, 4 becomes 2 in a slice of 0
  // to 2.
  set_time_position(time_position_);
  return {};
}

Uuid Animation::add_signal(AnimationSignal signal) {
  Uuid id = signal.id;
  signals_.push_back(std::move(signal));
  return id;
}

std::optional<AnimationEvent> Animation::pop_event() {
  if (events_.empty()) return std::nullopt;
  AnimationEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

bool Animation::has_ended() const {
  return !looped_ && std::fabs(time_position_ - time_slice_.end) <= std::numeric_limits<float>::epsilon();
}

void Animation::sample_pose(const AnimationTracksData& data) {
  pose_.clear();
  for (const Track& track : data.tracks) {
    auto binding = track_bindings_.find(track.id);
    if (binding == track_bindings_.end() || !binding->second.enabled) continue;
    if (std::optional<BoundValue> value = track.fetch(time_position_))
      pose_.add_value(binding->second.target, std::move(*value));
  }
}

void Animation::queue_signals(float prev, float next) {
  for (const AnimationSignal& signal : signals_) {
    if (!signal.enabled) continue;
    // The step is open at its start and closed at its end, so a signal on a boundary is not queued
    // twice: one at 1.0 fires on the step 0.9 to 1.0, not on 1.0 to 1.1.
    const bool crossed = speed_ >= 0.0f ? (prev < signal.time && signal.time <= next)
                                        : (next <= signal.time && signal.time < prev);
    if (!crossed) continue;
    // A full queue drops the new event and keeps the older ones until pop_event makes room.
    if (events_.size() < max_event_capacity_) events_.push_back(AnimationEvent{signal.id, signal.name});
  }
}

RootMotion Animation::extract_root_motion(const AnimationTracksData& data, const RootMotionSettings& settings,
                                          float prev) {
  const RootMotion previous = root_motion_.value_or(RootMotion{});
  const float now = time_position_;
  const auto [s, e] = ordered_slice(time_slice_);
  // Time that ended up against the playing direction shows a wrap. Played backwards, a cycle
  // starts at the slice's end.
  const bool new_cycle = looped_ && ((speed_ > 0.0f && prev > now) || (speed_ < 0.0f && now > prev));
  const float cycle_start = speed_ > 0.0f ? s : e;
  const float cycle_end = speed_ > 0.0f ? e : s;

  // The first track of the kind decides, whatever node it targets.
  auto first_sample = [&](ValueBindingKind kind, float t) -> std::optional<TrackValue> {
    for (const Track& track : data.tracks) {
      if (binding_kind(track.binding) != kind) continue;
      return track.frames.fetch(t);
    }
    return std::nullopt;
  };
  auto position_at = [&](float t) {
    std::optional<TrackValue> v = first_sample(ValueBindingKind::Position, t);
    const Vector3* p = v ? std::get_if<Vector3>(&*v) : nullptr;
    return p ? *p : Vector3(0.0f);
  };
  auto rotation_at = [&](float t) {
    std::optional<TrackValue> v = first_sample(ValueBindingKind::Rotation, t);
    const UnitQuaternion* q = v ? std::get_if<UnitQuaternion>(&*v) : nullptr;
    return q ? *q : UnitQuaternion(1.0f, 0.0f, 0.0f, 0.0f);
  };

  RootMotion motion;
  auto pose = pose_.poses.find(settings.node);
  // Without a pose for the root node the deltas are zero and the references start over, so nothing
  // carries to the next tick.
  if (pose == pose_.poses.end()) return motion;
  for (BoundValue& bound : pose->second.values.values) {
    const ValueBindingKind kind = binding_kind(bound.binding);
    if (kind == ValueBindingKind::Position) {
      Vector3* p = std::get_if<Vector3>(&bound.value);
      if (!p) continue;
      const Vector3 sampled = *p;
      if (new_cycle) {
        motion.prev_position = position_at(cycle_start);
        // Keeps the stretch between this sample and the cycle's end for the next tick. With x
        // going evenly from 0 to 10 over a slice of 0 to 1 in steps of 0.2, the sample at 0.9 is 9
        // and leaves 1; the next, at 0.1, is 1 and gives 1 - 0 + 1 = 2, a full step.
        motion.position_offset_remainder = position_at(cycle_end) - sampled;
      } else {
        motion.prev_position = sampled;
        motion.position_offset_remainder.reset();
      }
      Vector3 delta = sampled - previous.prev_position + previous.position_offset_remainder.value_or(Vector3(0.0f));
      if (settings.ignore_x_movement) delta.x = 0.0f;
      if (settings.ignore_y_movement) delta.y = 0.0f;
      if (settings.ignore_z_movement) delta.z = 0.0f;
      motion.delta_position = delta;
      // The root stays at the slice's start on every axis whose motion is extracted.
      const Vector3 start = position_at(s);
      *p = Vector3(settings.ignore_x_movement ? sampled.x : start.x,
                   settings.ignore_y_movement ? sampled.y : start.y,
                   settings.ignore_z_movement ? sampled.z : start.z);
    } else if (kind == ValueBindingKind::Rotation && !settings.ignore_rotations) {
      UnitQuaternion* q = std::get_if<UnitQuaternion>(&bound.value);
      if (!q) continue;
      const UnitQuaternion sampled = *q;
      if (new_cycle) {
        motion.prev_rotation = rotation_at(cycle_start);
        // The conjugate of a unit quaternion is its inverse, so multiplying by it takes a rotation
        // off. In an even turn of 90 degrees about one axis, a sample at 81 leaves 9, and a next
        // sample at 9 gives 18.
        motion.rotation_remainder = conjugate(sampled) * rotation_at(cycle_end);
      } else {
        motion.prev_rotation = sampled;
        motion.rotation_remainder.reset();
      }
      const UnitQuaternion remainder = previous.rotation_remainder.value_or(UnitQuaternion(1.0f, 0.0f, 0.0f, 0.0f));
      motion.delta_rotation = remainder * conjugate(previous.prev_rotation) * sampled;
      *q = rotation_at(s);
    }
  }
  return motion;
}

void Animation::tick(float dt) {
  {
    // While no track data is loaded the pose of the last tick stays, and time and signals still
    // move on.
    HeaderGuard header = tracks_data_.untyped().lock();
    if (const AnimationTracksData* data = tracks_of(*header)) sample_pose(*data);
  }
  const float prev = time_position_;
  const float next = prev + dt * speed_;
  // Takes the unwrapped time: after wrapping, next could lie before prev and a signal at the
  // slice's end would be missed.
  queue_signals(prev, next);
  set_time_position(next);
  if (root_motion_settings_) {
    HeaderGuard header = tracks_data_.untyped().lock();
    if (const AnimationTracksData* data = tracks_of(*header))
      root_motion_ = extract_root_motion(*data, *root_motion_settings_, prev);
  }
}

VisitResult Animation::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  VisitResult result = visit_fields(*this, *region);
  // set_time_slice refuses a reversed or NaN slice; stored data bypasses it and is put in order
  // here, even when reading the fields failed.
  if (visitor.is_reading()) time_slice_ = ordered_slice(time_slice_);
  return result;
}

// ---- The container.

std::optional<Handle<Animation>> AnimationContainer::find_by_name(std::string_view name) const {
  // When several animations share the name, the first in pool order is returned.
  for (auto [handle, animation] : pool.iter())
    if (animation.name().view() == name) return handle;
  return std::nullopt;
}

void AnimationContainer::update_animations(Pool<Node>& nodes, float dt) {
  // Each animation writes its pose before the next one ticks, so where two enabled ones drive the
  // same value of a node, the later in pool order wins.
  for (auto [handle, animation] : pool.iter_mut()) {
    if (!animation.is_enabled()) continue;
    animation.tick(dt);
    apply_pose_to_nodes(animation.pose(), nodes);
  }
}

VisitResult AnimationContainer::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  // Stored data can reach here twice (an inheritable value's older form is tried first), so a
  // container that is not empty is refused rather than treated as a broken invariant.
  if (visitor.is_reading() && pool.record_count() != 0)
    return Err{VisitError::user("Animation pool must be empty on load!")};
  return tesmo::visit(pool, "Pool", *region);
}

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::RootMotionSettings)
TESMO_REFLECT(std::optional<tesmo::RootMotionSettings>)
TESMO_REFLECT(tesmo::AnimationTracksData)
TESMO_REFLECT(tesmo::Resource<tesmo::AnimationTracksData>)
TESMO_REFLECT(tesmo::Animation)
TESMO_REFLECT(tesmo::AnimationContainer)
