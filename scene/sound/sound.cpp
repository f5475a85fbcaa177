/*
 * Ties a scene node to a source that lives in the graph's sound context. Values set on the node
 * are flagged and travel to the source in push_changes, while update copies status and playback
 * time back unflagged, so the two directions do not feed each other. The source is created at the
 * first sync that finds the node eligible and dropped when it is disabled, left out of the nodes
 * to update, or removed from the graph. An empty native handle is the sign that the next eligible
 * sync has to create a source from the node's current values.
 */
#include "scene/sound/sound.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/log.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/graph/graph.hpp"
#include "scene/kind_reflect.hpp"
#include "sound/meta.hpp"

extern template const tesmo::TypeInfo& tesmo::reflect_info<std::optional<tesmo::SoundBufferResource>>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::SoundStatus>();

// The names listed here have to match the strings compared in SoundInfo::set_field, or a set goes
// to the generic path instead. The native handle is not listed, since it means something only
// while the graph's sound context is running.
TESMO_DESCRIBE(tesmo::Sound, "tesmo_impl::scene::sound::Sound", "tesmo-impl", " Sound source.", TESMO_FIELD(base),
               TESMO_MEMBER(buffer), TESMO_MEMBER(play_once), TESMO_MEMBER(gain, .min = 0.0, .step = 0.05),
               TESMO_MEMBER(panning, .min = -1.0, .max = 1.0, .step = 0.05), TESMO_MEMBER(status),
               TESMO_MEMBER(looping), TESMO_MEMBER(pitch, .min = 0.0, .step = 0.05),
               TESMO_MEMBER(radius, .min = 0.0, .step = 0.05), TESMO_MEMBER(max_distance, .min = 0.0, .step = 0.05),
               TESMO_MEMBER(rolloff_factor, .min = 0.0, .step = 0.05),
               TESMO_MEMBER(playback_time, .min = 0.0, .optional = true), TESMO_MEMBER(spatial_blend),
               TESMO_MEMBER(audio_bus,
                            .description =
                                " A name of a sound effect to which the sound will attach to when instantiated.",
                            .optional = true))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::Sound)

namespace tesmo {

namespace {

// T is deduced from the argument, so the literal has to have the field's type: 1.0 for the double
// pitch, 1.0f for the float gain, and an explicit std::string for the bus.
template <class T>
InheritableVariable<T> modified_value(T value) {
  return InheritableVariable<T>::new_modified(std::move(value));
}

std::string node_name(const Base& base) { return std::string(base.name_view()); }

void log_failure(const SoundError& error) { Log::err("Operation failed! Reason: " + error.message()); }

}  // namespace

Sound::Sound()
    : buffer_(modified_value(std::optional<SoundBufferResource>())),
      play_once_(modified_value(false)),
      gain_(modified_value(1.0f)),
      panning_(modified_value(0.0f)),
      status_(modified_value(SoundStatus::Stopped)),
      looping_(modified_value(false)),
      pitch_(modified_value(1.0)),
      radius_(modified_value(10.0f)),
      max_distance_(modified_value(std::numeric_limits<float>::max())),
      rolloff_factor_(modified_value(1.0f)),
      playback_time_(modified_value(0.0f)),
      spatial_blend_(modified_value(1.0f)),
      audio_bus_(modified_value(std::string("Primary"))) {}

VisitResult Sound::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(*this, visitor);
}

void Sound::remove_native(SceneSoundContext& context) {
  // Makes repeated calls harmless: a disabled node comes through here at every sync.
  if (native_.handle.is_none()) return;
  if (context.state()->remove_source_if_live(native_.handle))
    Log::info("Native sound source was removed for node: " + node_name(base));
  // Cleared even if the source was already gone, because sync_with_backend creates a new one only
  // when the handle is none.
  native_.handle = Handle<SoundSource>();
}

