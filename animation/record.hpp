// Animation: plays a shared list of tracks over a time slice, samples its bound tracks into its
// pose, fires the signals it passes and extracts root motion. AnimationContainer is the pool of
// animations an animation player owns; AnimationTracksData is the shared track list, a resource
// several animations may play.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "animation/pose.hpp"
#include "animation/signal.hpp"
#include "animation/track.hpp"
#include "core/hash.hpp"
#include "core/machine_word.hpp"
#include "core/pool/pool.hpp"
#include "core/range.hpp"
#include "core/reflect/type_path.hpp"
#include "core/sstorage.hpp"
#include "resource/resource.hpp"

namespace tesmo {

struct RootMotionSettings {
  // The root node whose motion is extracted.
  Handle<Node> node;
  // A set flag keeps that part of the motion in the pose (the node moves) and reports none.
  bool ignore_x_movement = false;
  bool ignore_y_movement = false;
  bool ignore_z_movement = false;
  bool ignore_rotations = false;

  friend bool operator==(const RootMotionSettings&, const RootMotionSettings&) = default;
};

struct AnimationTracksData final : ResourceData {
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x044d9f7c5c6c4b29ull, 0x8de9d0d975a48256ull);
  static constexpr std::string_view TYPE_NAME = "tesmo_animation::AnimationTracksData";

  std::vector<Track> tracks;

  AnimationTracksData() = default;
  explicit AnimationTracksData(std::vector<Track> t) : tracks(std::move(t)) {}

  std::string debug_text() const override;
  // The track list itself under `name`: "Length", "Item0", ...
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  Uuid type_uuid() const override { return TYPE_UUID; }
  // Saving such data is its owner's business: asked to save itself it does nothing.
  Result<void, std::string> save(std::string_view path) override {
    (void)path;
    return {};
  }
  bool can_be_saved() const override { return true; }
  std::unique_ptr<ResourceData> try_clone_box() const override;
  std::optional<ReflectRef> as_reflect() override;
};

// The binding of each track by the track's id.
using TrackBindings = std::unordered_map<Uuid, TrackBinding, FxHasher>;

class Animation {
 public:
  // An empty name, a new embedded track list, slice 0 to 0, speed 1, looped and enabled, room
  // for 32 events.
  Animation();
  // A copy shares the name and the track list, keeps the settings, time and root motion, and
  // starts with an empty pose, no events and room for 32 events.
  Animation(const Animation& other);
  Animation& operator=(const Animation& other);
  Animation(Animation&&) noexcept = default;
  Animation& operator=(Animation&&) noexcept = default;

  const ImmutableString& name() const { return name_; }
  void set_name(std::string_view name) { name_ = ImmutableString(name); }

  const Resource<AnimationTracksData>& tracks_data() const { return tracks_data_; }
  void set_tracks_data(Resource<AnimationTracksData> data) { tracks_data_ = std::move(data); }
  // Appends the track to the track list (under its lock) and binds its id.
  void add_track_with_binding(TrackBinding binding, Track track);

  const TrackBindings& track_bindings() const { return track_bindings_; }
  TrackBindings& track_bindings_mut() { return track_bindings_; }

  float time_position() const { return time_position_; }
  // Stores the time after the time rule: wrapped into the slice when looped, clamped otherwise.
  void set_time_position(float time);
  // To the start of the slice, through the time rule.
  void rewind() { set_time_position(time_slice_.start); }

  const Range<float>& time_slice() const { return time_slice_; }
  // Refuses a reversed range or one with a NaN end; otherwise stores it and applies the time
  // rule to the current position.
  Result<void, std::string> set_time_slice(Range<float> slice);

  float speed() const { return speed_; }
  void set_speed(float speed) { speed_ = speed; }
  bool is_loop() const { return looped_; }
  void set_loop(bool looped) { looped_ = looped; }
  bool is_enabled() const { return enabled_; }
  void set_enabled(bool enabled) { enabled_ = enabled; }

