// SoundContext: the sound world of one scene graph (sources, bus graph, listener, renderer,
// distance model, pause switch) behind its own lock, shared by the main thread and the mixer.
//
// What a sound node calls, always under state(): add_source, remove_source, source_mut, the
// listener; the graph update sets paused and reads render_duration.
#pragma once

#include <chrono>
#include <memory>
#include <span>

#include "core/pool/pool.hpp"
#include "core/safelock.hpp"
#include "sound/bus.hpp"
#include "sound/renderer.hpp"
#include "sound/source.hpp"

namespace tesmo {

inline constexpr size_t MIXING_BLOCK_FRAMES = 2052;

struct SerializationOptions {
  bool skip_sources = false;
  bool skip_bus_graph = false;
};

struct SoundContextState {
  Pool<SoundSource> sources;
  SoundListener listener;
  std::chrono::nanoseconds render_duration{0};
  SoundRenderer renderer;
  AudioBusGraph bus_graph;
  DistanceModel distance_model = DistanceModel::InverseDistance;
  bool paused = false;
  SerializationOptions serialization_options;

  Handle<SoundSource> add_source(SoundSource source) { return sources.spawn(std::move(source)); }
  // A handle that names no live source is a broken invariant and stops the program.
  void remove_source(Handle<SoundSource> handle) { (void)sources.free(handle); }
  // What a node does when it loses its source: a stale or none handle is left alone (the
  // context may have freed it already). True when a source was removed.
  bool remove_source_if_live(Handle<SoundSource> handle) {
    if (!sources.is_valid(handle)) return false;
    (void)sources.free(handle);
    return true;
  }
  SoundSource& source_mut(Handle<SoundSource> handle) { return sources.borrow_mut(handle); }
  bool is_valid_source(Handle<SoundSource> handle) const { return sources.is_valid(handle); }

  // Adds this context's sound into the block (which already holds what earlier contexts added).
  void render(std::span<StereoFrame> output);
};

class SoundContext {
 public:
  using State = PoisonMutex<SoundContextState>;

  SoundContext() : state_(std::make_shared<State>()) {}
  // A context without a state: what a stored "IsSome" 0 reads as.
  static SoundContext without_state() { return SoundContext(nullptr); }

  PoisonGuard<SoundContextState> state() const;
  // An independent copy of the whole state (sources continue from the same positions).
  SoundContext deep_clone() const;

  bool has_state() const { return state_ != nullptr; }
  const std::shared_ptr<State>& shared() const { return state_; }
  void set_shared(std::shared_ptr<State> state) { state_ = std::move(state); }
  bool same_state(const SoundContext& other) const { return state_ == other.state_; }

  // The stored form: region name, "State", "IsSome", the shared state under "Data".
  VisitResult visit(std::string_view name, Visitor& visitor);

 private:
  explicit SoundContext(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tesmo
