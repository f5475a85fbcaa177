// Resolving the board against the city once per ride step: walls push the rider out and make it
// slide, anything else it runs into is a crash with a label, and slices within reach are picked
// up. The crash itself and the pickup's score, time and sound belong to the ride.
#pragma once

#include <optional>
#include <string_view>

#include "core/math/types.hpp"
#include "game/city/cell.hpp"

namespace ravonta {

struct CityStreamer;

// The rider fields the collision reads and writes.
struct CollisionRider {
  tesmo::Vector3 pos{0.0f};
  float heading = 0;  // 0 faces +z; the velocity is speed * (sin h, cos h)
  float speed = 0;
  uint8_t tunnel = 0;  // the layer of the queries: 0 street level, 1 in the tunnel
};

struct CollisionOutcome {
  std::optional<std::string_view> bail;  // the crash label, when the rider crashed
  uint32_t slices = 0;                   // slices picked up in this step
};

// "CONED!", "JERSEY'D!", "TAXI'D!", "SUV'D!", "DOORED!", "BUSSED!", "WIPEOUT!", "TREED!"; a wall
// gives no label (the rider slides) but "FACEPLANT!" when hit head-on.
std::string_view crash_label(ObstacleKind kind);

// Up to three contact passes, then the slice pickup (not after a crash). Picked slices are marked
// collected and hidden; the caller adds them to the run's counters and plays the sound once.
CollisionOutcome classify_collision(CityStreamer& streamer, tesmo::Scene& scene, CollisionRider& rider);

}  // namespace ravonta
