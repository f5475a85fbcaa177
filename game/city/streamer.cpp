/*
 * Keeps the city loaded around a moving centre. Each stream_cells call first unloads the cells
 * that are too far away, then generates missing ones nearest first, up to a limit. A cell owns the
 * handles of its scene nodes, so it leaves the map and the scene together. Traffic draws its
 * random numbers from a state stored in the streamer.
 */
#include "game/city/streamer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/utf8.hpp"
#include "game/city/queries.hpp"
#include "scene/scene_record.hpp"

namespace ravonta {

// The final | 1 keeps the generator's starting state from being 0, whatever the seed.
CityStreamer::CityStreamer(uint64_t seed, bool effects)
    : shadow_lamps(effects ? 2 : 0),
      volumetric(effects),
      seed(seed),
      traffic_rng(((seed ^ 0x51edull) * GOLDEN_GAMMA) | 1) {}

float CityStreamer::next_traffic_float() {
  CellRng rng = CellRng::from_state(traffic_rng);
  const float f = rng.next_float();
  // Without storing the state back, each call would return the same number.
  traffic_rng = rng.state();
  return f;
}

void unload_cell(tesmo::Scene& scene, CityCell cell) {
  // A node may already be gone with an ancestor that was removed first.
  for (const NodeHandle node : cell.nodes)
    if (scene.graph.is_valid_handle(node)) scene.graph.remove_node(node);
  for (const SliceItem& slice : cell.slices)
    if (scene.graph.is_valid_handle(slice.node)) scene.graph.remove_node(slice.node);
}

namespace {

// Any valid UTF-8 value turns tracing on, even "0"; only unsetting the variable or invalid text
// turns it off.
bool trace_enabled() {
  const char* value = std::getenv("RAVONTA_TRACE");
  return value && tesmo::is_valid_utf8(value);
}

}  // namespace

void stream_cells(CityStreamer& streamer, tesmo::Scene& scene, const AssetCatalog& catalog, float x, float z,
                  size_t max_new) {
  streamer.centre = tesmo::Vector2(x, z);

  // Keys are collected first because extracting a cell during the loop would invalidate its
  // iterator.
  std::vector<CellKey> behind;
  for (const auto& [key, cell] : streamer.cells)
    if (ground_distance(cell.anchor.x, cell.anchor.y, x, z) > UNLOAD_RADIUS) behind.push_back(key);
  for (const CellKey& key : behind) {
    auto node = streamer.cells.extract(key);
    unload_cell(scene, std::move(node.mapped()));
  }

  struct Candidate {
    int64_t column, row;
    float distance;
  };
  std::vector<Candidate> candidates;
  const int64_t rc = nearest_integer(z / ROW_PITCH);
  // Rows below 0 are never built: around row 2 this scans rows 0 to 7.
  for (int64_t r = std::max<int64_t>(rc - 5, 0); r <= rc + 5; ++r) {
    for (int64_t c = FIRST_COLUMN; c <= LAST_COLUMN; ++c) {
      const float d = ground_distance(anchor_x(c), anchor_z(r), x, z);
      if (d < BUILD_RADIUS && !streamer.cells.contains({c, r})) candidates.push_back({c, r, d});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    // The total order of floats: distances are never NaN for finite input, and a NaN centre
    // builds nothing since no distance is below the radius then.
    return a.distance < b.distance;
  });
  // A max_new of 0 means no limit. With 2 and seven candidates, the nearest two are built and the
  // others wait for later calls.
  const size_t count = max_new == 0 ? candidates.size() : std::min(max_new, candidates.size());
  for (size_t i = 0; i < count; ++i) {
    const Candidate& cand = candidates[i];
    const auto start = std::chrono::steady_clock::now();
    CityCell cell = generate_cell(streamer, scene, catalog, cand.column, cand.row);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (trace_enabled()) {
      tesmo::Log::info(fmt::format("RAVONTA cell ({},{}) {:.1f} ms, {} nodes, {} cars", cand.column, cand.row,
                                   took.count(), cell.nodes.size(), streamer.traffic.size()));
    }
    streamer.cells.emplace(CellKey{cand.column, cand.row}, std::move(cell));
  }
}

}  // namespace ravonta
