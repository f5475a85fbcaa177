/*
 * Works out one set of rider controls per call from the game state. A pending turn comes first,
 * then the scripted ollie, and otherwise a planner gathers nearby obstacles, scores sideways
 * positions by time to contact, and steers, brakes or hops accordingly. The chosen lane is kept in
 * the game state between calls, which stops the rider from switching back and forth.
 */
#include "game/game/autopilot.hpp"

#include <algorithm>
#include <cmath>

#include "game/game/numeric.hpp"
#include "game/game/settings.hpp"

namespace ravonta::game {

namespace {

// Turns cars and cell obstacles into one list of boxes in x and z. A car along x swaps its half
// extents and gets speed 0, because only motion along z counts for the planner.
std::vector<PlanObstacle> gather(const GameState& s, float tx) {
  const RiderState& r = s.rider;
  std::vector<PlanObstacle> out;
  for (const TrafficCar& car : s.city.traffic) {
    const float x = car.along_z ? car.lane : car.along, z = car.along_z ? car.along : car.lane;
    if (std::fabs(x - tx) > 12.0f || std::fabs(car.y - r.pos.y) > 2.5f) continue;
    out.push_back({x, z, car.along_z ? car.half_width : car.half_length, car.along_z ? car.half_length : car.half_width,
                   car.along_z ? car.speed * car.dir : 0.0f, false});
  }
  for (const auto& [key, cell] : s.city.cells)
    for (const Obstacle& o : cell.obstacles) {
      const float cx = (o.min_x + o.max_x) / 2.0f, cz = (o.min_z + o.max_z) / 2.0f;
      // Drops obstacles the rider is already above, and those more than 10 m behind or 50 m ahead.
      if (std::fabs(cx - tx) >= 12.0f || o.top <= r.pos.y + 0.1f || cz - r.pos.z <= -10.0f || cz - r.pos.z >= 50.0f) continue;
      out.push_back({cx, cz, (o.max_x - o.min_x) / 2.0f, (o.max_z - o.min_z) / 2.0f, 0.0f, o.kind == ObstacleKind::Cone});
    }
  return out;
}

struct Ahead {
  float ttc = 8.0f;
  float gap = INFINITY;
  bool hoppable = false;
};

Ahead look_ahead(const std::vector<PlanObstacle>& obstacles, float lane_x, float z, float v) {
  Ahead a;
  for (const PlanObstacle& o : obstacles) {
    if (std::fabs(o.x - lane_x) >= o.hx + 0.6f) continue;
    // Measured from 0.45 m ahead of the rider to the obstacle's near face. An obstacle at z 20
    // with hz 2, seen from z 10, leaves 7.55 m.
    const float gap = o.z - o.hz - (z + 0.45f);
    if (gap < -(2.0f * o.hz + 1.0f) || gap > 45.0f) continue;
    // The floor of 0.05 covers cars that are as fast as the rider or faster: the time becomes very
    // long instead of infinite or negative, and the 8 s cap then hides it.
    const float term = std::max(gap, 0.0f) / std::max(v - o.speed, 0.05f) + (o.hoppable ? 1.0f : 0.0f);
    if (!std::isnan(term)) a.ttc = std::min(a.ttc, term);
    // The nearest gap is tracked apart from the shortest time, so the two can come from different
    // obstacles.
    if (std::max(gap, 0.0f) < a.gap) {
      a.gap = std::max(gap, 0.0f);
      a.hoppable = o.hoppable;
    }
  }
  return a;
}

}  // namespace

float time_to_contact(const std::vector<PlanObstacle>& obstacles, float lane_x, float z, float v) {
  return look_ahead(obstacles, lane_x, z, v).ttc;
}

Controls autopilot_controls(GameState& s) {
  Controls c;
  if (s.phase != RidePhase::Riding) return c;
  const RiderState& r = s.rider;
  const float avenue_x = 110.0f * static_cast<float>(s.ap_avenue);
  if (s.ap_turn_row) {
    const float row_z = 58.0f * static_cast<float>(*s.ap_turn_row);
    // The turn takes over 6 m before the row and lasts until the rider is 60 m past the avenue in
    // x.
    if (r.pos.z > row_z - 6.0f && r.pos.x - avenue_x < 60.0f) {
      const float t = std::clamp((r.pos.z - row_z) * 0.25f, -0.5f, 0.5f);
      const float desired = PI / 2.0f - t;
      c.steer = std::clamp((desired - r.heading) * 3.0f, -1.0f, 1.0f);
      // Above speed 8 it brakes while the heading is still more than 0.3 rad off the side street.
      c.throttle = r.speed <= 8.0f ? 0.3f : (std::fabs(r.heading - PI / 2.0f) > 0.3f ? -1.0f : 0.3f);
      return c;
    }
  }
  float tx = avenue_x;
  if (auto v = process_env("RAVONTA_AP_X"))
    if (auto f = float_setting("RAVONTA_AP_X", *v)) tx = *f;
  // This mode skips the planner, so nothing is avoided. The jump is requested only within one
  // metre after the given z.
  if (auto v = process_env("RAVONTA_AP_OLLIE"))
    if (auto at = float_setting("RAVONTA_AP_OLLIE", *v)) {
      c.ollie = r.grounded && *at < r.pos.z && r.pos.z < *at + 1.0f;
      c.throttle = r.speed < 9.0f ? 1.0f : 0.0f;
      c.steer = s.grind ? 0.0f
                        : std::clamp((std::clamp((tx - r.pos.x) * 0.3f, -0.3f, 0.3f) - r.heading) * 4.0f, -1.0f, 1.0f);
      return c;
    }

  // The floor of 4 keeps a standing rider from seeing endless time to contact, and keeps the
  // division in the steering below finite.
  const float v = std::max(r.speed, 4.0f);
  const std::vector<PlanObstacle> obstacles = gather(s, tx);
  // Time counts up to 6 s, less 0.22 per metre of sidestep and 0.04 per metre from the target. A
  // clear lane 3 m to the side, with the target straight ahead, scores 6 - 0.66 - 0.12 = 5.22 and
  // beats staying with 3 s left.
  auto score = [&](float x) {
    return std::min(time_to_contact(obstacles, x, r.pos.z, v), 6.0f) - 0.22f * std::fabs(x - r.pos.x) -
           0.04f * std::fabs(x - tx);
  };
  auto blocked = [&](float x) {
    return std::any_of(obstacles.begin(), obstacles.end(), [&](const PlanObstacle& o) {
      return !o.hoppable && std::fabs(o.x - x) < o.hx + 0.4f && std::fabs(o.z - r.pos.z) < o.hz + 1.2f;
    });
  };
  float best = score(r.pos.x), best_x = r.pos.x;
  // The tolerance is just over half the 0.25 m step, so a kept lane that falls between two samples
  // is still found.
  bool lane_seen = std::fabs(r.pos.x - s.ap_lane_x) <= 0.13f;
  for (float side : {-1.0f, 1.0f}) {
    for (int k = 1; k <= 59; ++k) {
      const float x = r.pos.x + side * 0.25f * static_cast<float>(k);
      // Stops the search on this side, since a lane beyond a blocked one could only be reached
      // through the obstacle.
      if (std::fabs(x - tx) > 7.4f || blocked(x)) break;
      if (std::fabs(x - s.ap_lane_x) <= 0.13f) lane_seen = true;
      const float sc = score(x);
      if (sc > best) {
        best = sc;
        best_x = x;
      }
    }
  }
  float d = 0.0f;
  // The old lane holds unless it is out of reach or another one scores at least 0.5 better.
  if (lane_seen && score(s.ap_lane_x) > best - 0.5f) {
    d = s.ap_lane_x - r.pos.x;
  } else {
    s.ap_lane_x = best_x;
    d = best_x - r.pos.x;
  }
  // Aims at the lane in proportion to the distance and takes off the sideways speed already
  // gained. With d = 2, heading 0 and v = 8, the wanted heading is 0.35 rad.
  const float desired = std::clamp((1.4f * d - 0.35f * std::sin(r.heading) * r.speed) / v, -0.6f, 0.6f);
  c.steer = std::clamp((desired - r.heading) * 4.0f - 0.3f * r.yaw_rate, -1.0f, 1.0f);
  const Ahead now = look_ahead(obstacles, r.pos.x, r.pos.z, v);
  if (now.ttc < 1.4f && !now.hoppable) {
    c.throttle = -1.0f;
  } else {
    c.throttle = best > 4.0f && now.ttc > 4.5f && r.speed < 13.0f ? 1.0f : 0.0f;
    // Jumps once the gap is shorter than the reach, which grows with speed: at 8 it is 0.22 * 8 +
    // 0.25 = 2.01 m. At 0.7 m or less it is too late to start.
    c.ollie = now.gap > 0.7f && now.hoppable && r.grounded && 0.22f * r.speed + 0.25f > now.gap;
  }
  return c;
}

}  // namespace ravonta::game
