/*
 * Runs the game from the title screen through riding, crashing and the end screen, one step for
 * each call of ride_update. That call first reads the keys and the pad and may change the phase,
 * then steps the phase it finds itself in, places the rider, moves city, traffic and camera along
 * with the new position, and writes the HUD texts last. GameState carries the run from one update
 * to the next, while board_step works on the rider alone and reports crashes and landings through
 * the callbacks in BoardWorld. Crashes and an expired clock can change the phase in the middle of
 * an update, so the phase is tested again after such steps.
 */
#include "game/game/ride.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "core/log.hpp"
#include "core/save_file.hpp"
#include "engine/input.hpp"
#include "resource/io.hpp"
#include "game/city/collision.hpp"
#include "game/city/queries.hpp"
#include "game/game/autopilot.hpp"
#include "game/game/nodes.hpp"
#include "game/game/numeric.hpp"
#include "game/game/pose.hpp"
#include "game/game/scenery.hpp"
#include "game/game/sounds.hpp"
#include "game/game/street.hpp"
#include "game/game/traffic.hpp"
#include "game/game/tricks.hpp"
#include "scene/camera.hpp"
#include "scene/graph/graph.hpp"
#include "scene/scene_record.hpp"
#include "ui/user_interface.hpp"

namespace ravonta::game {

using tesmo::KeyCode;
using tesmo::Vector3;

namespace {

constexpr std::string_view SEPARATOR = "  \u00b7  ";

std::string_view district_label(float z) { return district_name(district_at(z)); }

tesmo::UnitQuaternion axis_angle(float angle, Vector3 axis) { return glm::angleAxis(angle, axis); }

bool pressed(const tesmo::InputState& input, KeyCode key) { return input.is_key_pressed(tesmo::PhysicalKey(key)); }
// A key that went down during this update counts as held for it even when it is up again by
// now: at a low frame rate a short tap goes down and up between two updates, and would be lost.
bool held(const tesmo::InputState& input, KeyCode key) {
  return input.is_key_down(tesmo::PhysicalKey(key)) || pressed(input, key);
}

}  // namespace

// Moves the board by one update: speed and heading first, then the ground under the old and the
// new position decides between rolling, leaving the ground and hitting a step. The caller must
// look at the phase afterwards, because world.bail may have been called. dt must be above zero, as
// the climb rate of the ground is divided by it.
void board_step(RiderState& r, const Controls& c, float dt, const BoardWorld& world) {
  const float thr = std::clamp(c.throttle, -1.0f, 1.0f), st = std::clamp(c.steer, -1.0f, 1.0f);
  // The top speed grows with distance but counts only up to 17 m/s, reached after 5000 m.
  const float vmax = 15.0f + 0.0004f * r.odometer;
  // The throttle moves towards the input by at most 2.5 a second, so a full push from rest takes
  // 0.4 s.
  r.throttle_s += std::clamp(thr - r.throttle_s, -2.5f * dt, 2.5f * dt);
  // Neutral throttle aims at 8 m/s. At the start of a run full throttle adds 15 - 8 = 7 for 15
  // m/s, and full braking takes off 5.5 for 2.5 m/s, so braking alone does not stop the board.
  const float k = r.throttle_s >= 0.0f ? std::max(std::min(vmax, 17.0f) - 8.0f, 0.0f) : 5.5f;
  const float target = std::min(vmax, 8.0f) + r.throttle_s * k;
  const float speed_before = r.speed;
  r.steer_s = smooth(r.steer_s, st, 9.0f, dt);
  if (r.grounded) {
    // Speed changes by at most 9 m/s² when braking, 5 when gaining speed and 1.8 when coasting
    // down.
    const float rate = r.throttle_s < -0.2f ? 9.0f : (target > r.speed ? 5.0f : 1.8f);
    r.speed += std::clamp(target - r.speed, -rate * dt, rate * dt);
    // Turning gets quicker with speed until the cap of 2.7 rad/s, met at about 10.6 m/s. In the
    // air the yaw rate is zero, so the board flies straight on.
    r.yaw_rate = r.steer_s * std::min(0.9f + 0.17f * r.speed, 2.7f);
  } else {
    r.yaw_rate = 0.0f;
  }
  r.heading += r.yaw_rate * dt;
  const float x = r.pos.x, y = r.pos.y, z = r.pos.z;
  const float nx = x + std::sin(r.heading) * r.speed * dt, nz = z + std::cos(r.heading) * r.speed * dt;

  // The tunnel flag selects the ground level. It is set only near x = -110, in the first or last
  // 40 m of the band from z 2851 to 3181, and only when coming from outside the band; a rider
  // already above it at z 3000 stays on the upper level. Once set it lasts until z leaves the
  // band.
  const bool was_outside = !(z > 2851.0f && z < 3181.0f);
  const bool in_band = nz > 2851.0f && nz < 3181.0f;
  if (r.tunnel) r.tunnel = in_band;
  else if (std::fabs(nx + 110.0f) <= 9.3f && in_band && (nz < 2891.0f || nz > 3141.0f) && was_outside) r.tunnel = true;

  const float g0 = world.ground(x, z, r.tunnel), g1 = world.ground(nx, nz, r.tunnel);
  bool air = !r.grounded, stopped = false, step_rule = false;
  float ny = y;

  auto jump = [&] {
    r.grounded = false;
    // Climbing speed carries into the jump: on a ramp rising at 2 m/s the board leaves at 8.8 m/s.
    // A downward speed counts as zero, so an ollie going downhill keeps its full 6.8.
    r.vy = std::max(r.vy, 0.0f) + 6.8f;
    r.spin = 0.0f;
    air = true;
  };
  if (r.grounded) {
    const float dg = g1 - g0;
    // A rise above 0.32 m in one update is a step and not a slope. An ollie is still taken here,
    // but the speed check further down applies to it as well.
    if (dg > 0.32f) {
      step_rule = true;
      if (c.ollie) jump();
    } else if (dg < -0.3f) {
      // A drop of more than 0.3 m lets the board fall, with the vertical speed it had from the
      // last slope.
      r.grounded = false;
      air = true;
    } else {
      // Rise over distance travelled; the floor of 0.001 m avoids a division by zero when the
      // board stands still.
      const float slope = dg / std::max(dt * r.speed, 0.001f);
      // A small bump crossed slowly looks like a very steep slope. A rise of 0.2 m over 0.1 m
      // gives a slope of 2, and at 60 updates a second a climb rate of 12 m/s, which the next jump
      // would add to its own. So the board is set on the new height with no vertical speed.
      if (std::fabs(slope) > 1.2f) {
        r.vy = 0.0f;
        ny = g1;
        if (c.ollie) jump();
      } else if (dg < 0.0f && r.vy - 27.0f * dt > dg / dt) {
        r.grounded = false;
        air = true;
      } else {
        // While rolling, the vertical speed is that of the ground, which is what the crest test
        // and a jump start from in the next update.
        r.vy = dg / dt;
        r.speed = std::max(r.speed - 10.8f * slope * dt, 0.0f);
        r.pitch = smooth(r.pitch, -std::atan(slope), 12.0f, dt);
        ny = g1;
        if (c.ollie) jump();
      }
    }
  }
  bool touchdown = false;
  if (air) {
    r.vy -= 18.0f * dt;
    const float ay = y + r.vy * dt;
    r.spin += std::clamp(c.spin, -1.0f, 1.0f) * 9.5f * dt;
    r.pitch = smooth(r.pitch, 0.12f, 6.0f, dt);
    // The landing is tested against the ground at the new position, in the same update as the
    // take-off too, so an ollie onto higher ground can touch down at once.
    if (g1 >= ay) {
      ny = g1;
      touchdown = true;
    } else {
      ny = ay;
    }
  }
  // This comes before the position is written: after a bail the board still stands in front of the
  // step, and at 4 m/s or less it merely stops there.
  if (step_rule) {
    if (r.speed > 4.0f) {
      world.bail("CURBED!");
      return;
    }
    r.speed = 0.0f;
    // With an ollie that already reached the higher ground, the touchdown is where it stands.
    stopped = true;
  }
  if (!stopped) r.pos = Vector3{nx, ny, nz};
  r.accel = (r.speed - speed_before) / std::max(dt, 0.001f);
  r.odometer += r.speed * dt;
  if (touchdown) {
    r.grounded = true;
    const float vland = r.vy;
    r.vy = 0.0f;
    // The spin is measured against the nearest half turn and may miss it by 0.55 rad, about 31
    // degrees. A spin of 3.0 is 0.14 short of one half turn and lands; 2.3 is 0.84 short and
    // bails.
    const float n = std::round(r.spin / PI);
    if (std::fabs(r.spin - n * PI) > 0.55f) {
      world.bail("SKETCHY LANDING!");
      return;
    }
    // Adds the landed half turns to the lasting offset, so that after one the board rolls on
    // backwards and after two it faces forwards again.
    r.yaw_offset = std::fmod(r.yaw_offset + n * PI, 2.0f * PI);
    r.spin = 0.0f;
    // The landing speed, downwards and so negative, is kept for pose_springs, which uses it up as
    // the crouch.
    r.impact = vland;
    if (world.landed) world.landed(static_cast<int64_t>(n), vland);
  }
}

// Distance in metres, 100 a slice, and the trick points. Once end_run has stored the final score
// that value is returned, until new_run clears it.
uint32_t run_score(const GameState& s) {
  if (s.final_score) return *s.final_score;
  return saturating_u32(s.rider.odometer) + 100u * s.slices + s.trick_points;
}

std::string status_text(const GameState& s) {
  const std::string street = street_name(s.rider.pos.x, s.rider.pos.z, s.rider.tunnel);
  // The factor 2.237 turns metres a second into miles an hour: 10 m/s shows as 22.4.
  return fmt::format("{:>4.1f} MPH   {:>6} m\nSLICES {}   SCORE {}\n{}{}{}", s.rider.speed * 2.237f,
                     saturating_u32(s.rider.odometer), s.slices, run_score(s), district_label(s.rider.pos.z),
                     street.empty() ? "" : SEPARATOR, street);
}

std::string clock_text(const GameState& s) {
  if (s.phase == RidePhase::Title || s.autopilot) return "";
  if (!s.timed) return "FREE RIDE";
  const uint32_t secs = saturating_u32(s.time_left);
  return fmt::format("{}:{:02}", secs / 60, secs % 60);
}

std::string end_screen_text(std::string_view title, uint32_t score, std::string_view marker, uint32_t metres,
                            uint32_t slices, uint32_t crashes, std::string_view district, std::string_view street) {
  return fmt::format(
      "{}\nSCORE {}{}\n{} m  \u00b7  {} slices  \u00b7  {} crashes\nmade it to {}{}{}\n\n[1] timed run    [2] free "
      "ride    [Esc] quit",
      title, score, marker, metres, slices, crashes, district, street.empty() ? "" : SEPARATOR, street);
}

// Text that does not parse as a number counts as a best score of 0.
uint32_t parse_best(std::string_view text) {
  return parse_u32(trim_white_space(text)).value_or(0);
}

uint32_t read_best_file(const std::string& path) {
  // A folder in the file's place reads as no best score (a stream would throw there).
  auto bytes = tesmo::FsResourceIo::read_all(path);
  if (bytes.is_err()) return 0;
  const auto& data = bytes.value();
  return parse_best(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

void write_best_file(uint32_t score, const std::string& path) {
  const std::string digits = std::to_string(score);
  // A failed write only costs the file: the new best still counts for this run of the game.
  (void)tesmo::save_file(path, std::span(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()));
}

void reset_rider(RiderState& r, tesmo::Scene& scene) {
  r.pos = r.start;
  r.heading = r.speed = r.vy = 0.0f;
  r.grounded = true;
  r.tunnel = false;
  r.phase_time = 0.0f;
  r.odometer = 0.0f;
  r.spin = r.yaw_offset = r.throttle_s = r.steer_s = r.yaw_rate = r.accel = r.pitch = 0.0f;
  if (r.rig) reset_body_pose(r);
  write_pose(scene, r.model_node, Vector3{0.0f}, tesmo::UnitQuaternion(1.0f, 0.0f, 0.0f, 0.0f));
}

void place_rider_nodes(const RiderState& r, tesmo::Scene& scene) {
  const float h = r.heading;
  write_pose(scene, r.root_node, r.pos, tesmo::UnitQuaternion(std::cos(h / 2), 0.0f, std::sin(h / 2), 0.0f));
  // With a rig the torso leans as well, so the board itself tilts about a third as much.
  const float a1 = -r.steer_s * (r.rig ? 0.12f : 0.35f);
  const float a2 = 0.04f * r.throttle_s + r.pitch;
  const float a3 = r.yaw_offset + r.spin;
  // The rightmost turn acts first: spin, then pitch, then lean. Lean and pitch therefore stay tied
  // to the direction of travel even when the board rides backwards.
  const tesmo::UnitQuaternion lean = axis_angle(a1, {0, 0, 1}) * axis_angle(a2, {1, 0, 0}) * axis_angle(a3, {0, 1, 0});
  write_pose(scene, r.board_node, std::nullopt, lean);
}

// Starts a run from any phase. The old cells and cars leave the scene before the streamer that
// lists them is replaced, or their nodes would stay behind; the rider is reset before streaming,
// which loads around his position.
void new_run(GameState& s, bool timed, tesmo::Scene& scene, tesmo::ui::UserInterface& ui) {
  s.timed = timed;
  for (auto& [key, cell] : s.city.cells) unload_cell(scene, std::move(cell));
  s.city.cells.clear();
  for (const TrafficCar& car : s.city.traffic)
    if (scene.graph.is_valid_handle(car.node)) scene.graph.remove_node(car.node);
  s.city.traffic.clear();
  s.run_seed += 1;
  // The seed was raised just before, so successive runs are built from different seeds.
  s.city = CityStreamer(s.run_seed, s.fx);
  reset_rider(s.rider, scene);
  stream_cells(s.city, scene, s.assets, s.rider.pos.x, s.rider.pos.z, 0);
  s.slices = 0;
  s.trick_points = 0;
  s.final_score.reset();
  s.time_left = 90.0f;
  // Checkpoint and district begin at the rider's own position, so the starting place pays no time
  // bonus.
  s.checkpoint = floor_i64(s.rider.pos.z / 348.0f);
  s.district = district_at(s.rider.pos.z);
  clear_combo(s, ui);
  s.grind.reset();
  s.hopped = false;
  s.phase = RidePhase::Riding;
  s.close_calls.clear();
  s.last_red_light.reset();
  s.alley.reset();
  s.crashes = 0;
  s.ap_lane_x = s.rider.pos.x;
  s.ride_start = s.clock;
  s.cam_yaw = s.rider.heading;
  set_text(ui, s.hud.popup, "");
}

void end_run(GameState& s, tesmo::ui::UserInterface& ui) {
  // The combo is banked before the score is read, so that points from it count in the final score
  // and the best.
  bank_combo(s, ui);
  s.grind.reset();
  const uint32_t score = run_score(s);
  s.final_score = score;
  s.phase = RidePhase::Ended;
  // The end screen measures its delay before accepting keys from this zero.
  s.rider.phase_time = 0.0f;
  std::string_view marker;
  // An autopilot drive never counts the clock down: its score is no timed run's to keep.
  if (s.timed && !s.autopilot && score > s.best) {
    s.best = score;
    write_best_file(score);
    marker = "  NEW BEST!";
  }
  const float x = s.rider.pos.x, z = s.rider.pos.z;
  set_text(ui, s.hud.popup,
           end_screen_text(s.timed ? "TIME UP" : "FREE RIDE OVER", score, marker, saturating_u32(s.rider.odometer),
                           s.slices, s.crashes, district_label(z), street_name(x, z, s.rider.tunnel)));
  s.popup_timer = 0.0f;
}

// Leaving in the middle of a ride still banks the combo and saves a best score. On the title or
// end screen it does nothing, so a run is not ended twice.
void end_run_before_exit(GameState& s, tesmo::ui::UserInterface& ui) {
  if (s.phase == RidePhase::Riding || s.phase == RidePhase::Crashed) end_run(s, ui);
}

void bail(GameState& s, tesmo::Scene& scene, tesmo::ui::UserInterface& ui, std::string_view label) {
  // A second crash report in the same update stops here, so one fall costs one crash and 3 s.
  if (s.phase != RidePhase::Riding) return;
  RiderState& r = s.rider;
  // Must be read before clear_combo, since the popup names the points lost.
  const uint32_t lost = s.combo_points * s.combo_mult;
  clear_combo(s, ui);
  s.grind.reset();
  s.crashes += 1;
  const bool clocked = s.timed && !s.autopilot;
  if (clocked) s.time_left -= 3.0f;
  s.phase = RidePhase::Crashed;
  r.phase_time = 0.0f;
  // The body is thrown along the heading a little slower than a fast board but never below 2 m/s:
  // 10 m/s on the board gives 10, and 5 gives 6.
  const float b = 0.8f * r.speed + 2.0f;
  r.tumble = Vector3{std::sin(r.heading) * b, 4.5f, std::cos(r.heading) * b};
  s.shake = 1.0f;
  play_sfx(s, scene, SFX_CRASH);
  if (s.autopilot) {
    s.ap_bails += 1;
    tesmo::Log::info(fmt::format("RAVONTA autopilot bail #{}: {} after {:.1f}s of riding, x={:.1f}, y={:.1f}, "
                                 "z={:.0f}, speed={:.1f}, {}",
                                 s.ap_bails, label, s.clock - s.ride_start, r.pos.x, r.pos.y, r.pos.z, r.speed,
                                 district_label(r.pos.z)));
  }
  const std::string suffix = clocked ? fmt::format("   -{:.0f}s", 3.0f) : "";
  if (lost == 0) {
    // Without a lost combo the penalty has a line to itself, so its leading spaces are cut off.
    const size_t first = suffix.find_first_not_of(' ');
    set_text(ui, s.hud.popup, fmt::format("{}\n{}", label, first == std::string::npos ? "" : suffix.substr(first)));
  } else {
    set_text(ui, s.hud.popup, fmt::format("{}\ncombo lost: {}{}", label, lost, suffix));
  }
  s.popup_timer = 2.2f;
}

namespace {

// Whether a traffic car stands on a respawn spot, with room around it.
bool traffic_blocks(const CityStreamer& city, float x, float z, float g) {
  for (const TrafficCar& car : city.traffic) {
    // Cars 2.5 m or more above or below the spot are on another level and do not block it.
    if (std::fabs(car.y - g) >= 2.5f) continue;
    // The extra room is 3 m in x and 5 m in z, whichever way the car drives.
    const bool blocked = car.along_z ? std::fabs(x - car.lane) < car.half_width + 3.0f &&
                                           std::fabs(z - car.along) < car.half_length + 5.0f
                                     : std::fabs(x - car.along) < car.half_length + 3.0f &&
                                           std::fabs(z - car.lane) < car.half_width + 5.0f;
    if (blocked) return true;
  }
  return false;
}

// The spots walked back from the crash, 1.5 m apart, and how far the wider search along the
// street goes each way when none of them is free.
constexpr int SPOTS_BEHIND = 30;
constexpr int SPOTS_ALONG = 100;

// Whether the board, put down at p, crashes at its first collision test, before it has moved:
// it touches something other than a wall (a wall only pushes it aside).
bool crashes_at_once(const CityStreamer& city, Vector3 p, uint8_t layer) {
  const std::optional<ObstacleHit> hit = obstacle_contact(city, p.x, p.z, p.y, 0.3f, layer);
  return hit && hit->kind != ObstacleKind::Wall;
}

// Where the rider goes back on the board, squared to the quarter turn h = (sin, cos): the first
// free spot behind the crash, else where it lies. But lying against what it crashed into, it
// would crash again the moment it rides on, and again after every respawn while cars queued
// behind it, stopped for it, keep every spot behind taken; then it goes to the nearest free
// spot along the street either way. None at all: where it lies.
std::optional<Vector3> respawn_spot(const GameState& s, float sh, float ch) {
  const RiderState& r = s.rider;
  // Tests the spot k steps of 1.5 m along the heading, negative behind, against both cars and
  // obstacles, with a wider margin than riding uses.
  auto free_at = [&](int k) -> std::optional<Vector3> {
    const float qx = r.pos.x + sh * 1.5f * static_cast<float>(k), qz = r.pos.z + ch * 1.5f * static_cast<float>(k);
    const float g = ground_height(s.city, qx, qz, r.tunnel);
    if (traffic_blocks(s.city, qx, qz, g) || obstacle_contact(s.city, qx, qz, g, 1.2f, r.layer())) return std::nullopt;
    return Vector3{qx, g, qz};
  };
  // The first spot tried is the crash position itself, the last one 43.5 m behind it.
  for (int i = 0; i < SPOTS_BEHIND; ++i)
    if (auto q = free_at(-i)) return q;
  if (!crashes_at_once(s.city, r.pos, r.layer())) return std::nullopt;
  for (int k = 1; k <= SPOTS_ALONG; ++k) {
    // The nearer spots behind have already failed above, so the search goes back only from step
    // 30, while ahead it starts at step 1. It ends 150 m away on either side.
    if (k >= SPOTS_BEHIND)
      if (auto q = free_at(-k)) return q;
    if (auto q = free_at(k)) return q;
  }
  return std::nullopt;
}

// Back on the board on a free spot near the crash, squared to a quarter turn.
void respawn(GameState& s, tesmo::Scene& scene, tesmo::ui::UserInterface& ui) {
  RiderState& r = s.rider;
  // Rounds the heading to the nearest quarter turn: 2.0 rad is 1.27 quarters, which gives one
  // quarter, 1.57.
  const float h = static_cast<float>(round_i64(r.heading / (PI / 2.0f))) * (PI / 2.0f);
  if (const std::optional<Vector3> spot = respawn_spot(s, std::sin(h), std::cos(h))) r.pos = *spot;
  r.heading = h;
  r.speed = r.vy = r.spin = 0.0f;
  r.grounded = true;
  r.throttle_s = r.steer_s = r.yaw_rate = r.pitch = 0.0f;
  r.phase_time = 0.0f;
  if (r.rig) reset_body_pose(r);
  write_pose(scene, r.model_node, Vector3{0.0f}, tesmo::UnitQuaternion(1.0f, 0.0f, 0.0f, 0.0f));
  s.cam_yaw = h;
  s.hopped = false;
  s.phase = RidePhase::Riding;
  s.alley.reset();
  // Restarted here too, so the autopilot's log gives the riding time since the last respawn.
  s.ride_start = s.clock;
  s.ap_lane_x = r.pos.x;
  // The crash popup lasts 2.2 s and the fall about 1.6 s, so the text usually stays on into the
  // ride and is cleared by its timer.
  if (s.popup_timer <= 0.0f) set_text(ui, s.hud.popup, "");
}

// The fall off the board: the board slides to a stop and the body tumbles beside it.
void crashed_step(GameState& s, tesmo::Scene& scene, float dt) {
  RiderState& r = s.rider;
  r.phase_time += dt;
  r.speed = std::max(r.speed - 14.0f * dt, 0.0f);
  const float px = r.pos.x + std::sin(r.heading) * r.speed * dt, pz = r.pos.z + std::cos(r.heading) * r.speed * dt;
  // On contact the board stops at its last position instead of entering the obstacle.
  if (obstacle_contact(s.city, px, pz, std::max(r.pos.y, 0.0f), 0.3f, r.layer())) {
    r.speed = 0.0f;
  } else {
    r.pos.x = px;
    r.pos.z = pz;
  }
  const float g = ground_height(s.city, r.pos.x, r.pos.z, r.tunnel);
  // The board sinks at 4 m/s until it meets the ground; where the height is NaN there is nothing
  // to stop it and it goes on sinking.
  r.pos.y = std::isnan(g) ? r.pos.y - 4.0f * dt : std::max(r.pos.y - 4.0f * dt, g);
  // The body's path is computed afresh from the time since the crash, and holding t at 1.4 s
  // freezes it there.
  const float t = std::min(r.phase_time, 1.4f);
  // Rises to 0.56 m at 0.25 s and is back at zero after 0.5 s. The sideways path slows as it goes:
  // a throw of 10 m/s ends 8.1 m out.
  const float lift = 4.5f * t - 9.0f * t * t;
  const Vector3 world_offset{r.tumble.x * t * (1.0f - 0.3f * t), std::max(lift, 0.0f), r.tumble.z * t * (1.0f - 0.3f * t)};
  // The throw is in world axes, so it is turned back by the heading and yaw offset that
  // place_rider_nodes gives the nodes. Otherwise a board riding backwards would throw the body the
  // wrong way.
  const Vector3 local = axis_angle(-(r.heading + r.yaw_offset), {0, 1, 0}) * world_offset;
  // Lying flat starts once the lift is used up; the test on t keeps the first instant, where the
  // lift is zero too, from counting as landed.
  const tesmo::UnitQuaternion turn = lift <= 0.0f && t > 0.3f ? tesmo::UnitQuaternion(0.7071068f, 0.0f, 0.0f, 0.7071068f)
                                                              : axis_angle(7.0f * t, {1, 0, 0}) * axis_angle(3.0f * t, {0, 0, 1});
  write_pose(scene, r.model_node, local, turn);
  // The clock runs on during a fall but stops at zero; ride_update then ends the run once the fall
  // has been shown.
  if (s.timed && !s.autopilot) s.time_left = std::max(s.time_left - dt, 0.0f);
}

void riding_step(GameState& s, const Controls& c, float dt, tesmo::Scene& scene, tesmo::ui::UserInterface& ui) {
  BoardWorld world;
  world.ground = [&](float x, float z, bool tunnel) { return ground_height(s.city, x, z, tunnel); };
  // Called from inside board_step, this changes the phase at once, hence the test straight after
  // that call.
  world.bail = [&](std::string_view label) { bail(s, scene, ui, label); };
  world.landed = [&](int64_t half_turns, float vland) {
    play_sfx(s, scene, SFX_LAND);
    s.shake = std::max(s.shake, 0.25f);
    s.hopped = false;
    landing_tricks(s, scene, ui, half_turns, vland);
  };
  s.grind_cooldown = std::max(s.grind_cooldown - dt, 0.0f);
  bool skip_collision = false;
  // A grind takes the place of the board step, so the board's own ground and jump rules do not
  // apply while it lasts.
  if (s.grind) {
    grind_step(s, scene, ui, c.ollie, dt);
  } else {
    if (c.ollie && s.rider.grounded) s.hopped = false;
    board_step(s.rider, c, dt, world);
    if (s.phase != RidePhase::Riding) return;
    if (!s.rider.grounded) skip_collision = air_tricks(s, scene, ui);
  }
  if (s.phase != RidePhase::Riding || skip_collision) return;
  // The collision test works on a copy and may move, turn or slow it. The result is written back
  // before any bail, which takes the throw of the body from the rider's heading and speed.
  CollisionRider collider{s.rider.pos, s.rider.heading, s.rider.speed, s.rider.layer()};
  CollisionOutcome outcome = classify_collision(s.city, scene, collider);
  s.rider.pos = collider.pos;
  s.rider.heading = collider.heading;
  s.rider.speed = collider.speed;
  if (outcome.slices > 0) {
    s.slices += outcome.slices;
    // Each slice is worth a second on the clock besides its 100 points.
    s.time_left += static_cast<float>(outcome.slices);
    play_sfx(s, scene, SFX_SLICE);
  }
  if (outcome.bail) bail(s, scene, ui, *outcome.bail);
}

}  // namespace

void timed_run_step(GameState& s, tesmo::ui::UserInterface& ui, float dt) {
  if (s.timed && !s.autopilot) {
    s.time_left -= dt;
    if (s.time_left <= 0.0f) {
      s.time_left = 0.0f;
      end_run(s, ui);
      return;
    }
  }
  const float z = s.rider.pos.z;
  const int64_t cp = floor_i64(z / 348.0f);
  const District d = district_at(z);
  // Only a district further on than the furthest so far pays, so riding back and forth earns
  // nothing.
  if (d > s.district) {
    s.district = d;
    // Raising the checkpoint here as well means that crossing a district edge and a 348 m line in
    // one update pays 30 s, not 50.
    s.checkpoint = std::max(s.checkpoint, cp);
    s.time_left += 30.0f;
    std::string text(district_name(d));
    if (s.timed) text += fmt::format("\n+{:.0f}s", 30.0f);
    set_text(ui, s.hud.popup, text);
    s.popup_timer = 2.2f;
  } else if (cp > s.checkpoint) {
    s.checkpoint = cp;
    s.time_left += 20.0f;
    if (s.timed) {
      set_text(ui, s.hud.popup, fmt::format("CHECKPOINT\n+{:.0f}s", 20.0f));
      s.popup_timer = 2.2f;
    }
  }
}

namespace {

void camera_step(GameState& s, tesmo::Scene& scene, float dt) {
  const RiderState& r = s.rider;
  const float x = r.pos.x, y = r.pos.y, z = r.pos.z, v = r.speed;
  // Wrapped to half a turn either way so that the camera swings the short way round: from yaw 3.0
  // to heading -3.0 the difference of -6.0 becomes 0.28.
  float d = r.heading - s.cam_yaw;
  while (d > PI) d -= 2.0f * PI;
  while (d <= -PI) d += 2.0f * PI;
  s.cam_yaw = smooth(s.cam_yaw, s.cam_yaw + d, 5.5f, dt);
  const float a = s.cam_orbit ? *s.cam_orbit
                              : std::clamp(-0.3f * r.steer_s + 0.22f * std::sin(0.21f * s.clock), -0.45f, 0.45f);
  const float dist = 1.9f + 0.02f * v;
  // The ground height is held while the rider is in the air. The eye then follows 0.6 of a jump
  // and the point it looks at 0.7, so the jump shows on screen.
  s.cam_ground = smooth(s.cam_ground, r.grounded ? y : s.cam_ground, 6.0f, dt);
  // An angle of zero puts the camera straight behind the rider; the next two lines turn the offset
  // by the camera's yaw.
  const float p = std::sin(a) * dist, q = -std::cos(a) * dist;
  float ox = std::cos(s.cam_yaw) * p + std::sin(s.cam_yaw) * q;
  float oz = std::cos(s.cam_yaw) * q - std::sin(s.cam_yaw) * p;
  const float ey = s.cam_ground + 1.62f + 0.6f * (y - s.cam_ground);
  auto walled = [&](float px, float pz) {
    auto hit = obstacle_contact(s.city, px, pz, ey - 1.2f, 0.25f, r.layer());
    return hit && hit->kind == ObstacleKind::Wall;
  };
  if (walled(x + ox, z + oz)) {
    // Against a wall the camera moves in by steps of 0.11 of the distance and takes the first free
    // place. If none is free it uses 0.12 without a test.
    float scale = 0.12f;
    for (float candidate : {0.89f, 0.78f, 0.67f, 0.56f, 0.45f, 0.34f, 0.23f})
      if (!walled(x + candidate * ox, z + candidate * oz)) {
        scale = candidate;
        break;
      }
    ox *= scale;
    oz *= scale;
  }
  const Vector3 eye_target{x + ox, ey, z + oz};
  // The exponential form makes the easing independent of the frame rate.
  s.cam_pos = s.cam_pos + (eye_target - s.cam_pos) * (1.0f - std::exp(-14.0f * dt));
  // Shake fades by 2.5 a second: a crash shakes for 0.4 s, a landing's 0.25 for a tenth of a
  // second.
  s.shake = std::max(s.shake - 2.5f * dt, 0.0f);
  Vector3 eye = s.cam_pos + Vector3{0.22f * s.shake * std::sin(79.3f * s.clock),
                                    0.22f * s.shake * std::cos(115.9f * s.clock), 0.0f};
  if (s.phase == RidePhase::Riding && r.grounded) {
    const float w = 0.012f + 0.003f * v;
    eye += Vector3{0.6f * w * std::sin(7.3f * s.clock), w * std::sin((9.0f + v) * s.clock), 0.0f};
  }
  const Vector3 look = s.cam_orbit ? Vector3{x, y + 1.1f, z}
                                   : Vector3{x + 4.5f * std::sin(s.cam_yaw), s.cam_ground + 0.95f + 0.7f * (y - s.cam_ground),
                                             z + 4.5f * std::cos(s.cam_yaw)};
  s.cam_roll = smooth(s.cam_roll, -0.11f * r.steer_s, 5.0f, dt);
  // The camera looks along its local +Z.
  Vector3 forward = look - eye;
  // An eye on top of its target has no direction, and a vertical view has no right-hand side; both
  // fallbacks avoid normalising a zero vector.
  if (glm::length(forward) < 1e-6f) forward = Vector3{0, 0, 1};
  forward = glm::normalize(forward);
  Vector3 right = glm::cross(Vector3{0, 1, 0}, forward);
  if (glm::length(right) < 1e-6f) right = Vector3{1, 0, 0};
  right = glm::normalize(right);
  const Vector3 up = glm::cross(forward, right);
  const tesmo::UnitQuaternion facing = glm::quat_cast(glm::mat3(right, up, forward));
  write_pose(scene, s.camera, eye, glm::normalize(facing * axis_angle(s.cam_roll, {0, 0, 1})));
  if (auto* camera = scene.graph.typed_component<tesmo::Camera>(s.camera)) {
    // The view widens with speed from 88 degrees up to 94, reached at 15 m/s.
    const float fov = std::min(88.0f + 0.4f * v, 94.0f) * PI / 180.0f;
    tesmo::Projection projection = tesmo::perspective_projection({fov, 0.08f, 520.0f});
    if (*camera->projection() != projection) camera->set_projection(projection);
  }
}

void hud_texts(GameState& s, tesmo::ui::UserInterface& ui, float dt) {
  layout_hud(s.hud, ui);
  set_text(ui, s.hud.status, status_text(s));
  // A running score above the best is shown here at once, even in a free ride, though end_run
  // stores it for timed runs only.
  set_text(ui, s.hud.best, fmt::format("BEST {}", std::max(s.best, run_score(s))));
  set_text(ui, s.hud.clock, clock_text(s));
  // In the last ten seconds the clock blinks red four times a second.
  const bool red = s.timed && !s.autopilot && s.time_left < 10.0f && s.phase != RidePhase::Title &&
                   std::fmod(4.0f * s.clock, 1.0f) < 0.5f;
  ui.send_message(tesmo::ui::UiMessage::to_widget(
      s.hud.clock.widget, tesmo::ui::widget_message::Foreground{red ? tesmo::Color(255, 60, 60, 255)
                                                                    : tesmo::Color(255, 255, 255, 255)}));
  if (s.bank_timer > 0.0f) {
    s.bank_timer -= dt;
    if (s.bank_timer <= 0.0f) set_text(ui, s.hud.bank, "");
  }
}

}  // namespace

// With a step of zero the eased eye position stays as it is, so cam_pos must already be set; the
// camera is only turned and written from it.
void place_camera(GameState& s, tesmo::Scene& scene) { camera_step(s, scene, 0.0f); }

// Returns true when the game should close: on Escape, or when the autopilot's time is up. Both
// leave before the ride is stepped.
bool ride_update(GameState& s, float dt, const tesmo::InputState& input, const PadInput& pad, tesmo::Scene& scene,
                 tesmo::ui::UserInterface& ui) {
  s.clock += dt;
  if (pressed(input, KeyCode::Escape)) return true;
  const bool start = pressed(input, KeyCode::Enter) || pressed(input, KeyCode::NumpadEnter) || pad.start;
  const bool one = pressed(input, KeyCode::Digit1) || pressed(input, KeyCode::Numpad1);
  const bool two = pressed(input, KeyCode::Digit2) || pressed(input, KeyCode::Numpad2) || pad.west;
  const bool end_key = pressed(input, KeyCode::Backspace) || pad.select;
  RiderState& r = s.rider;

  switch (s.phase) {
    case RidePhase::Title:
    case RidePhase::Ended: {
      // The end screen ignores keys for 0.6 s, so a press meant for the ride does not skip it. The
      // start button repeats the last mode, and from the title it begins a timed run.
      const bool open = s.phase == RidePhase::Title || r.phase_time > 0.6f;
      if (open && one) new_run(s, true, scene, ui);
      else if (open && two) new_run(s, false, scene, ui);
      else if (open && start) new_run(s, s.phase == RidePhase::Title ? true : s.timed, scene, ui);
      else if (s.autopilot && r.phase_time > 2.0f) new_run(s, s.timed, scene, ui);
      break;
    }
    case RidePhase::Riding:
      if (!s.timed && !s.autopilot && end_key) end_run(s, ui);
      break;
    case RidePhase::Crashed:
      // After 1.6 s on the ground a timed run with no time left ends instead of putting the rider
      // back. The end key works in free rides only.
      if (!s.timed && !s.autopilot && end_key) end_run(s, ui);
      else if (r.phase_time > 1.6f && s.timed && !s.autopilot && s.time_left <= 0.0f) end_run(s, ui);
      else if (r.phase_time > 1.6f) respawn(s, scene, ui);
      break;
  }

  if (s.autopilot && s.clock > *s.autopilot) {
    tesmo::Log::info(fmt::format("RAVONTA autopilot done: {:.0f}s, {} bails, last run {:.1f}s to x={:.0f} z={:.0f} ({})",
                                 s.clock, s.ap_bails, s.clock - s.ride_start, r.pos.x, r.pos.z,
                                 district_label(r.pos.z)));
    return true;
  }

  Controls c;
  if (s.autopilot) {
    c = autopilot_controls(s);
  } else if (s.phase == RidePhase::Riding) {
    // Throttle keys replace the pad's value, and brake wins over forward. Steer and spin keys add
    // to it, so left and right together cancel out, and board_step clamps sums beyond 1.
    c.throttle = pad.throttle;
    c.steer = pad.steer;
    c.spin = pad.spin;
    if (held(input, KeyCode::KeyW) || held(input, KeyCode::ArrowUp)) c.throttle = 1.0f;
    if (held(input, KeyCode::KeyS) || held(input, KeyCode::ArrowDown)) c.throttle = -1.0f;
    if (held(input, KeyCode::KeyA) || held(input, KeyCode::ArrowLeft)) c.steer += 1.0f;
    if (held(input, KeyCode::KeyD) || held(input, KeyCode::ArrowRight)) c.steer -= 1.0f;
    c.ollie = pressed(input, KeyCode::Space) || pad.south;
    if (held(input, KeyCode::KeyQ)) c.spin += 1.0f;
    if (held(input, KeyCode::KeyE)) c.spin -= 1.0f;
  }

  switch (s.phase) {
    case RidePhase::Riding: riding_step(s, c, dt, scene, ui); break;
    case RidePhase::Crashed: crashed_step(s, scene, dt); break;
    case RidePhase::Ended: r.phase_time += dt; break;
    case RidePhase::Title: break;
  }
  // A bail in the step above skips both calls, and a clock that runs out in the first skips the
  // tricks.
  if (s.phase == RidePhase::Riding) {
    timed_run_step(s, ui, dt);
    if (s.phase == RidePhase::Riding) street_tricks(s, scene, ui, dt);
  }

  if (s.popup_timer > 0.0f) {
    s.popup_timer -= dt;
    // The end screen uses the same popup, so an expiring timer may clear it only during a ride or
    // a fall.
    if (s.popup_timer <= 0.0f && (s.phase == RidePhase::Riding || s.phase == RidePhase::Crashed))
      set_text(ui, s.hud.popup, "");
  }
  // From here on the order matters: the rider has his final position for this update before his
  // nodes, the city around him and the camera are set from it.
  pose_body(r, s.phase == RidePhase::Crashed, dt, scene);
  place_rider_nodes(r, scene);
  stream_cells(s.city, scene, s.assets, r.pos.x, r.pos.z, 2);
  traffic_step(s, scene, dt);
  street_step(s, scene, c.throttle, dt);
  camera_step(s, scene, dt);
  hud_texts(s, ui, dt);
  return false;
}

}  // namespace ravonta::game
