/*
 * Turns the rider's motion into a posed skeleton in three stages, run in order by pose_body.
 * pose_springs drives the damped springs of BodyPose from speed, steering, acceleration and
 * landings; pose_bones turns their values into rotations and joint places in model space, hips
 * first, then the chains from parent to child, then the legs; write_bones converts these into the
 * local transforms of the scene's nodes. The springs and the pose_reset flag carry over between
 * updates, while the posed bones are made anew.
 */
#include "game/game/pose.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "game/game/state.hpp"
#include "scene/graph/graph.hpp"
#include "scene/scene_record.hpp"

namespace ravonta::game {

using tesmo::UnitQuaternion;
using tesmo::Vector3;

namespace {

constexpr UnitQuaternion IDENTITY{1.0f, 0.0f, 0.0f, 0.0f};

// Unit quaternions take half the angle, with the real part first: a quarter turn about x is
// (0.707, 0.707, 0, 0).
UnitQuaternion rx(float a) { return UnitQuaternion(std::cos(a / 2), std::sin(a / 2), 0.0f, 0.0f); }
UnitQuaternion ry(float a) { return UnitQuaternion(std::cos(a / 2), 0.0f, std::sin(a / 2), 0.0f); }
UnitQuaternion rz(float a) { return UnitQuaternion(std::cos(a / 2), 0.0f, 0.0f, std::sin(a / 2)); }

// The velocity is updated first and the value moves with the new velocity, which keeps the spring
// steadier than the reverse order. k is the stiffness and c the damping; c below 2 * sqrt(k)
// overshoots. With k 121 that limit is 22, so the crouch spring with 9.9 swings past its target
// before it settles.
void advance(Spring& s, float target, float k, float c, float h) {
  s.velocity += (k * (target - s.value) - c * s.velocity) * h;
  s.value += s.velocity * h;
}

// The vector scaled to length one; a zero vector stays zero.
Vector3 unit(Vector3 v) {
  const float length = glm::length(v);
  return length != 0.0f ? v / length : v;
}

// The shortest rotation taking direction a onto direction b (both of length one or zero).
UnitQuaternion arc(Vector3 a, Vector3 b) {
  const Vector3 c = glm::cross(a, b);
  const float dot = glm::dot(a, b);
  const float c2 = glm::dot(c, c);
  // Parallel directions, opposite ones included, have no usable cross product as an axis and give
  // no rotation. The bound on dot keeps rounding from taking acos out of its range.
  if (glm::dot(a, a) == 0.0f || glm::dot(b, b) == 0.0f || c2 <= 1.4210855e-14f || std::fabs(dot) >= 1.0f)
    return IDENTITY;
  return glm::angleAxis(std::acos(dot), c / std::sqrt(c2));
}

// A leg as a two-bone chain from the posed hip joint to the foot's rest place on the board.
void solve_leg(const BodyRig& rig, const LegRoles& leg, PosedBones& out) {
  const auto& bones = rig.bones;
  const Vector3 a0 = bones[leg.thigh].rest_model_position, b0 = bones[leg.shin].rest_model_position;
  const Vector3 c0 = bones[leg.foot].rest_model_position, h0 = bones[rig.roles.hips].rest_model_position;
  const UnitQuaternion dh = out.turns[rig.roles.hips];
  const Vector3 xh = out.joints[rig.roles.hips];
  const Vector3 u = b0 - a0, f = c0 - b0;
  const float l1 = glm::length(u), l2 = glm::length(f);
  // Written as a negation so that NaN lengths also take this way out.
  if (!(l1 >= 0.001f && l2 >= 0.001f)) {
    // Too short a limb leaves the solver no reach: the leg is carried stiffly by the hips.
    for (uint8_t i : {leg.thigh, leg.shin, leg.foot}) {
      if (bones[i].parent) pose_bone(bones, out.turns, out.joints, i, IDENTITY);
      else out.joints[i] = bones[i].rest_model_position;
    }
    return;
  }
  const Vector3 a = xh + dh * (a0 - h0);
  const Vector3 d = c0 - a;
  const float dl = glm::length(d);
  // The distance from hip to foot is held just inside what the two bones can span, so the triangle
  // never collapses: two bones of 0.4 allow 0.001 to 0.799.
  const float r = std::min(l1 + l2 - 0.001f, std::max(std::fabs(l1 - l2) + 0.001f, dl));
  const Vector3 dn = d / std::max(dl, 0.0001f);
  // The knee bends the way it does at rest: its offset from the rest line between hip and foot,
  // made perpendicular to the present line. A leg straight at rest has no such offset and bends
  // along x.
  const Vector3 w = unit(c0 - a0);
  const Vector3 p = u - glm::dot(u, w) * w;
  const Vector3 pp = p - glm::dot(p, dn) * dn;
  const float ppl = glm::length(pp);
  const Vector3 n = ppl > 0.00001f ? pp / ppl : Vector3(1.0f, 0.0f, 0.0f);
  // Law of cosines, splitting the thigh into a part along the line and one across it: for bones of
  // 0.4 and a distance of 0.6 these are 0.3 and about 0.265.
  const float along = (r * r + l1 * l1 - l2 * l2) / (2.0f * r);
  const float side = std::sqrt(std::max(l1 * l1 - along * along, 0.0f));
  const Vector3 knee = a + along * dn + side * n;
  // The thigh first follows the hips and then takes the shortest turn to the knee; the shin does
  // the same from the thigh. This adds no twist about the bone beyond what the hips bring.
  const UnitQuaternion thigh = arc(unit(dh * u), unit(knee - a)) * dh;
  const UnitQuaternion shin = arc(unit(thigh * f), unit(c0 - knee)) * thigh;
  out.turns[leg.thigh] = thigh;
  out.joints[leg.thigh] = a;
  out.turns[leg.shin] = shin;
  out.joints[leg.shin] = knee;
  // The foot keeps its rest orientation on the board. Its joint is the end of the shin, which
  // meets the rest place when that was within reach.
  out.turns[leg.foot] = IDENTITY;
  out.joints[leg.foot] = knee + shin * f;
}

// The same rotation, also when written as its negation.
bool same_rotation(const UnitQuaternion& a, const UnitQuaternion& b) {
  return (a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w) ||
         (a.x == -b.x && a.y == -b.y && a.z == -b.z && a.w == -b.w);
}

}  // namespace

void BodyPose::reset_springs() {
  // The clock survives the reset, so the sine sways go on without a jump.
  const float t = time;
  *this = BodyPose{};
  time = t;
}

void reset_body_pose(RiderState& rider) {
  rider.pose.reset_springs();
  // The flag stands for having been on the ground in the last step; set here, it keeps a reset on
  // the ground from adding a landing kick.
  rider.pose_reset = true;
}

uint32_t pose_substeps(float dt) {
  // Steps of at most about 1/120 s keep the springs stable: 0.02 s gives ceil(2.4) = 3 steps.
  const float n = std::ceil(dt / (1.0f / 120.0f));
  // The ride caps its step; a broken one still gets a bounded count.
  if (!(n >= 1.0f)) return 1;
  return static_cast<uint32_t>(std::min(n, 1200.0f));
}

void pose_springs(RiderState& r, bool crashed, float dt) {
  BodyPose& s = r.pose;
  // Turned more than a quarter turn from the direction of travel, the rider feels acceleration,
  // lean and steering from the other side.
  const float sigma = std::cos(r.yaw_offset) < 0.0f ? -1.0f : 1.0f;
  const float vert = r.grounded ? r.impact : r.vy;
  // Consumed once read, so one landing is not felt again by the next update.
  r.impact = 0.0f;
  const bool air = !r.grounded;
  const float crouch_in = std::clamp(-0.125f * vert, -0.4f, 1.0f);
  const float acc_in = std::clamp(sigma * r.accel, -10.0f, 10.0f);
  // The angle that balances the turn against gravity: speed 10 at a yaw rate of 0.5 gives atan(5 /
  // 9.81), about 0.47, under the limit of 0.6.
  const float lean_in = std::clamp(std::atan(sigma * r.yaw_rate * r.speed / 9.81f), -0.6f, 0.6f);
  const float spd_in = std::clamp(r.speed / 15.0f, 0.0f, 1.2f);
  const float steer_in = sigma * r.steer_s;
  const float lean = std::fabs(lean_in);
  const float crouch_target = 0.07f * std::max(-r.throttle_s, 0.0f) + 0.06f * spd_in + 0.035f + 0.05f * lean +
                              (air ? 0.17f : 0.0f);
  // A vert of -5 kicks with 1.4; softer landings still get 0.56.
  const float kick = 0.28f * std::max(-vert, 2.0f);
  const float raise = 0.18f + 0.9f * lean + (air ? 0.75f : 0.0f);
  const float elbow = (air ? 0.85f : 0.35f) + 0.4f * lean;
  const float pitch = 0.11f * r.throttle_s + 0.012f * acc_in;
  const float cape_amp = 0.1f * spd_in + 0.05f;
  const float cape_base = 0.75f * spd_in - 0.3f + 0.5f * std::min(crouch_in, 1.0f);
  const float cape_side = 0.4f * lean_in;

  const uint32_t n = pose_substeps(dt);
  const float h = dt / static_cast<float>(n);
  for (uint32_t step = 0; step < n; ++step) {
    s.time += h;
    const float t = s.time;
    // Leaving the ground with upward speed pushes the body out of its crouch.
    if (r.pose_reset && air && vert > 1.0f) s.crouch.velocity -= 1.8f;
    if (!r.pose_reset && !air) {
      s.crouch.velocity += kick;
      s.raise_f.velocity += 3.5f;
      s.raise_b.velocity += 3.5f;
      s.cape1.velocity += 1.5f;
      s.cape2.velocity += 2.5f;
      s.cape3.velocity += 3.5f;
    }
    // Updated in the first substep, so the take-off or landing impulse is added once per change
    // and not again in the remaining substeps.
    r.pose_reset = !air;
    // A crash leaves roll, twist and look where they are and flails the arms; the phase offsets
    // keep the two arms out of step.
    if (crashed) {
      advance(s.crouch, 0.25f, 64.0f, 8.0f, h);
      advance(s.pitch, 0.5f, 25.0f, 4.0f, h);
      advance(s.raise_f, 1.4f + 0.7f * std::sin(13.0f * t), 81.0f, 5.4f, h);
      advance(s.swing_f, 1.2f * std::sin(11.0f * t), 81.0f, 5.4f, h);
      advance(s.elbow_f, 0.8f, 64.0f, 6.4f, h);
      advance(s.raise_b, 1.4f + 0.7f * std::sin(13.0f * t + 2.0f), 81.0f, 5.4f, h);
      advance(s.swing_b, 1.2f * std::sin(11.0f * t + 1.0f), 81.0f, 5.4f, h);
      advance(s.elbow_b, 0.8f, 64.0f, 6.4f, h);
    } else {
      advance(s.crouch, crouch_target, 121.0f, 9.9f, h);
      advance(s.pitch, pitch + 0.02f * std::sin(0.9f * t), 49.0f, 8.4f, h);
      advance(s.roll, 0.55f * lean_in + 0.012f * std::sin(1.3f * t), 42.25f, 7.15f, h);
      advance(s.twist, 0.35f * steer_in + 0.04f * std::sin(0.7f * t), 36.0f, 8.4f, h);
      advance(s.look, 0.45f * steer_in, 25.0f, 8.0f, h);
      advance(s.raise_f, raise + 0.05f * std::sin(1.7f * t), 36.0f, 4.2f, h);
      advance(s.swing_f, 0.35f * lean_in - 0.35f * acc_in + 0.06f * std::sin(1.1f * t), 25.0f, 3.5f, h);
      advance(s.elbow_f, elbow, 49.0f, 7.0f, h);
      advance(s.raise_b, raise + 0.05f * std::sin(1.7f * t + 1.0f), 36.0f, 4.2f, h);
      advance(s.swing_b, -0.35f * lean_in - 0.35f * acc_in + 0.06f * std::sin(1.1f * t + 1.7f), 25.0f, 3.5f, h);
      advance(s.elbow_b, elbow, 49.0f, 7.0f, h);
    }
    // From cape1 to cape3 the sway grows and the stiffness falls, so the end of the cape swings
    // wider and trails behind. This runs in a crash as well.
    advance(s.cape1, 0.6f * (cape_amp * std::sin(7.0f * t) + cape_base), 20.25f, 3.6f, h);
    advance(s.side1, 0.05f * spd_in * std::sin(5.0f * t) - cape_side, 16.0f, 3.6f, h);
    advance(s.cape2, 0.85f * (1.5f * cape_amp * std::sin(9.3f * t + 1.0f) + cape_base), 15.21f, 3.12f, h);
    advance(s.side2, 0.05f * spd_in * std::sin(6.9f * t) - cape_side, 12.25f, 3.15f, h);
    advance(s.cape3, 1.1f * (2.0f * cape_amp * std::sin(11.6f * t + 2.0f) + cape_base), 10.89f, 2.64f, h);
    advance(s.side3, 0.05f * spd_in * std::sin(8.8f * t) - cape_side, 9.0f, 2.7f, h);
  }
}

PosedBones pose_bones(const BodyRig& rig, const BodyPose& s) {
  const auto& bones = rig.bones;
  const BoneRoles& roles = rig.roles;
  PosedBones out;
  out.turns.fill(IDENTITY);
  out.joints.fill(Vector3(0.0f));
  // A bone hanging from no rig bone keeps its rest place unless written below; only the hips
  // are meant to, and a model rigged otherwise still poses without breaking.
  for (size_t i = 0; i < BONE_COUNT; ++i)
    if (!bones[i].parent) out.joints[i] = bones[i].rest_model_position;

  // Hips, spine and chest take 0.35 of the pitch each, about 1.05 together; neck and head take
  // back 0.8, which keeps the head nearly level. Roll is shared out the same way.
  out.turns[roles.hips] = rx(0.35f * s.pitch.value) * rz(-0.35f * s.roll.value) * ry(0.3f * s.twist.value);
  // The crouch spring overshoots, so the drop is limited here. Lowered hips over resting feet are
  // what bends the knees in solve_leg.
  const float drop = std::clamp(s.crouch.value, -0.05f, 0.32f);
  out.joints[roles.hips] =
      bones[roles.hips].rest_model_position + Vector3(0.12f * s.roll.value, -drop, 0.1f * s.pitch.value);

  auto chain = [&](uint8_t i, const UnitQuaternion& q) {
    if (bones[i].parent) pose_bone(bones, out.turns, out.joints, i, q);
  };
  const UnitQuaternion torso = rx(0.35f * s.pitch.value) * rz(-0.35f * s.roll.value) * ry(0.35f * s.twist.value);
  chain(roles.spine, torso);
  chain(roles.chest, torso);
  chain(roles.neck, rx(-0.35f * s.pitch.value) * rz(0.35f * s.roll.value));
  chain(roles.head, rx(-0.45f * s.pitch.value) * rz(0.45f * s.roll.value) * ry(s.look.value - 0.5f * s.twist.value));
  chain(roles.arm_f.upper_arm, rx(-s.raise_f.value) * rz(s.swing_f.value));
  chain(roles.arm_f.forearm, rz(s.elbow_f.value));
  chain(roles.arm_f.hand, IDENTITY);
  chain(roles.arm_b.upper_arm, rx(s.raise_b.value) * rz(s.swing_b.value));
  chain(roles.arm_b.forearm, rz(s.elbow_b.value));
  chain(roles.arm_b.hand, IDENTITY);
  chain(roles.cape1, rx(s.cape1.value) * rz(s.side1.value));
  chain(roles.cape2, rx(s.cape2.value) * rz(s.side2.value));
  chain(roles.cape3, rx(s.cape3.value) * rz(s.side3.value));

  // The legs come last because they start from the hips' turn and joint set above.
  solve_leg(rig, roles.leg_f, out);
  solve_leg(rig, roles.leg_b, out);
  return out;
}

void write_bones(const BodyRig& rig, const PosedBones& posed, tesmo::Graph& graph) {
  const auto& bones = rig.bones;
  for (size_t i = 0; i < BONE_COUNT; ++i) {
    const BoneBinding& b = bones[i];
    tesmo::NodeInterface* node = graph.try_node(b.node);
    if (!node) continue;
    const UnitQuaternion model = posed.turns[i] * b.rest_model_rotation;
    UnitQuaternion rotation;
    std::optional<Vector3> position;
    if (b.parent) {
      const size_t p = *b.parent;
      // The conjugate undoes the parent's model rotation and leaves the local one. Bones with a
      // parent get no position, so their lengths stay as rigged.
      rotation = glm::conjugate(posed.turns[p] * bones[p].rest_model_rotation) * model;
    } else {
      const UnitQuaternion to_parent = glm::conjugate(b.parent_rest_model_rotation);
      rotation = to_parent * model;
      // The joint's shift from rest is in model space and has to be turned into the parent's axes
      // before it is added.
      position = b.rest_position + to_parent * (posed.joints[i] - b.rest_model_position);
    }
    const tesmo::Transform& current = node->base().local_transform();
    const bool turn = !same_rotation(*current.rotation(), rotation);
    const bool move = position && *current.position() != *position;
    if (!turn && !move) continue;
    tesmo::Transform& t = node->base_mut().local_transform_mut();
    if (turn) t.set_rotation(rotation);
    if (move) t.set_position(*position);
  }
}

void pose_body(RiderState& rider, bool crashed, float dt, tesmo::Scene& scene) {
  // Without a rig the springs rest too, and the impact is not consumed.
  if (!rider.rig) return;
  pose_springs(rider, crashed, dt);
  write_bones(*rider.rig, pose_bones(*rider.rig, rider.pose), scene.graph);
}

}  // namespace ravonta::game
