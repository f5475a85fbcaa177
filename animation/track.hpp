// Track: one container of curves and the binding its value goes to. Which node a track animates
// is the animation's business (TrackBinding, keyed by the track's id), so several animations can
// share one list of tracks.
#pragma once

#include <optional>

#include "animation/container.hpp"
#include "animation/value.hpp"
#include "core/pool/handle.hpp"
#include "core/uuid.hpp"
#include "scene/fwd.hpp"

namespace tesmo {

struct TrackBinding {
  // A disabled binding keeps the track from affecting its target.
  bool enabled = true;
  Handle<Node> target;

  friend bool operator==(const TrackBinding&, const TrackBinding&) = default;
};

struct Track {
  ValueBinding binding = position_binding();
  TrackDataContainer frames;
  Uuid id = Uuid::new_v4();

  // Bound to Position, no curves, a fresh id.
  Track() = default;
  Track(TrackDataContainer frames, ValueBinding binding);
  // Position and Scale: three vector curves; Rotation: three Euler angle curves.
  static Track new_position();
  static Track new_rotation();
  static Track new_scale();

  // The sample at `time` with a copy of the binding, when the container yields one.
  std::optional<BoundValue> fetch(float time) const;

  friend bool operator==(const Track&, const Track&) = default;
};

}  // namespace tesmo