  const std::vector<AnimationSignal>& signals() const { return signals_; }
  std::vector<AnimationSignal>& signals_mut() { return signals_; }
  Uuid add_signal(AnimationSignal signal);

  const std::optional<RootMotionSettings>& root_motion_settings() const { return root_motion_settings_; }
  void set_root_motion_settings(std::optional<RootMotionSettings> settings) {
    root_motion_settings_ = settings;
  }
  size_t max_event_capacity() const { return max_event_capacity_; }
  void set_max_event_capacity(size_t capacity) { max_event_capacity_ = capacity; }

  // Motion extracted by the last update with root-motion settings and a loaded track list.
  const std::optional<RootMotion>& root_motion() const { return root_motion_; }
  // The values sampled by the last update, at the time position it started from.
  const AnimationPose& pose() const { return pose_; }
  // Events not taken yet, oldest first.
  const std::deque<AnimationEvent>& events() const { return events_; }
  std::optional<AnimationEvent> pop_event();

  // The update step: sample the pose, advance by dt * speed, queue the signals passed, apply the
  // time rule, extract root motion. It does not look at the enabled flag.
  void tick(float dt);

  // Not looped, and the time position within one float epsilon of the slice end.
  bool has_ended() const;

  // Stored fields only; the pose, root motion and events are run-time state. A stored slice is
  // put in order (a NaN end taken as the start) so the time rule always has one.
  VisitResult visit(std::string_view name, Visitor& visitor);

 private:
  friend struct TypeMeta<Animation>;

  void sample_pose(const AnimationTracksData& data);
  void queue_signals(float prev, float next);
  RootMotion extract_root_motion(const AnimationTracksData& data, const RootMotionSettings& settings,
                                 float prev) ;

  ImmutableString name_;
  Resource<AnimationTracksData> tracks_data_;
  TrackBindings track_bindings_;
  float time_position_ = 0.0f;
  Range<float> time_slice_{0.0f, 0.0f};
  float speed_ = 1.0f;
  bool looped_ = true;
  bool enabled_ = true;
  std::vector<AnimationSignal> signals_;
  std::optional<RootMotionSettings> root_motion_settings_;
  Usize max_event_capacity_{32};
  std::optional<RootMotion> root_motion_;
  AnimationPose pose_;
  std::deque<AnimationEvent> events_;
};

// The time rule on its own: t kept in [start, end] by wrapping when looped, by clamping
// otherwise. A reversed slice is taken in order, a NaN end as the start.
float animation_time_in_slice(float t, Range<float> slice, bool looped);

struct AnimationContainer {
  Pool<Animation> pool;

  Handle<Animation> add(Animation animation) { return pool.spawn(std::move(animation)); }
  Animation* try_get_mut(Handle<Animation> handle) {
    auto r = pool.try_borrow_mut(handle);
    return r.is_ok() ? *r : nullptr;
  }
  const Animation* try_get(Handle<Animation> handle) const {
    auto r = pool.try_borrow(handle);
    return r.is_ok() ? *r : nullptr;
  }
  // The first animation of that name, in pool order.
  std::optional<Handle<Animation>> find_by_name(std::string_view name) const;

  // Ticks every enabled animation and writes its pose into the nodes.
  void update_animations(Pool<Node>& nodes, float dt);

  // "Pool" inside the region. Reading needs an empty container; reading into one that holds
  // animations fails with "Animation pool must be empty on load!".
  VisitResult visit(std::string_view name, Visitor& visitor);
};

template <>
struct TypePath<Animation> {
  static constexpr std::string_view value =
      "tesmo_animation::Animation<tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>>";
};
template <>
struct TypePath<AnimationContainer> {
  static constexpr std::string_view value =
      "tesmo_animation::AnimationContainer<tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>>";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Animation>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::AnimationContainer>();
