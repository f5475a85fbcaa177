// The loaded part of the city around the rider: cells generated nearest first as the rider
// approaches and removed once they fall behind, and the moving cars, which outlive the cells
// that spawned them.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "game/city/cell.hpp"

namespace ravonta {

struct AssetCatalog;

// A moving car; its node belongs to no cell.
struct TrafficCar {
  NodeHandle node;
  float half_width = 0, half_length = 0;
  float lane = 0;   // centre across the travel axis
  float dir = 1;    // along the travel axis
  float along = 0;  // centre along the travel axis
  float y = 0;      // non-zero only in the tunnel
  float speed = 0, cruise = 0;
  ObstacleKind kind = ObstacleKind::Taxi;
  bool along_z = false;
};

using CellKey = std::pair<int64_t, int64_t>;  // column, row

inline constexpr size_t MAX_TRAFFIC = 200;
inline constexpr float BUILD_RADIUS = 230.0f;
inline constexpr float UNLOAD_RADIUS = 280.0f;

struct CityStreamer {
  // `effects`: street lamps may cast shadows and decorative lights scatter.
  CityStreamer(uint64_t seed, bool effects);

  std::vector<TrafficCar> traffic;
  uint64_t shadow_lamps = 0;
  bool volumetric = false;
  std::map<CellKey, CityCell> cells;
  uint64_t seed = 0;
  uint64_t traffic_rng = 1;
  tesmo::Vector2 centre{0.0f};
  float lamp_timer = 0;
  float spawn_timer = 0;

  // Draws of the traffic stream.
  float next_traffic_float();
};

// Unloads the cells beyond 280 m of (x, z), then generates the missing cells within 230 m,
// nearest first, at most `max_new` of them (0: all).
void stream_cells(CityStreamer& streamer, tesmo::Scene& scene, const AssetCatalog& catalog, float x, float z,
                  size_t max_new);
// Removes the cell's nodes and slice nodes that are still alive, each with its descendants.
void unload_cell(tesmo::Scene& scene, CityCell cell);

// Generates one cell; its initial traffic goes into the streamer.
CityCell generate_cell(CityStreamer& streamer, tesmo::Scene& scene, const AssetCatalog& catalog, int64_t column,
                       int64_t row);

// Cars along the lane: the whole lane when `initial`, at most one car otherwise.
void spawn_traffic(CityStreamer& streamer, tesmo::Scene& scene, const AssetCatalog& catalog, const TrafficLane& lane,
                   bool initial);
// The lanes of the loaded cells whose anchor lies between 110 m and 230 m from the point.
std::vector<const TrafficLane*> traffic_in_band(const std::map<CellKey, CityCell>& cells, float x, float z);

}  // namespace ravonta
