// The sound context of a scene graph: the sound engine's context of the graph's sources, bus
// graph and listener, which the graph pauses, saves under "Native" and whose last mixing time
// it reports. Sound nodes reach it through state() while they sync. The state is shared with the
// mixing thread and only touched under its timed lock.
#pragma once

#include <memory>

#include "core/visitor/error.hpp"
#include "sound/context.hpp"

namespace tesmo {

class Visitor;

class SceneSoundContext {
 public:
  // A new context with a state of its own.
  SceneSoundContext() = default;

  // Locks the state (at most the lock timeout, then "lock timeout").
  PoisonGuard<SoundContextState> state() const { return native_.state(); }
  // A new context holding a copy of this one's state (locked while copied).
  SceneSoundContext deep_clone() const;
  // The sound engine's context under the region `name` ("Native" in a scene file). How the
  // context is saved is this graph's choice, not part of what is stored: reading keeps it.
  VisitResult visit(std::string_view name, Visitor& visitor);

  // Copies share the state.
  bool shares_state_with(const SceneSoundContext& other) const { return native_.same_state(other.native_); }
  const SoundContext& native() const { return native_; }
  SoundContext& native() { return native_; }

 private:
  SoundContext native_;
};

class DebugFormatter;
// "SoundContext { native: SoundContext { state: .. } }"
void debug_form(DebugFormatter& f, const SceneSoundContext& context);

}  // namespace tesmo
