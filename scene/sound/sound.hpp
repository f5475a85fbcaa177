// Sound: a sound source placed in the scene. Its parameters are node properties, saved with the
// scene and editable by reflection; while the node is enabled it keeps one native source in its
// graph's sound context in step with them. Changes made through the setters (or reflection)
// reach the source at the next sync; the source's status and playback time flow back into the
// node every frame, so a node that plays once leaves the graph when its sound has ended.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/pool/handle.hpp"
#include "core/variable.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_kind.hpp"
#include "sound/source.hpp"

namespace tesmo {

// The node's handle of its native source. Not part of a copy: a clone starts without a source.
struct NativeSoundSource {
  Handle<SoundSource> handle;

  NativeSoundSource() = default;
  NativeSoundSource(const NativeSoundSource&) {}
  NativeSoundSource& operator=(const NativeSoundSource&) { return *this; }
};

class Sound final : public NodeKind<Sound> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x286217358cd14fadull, 0x8fafecd24bf8aa99ull);
  static constexpr std::string_view KIND_GROUP = "Sound";

  // No buffer, stopped, gain and pitch 1, radius 10, bus "Primary"; every field MODIFIED.
  Sound();
  Sound(const Sound&) = default;
  Sound& operator=(const Sound&) = default;

  Base base;

  const InheritableVariable<std::optional<SoundBufferResource>>& buffer() const { return buffer_; }
  void set_buffer(std::optional<SoundBufferResource> buffer) { buffer_.set_value_and_mark_modified(std::move(buffer)); }
  // Set: the node removes itself once its sound has stopped.
  const InheritableVariable<bool>& play_once() const { return play_once_; }
  void set_play_once(bool on) { play_once_.set_value_and_mark_modified(on); }
  const InheritableVariable<float>& gain() const { return gain_; }
  void set_gain(float gain) { gain_.set_value_and_mark_modified(gain); }
  // -1 left to 1 right.
  const InheritableVariable<float>& panning() const { return panning_; }
  void set_panning(float panning) { panning_.set_value_and_mark_modified(panning); }
  const InheritableVariable<SoundStatus>& status() const { return status_; }
  void set_status(SoundStatus status) { status_.set_value_and_mark_modified(status); }
  void play() { set_status(SoundStatus::Playing); }
  void pause() { set_status(SoundStatus::Paused); }
  void stop() { set_status(SoundStatus::Stopped); }
  const InheritableVariable<bool>& looping() const { return looping_; }
  void set_looping(bool looping) { looping_.set_value_and_mark_modified(looping); }
  const InheritableVariable<double>& pitch() const { return pitch_; }
  void set_pitch(double pitch) { pitch_.set_value_and_mark_modified(pitch); }
  const InheritableVariable<float>& radius() const { return radius_; }
  void set_radius(float radius) { radius_.set_value_and_mark_modified(radius); }
  const InheritableVariable<float>& max_distance() const { return max_distance_; }
  void set_max_distance(float distance) { max_distance_.set_value_and_mark_modified(distance); }
  const InheritableVariable<float>& rolloff_factor() const { return rolloff_factor_; }
  void set_rolloff_factor(float factor) { rolloff_factor_.set_value_and_mark_modified(factor); }
  // Seconds from the start of the sound.
  const InheritableVariable<float>& playback_time() const { return playback_time_; }
  void set_playback_time(float seconds) { playback_time_.set_value_and_mark_modified(seconds); }
  // 0: a plain stereo sound, 1: placed in the scene around the listener.
  const InheritableVariable<float>& spatial_blend() const { return spatial_blend_; }
  void set_spatial_blend(float blend) { spatial_blend_.set_value_and_mark_modified(blend); }
  const InheritableVariable<std::string>& audio_bus() const { return audio_bus_; }
  void set_audio_bus(std::string bus) { audio_bus_.set_value_and_mark_modified(std::move(bus)); }

  // The native source in the graph's sound context; none while there is none.
  Handle<SoundSource> native() const { return native_.handle; }

  VisitResult visit(std::string_view name, Visitor& visitor) override;
  void sync_with_backend(Handle<Node> self, BackendSyncContext& context) override;
  void notify_world_transform(const Matrix4& new_global_transform, BackendSyncContext& context) override;
  void update(NodeUpdateContext& context) override;
  bool still_alive() const override;
  void on_removed(Graph& graph) override;
  Result<void, std::string> check_setup(const Graph& graph) const override;

 private:
  template <class>
  friend struct TypeMeta;
  friend class SoundInfo;
  friend class SoundBuilder;

  void remove_native(SceneSoundContext& context);
  void push_changes(SoundSource& source);
  void create_native(SceneSoundContext& context);

  InheritableVariable<std::optional<SoundBufferResource>> buffer_;
  InheritableVariable<bool> play_once_;
  InheritableVariable<float> gain_;
  InheritableVariable<float> panning_;
  InheritableVariable<SoundStatus> status_;
  InheritableVariable<bool> looping_;
  InheritableVariable<double> pitch_;
  InheritableVariable<float> radius_;
  InheritableVariable<float> max_distance_;
  InheritableVariable<float> rolloff_factor_;
  InheritableVariable<float> playback_time_;
  InheritableVariable<float> spatial_blend_;
  InheritableVariable<std::string> audio_bus_;
  NativeSoundSource native_;
};

