// The game's whole state between two updates, owned boxed by the Game plugin.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/pool/handle.hpp"
#include "game/city/catalog.hpp"
#include "game/city/grid.hpp"
#include "game/city/queries.hpp"
#include "game/city/streamer.hpp"
#include "game/game/hud.hpp"
#include "game/game/pose.hpp"
#include "game/game/rig.hpp"
#include "game/game/settings.hpp"
#include "scene/fwd.hpp"
#include "sound/source.hpp"

namespace ravonta::game {

using NodeHandle = tesmo::Handle<tesmo::Node>;

// Only Riding lets the hum sound, lets lamp ranking use the rider's heading and lets traffic see
// the rider's speed; in the other phases traffic treats the rider as standing still.
enum class RidePhase : uint8_t { Title = 0, Riding = 1, Crashed = 2, Ended = 3 };

// Here gain is the fade position from 0 to 1, not the node's own gain: sound_step multiplies it by
// 0.4 before setting it on the node.
struct MusicTrack {
  NodeHandle node;
  float gain = 0.0f;
};

struct SoundBank {
  std::optional<uint8_t> music_district;
  // An empty entry holds the place of an effect that could not be made, so the indexes keep
  // matching SFX_GAINS.
  std::vector<std::optional<tesmo::SoundBufferResource>> sfx;
  std::vector<MusicTrack> music;
  NodeHandle hum;
};

struct RiderState {
  std::optional<BodyRig> rig;  // none when the rider model has no skeleton: the body rides rigid
  BodyPose pose;
  bool pose_reset = true;  // grounded in the pose's previous sub-step
  NodeHandle root_node, board_node, model_node;
  tesmo::Vector3 pos{0.0f};
  // Heading 0 faces +z and a quarter turn of PI / 2 faces +x: the forward direction in x and z is
  // (sin heading, cos heading).
  float heading = 0, speed = 0, vy = 0;
  float spin = 0, yaw_offset = 0, throttle_s = 0, steer_s = 0, yaw_rate = 0, accel = 0, pitch = 0, impact = 0;
  float phase_time = 0;
  tesmo::Vector3 tumble{0.0f};
  float odometer = 0;
  tesmo::Vector3 start{0.0f};
  bool grounded = true;
  bool tunnel = false;
  uint8_t layer() const { return tunnel ? 1 : 0; }
};

struct Grind {
  GrindHit hit;
  float sign = 1.0f;
  float time = 0.0f;
};

// The car is named by its node handle; an index into the traffic list would not last, because
// traffic_step erases cars and the later ones move up.
struct CloseCall {
  NodeHandle car;
  float time = 0.0f;
};

struct AlleyStretch {
  int64_t column = 0, row = 0;
  float entry_z = 0.0f;
};

struct GameState {
  GameState(uint64_t seed, bool fx) : city(seed, fx) {}

  SoundBank sound_bank;
  AssetCatalog assets;
  CityStreamer city;
  RiderState rider;
  Hud hud;
  std::vector<std::string> combo_names;
  std::vector<CloseCall> close_calls;
  std::optional<std::pair<int64_t, int64_t>> last_red_light;
  std::optional<AlleyStretch> alley;
  std::optional<Grind> grind;
  std::optional<int64_t> ap_turn_row;
  std::optional<float> cam_orbit;
  std::optional<uint32_t> final_score;
  Exposure exposure;
  float bloom = 1.0f;
  bool fx = true;
  bool probe_on = false;
  std::optional<float> autopilot;
  // take_due_shot uses this handle to find the scene's rendered frame.
  tesmo::Handle<tesmo::Scene> scene;
  NodeHandle camera, probe;
  int64_t checkpoint = 0;
  uint64_t run_seed = 1987;
  int64_t ap_avenue = 0;
  tesmo::Vector3 cam_pos{0.0f};
  // The clock is shared by the signals, the traffic that obeys them, the slices' motion and the
  // screenshot schedule, so these stay in step. probe_timer starts at 0, which makes the first
  // street_step request a capture at once.
  float cam_roll = 0, cam_yaw = 0, cam_ground = 0, probe_timer = 0, shake = 0, clock = 0;
  uint32_t slices = 0, trick_points = 0;
  float time_left = 90.0f;
  uint32_t combo_points = 0, combo_mult = 0;
  float combo_idle = 0, grind_cooldown = 0, popup_timer = 0;
  uint32_t crashes = 0, best = 0;
  float bank_timer = 0, ap_lane_x = 0;
  uint32_t ap_bails = 0;
  float ride_start = 0;
  bool timed = true;
  bool hopped = false;
  RidePhase phase = RidePhase::Title;
  District district = District::Downtown;
};

}  // namespace ravonta::game
