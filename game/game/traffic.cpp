/*
 * Drives the city's cars. traffic_step first works out a target speed for every car from the
 * current positions, then moves them all, so no car reacts to a neighbour that has already moved.
 * It then removes cars that are far away or past the end of their road, and every 0.25 seconds may
 * add one on a randomly picked lane. Both travel axes share the same code: along is the coordinate
 * on the axis of travel, lane the one across it, and dir the sign of motion.
 */
#include "game/game/traffic.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/game/nodes.hpp"
#include "game/game/numeric.hpp"
#include "scene/graph/graph.hpp"
#include "scene/scene_record.hpp"

namespace ravonta::game {

namespace {


bool red_signal(float time, bool along_z) { return along_z ? time >= 10.5f : (time < 12.0f || time >= 22.5f); }

// The phase depends only on the seed and the crossing, so every car asking about one crossing at
// one clock gets the same answer.
float signal_time(uint64_t seed, int64_t column, int64_t row, float clock) {
  float t = std::fmod(signal_phase(seed, column, row) + clock, 24.0f);
  return t < 0.0f ? t + 24.0f : t;
}

// Avenues other than the tunnel's and Broadway end at the river.
bool ends_at_river(int64_t column, float p) { return column != -1 && column != 0 && p > 2908.0f && p < 3124.0f; }

// Finds the nearest obstacle ahead as a pair: gap, the free distance to it, and lead, its speed.
// Cars, the rider, a red signal and the end of the road are tried in turn, and each replaces the
// pair only when it is nearer, except that a road end always sets lead to 0.
float target_speed(const GameState& s, size_t i) {
  const std::vector<TrafficCar>& cars = s.city.traffic;
  const TrafficCar& car = cars[i];
  const float front = car.along + car.dir * car.half_length;
  float gap = std::numeric_limits<float>::infinity();
  float lead = car.cruise;
  for (size_t j = 0; j < cars.size(); ++j) {
    const TrafficCar& o = cars[j];
    if (j == i || o.along_z != car.along_z || o.dir != car.dir) continue;
    // Only cars whose widths overlap count as being in the way. The height test keeps cars in the
    // tunnel apart from those at street level.
    if (std::fabs(o.lane - car.lane) > car.half_width + o.half_width - 0.05f || std::fabs(o.y - car.y) > 2.5f) continue;
    const float g = (o.along - car.along) * car.dir - o.half_length - car.half_length;
    // The small negative allowance keeps a car that is already touching in view; one further back
    // gives a larger negative distance and is ignored.
    if (g > -0.5f && g < gap) {
      gap = g;
      lead = o.speed;
    }
  }
  const RiderState& r = s.rider;
  const bool moving = s.phase == RidePhase::Riding;
  const float vx = moving ? std::sin(r.heading) * r.speed : 0.0f, vz = moving ? std::cos(r.heading) * r.speed : 0.0f;
  const float r_lane = car.along_z ? r.pos.x : r.pos.z, r_along = car.along_z ? r.pos.z : r.pos.x;
  if (std::fabs(r_lane - car.lane) < car.half_width + 0.8f && std::fabs(r.pos.y - car.y) < 2.5f) {
    const float g = (r_along - front) * car.dir - 0.5f;
    if (g > -1.0f && g < gap) {
      gap = g;
      // Only the rider's speed in the car's own direction counts, so a rider coming towards the
      // car is treated as standing.
      lead = std::max(car.dir * (car.along_z ? vz : vx), 0.0f);
    }
  }
  const int64_t column = std::clamp<int64_t>(round_i64(car.lane / 110.0f), -2, 2);
  const float spacing = car.along_z ? 58.0f : 110.0f, margin = car.along_z ? 13.0f : 13.8f;
  const bool under_river = car.along_z && column == -1 && car.along > 2831.0f && car.along < 3201.0f;
  if (!under_river) {
    // Finds the next crossing whose stop line is not yet passed. Going up z with the front at 100,
    // (100 + 13) / 58 rounds up to 2, the line lies at 116 - 13 = 103, and dist below is 3.
    const int64_t k = car.dir > 0.0f ? saturating_i64(std::ceil((front + margin) / spacing))
                                     : floor_i64((front - margin) / spacing);
    bool has_signal = false;
    int64_t sc = 0, sr = 0;
    if (car.along_z) {
      // Rows 51 to 53 lie at z 2958, 3016 and 3074, inside the river span of ends_at_river, so
      // they have no signal.
      has_signal = k >= 0 && k != 51 && k != 52 && k != 53;
      sc = column;
      sr = k;
    } else {
      has_signal = k >= -2 && k <= 2;
      sc = k;
      sr = round_i64(car.lane / 58.0f);
    }
    if (has_signal) {
      const float dist = (static_cast<float>(k) * spacing - car.dir * margin - front) * car.dir;
      if (dist > -0.3f && red_signal(signal_time(s.city.seed, sc, sr, s.clock), car.along_z) && dist < gap) {
        // Too close to stop: drive on through the amber.
        if (!(dist < 2.0f && car.speed > 5.0f)) {
          gap = std::max(dist, 0.0f);
          lead = 0.0f;
        }
      }
    }
  }
  // Looks 3 units beyond the front bumper, so that a car stops before the road runs out.
  const float p = car.along + car.dir * (car.half_length + 3.0f);
  const bool road_ends = car.along_z ? (p < -8.0f || ends_at_river(column, p)) : std::fabs(p) >= 232.3f;
  if (road_ends) {
    // A gap of 1 is below the 1.5 kept free further down, so the target speed becomes 0.
    gap = std::min(gap, 1.0f);
    lead = 0.0f;
  }
  const float t = std::max(gap - 1.5f, 0.0f);
  // With a gap of 6.5, t is 5; behind a car doing 4 both limits give 8, so a cruise of 12 is cut
  // to 8. With nothing ahead the gap is infinite and the cruise speed wins.
  const float v = std::max(std::min({car.cruise, 0.8f * t + lead, 1.6f * t}), 0.0f);
  return std::isnan(v) ? car.cruise : v;
}

float car_height(const TrafficCar& car, float along) {
  if (car.along_z && std::fabs(car.lane + 110.0f) < 8.5f && along > 2851.0f && along < 3181.0f) return tunnel_ramp(along);
  return 0.0f;
}

void place_car(tesmo::Scene& scene, const TrafficCar& car) {
  const float heading = car.along_z ? (car.dir > 0.0f ? 0.0f : PI) : (car.dir > 0.0f ? PI / 2.0f : -PI / 2.0f);
  tesmo::UnitQuaternion rotation = glm::angleAxis(heading, tesmo::Vector3{0, 1, 0});
  if (car.along_z && car.y < -0.01f) {
    // The slope is measured from one unit behind to one unit ahead. A positive turn about x tips
    // the nose down, hence the minus sign, and dir reverses the slope for a car going towards -z.
    const float slope = (car_height(car, car.along + 1.0f) - car_height(car, car.along - 1.0f)) / 2.0f;
    rotation = rotation * glm::angleAxis(-std::atan(slope) * car.dir, tesmo::Vector3{1, 0, 0});
  }
  const tesmo::Vector3 position = car.along_z ? tesmo::Vector3{car.lane, car.y, car.along}
                                              : tesmo::Vector3{car.along, car.y, car.lane};
  write_pose(scene, car.node, position, rotation);
}

}  // namespace

float tunnel_ramp(float along) {
  // The second half mirrors the first about 3016, so 3161 gives the same height as 2871: halfway
  // down the first ramp, at -4.
  const float u = along > 3016.0f ? 6032.0f - along : along;
  auto smoothstep = [](float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
  };
  if (u < 2891.0f) return -8.0f * smoothstep((u - 2851.0f) / 40.0f);
  if (u < 2951.0f) return -8.0f - 10.0f * smoothstep((u - 2891.0f) / 60.0f);
  return -18.0f;
}

// A lane 100 long with gaps of 10 to 25 and two offsets gives 100 / 40 * 2 * 0.5 = 2.5, so it
// holds 2 cars.
int64_t lane_capacity(const TrafficLane& lane) {
  return floor_i64((lane.to - lane.from) / (lane.gap_min + lane.gap_max + 5.0f) *
                   static_cast<float>(lane.offsets.size()) * 0.5f);
}

void traffic_step(GameState& s, tesmo::Scene& scene, float dt) {
  std::vector<TrafficCar>& cars = s.city.traffic;
  std::vector<float> targets(cars.size());
  for (size_t i = 0; i < cars.size(); ++i) targets[i] = target_speed(s, i);
  for (size_t i = 0; i < cars.size(); ++i) {
    TrafficCar& car = cars[i];
    const float v = targets[i];
    // Cars gain speed at 2.5 and brake at 9 per second: with dt 0.1, by at most 0.25 or 0.9 a
    // step.
    const float rate = v > car.speed ? 2.5f : 9.0f;
    car.speed += std::clamp(v - car.speed, -rate * dt, rate * dt);
    // The target shrinks with the gap, so without this a stopping car would creep on at a tiny
    // speed.
    if (v < 0.05f && car.speed < 0.3f) car.speed = 0.0f;
    car.along += car.dir * car.speed * dt;
    car.y = car_height(car, car.along);
    place_car(scene, car);
  }
  const float rx = s.rider.pos.x, rz = s.rider.pos.z;
  std::erase_if(cars, [&](const TrafficCar& car) {
    const float x = car.along_z ? car.lane : car.along, z = car.along_z ? car.along : car.lane;
    const float d = std::hypot(x - rx, z - rz);
    bool gone = d >= 280.0f;
    // A car past the end of its road is removed only when more than 60 units away, so it does not
    // vanish right beside the rider.
    if (!gone && d > 60.0f) {
      const float front = car.along + car.dir * car.half_length;
      const int64_t column = std::clamp<int64_t>(round_i64(car.lane / 110.0f), -2, 2);
      gone = car.along_z ? (front < -8.0f || ends_at_river(column, front)) : std::fabs(car.along) > 232.3f;
    }
    // The node goes together with its car, since after the erase nothing in the list would still
    // hold its handle.
    if (gone && scene.graph.is_valid_handle(car.node)) scene.graph.remove_node(car.node);
    return gone;
  });
  s.city.spawn_timer -= dt;
  if (s.city.spawn_timer > 0.0f) return;
  s.city.spawn_timer = 0.25f;
  const std::vector<const TrafficLane*> lanes = traffic_in_band(s.city.cells, rx, rz);
  if (lanes.empty() || cars.size() >= MAX_TRAFFIC) return;
  uint64_t& x = s.city.traffic_rng;
  // A xorshift step on state kept in the city. The state must never be 0, because it would then
  // stay 0 and pick the first lane each time.
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  const TrafficLane& lane = *lanes[x % lanes.size()];
  // Cars of both directions near the lane's line and within its stretch count towards the
  // capacity.
  int64_t count = 0;
  for (const TrafficCar& car : cars)
    if (car.along_z == lane.along_z && std::fabs(car.lane - lane.line) < 9.0f &&
        std::fabs(car.along - (lane.from + lane.to) / 2.0f) < (lane.to - lane.from) / 2.0f)
      ++count;
  if (count < lane_capacity(lane)) spawn_traffic(s.city, scene, s.assets, lane, false);
}

}  // namespace ravonta::game