class SoundBuilder {
 public:
  explicit SoundBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

  SoundBuilder& with_buffer(std::optional<SoundBufferResource> buffer) {
    buffer_ = std::move(buffer);
    return *this;
  }
  SoundBuilder& with_play_once(bool on) {
    play_once_ = on;
    return *this;
  }
  SoundBuilder& with_gain(float gain) {
    gain_ = gain;
    return *this;
  }
  SoundBuilder& with_panning(float panning) {
    panning_ = panning;
    return *this;
  }
  SoundBuilder& with_status(SoundStatus status) {
    status_ = status;
    return *this;
  }
  SoundBuilder& with_looping(bool looping) {
    looping_ = looping;
    return *this;
  }
  SoundBuilder& with_pitch(double pitch) {
    pitch_ = pitch;
    return *this;
  }
  SoundBuilder& with_radius(float radius) {
    radius_ = radius;
    return *this;
  }
  SoundBuilder& with_max_distance(float distance) {
    max_distance_ = distance;
    return *this;
  }
  SoundBuilder& with_rolloff_factor(float factor) {
    rolloff_factor_ = factor;
    return *this;
  }
  SoundBuilder& with_playback_time(float seconds) {
    playback_time_ = seconds;
    return *this;
  }
  SoundBuilder& with_spatial_blend(float blend) {
    spatial_blend_ = blend;
    return *this;
  }
  SoundBuilder& with_audio_bus(std::string bus) {
    audio_bus_ = std::move(bus);
    return *this;
  }

  Sound build_sound();
  Node build_node() { return Node::make(build_sound()); }
  Handle<Node> build(Graph& graph);

 private:
  BaseBuilder base_builder_;
  std::optional<SoundBufferResource> buffer_;
  bool play_once_ = false;
  float gain_ = 1.0f;
  float panning_ = 0.0f;
  SoundStatus status_ = SoundStatus::Stopped;
  bool looping_ = false;
  double pitch_ = 1.0;
  float radius_ = 10.0f;
  float max_distance_ = std::numeric_limits<float>::max();
  float rolloff_factor_ = 1.0f;
  float playback_time_ = 0.0f;
  float spatial_blend_ = 1.0f;
  std::string audio_bus_ = "Primary";
};

// The registry's default constructor and the ready-made "Sound Source".
Node new_default_sound();
std::span<const NodeKindVariant> sound_variants();

template <>
struct TypePath<Sound> {
  static constexpr std::string_view value = "tesmo_impl::scene::sound::Sound";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Sound>();
