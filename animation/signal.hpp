// Signals: named markers on an animation's time line; playback that passes one queues an event.
#pragma once

#include <string>

#include "core/uuid.hpp"

namespace tesmo {

struct AnimationSignal {
  // Every event of the signal carries it.
  Uuid id = Uuid::new_v4();
  std::string name;
  // Seconds on the time line.
  float time = 0.0f;
  // Disabled signals produce no events.
  bool enabled = true;

  friend bool operator==(const AnimationSignal&, const AnimationSignal&) = default;
};

struct AnimationEvent {
  Uuid signal_id;
  // The signal's name when it fired.
  std::string name;

  friend bool operator==(const AnimationEvent&, const AnimationEvent&) = default;
};

}  // namespace tesmo