// Only what changed since the last push, in a fixed order; each flag is cleared as it goes.
void Sound::push_changes(SoundSource& source) {
  // The buffer goes first, so a playback time or status set in the same frame is applied to the
  // new buffer. The flag is cleared before the attempt: a failure is logged once and not retried
  // until the buffer is flagged again.
  if (buffer_.need_sync()) {
    buffer_.clear_need_sync();
    if (auto attached = source.set_buffer(*buffer_); attached.is_err()) log_failure(attached.error());
  }
  if (max_distance_.need_sync()) {
    max_distance_.clear_need_sync();
    source.max_distance = *max_distance_;
  }
  if (rolloff_factor_.need_sync()) {
    rolloff_factor_.clear_need_sync();
    source.rolloff_factor = *rolloff_factor_;
  }
  if (radius_.need_sync()) {
    radius_.clear_need_sync();
    source.radius = *radius_;
  }
  if (playback_time_.need_sync()) {
    playback_time_.clear_need_sync();
    source.set_playback_time(duration_from_seconds(*playback_time_));
  }
  if (pitch_.need_sync()) {
    pitch_.clear_need_sync();
    // The sign is dropped for the source only: a pitch of -1.5 plays as 1.5 while the node keeps
    // -1.5. create_native does the same.
    source.pitch = std::abs(*pitch_);
  }
  if (looping_.need_sync()) {
    looping_.clear_need_sync();
    source.looping = *looping_;
  }
  if (panning_.need_sync()) {
    panning_.clear_need_sync();
    source.panning = std::clamp(*panning_, -1.0f, 1.0f);
  }
  if (gain_.need_sync()) {
    gain_.clear_need_sync();
    source.gain = *gain_;
  }
  if (spatial_blend_.need_sync()) {
    spatial_blend_.clear_need_sync();
    source.spatial_blend = std::clamp(*spatial_blend_, 0.0f, 1.0f);
  }
  // Comes after the playback time, so a seek and a play() made together start from the new
  // position. Stopping is a call that can fail and is logged; playing and pausing are plain
  // assignments.
  if (status_.need_sync()) {
    status_.clear_need_sync();
    if (*status_ == SoundStatus::Stopped) {
      if (auto stopped = source.stop(); stopped.is_err()) log_failure(stopped.error());
    } else {
      source.status = *status_;
    }
  }
  if (audio_bus_.need_sync()) {
    audio_bus_.clear_need_sync();
    source.bus = *audio_bus_;
  }
}

// Reads every setting whether flagged or not and leaves the flags alone, so those still set are
// pushed again by the next sync.
void Sound::create_native(SceneSoundContext& context) {
  SoundSourceBuilder builder;
  builder.bus = *audio_bus_;
  builder.playback_time = duration_from_seconds(*playback_time_);
  builder.buffer = *buffer_;
  builder.pitch = std::abs(*pitch_);
  builder.status = *status_;
  builder.gain = *gain_;
  builder.panning = *panning_;
  builder.radius = *radius_;
  builder.max_distance = *max_distance_;
  builder.rolloff_factor = *rolloff_factor_;
  // push_changes sends no position, so the starting place has to be given here; later moves arrive
  // through notify_world_transform.
  builder.position = base.global_position();
  builder.spatial_blend = std::clamp(*spatial_blend_, 0.0f, 1.0f);
  builder.looping = *looping_;
  builder.play_once = false;  // the node decides when its source goes
  auto built = builder.build();
  if (built.is_err()) {
    Log::err("Unable to create native sound source for node: " + node_name(base) +
             ". Reason: " + built.error().message());
    // The handle stays none, so each later sync tries again, and logs again, while the node is
    // eligible.
    return;
  }
  native_.handle = context.state()->add_source(std::move(built).value());
  Log::info("Native sound source was created for node: " + node_name(base));
}

void Sound::sync_with_backend(Handle<Node> self, BackendSyncContext& context) {
  bool eligible = base.global_enabled();
  // Without a list every enabled node is eligible. With one, an enabled node missing from it is
  // treated like a disabled node and loses its source.
  if (eligible && context.options && context.options->nodes_to_update)
    eligible = context.options->nodes_to_update->count(self) != 0;
  if (!eligible) {
    remove_native(context.sound_context);
    return;
  }
  if (native_.handle.is_none()) {
    create_native(context.sound_context);
    // The new source was just built from all the current values, so there is nothing to push in
    // this sync.
    return;
  }
  auto state = context.sound_context.state();
  push_changes(state->source_mut(native_.handle));
}

// Relies on the base still holding the previous transform when this is called; once that is
// overwritten, no difference would be found.
void Sound::notify_world_transform(const Matrix4& new_global_transform, BackendSyncContext& context) {
  const Matrix4& old = base.global_transform();
  bool moved = false;
  // Elements are compared one by one: a shift from 2.0 to 2.0005 is ignored, one to 2.01 counts.
  // Written as a negated <= so that a NaN, which fails every comparison, counts as moved.
  for (int c = 0; c < 4 && !moved; ++c)
    for (int r = 0; r < 4 && !moved; ++r) moved = !(std::abs(new_global_transform[c][r] - old[c][r]) <= 0.001f);
  if (!moved || native_.handle.is_none()) return;
  auto state = context.sound_context.state();
  if (state->is_valid_source(native_.handle))
    state->source_mut(native_.handle).position = Vector3(new_global_transform[3]);
}

void Sound::update(NodeUpdateContext& context) {
  if (native_.handle.is_none()) return;
  auto state = context.sound_context.state();
  // If the source is gone, the node keeps the last status and time it mirrored.
  if (!state->is_valid_source(native_.handle)) return;
  const SoundSource& source = state->source_mut(native_.handle);
  // Mirrors of the source: no flags, so nothing is pushed back.
  status_.set_value_silent(source.status);
  playback_time_.set_value_silent(seconds_of(source.playback_time()));
}

