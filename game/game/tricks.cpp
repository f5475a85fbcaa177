/*
 * Scores the ride and keeps the running combo in the shared game state. Spins, hops, grinds and
 * street stunts all go through award_trick, which adds points, raises the multiplier and refreshes
 * the HUD text. A grind starts in air_tricks, which snaps the rider to the edge and fills s.grind;
 * grind_step then moves the rider until the edge ends or an ollie leaves it, and pays on exit.
 * street_tricks banks the combo once the rider has rolled on the ground long enough without a new
 * trick.
 */
#include "game/game/tricks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/log.hpp"
#include "game/city/queries.hpp"
#include "game/game/hud.hpp"
#include "game/game/numeric.hpp"
#include "game/game/ride.hpp"
#include "game/game/scenery.hpp"
#include "game/game/sounds.hpp"

namespace ravonta::game {

std::string_view spin_trick_name(uint32_t k) {
  static constexpr std::string_view NAMES[] = {"180", "360", "540", "720", "900"};
  // Both 0 and 1 give "180"; the clamp keeps the index inside the five names.
  return NAMES[std::clamp<uint32_t>(k, 1, 5) - 1];
}

uint32_t spin_trick_points(uint32_t k) { return k * k * 150u; }

std::pair<std::string_view, uint32_t> hop_trick(ObstacleKind kind) {
  switch (kind) {
    case ObstacleKind::Cone: return {"CONE HOP", 50};
    case ObstacleKind::Barrier: return {"BARRIER HOP", 80};
    case ObstacleKind::Taxi:
    case ObstacleKind::Suv:
    case ObstacleKind::Sedan:
    case ObstacleKind::Bus: return {"CAR HOP", 300};
    case ObstacleKind::Prop:
    case ObstacleKind::Tree: return {"HOP", 40};
    case ObstacleKind::Wall: break;
  }
  return {"", 0};
}

// A grind of 1.5 s pays 330 + 100 = 430.
uint32_t grind_points(float seconds) { return saturating_u32(std::floor(seconds * 220.0f)) + 100u; }

std::string combo_text(const GameState& s) {
  if (s.combo_points == 0) return "";
  std::string names;
  for (const std::string& name : s.combo_names) names += (names.empty() ? "" : " + ") + name;
  return fmt::format("{}\n{} x{}", names, s.combo_points, s.combo_mult);
}

void refresh_combo_text(const GameState& s, tesmo::ui::UserInterface& ui) { set_text(ui, s.hud.combo, combo_text(s)); }

void award_trick(GameState& s, tesmo::Scene& scene, tesmo::ui::UserInterface& ui, std::string_view name,
                 uint32_t points) {
  if (s.autopilot)
    tesmo::Log::info(fmt::format("RAVONTA trick {} +{} at x={:.1f} z={:.1f} y={:.2f}", name, points, s.rider.pos.x,
                                 s.rider.pos.z, s.rider.pos.y));
  s.combo_points += points;
  // The first trick of a combo makes this 1, so a single trick banks at face value; growth stops
  // at 12.
  s.combo_mult = std::min<uint32_t>(s.combo_mult + 1, 12);
  s.combo_idle = 0.0f;
  s.combo_names.emplace_back(name);
  // The text lists the last four tricks at most. Dropped names keep their points and their step of
  // the multiplier.
  if (s.combo_names.size() == 5) s.combo_names.erase(s.combo_names.begin());
  play_sfx(s, scene, SFX_TRICK);
  refresh_combo_text(s, ui);
}

void clear_combo(GameState& s, tesmo::ui::UserInterface& ui) {
  s.combo_points = 0;
  s.combo_mult = 0;
  s.combo_idle = 0.0f;
  s.combo_names.clear();
  refresh_combo_text(s, ui);
}

void bank_combo(GameState& s, tesmo::ui::UserInterface& ui) {
  if (s.combo_points != 0) {
    // A 180 (150) followed by a car hop (300) gives 450 x 2 = 900.
    const uint32_t banked = s.combo_points * s.combo_mult;
    s.trick_points += banked;
    set_text(ui, s.hud.bank, fmt::format("+{}", banked));
    s.bank_timer = 1.6f;
  }
  clear_combo(s, ui);
}

void landing_tricks(GameState& s, tesmo::Scene& scene, tesmo::ui::UserInterface& ui, int64_t n, float vland) {
  // The sign is dropped so both spin directions pay alike, and the cap comes before narrowing so a
  // huge count cannot wrap.
  const uint64_t k = static_cast<uint64_t>(n < 0 ? -n : n);
  const uint32_t turns = static_cast<uint32_t>(std::min<uint64_t>(k, UINT32_MAX));
  if (turns >= 1) award_trick(s, scene, ui, spin_trick_name(turns), spin_trick_points(turns));
  if (vland < -7.0f && n == 0) award_trick(s, scene, ui, "BIG DROP", 80);
}

bool air_tricks(GameState& s, tesmo::Scene& scene, tesmo::ui::UserInterface& ui) {
  RiderState& r = s.rider;
  if (s.grind_cooldown <= 0.0f) {
    if (auto hit = grind_at(s.city, r.pos.x, r.pos.z, r.pos.y - 0.6f, r.pos.y + 0.15f, 0.3f, r.layer())) {
      const int64_t n = round_i64(r.spin / PI);
      // The board must lie within 0.55 rad of a whole half turn. A spin of 3.5 rounds to n = 1 and
      // is 0.36 off, so it holds; 2.5 is 0.64 off and bails.
      if (std::fabs(r.spin - static_cast<float>(n) * PI) > 0.55f) {
        bail(s, scene, ui, "SLIPPED OFF!");
        return true;
      }
      r.yaw_offset = std::fmod(r.yaw_offset + static_cast<float>(n) * PI, 2.0f * PI);
      const float dot = std::sin(r.heading) * hit->axis.x + std::cos(r.heading) * hit->axis.y;
      const float sign = dot < 0.0f ? -1.0f : 1.0f;
      // Landing in line with the edge keeps the full speed, landing square to it keeps 55 %: 10
      // becomes 5.5. It never starts below 5.
      r.speed = std::max(r.speed * (0.55f + 0.45f * std::fabs(dot)), 5.0f);
      r.heading = std::atan2(hit->axis.x * sign, hit->axis.y * sign);
      // Only the coordinate across the edge is snapped; the one along it stays where the rider
      // landed.
      if (hit->axis.x > 0.5f) r.pos.z = hit->centre.y;
      else r.pos.x = hit->centre.x;
      r.pos.y = hit->top;
      r.vy = 0.0f;
      r.spin = 0.0f;
      r.grounded = true;
      r.impact = -3.0f;
      play_sfx(s, scene, SFX_LAND);
      const uint64_t k = static_cast<uint64_t>(n < 0 ? -n : n);
      if (k >= 1) {
        const uint32_t turns = static_cast<uint32_t>(std::min<uint64_t>(k, UINT32_MAX));
        award_trick(s, scene, ui, spin_trick_name(turns), spin_trick_points(turns));
      }
      s.grind = Grind{*hit, sign, 0.0f};
      set_text(ui, s.hud.bank, std::string(hit->label));
      s.bank_timer = 1.6f;
      return true;
    }
  }
  if (s.hopped) return false;
  for (const CityCell* cell : cells_near(s.city, r.pos.x, r.pos.z)) {
    for (const Obstacle& o : cell->obstacles) {
      if (o.layer != r.layer() || o.kind == ObstacleKind::Wall || o.top <= 0.3f || r.pos.y <= o.top) continue;
      if (r.pos.x < o.min_x || r.pos.x > o.max_x || r.pos.z < o.min_z || r.pos.z > o.max_z) continue;
      s.hopped = true;
      const auto [name, points] = hop_trick(o.kind);
      award_trick(s, scene, ui, name, points);
      return false;
    }
  }
  return false;
}

void grind_step(GameState& s, tesmo::Scene& scene, tesmo::ui::UserInterface& ui, bool ollie, float dt) {
  RiderState& r = s.rider;
  Grind& g = *s.grind;
  g.time += dt;
  // The floor of 3 keeps the rider moving, so friction alone cannot stall a grind midway.
  r.speed = std::max(r.speed - 1.2f * dt, 3.0f);
  r.steer_s *= 1.0f - std::min(8.0f * dt, 1.0f);
  r.yaw_rate = 0.0f;
  r.throttle_s += std::clamp(-r.throttle_s, -2.5f * dt, 2.5f * dt);
  r.pos.x += g.hit.axis.x * g.sign * r.speed * dt;
  r.pos.z += g.hit.axis.y * g.sign * r.speed * dt;
  r.odometer += r.speed * dt;
  // Searching again around the last height lets a grind pass onto an adjoining piece whose top
  // differs slightly.
  auto hit = grind_at(s.city, r.pos.x, r.pos.z, g.hit.top - 0.2f, g.hit.top + 0.2f, 0.05f, r.layer());
  if (hit && !ollie) {
    r.pos.y = hit->top;
    g.hit = *hit;
    return;
  }
  r.grounded = false;
  r.vy = hit || ollie ? 5.78f : 2.2f;
  r.spin = 0.0f;
  // Leaving the edge must not also score a hop over what was just ground; the cooldown below
  // likewise holds off a new catch in air_tricks.
  s.hopped = true;
  s.grind_cooldown = 0.3f;
  // g refers into s.grind, so the label and points must be taken before the reset.
  const std::string label(g.hit.label);
  const uint32_t points = grind_points(g.time);
  s.grind.reset();
  award_trick(s, scene, ui, label, points);
}

void street_tricks(GameState& s, tesmo::Scene& scene, tesmo::ui::UserInterface& ui, float dt) {
  RiderState& r = s.rider;
  if (!s.grind && r.grounded && s.combo_points != 0) {
    s.combo_idle += dt;
    if (s.combo_idle > 2.2f) bank_combo(s, ui);
  }
  // A car stays listed for 4 s after it paid, so one pass cannot score on every update.
  std::erase_if(s.close_calls, [&](const CloseCall& c) { return s.clock - c.time >= 4.0f; });
  if (r.speed > 7.0f) {
    const tesmo::Vector2 at{r.pos.x, r.pos.z};
    for (const TrafficCar& car : s.city.traffic) {
      if (car.speed <= 1.5f || std::fabs(car.y - r.pos.y) >= 2.0f) continue;
      const float cx = car.along_z ? car.lane : car.along, cz = car.along_z ? car.along : car.lane;
      const float hx = car.along_z ? car.half_width : car.half_length;
      const float hz = car.along_z ? car.half_length : car.half_width;
      // A close call lies between two radii: the car's box is within 1.1 of the rider but not
      // within 0.3.
      const bool near = circle_box_contact(at, 1.1f, cx - hx, cz - hz, cx + hx, cz + hz).has_value();
      const bool touching = circle_box_contact(at, 0.3f, cx - hx, cz - hz, cx + hx, cz + hz).has_value();
      if (!near || touching) continue;
      if (std::any_of(s.close_calls.begin(), s.close_calls.end(), [&](const CloseCall& c) { return c.car == car.node; }))
        continue;
      s.close_calls.push_back({car.node, s.clock});
      award_trick(s, scene, ui, "CLOSE CALL", 60);
    }
  }
  const float ch = std::cos(r.heading), sh = std::sin(r.heading);
  if (!r.tunnel && (std::fabs(ch) > 0.7f || std::fabs(sh) > 0.7f)) {
    // Crossings repeat every 110 along x and 58 along z. At x = 215, z = 120 the nearest is column
    // 2, row 2, centred on 220, 116: 5 and 4 away, so inside the 8 by 5 limits.
    const int64_t c = std::clamp<int64_t>(round_i64(r.pos.x / 110.0f), -2, 2);
    const int64_t row = round_i64(r.pos.z / 58.0f);
    if (std::fabs(r.pos.x - 110.0f * static_cast<float>(c)) <= 8.0f && row >= 0 && row <= 50 &&
        std::fabs(r.pos.z - 58.0f * static_cast<float>(row)) <= 5.0f) {
      float t = std::fmod(signal_phase(s.city.seed, c, row) + s.clock, 24.0f);
      if (t < 0.0f) t += 24.0f;
      // Riding along z has green for the first 10.5 s, along x from 12 to 22.5. At t = 11 both
      // directions count as red.
      const bool green = std::fabs(ch) > 0.7f ? t < 10.5f : (t >= 12.0f && t < 22.5f);
      // Remembering the crossing stops it paying again on each update spent inside it.
      if (!green && s.last_red_light != std::pair{c, row}) {
        s.last_red_light = std::pair{c, row};
        award_trick(s, scene, ui, "RED LIGHT", 120);
      }
    }
  }
  // At x = 56, z = 70 this gives column 0, row 1: a strip centred on x = 55, from z = 67 to 107.
  const int64_t ac = floor_i64((r.pos.x - 13.3f) / 110.0f), ar = floor_i64((r.pos.z - 9.0f) / 58.0f);
  const bool in_alley = ar >= 0 && ar <= 49 && ac >= -2 && ac <= 1 &&
                        r.pos.z <= 58.0f * static_cast<float>(ar) + 49.0f &&
                        std::fabs(r.pos.x - (110.0f * static_cast<float>(ac) + 55.0f)) <= 3.0f;
  if (in_alley) {
    if (!s.alley || s.alley->column != ac || s.alley->row != ar) s.alley = AlleyStretch{ac, ar, r.pos.z};
  } else if (s.alley) {
    const float entry = s.alley->entry_z;
    s.alley.reset();
    // Distance is measured from the entry point, so entering at 70 and leaving at 108 pays, while
    // turning back out at 66 does not.
    if (std::fabs(r.pos.z - entry) > 30.0f) award_trick(s, scene, ui, "ALLEY RUN", 250);
  }
}

}  // namespace ravonta::game
