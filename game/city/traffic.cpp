/*
 * Fills traffic lanes with cars and finds the lanes where more may be added. Spawning walks along
 * each lane offset, draws a car kind by weight, skips stretches of water and occupied places, then
 * adds a scene node, its shadow and a traffic record together. All random numbers come from the
 * streamer's one generator, so adding, dropping or reordering a draw changes all the traffic that
 * follows.
 */
#include <cmath>
#include <numbers>

#include "game/city/catalog.hpp"
#include "game/city/queries.hpp"
#include "game/city/streamer.hpp"

namespace ravonta {

namespace {

constexpr float TRAFFIC_PI = std::numbers::pi_v<float>;

// Walks the weights until the remainder falls inside one. With weights 3 and 1 and u = 0.8, t
// starts at 3.2, drops to 0.2 after the first kind and picks the second. The list must not be
// empty, since the front kind is the fallback when rounding or zero weights leave no match.
const CarKind& pick_by_weight(const std::vector<const CarKind*>& kinds, float u) {
  float total = 0;
  for (const CarKind* k : kinds) total += k->weight;
  float t = u * total;
  for (const CarKind* k : kinds) {
    if (k->weight > t) return *k;
    t -= k->weight;
  }
  return *kinds.front();
}

// Compares only cars that run along the same axis, in lanes less than 1 m apart, and demands 2 m
// between bumpers. Half lengths of 2 and 3 m need centres at least 7 m apart. Crossing traffic is
// not considered.
bool place_taken(const CityStreamer& streamer, bool along_z, float lane, float centre, float half_length) {
  for (const TrafficCar& car : streamer.traffic) {
    if (car.along_z != along_z) continue;
    if (std::fabs(car.lane - lane) < 1.0f && std::fabs(car.along - centre) < car.half_length + half_length + 2.0f)
      return true;
  }
  return false;
}

}  // namespace

void spawn_traffic(CityStreamer& streamer, tesmo::Scene& scene, const AssetCatalog& catalog, const TrafficLane& lane,
                   bool initial) {
  // A kind whose model failed to load is never driven: unseen, it would still knock the rider
  // over. The others share its weight, so the streets keep their traffic.
  std::vector<const CarKind*> kinds;
  for (const CarKind& k : catalog.car_kinds)
    if (k.model) kinds.push_back(&k);
  if (kinds.empty()) return;
  const float end = lane.to - 3.0f;
  const float yaw = lane.along_z ? (lane.dir > 0 ? 0.0f : TRAFFIC_PI) : (lane.dir > 0 ? TRAFFIC_PI / 2.0f : -TRAFFIC_PI / 2.0f);
  // Means something only for lanes along z, whose line is an x position; the water test below
  // checks along_z first.
  const int64_t column = nearest_integer(lane.line / COLUMN_PITCH);
  const bool crosses_river = column == -1 || column == 0;
  for (const float offset : lane.offsets) {
    const float c = lane.line + offset;
    float pos = lane.from + 8.0f * streamer.next_traffic_float();
    while (pos < end) {
      // Leaves only the inner loop, so the remaining offsets still draw one number each before
      // stopping here too.
      if (streamer.traffic.size() >= MAX_TRAFFIC) break;
      const CarKind& kind = pick_by_weight(kinds, streamer.next_traffic_float());
      const float l = kind.half_length, w = kind.half_width;
      const float centre = pos + l;
      if (centre + l > lane.to) break;
      // No cars on the south shore's water, nor on the avenues over the river but the bridge's and the tunnel's.
      if (lane.along_z && (centre < -8.0f || (!crosses_river && centre > 2908.0f && centre < 3124.0f))) {
        pos += 10.0f;
        continue;
      }
      if (place_taken(streamer, lane.along_z, c, centre, l)) {
        // The next try starts beyond the rejected car's own length plus a random gap, so the walk
        // keeps moving forward.
        pos = centre + l + lane.gap_min + (lane.gap_max - lane.gap_min) * streamer.next_traffic_float();
        continue;
      }
      // Separate declarations fix the order of the two draws; as arguments of one call their order
      // would be unspecified.
      const float u1 = streamer.next_traffic_float(), u2 = streamer.next_traffic_float();
      const float cruise = 4.5f + 4.5f * u1;
      // About a quarter of the cars start at a standstill but still carry a cruise speed of 4.5 to
      // 9.
      const float speed = u2 < 0.25f ? 0.0f : cruise;
      const bool in_tunnel = lane.along_z && std::fabs(c + 110.0f) < 8.5f && centre > 2851.0f && centre < 3181.0f;
      const float y = in_tunnel ? tunnel_height(centre) : 0.0f;
      const tesmo::Vector3 at = lane.along_z ? tesmo::Vector3(c, y, centre) : tesmo::Vector3(centre, 0.0f, c);
      const NodeHandle node = spawn_model(scene, kind.model, at, yaw);
      spawn_decal(scene, catalog.shadow_texture, node, w, l);
      streamer.traffic.push_back(TrafficCar{node, w, l, c, lane.dir, centre, y, speed, cruise, kind.kind, lane.along_z});
      // A later top-up adds at most one car per call, whatever the number of offsets.
      if (!initial) return;
      pos = centre + l + lane.gap_min + (lane.gap_max - lane.gap_min) * streamer.next_traffic_float();
    }
  }
}

// Takes cells between 110 m and the build radius, so lanes of nearer cells are left out. The
// pointers lead into the cells' own lane lists and must not be kept once a cell is unloaded.
std::vector<const TrafficLane*> traffic_in_band(const std::map<CellKey, CityCell>& cells, float x, float z) {
  std::vector<const TrafficLane*> lanes;
  for (const auto& [key, cell] : cells) {
    const float d = ground_distance(cell.anchor.x, cell.anchor.y, x, z);
    if (d > 110.0f && d < BUILD_RADIUS)
      for (const TrafficLane& lane : cell.lanes) lanes.push_back(&lane);
  }
  return lanes;
}

}  // namespace ravonta
