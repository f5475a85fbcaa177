// The rider's body pose, made procedurally every update: seventeen damped springs integrated at
// 120 Hz drive a crouch that absorbs landings, a torso leaning into turns, a head looking into
// them, balancing arms, capes fluttering with speed and a flail while crashed; the rig composes
// them down the skeleton and a two-bone solver keeps the feet on the board.
#pragma once

#include <cstdint>

#include "game/game/rig.hpp"
#include "scene/fwd.hpp"

namespace ravonta::game {

struct RiderState;

struct Spring {
  float value = 0.0f, velocity = 0.0f;
};

struct BodyPose {
  Spring pitch, roll, crouch, twist, look;
  Spring raise_f, raise_b, swing_f, swing_b, elbow_f, elbow_b;
  Spring cape1, cape2, cape3, side1, side2, side3;
  float time = 0.0f;  // advanced by the sub-steps, never reset

  // Every spring back to rest; the time runs on.
  void reset_springs();
};

// After a reset or a respawn: the springs at rest and the rider counted as standing.
void reset_body_pose(RiderState& rider);

// The number of 1/120 s sub-steps an update of dt seconds is cut into (at least one).
uint32_t pose_substeps(float dt);

// Advances the springs over one update from the rider's motion (using up its landing impact).
void pose_springs(RiderState& rider, bool crashed, float dt);

// Each bone's turn relative to its rest orientation and its joint, both in the rider model's
// frame, for the springs' current values.
struct PosedBones {
  BoneRotations turns;
  BonePositions joints;
};
PosedBones pose_bones(const BodyRig& rig, const BodyPose& pose);

// Writes the posed bones to their nodes, only where a value changes.
void write_bones(const BodyRig& rig, const PosedBones& posed, tesmo::Graph& graph);

// The whole step of an update; nothing without a rig.
void pose_body(RiderState& rider, bool crashed, float dt, tesmo::Scene& scene);

}  // namespace ravonta::game
