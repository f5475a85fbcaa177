// The part of a scene's sound context that the scene graph reads and writes: its paused flag,
// the option to leave its sources out when it is saved, and the length of its last mixing pass.
// The state is shared with the mixing thread and is only touched under its timed lock.
//
// The sound engine's own context takes this type's place; until then this is all a graph holds.
#pragma once

#include <chrono>
#include <memory>

#include "core/safelock.hpp"
#include "core/visitor/error.hpp"

namespace tesmo {

class Visitor;

struct SceneSoundState {
  bool paused = false;
  bool skip_sources_when_serialized = false;
  std::chrono::nanoseconds render_duration{0};
};

class SceneSoundContext {
 public:
  // A new context with its own state.
  SceneSoundContext() : state_(std::make_shared<Mutex<SceneSoundState>>()) {}

  // Locks the state (at most the lock timeout, then "lock timeout").
  MutexGuard<SceneSoundState> state() const { return lock_with_timeout(*state_); }
  // A new context holding a copy of this one's state (locked while copied).
  SceneSoundContext deep_clone() const;
  // The context's own state under the region `name` ("Native" in a scene file). The sound
  // engine's context keeps its state there; this one keeps nothing.
  VisitResult visit(std::string_view name, Visitor& visitor) const;

  // Copies share the state.
  bool shares_state_with(const SceneSoundContext& other) const { return state_ == other.state_; }

 private:
  std::shared_ptr<Mutex<SceneSoundState>> state_;
};

class DebugFormatter;
// "SoundContext { native: State { .. } }"
void debug_form(DebugFormatter& f, const SceneSoundContext& context);

}  // namespace tesmo
