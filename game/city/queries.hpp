// What the ride asks of the city every step: the ground height under a point, the deepest
// contact of the board's circle with solid boxes and cars, and a grindable edge near the board.
// Only the loaded cells around the point are looked at.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "game/city/cell.hpp"

namespace ravonta {

struct CityStreamer;

struct BoxContact {
  tesmo::Vector2 normal{0.0f};  // (x, z), from the box towards the circle
  float depth = 0;
};

struct ObstacleHit {
  tesmo::Vector2 normal{0.0f};
  float depth = 0;
  ObstacleKind kind = ObstacleKind::Wall;
};

struct GrindHit {
  std::string_view label;  // "BARRIER GRIND", "DUMPSTER GRIND", "LEDGE GRIND" or "RAIL GRIND"
  tesmo::Vector2 axis{0.0f};
  tesmo::Vector2 centre{0.0f};
  float top = 0;
};

// The integer nearest to v, halves away from zero; NaN gives 0 and huge values saturate far
// beyond any cell (with room left for neighbours of neighbours).
int64_t nearest_integer(float v);

// The height of the tunnel floor under column -1 at z (0 at its mouths, -18 along its middle).
float tunnel_height(float z);

// The loaded cells among the ten around the block that contains (x, z), in a fixed order.
std::vector<const CityCell*> cells_near(const CityStreamer& streamer, float x, float z);
float ground_height(const CityStreamer& streamer, float x, float z, bool in_tunnel);
// Precondition: min <= max on both axes.
std::optional<BoxContact> circle_box_contact(tesmo::Vector2 centre, float radius, float min_x, float min_z,
                                             float max_x, float max_z);
std::optional<ObstacleHit> obstacle_contact(const CityStreamer& streamer, float x, float z, float y, float radius,
                                            uint8_t layer);
std::optional<GrindHit> grind_at(const CityStreamer& streamer, float x, float z, float ymin, float ymax, float reach,
                                 uint8_t layer);

}  // namespace ravonta