// Reads the node's status, which update refreshes from the source. A paused play-once sound stays
// alive, but one left at the default Stopped is already reported as finished, so it has to be set
// playing before this is asked.
bool Sound::still_alive() const { return !(*play_once_ && *status_ == SoundStatus::Stopped); }

// The source belongs to the sound context, not to the node, so without this it would outlive the
// node.
void Sound::on_removed(Graph& graph) { remove_native(graph.sound_context()); }

Result<void, std::string> Sound::check_setup(const Graph& graph) const {
  (void)graph;
  if (!buffer_->has_value()) return Err{std::string("Sound buffer is not set, the sound won't play!")};
  // The guard is held to the end of the function because state and error are references into the
  // locked header.
  HeaderGuard header = (*buffer_)->untyped().lock();
  const ResourceState& state = header->state;
  if (state.is_unloaded()) return Err{std::string("Sound buffer is unloaded because it was never requested.")};
  if (state.is_load_error()) {
    const LoadError& error = std::get<StateLoadError>(state.variant()).error;
    if (error.is_empty()) return Err{std::string("Sound buffer is failed to load, the reason is unknown!")};
    return Err{"Sound buffer is failed to load. Reason: " + error.display_text()};
  }
  // Any other state passes, so a buffer that is still loading is not reported.
  return {};
}

// Writes the fields directly, as a friend of Sound. The base, buffer and bus name are moved out,
// so the builder should not be used for a second sound.
Sound SoundBuilder::build_sound() {
  Sound sound;
  sound.base = std::move(base_builder_).build_base();
  sound.buffer_ = modified_value(std::move(buffer_));
  sound.play_once_ = modified_value(play_once_);
  sound.gain_ = modified_value(gain_);
  sound.panning_ = modified_value(panning_);
  sound.status_ = modified_value(status_);
  sound.looping_ = modified_value(looping_);
  sound.pitch_ = modified_value(pitch_);
  sound.radius_ = modified_value(radius_);
  sound.max_distance_ = modified_value(max_distance_);
  sound.rolloff_factor_ = modified_value(rolloff_factor_);
  sound.playback_time_ = modified_value(playback_time_);
  sound.spatial_blend_ = modified_value(spatial_blend_);
  sound.audio_bus_ = modified_value(std::move(audio_bus_));
  return sound;
}

Handle<Node> SoundBuilder::build(Graph& graph) { return graph.add_node(build_node()); }

namespace {

constexpr std::array<NodeKindVariant, 1> SOUND_VARIANTS = {{
    {"Sound Source", [] { return SoundBuilder(BaseBuilder().with_name("Sound Source")).build_node(); }},
}};

}  // namespace

std::span<const NodeKindVariant> sound_variants() { return SOUND_VARIANTS; }

Node new_default_sound() { return Node::make(Sound()); }

// Every setting refuses a value of another type untouched.
class SoundInfo final : public RecordInfo<Sound> {
 public:
  // self must point to a Sound, as the cast is unchecked.
  void set_field(void* self, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    Sound& s = *static_cast<Sound*>(self);
    if (name == "buffer") return set_checked(s.buffer_, std::move(value), f);
    if (name == "play_once") return set_checked(s.play_once_, std::move(value), f);
    if (name == "gain") return set_checked(s.gain_, std::move(value), f);
    if (name == "panning") return set_checked(s.panning_, std::move(value), f);
    if (name == "status") return set_checked(s.status_, std::move(value), f);
    if (name == "looping") return set_checked(s.looping_, std::move(value), f);
    if (name == "pitch") return set_checked(s.pitch_, std::move(value), f);
    if (name == "radius") return set_checked(s.radius_, std::move(value), f);
    if (name == "max_distance") return set_checked(s.max_distance_, std::move(value), f);
    if (name == "rolloff_factor") return set_checked(s.rolloff_factor_, std::move(value), f);
    if (name == "playback_time") return set_checked(s.playback_time_, std::move(value), f);
    if (name == "spatial_blend") return set_checked(s.spatial_blend_, std::move(value), f);
    if (name == "audio_bus") return set_checked(s.audio_bus_, std::move(value), f);
    // Reached only when no name above matched, so value has not been moved from yet; base and
    // unknown names are left to the generic record code.
    RecordInfo<Sound>::set_field(self, name, std::move(value), f);
  }
};

// Has to be declared before anything instantiates InfoOf<Sound>, hence its place ahead of the
// macro below.
template <>
struct InfoOf<Sound> {
  using type = SoundInfo;
};

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::Sound)
