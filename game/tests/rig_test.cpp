// The rider's body rig and pose: binding the twenty bones of a hand-made skeleton and of the
// generated rider model, the forward-kinematics step, the springs of the pose with their kicks
// and limits, the leg solver keeping the feet on the board, and the writes to the bone nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "core/task/task.hpp"
#include "core/task/task_pool.hpp"
#include "game/game/pose.hpp"
#include "game/game/rig.hpp"
#include "game/game/state.hpp"
#include "import/gltf/loader.hpp"
#include "resource/io.hpp"
#include "import/model/instantiate.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/graph/graph.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/model.hpp"
#include "scene/pivot.hpp"
#include "scene/scene_record.hpp"

namespace ravonta::game {
namespace {

using tesmo::Matrix4;
using tesmo::UnitQuaternion;
using tesmo::Vector3;

// The scalar part comes first, so this is the rotation by nothing.
constexpr UnitQuaternion IDENTITY{1.0f, 0.0f, 0.0f, 0.0f};
// One frame at 60 per second, which pose_springs works through in two sub-steps.
constexpr float RIG_DT = 1.0f / 60.0f;

// The angle is in radians. The axis is normalised here, so callers may pass a rough one such as
// {1, 0.3, -0.2}, but a zero axis has no direction and gives NaN.
UnitQuaternion turn(float angle, Vector3 axis) { return glm::angleAxis(angle, glm::normalize(axis)); }

// Equal rotations, whichever sign each is written with.
bool same_turn(const UnitQuaternion& a, const UnitQuaternion& b, float eps = 1e-5f) {
  // A quaternion and its negative are the same rotation, hence the absolute value. The dot product
  // is the cosine of half the angle between the two, so the default eps of 1e-5 lets through about
  // 0.009 radians, half a degree, and 1e-4 about 0.028.
  return std::fabs(std::fabs(glm::dot(a, b)) - 1.0f) < eps;
}

// The limit is an absolute distance, and a NaN component fails the comparison instead of passing
// it.
bool near(Vector3 a, Vector3 b, float eps = 1e-5f) { return glm::length(a - b) < eps; }

// A rider model made of pivots: a root, a skeleton node turned about the vertical, and the
// twenty bones standing sideways on a board the way the generated rider does, one of them
// turned at rest.
struct Skeleton {
  // Owns the nodes; root and the handles in the map mean something only together with this scene's
  // graph.
  tesmo::Scene scene;
  NodeHandle root;
  // The transparent comparator lets add look up a parent by string_view without building a string.
  std::map<std::string, NodeHandle, std::less<>> nodes;

  Skeleton() { root = tesmo::PivotBuilder(tesmo::BaseBuilder().with_name("rider")).build(scene.graph); }

  // A pivot under the node of that name, or under the root when there is none.
  NodeHandle add(const std::string& name, std::string_view parent, Vector3 position,
                 UnitQuaternion rotation = IDENTITY) {
    tesmo::Transform t;
    t.set_position(position);
    t.set_rotation(rotation);
    tesmo::BaseBuilder base;
    base.with_name(name).with_local_transform(std::move(t));
    const NodeHandle h = tesmo::PivotBuilder(std::move(base)).build(scene.graph);
    auto it = nodes.find(parent);
    // An unknown parent name is not an error: the node goes under the root. A parent therefore has
    // to be added before its children, or they end up in the wrong place without a message.
    scene.graph.link_nodes(h, it == nodes.end() ? root : it->second);
    nodes[name] = h;
    return h;
  }
  tesmo::Graph& graph() { return scene.graph; }
};

// With this turn and the neck's, local values and model-frame values differ, so the tests can tell
// which of the two a field holds.
const UnitQuaternion SKELETON_TURN = turn(0.4f, {0, 1, 0});
const UnitQuaternion NECK_TURN = turn(0.3f, {0, 0, 1});

// Every bone but `without`; `mount`, when given, is a pivot between the chest and cape1.
Skeleton make_skeleton(std::string_view without = "", bool mount = false) {
  struct Row {
    const char* name;
    const char* parent;
    Vector3 at;  // local position
  };
  // Parents stand before their children because add links at once. Positions are offsets from the
  // parent: each knee lies 0.06 forward in x of its hip and foot, which gives the leg solver a
  // side to bend to, and the feet end up at a height of 1.12 - 0.05 - 0.41 - 0.33 = 0.33.
  const Row rows[] = {
      {"hips", "skeleton", {0, 1.12f, 0}},          {"spine", "hips", {0, 0.12f, 0}},
      {"chest", "spine", {0, 0.16f, 0}},            {"neck", "chest", {0, 0.22f, 0}},
      {"head", "neck", {0, 0.08f, 0}},              {"cape1", "chest", {-0.145f, 0.2f, 0}},
      {"cape2", "cape1", {-0.015f, -0.26f, 0}},     {"cape3", "cape2", {-0.015f, -0.26f, 0}},
      {"thigh.F", "hips", {0, -0.05f, 0.11f}},      {"shin.F", "thigh.F", {0.06f, -0.41f, 0.08f}},
      {"foot.F", "shin.F", {-0.06f, -0.33f, 0.05f}}, {"thigh.B", "hips", {0, -0.05f, -0.11f}},
      {"shin.B", "thigh.B", {0.06f, -0.41f, -0.08f}}, {"foot.B", "shin.B", {-0.06f, -0.33f, -0.05f}},
      {"upper_arm.F", "chest", {0, 0.17f, 0.2f}},   {"forearm.F", "upper_arm.F", {0.02f, -0.27f, 0.04f}},
      {"hand.F", "forearm.F", {0.02f, -0.24f, 0.02f}}, {"upper_arm.B", "chest", {0, 0.17f, -0.2f}},
      {"forearm.B", "upper_arm.B", {0.02f, -0.27f, -0.04f}}, {"hand.B", "forearm.B", {0.02f, -0.24f, -0.02f}},
  };
  Skeleton s;
  s.add("skeleton", "", Vector3(0.0f), SKELETON_TURN);
  for (const Row& row : rows) {
    // The comparison is by content since `without` is a string_view, and the empty default matches
    // no row. Children of a skipped bone still get built and hang from the root instead.
    if (row.name == without) continue;
    std::string_view parent = row.parent;
    // The name is wrapped because comparing two char pointers would compare addresses, not text.
    if (mount && std::string_view(row.name) == "cape1") {
      // The mount sits on the chest's joint, so it adds a rotation but no offset of its own. Its
      // name is not one of the rig's bones.
      s.add("cape_mount", "chest", {0, 0, 0}, turn(0.2f, {1, 0, 0}));
      parent = "cape_mount";
    }
    s.add(row.name, parent, row.at, std::string_view(row.name) == "neck" ? NECK_TURN : IDENTITY);
  }
  return s;
}

// The bone's rotation and joint relative to the model's root, as its nodes stand now.
Matrix4 model_frame(const tesmo::Graph& graph, NodeHandle root, const BoneBinding& bone) {
  // Callers read the joint from column 3 and the rotation with quat_cast.
  return relative_transform(graph, root, bone.node);
}

// The order is a contract: bones are stored by these indices, and a pass from 0 upwards poses a
// parent before its children only because of it.
TEST(BoneIndex, EveryNameInRigOrder) {
  const char* const order[] = {"hips",      "spine",  "chest",  "neck",        "head",      "cape1",  "cape2",
                               "cape3",     "thigh.F", "shin.F", "foot.F",     "thigh.B",   "shin.B", "foot.B",
                               "upper_arm.F", "forearm.F", "hand.F", "upper_arm.B", "forearm.B", "hand.B"};
  for (size_t i = 0; i < BONE_COUNT; ++i) {
    EXPECT_EQ(BONE_NAMES[i], order[i]);
    EXPECT_EQ(bone_index(order[i]), i) << order[i];
  }
  // A name outside the rig ends the process instead of returning an index. EXPECT_DEATH runs the
  // call in a child process, so the test carries on. The second case shows that capitals matter.
  EXPECT_DEATH(bone_index("tail"), "not a bone of the body rig: tail");
  EXPECT_DEATH(bone_index("Hips"), "not a bone of the body rig");
}

TEST(Bind, TwentyBonesWithParentsRestPoseAndRoles) {
  Skeleton s = make_skeleton();
  tesmo::test::LogCapture log;
  const std::optional<BodyRig> rig = bind(s.graph(), s.root);
  ASSERT_TRUE(rig);
  EXPECT_EQ(log.count("no skeleton"), 0u);
  const std::map<std::string_view, std::string_view> parents = {
      {"spine", "hips"},       {"chest", "spine"},     {"neck", "chest"},     {"head", "neck"},
      {"cape1", "chest"},      {"cape2", "cape1"},     {"cape3", "cape2"},    {"thigh.F", "hips"},
      {"shin.F", "thigh.F"},   {"foot.F", "shin.F"},   {"thigh.B", "hips"},   {"shin.B", "thigh.B"},
      {"foot.B", "shin.B"},    {"upper_arm.F", "chest"}, {"forearm.F", "upper_arm.F"}, {"hand.F", "forearm.F"},
      {"upper_arm.B", "chest"}, {"forearm.B", "upper_arm.B"}, {"hand.B", "forearm.B"}};
  for (size_t i = 0; i < BONE_COUNT; ++i) {
    const BoneBinding& b = rig->bones[i];
    EXPECT_EQ(b.node, s.nodes.at(std::string(BONE_NAMES[i]))) << BONE_NAMES[i];
    auto it = parents.find(BONE_NAMES[i]);
    // The map has no entry for the hips: they hang from the skeleton node, which is not a bone, so
    // their parent must be empty.
    if (it == parents.end()) EXPECT_FALSE(b.parent) << BONE_NAMES[i];
    else EXPECT_EQ(b.parent, std::optional<uint8_t>(bone_index(it->second))) << BONE_NAMES[i];
  }
  // Rest data: local values, and the model frame through the turned skeleton and neck.
  const BoneBinding& head = rig->bones[bone_index("head")];
  EXPECT_TRUE(near(head.rest_position, {0, 0.08f, 0}));
  EXPECT_TRUE(same_turn(head.rest_rotation, IDENTITY));
  EXPECT_TRUE(same_turn(head.rest_model_rotation, SKELETON_TURN * NECK_TURN));
  // The head has no rest turn of its own, so its model rotation and its parent's come out equal.
  EXPECT_TRUE(same_turn(head.parent_rest_model_rotation, SKELETON_TURN * NECK_TURN));
  // The neck's turn does not move its own joint, only what hangs below it, so the offsets up to
  // the neck simply add to 1.62 before the skeleton's turn. The head's offset on the next line
  // must go through both turns.
  const Vector3 neck_at = SKELETON_TURN * Vector3(0, 1.12f + 0.12f + 0.16f + 0.22f, 0);
  EXPECT_TRUE(near(head.rest_model_position, neck_at + SKELETON_TURN * (NECK_TURN * Vector3(0, 0.08f, 0))));
  const BoneBinding& hips = rig->bones[bone_index("hips")];
  EXPECT_TRUE(same_turn(hips.rest_model_rotation, SKELETON_TURN));
  // Although the hips have no parent in the rig, this rotation is still filled in, from the node
  // they hang from in the scene.
  EXPECT_TRUE(same_turn(hips.parent_rest_model_rotation, SKELETON_TURN));
  EXPECT_TRUE(near(hips.rest_model_position, SKELETON_TURN * Vector3(0, 1.12f, 0)));
  EXPECT_TRUE(same_turn(rig->bones[bone_index("neck")].rest_rotation, NECK_TURN));

  const BoneRoles& r = rig->roles;
  // The roles are listed in the order of `want`, and the two arrays are paired by position: hips
  // 0, legs 8 to 13, arms 14 to 19, then spine to head 1 to 4 and the cape 5 to 7. Swapping front
  // and back in one role would show as a wrong index.
  const uint8_t table[] = {r.hips,         r.leg_f.thigh,   r.leg_f.shin,   r.leg_f.foot,      r.leg_b.thigh,
                           r.leg_b.shin,   r.leg_b.foot,    r.arm_f.upper_arm, r.arm_f.forearm, r.arm_f.hand,
                           r.arm_b.upper_arm, r.arm_b.forearm, r.arm_b.hand, r.spine,        r.chest,
                           r.neck,         r.head,          r.cape1,        r.cape2,           r.cape3};
  const uint8_t want[] = {0, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 1, 2, 3, 4, 5, 6, 7};
  for (size_t i = 0; i < BONE_COUNT; ++i) EXPECT_EQ(table[i], want[i]) << i;
}

TEST(Bind, AnyMissingBoneLeavesNoRigAndOneWarning) {
  // A leaf of the cape, the last bone in rig order and the first. Without the hips, the spine and
  // the thighs hang from the root, and bind must still give a single warning, not one for each
  // bone.
  for (const char* missing : {"cape3", "hand.B", "hips"}) {
    Skeleton s = make_skeleton(missing);
    tesmo::test::LogCapture log;
    EXPECT_FALSE(bind(s.graph(), s.root)) << missing;
    EXPECT_EQ(log.count("RAVONTA: rider.glb has no skeleton; the body will stay rigid"), 1u) << missing;
  }
  // An empty stand-in for a missing model: no bones at all.
  tesmo::Scene scene;
  const NodeHandle empty = tesmo::PivotBuilder(tesmo::BaseBuilder()).build(scene.graph);
  tesmo::test::LogCapture log;
  EXPECT_FALSE(bind(scene.graph, empty));
  EXPECT_EQ(log.count("rider.glb has no skeleton"), 1u);
}

TEST(Bind, BonesAreFoundOnlyBelowTheModelRoot) {
  Skeleton s = make_skeleton("cape3");
  // bind searches from the root it is given, so starting at the chest also puts the hips, the
  // spine and both legs outside the model.
  s.root = s.nodes.at("chest");
  // A namesake outside the model does not count.
  tesmo::PivotBuilder(tesmo::BaseBuilder().with_name("cape3")).build(s.graph());
  tesmo::test::LogCapture log;
  EXPECT_FALSE(bind(s.graph(), s.root));
}

TEST(Bind, ABoneHangingFromANodeOutsideTheRig) {
  Skeleton s = make_skeleton("", true);
  const std::optional<BodyRig> rig = bind(s.graph(), s.root);
  ASSERT_TRUE(rig);
  const size_t cape1 = bone_index("cape1");
  const BoneBinding& b = rig->bones[cape1];
  // The parent is the direct scene parent and only if that is a bone; the chest two steps up does
  // not count. cape2 still finds cape1.
  EXPECT_FALSE(b.parent);
  EXPECT_EQ(rig->bones[bone_index("cape2")].parent, std::optional<uint8_t>(cape1));
  // The rotation comes from the real scene parent, so it includes the mount's turn, not just the
  // skeleton's.
  EXPECT_TRUE(same_turn(b.parent_rest_model_rotation, SKELETON_TURN * turn(0.2f, {1, 0, 0})));

  // The pose leaves it at rest (its children follow it), whatever the springs say.
  BodyPose pose;
  // The spring values are set by hand, with no stepping. The pitch matters too: it turns the
  // torso, and cape1 must not pick that up in the posed arrays.
  pose.cape1.value = 0.8f;
  pose.side1.value = 0.3f;
  pose.pitch.value = 0.4f;
  const PosedBones posed = pose_bones(*rig, pose);
  EXPECT_TRUE(same_turn(posed.turns[cape1], IDENTITY));
  EXPECT_TRUE(near(posed.joints[cape1], b.rest_model_position));
  // The local values come back equal to rest, so in the scene the bone is still carried along by
  // the mount and the chest above it.
  write_bones(*rig, posed, s.graph());
  const tesmo::Transform& t = s.graph().node(b.node).base().local_transform();
  EXPECT_TRUE(same_turn(*t.rotation(), b.rest_rotation));
  EXPECT_TRUE(near(*t.position(), b.rest_position));
  // Composing it like a child of the rig is a broken invariant.
  BoneRotations rotations;
  BonePositions positions;
  rotations.fill(IDENTITY);
  positions.fill(Vector3(0.0f));
  EXPECT_DEATH(pose_bone(rig->bones, rotations, positions, cape1, IDENTITY), "parent in the rig");
}

TEST(RelativeTransform, UpToTheAncestorOrTheRoot) {
  Skeleton s = make_skeleton();
  tesmo::Graph& g = s.graph();
  const NodeHandle head = s.nodes.at("head");
  const Matrix4 same = relative_transform(g, head, head);
  // For a node relative to itself the product is empty, so the result is the identity exactly and
  // needs no tolerance.
  EXPECT_EQ(same, Matrix4(1.0f));
  // The head relative to the neck is its own local matrix.
  EXPECT_EQ(relative_transform(g, s.nodes.at("neck"), head), g.node(head).base().local_transform().matrix());
  // An ancestor never met: the product runs up to the graph's root, the model root's place included.
  g.node(s.root).base_mut().local_transform_mut().set_position({5, 0, 0});
  const Matrix4 to_model = relative_transform(g, s.root, head);
  // foot.B is not above the head, so the walk does not stop at it and takes in the model root's
  // own offset. With the model root as ancestor that offset is left out, and the two results
  // differ by exactly the 5 just set.
  const Matrix4 to_root = relative_transform(g, s.nodes.at("foot.B"), head);
  EXPECT_TRUE(near(Vector3(to_root[3]), Vector3(to_model[3]) + Vector3(5, 0, 0)));
}

TEST(PoseBone, IdentityTurnsReproduceTheRestPose) {
  Skeleton s = make_skeleton();
  const BodyRig rig = *bind(s.graph(), s.root);
  const size_t hips = bone_index("hips");
  for (const UnitQuaternion hips_turn : {IDENTITY, turn(0.7f, {1, 0.3f, -0.2f})}) {
    BoneRotations rotations;
    BonePositions positions;
    rotations.fill(IDENTITY);
    positions.fill(Vector3(0.0f));
    // The hips have no rig parent, so pose_bone cannot compute them; their entries must be in
    // place before the loop reads them for the spine and the thighs.
    rotations[hips] = hips_turn;
    positions[hips] = rig.bones[hips].rest_model_position;
    // Rig order puts every parent before its children.
    for (size_t i = 0; i < BONE_COUNT; ++i)
      if (rig.bones[i].parent) pose_bone(rig.bones, rotations, positions, i, IDENTITY);
    for (size_t i = 0; i < BONE_COUNT; ++i) {
      const BoneBinding& b = rig.bones[i];
      // These rotations are turns away from rest in the model frame, not local rotations. With no
      // turn of its own a bone just repeats its parent's, so even the neck, which is turned at
      // rest, ends with the hips' turn.
      EXPECT_TRUE(same_turn(rotations[i], hips_turn)) << BONE_NAMES[i];
      if (!b.parent) continue;
      const BoneBinding& p = rig.bones[*b.parent];
      EXPECT_TRUE(near(positions[i], positions[*b.parent] + rotations[*b.parent] *
                                                                 (b.rest_model_position - p.rest_model_position)))
          << BONE_NAMES[i];
      // The whole body turns rigidly about the hips.
      EXPECT_TRUE(near(positions[i], positions[hips] + hips_turn * (b.rest_model_position -
                                                                    rig.bones[hips].rest_model_position)))
          << BONE_NAMES[i];
    }
  }
  BoneRotations rotations;
  BonePositions positions;
  // Index 20 is one past the last bone, and the hips fail the check for a parent. Both are
  // preconditions of pose_bone that end the process.
  EXPECT_DEATH(pose_bone(rig.bones, rotations, positions, 20, IDENTITY), "below 20");
  EXPECT_DEATH(pose_bone(rig.bones, rotations, positions, hips, IDENTITY), "parent in the rig");
}

TEST(PoseSprings, SubSteps) {
  const struct {
    float dt;
    uint32_t steps;
  } cases[] = {{1.0f / 60.0f, 2}, {0.05f, 6}, {1.0f / 120.0f, 1}, {0.0f, 1}, {0.001f, 1}, {std::nanf(""), 1}};
  for (const auto& c : cases) EXPECT_EQ(pose_substeps(c.dt), c.steps) << c.dt;
  RiderState r;
  pose_springs(r, false, 0.05f);
  // The clock moves by the whole frame time once, however many sub-steps the frame is split into.
  EXPECT_NEAR(r.pose.time, 0.05f, 1e-6f);
}

TEST(PoseSprings, LandingKicksOnceWithAtLeastTwiceTheFactor) {
  const struct {
    // The kick is 0.28 times the landing speed, taken as at least 2: 10 * 0.28 = 2.8, while a
    // speed of 1 counts as 2 and gives 0.56.
    float vland, kick;
  } cases[] = {{-10.0f, 2.8f}, {-1.0f, 0.56f}};
  for (const auto& c : cases) {
    RiderState r;
    // pose_reset doubles as the memory of having been grounded; false together with grounded true
    // is what reads as a landing.
    r.pose_reset = false;  // airborne in the previous sub-step
    r.grounded = true;
    r.impact = c.vland;
    // With so short a step the springs have no time to act, so the velocities read below are the
    // bare kicks.
    pose_springs(r, false, 1e-6f);
    EXPECT_NEAR(r.pose.crouch.velocity, c.kick, 1e-3f) << c.vland;
    // The arm and cape kicks are the same for both landing speeds; only the crouch scales with the
    // impact.
    EXPECT_NEAR(r.pose.raise_f.velocity, 3.5f, 1e-3f);
    EXPECT_NEAR(r.pose.raise_b.velocity, 3.5f, 1e-3f);
    EXPECT_NEAR(r.pose.cape1.velocity, 1.5f, 1e-3f);
    EXPECT_NEAR(r.pose.cape2.velocity, 2.5f, 1e-3f);
    EXPECT_NEAR(r.pose.cape3.velocity, 3.5f, 1e-3f);
    // The landing uses up the impact and sets the flag again, which is why the second call below
    // adds nothing.
    EXPECT_EQ(r.impact, 0.0f);
    EXPECT_TRUE(r.pose_reset);
    pose_springs(r, false, 1e-6f);
    EXPECT_NEAR(r.pose.crouch.velocity, c.kick, 1e-3f) << "the kick fires once";
  }
}

TEST(PoseSprings, TakeOffKicksOnlyAFastJump) {
  for (const float vy : {6.8f, 0.5f}) {
    RiderState r;  // standing in the previous sub-step, after a reset
    r.grounded = false;
    r.vy = vy;
    pose_springs(r, false, 1e-6f);
    // A negative crouch velocity stretches the body upwards. Leaving the ground at 0.5, as when
    // rolling off an edge, gives no kick.
    EXPECT_NEAR(r.pose.crouch.velocity, vy > 1.0f ? -1.8f : 0.0f, 1e-3f) << vy;
    // The flag is cleared even without a kick, or the next landing would go unnoticed.
    EXPECT_FALSE(r.pose_reset);
  }
}

// Holds a steady carve for 180 frames, three seconds, so that the springs have had time to move
// towards their targets. Other tests use the result as a pose that is well away from rest.
RiderState carving(float yaw_offset) {
  RiderState r;
  r.yaw_offset = yaw_offset;
  r.speed = 12.0f;
  r.yaw_rate = 0.8f;
  r.steer_s = 0.6f;
  for (int i = 0; i < 180; ++i) pose_springs(r, false, RIG_DT);
  return r;
}

TEST(PoseSprings, RidingSwitchMirrorsTheLeanAndTheHeadTurn) {
  // An offset of half a turn, pi, is what riding switch means here; the other inputs are the same
  // for both riders.
  const RiderState regular = carving(0.0f), switched = carving(3.14159265f);
  EXPECT_GT(regular.pose.roll.value, 0.1f);
  EXPECT_LT(switched.pose.roll.value, -0.1f);
  // The roll's slow sway is not mirrored; the lean and the head turn are.
  EXPECT_NEAR(regular.pose.roll.value, -switched.pose.roll.value, 0.03f);
  EXPECT_GT(regular.pose.look.value, 0.2f);
  // The head turn carries no sway, so it can be held to a far tighter tolerance than the roll.
  EXPECT_NEAR(regular.pose.look.value, -switched.pose.look.value, 1e-5f);
}

TEST(PoseSprings, CrashedFlailsTheArmsAndHoldsTheTorso) {
  RiderState r = carving(0.0f);
  // Copies, not references: they keep the values from just before the crash while r goes on
  // changing.
  const Spring roll = r.pose.roll, twist = r.pose.twist, look = r.pose.look;
  float low = 1e9f, high = -1e9f;
  for (int i = 0; i < 120; ++i) {
    pose_springs(r, true, RIG_DT);
    // The first second is left out, as the arms are still on their way up from the riding pose;
    // the range is taken over the second one.
    if (i >= 60) {
      low = std::min(low, r.pose.raise_f.value);
      high = std::max(high, r.pose.raise_f.value);
    }
  }
  // Exact equality is meant: while crashed the torso springs are not stepped at all, so even their
  // velocity stays for when the ride goes on.
  EXPECT_EQ(r.pose.roll.value, roll.value);
  EXPECT_EQ(r.pose.roll.velocity, roll.velocity);
  EXPECT_EQ(r.pose.twist.value, twist.value);
  EXPECT_EQ(r.pose.look.value, look.value);
  // Raised well above the riding pose and swinging round 1.4.
  EXPECT_GT(low, 0.5f);
  EXPECT_LT(high, 2.4f);
  EXPECT_GT(high - low, 0.4f);
  EXPECT_NEAR(r.pose.elbow_f.value, 0.8f, 0.05f);
}

TEST(PoseSprings, ResetRestsTheSpringsAndKeepsTheTime) {
  RiderState r = carving(0.0f);
  // Cleared first so that the check at the end proves the reset sets it.
  r.pose_reset = false;
  const float time = r.pose.time;
  reset_body_pose(r);
  EXPECT_EQ(r.pose.roll.value, 0.0f);
  EXPECT_EQ(r.pose.cape3.velocity, 0.0f);
  EXPECT_EQ(r.pose.time, time);
  EXPECT_TRUE(r.pose_reset);
}

TEST(PoseBones, TheHipsDropAtMost32CmAndRiseAtMost5) {
  Skeleton s = make_skeleton();
  const BodyRig rig = *bind(s.graph(), s.root);
  const Vector3 rest = rig.bones[rig.roles.hips].rest_model_position;
  const struct {
    float crouch, dy;
  } cases[] = {{5.0f, -0.32f}, {0.1f, -0.1f}, {-5.0f, 0.05f}};
  // A crouch of 0.1 lowers the hips by the same 0.1, while 5 and -5 run into the two limits.
  // Joints are in the model frame, so the difference of y is the drop itself.
  for (const auto& c : cases) {
    BodyPose pose;
    pose.crouch.value = c.crouch;
    EXPECT_NEAR(pose_bones(rig, pose).joints[rig.roles.hips].y - rest.y, c.dy, 1e-6f) << c.crouch;
  }
}

TEST(PoseBones, TheLegsBendAndTheFeetStayOnTheBoard) {
  Skeleton s = make_skeleton();
  const BodyRig rig = *bind(s.graph(), s.root);
  BodyPose pose;
  // The lowered hips give the solver room. A leg's two parts are about 0.422 and 0.339 long, 0.761
  // together, and at rest hip and foot are already 0.751 apart, so a leg is nearly straight before
  // the crouch.
  pose.crouch.value = 0.2f;
  pose.roll.value = 0.3f;
  pose.pitch.value = -0.2f;
  pose.twist.value = 0.4f;
  const PosedBones posed = pose_bones(rig, pose);
  for (const LegRoles& leg : {rig.roles.leg_f, rig.roles.leg_b}) {
    const Vector3 a0 = rig.bones[leg.thigh].rest_model_position, b0 = rig.bones[leg.shin].rest_model_position,
                  c0 = rig.bones[leg.foot].rest_model_position;
    EXPECT_TRUE(near(posed.joints[leg.foot], c0, 1e-4f));
    // The solver may place the knee anywhere it likes but must not stretch the thigh.
    EXPECT_NEAR(glm::length(posed.joints[leg.shin] - posed.joints[leg.thigh]), glm::length(b0 - a0), 1e-5f);
    // The foot does not inherit the turns of the hips, thigh and shin above it; it keeps its rest
    // orientation in the model frame.
    EXPECT_TRUE(same_turn(posed.turns[leg.foot], IDENTITY));
    // The thigh's posed rotation carries the rest thigh onto the knee, the shin's the rest shin onto the foot.
    EXPECT_TRUE(near(posed.joints[leg.thigh] + posed.turns[leg.thigh] * (b0 - a0), posed.joints[leg.shin], 1e-5f));
    EXPECT_TRUE(near(posed.joints[leg.shin] + posed.turns[leg.shin] * (c0 - b0), c0, 1e-4f));
    // The knee bends forward of the straight line, to the side it bends at rest.
    EXPECT_GT(posed.joints[leg.shin].x - (posed.joints[leg.thigh].x + c0.x) / 2, 0.0f);
  }
}

TEST(WriteBones, RestPoseAndOnlyRealChanges) {
  Skeleton s = make_skeleton();
  const BodyRig rig = *bind(s.graph(), s.root);
  // A default pose has its springs at zero, so writing it must change nothing that can be seen.
  const PosedBones rest = pose_bones(rig, BodyPose{});
  write_bones(rig, rest, s.graph());
  // Every bone of the rest pose stands where it was bound.
  for (const BoneBinding& b : rig.bones) {
    const tesmo::Transform& t = s.graph().node(b.node).base().local_transform();
    EXPECT_TRUE(same_turn(*t.rotation(), b.rest_rotation));
    EXPECT_TRUE(near(*t.position(), b.rest_position));
  }
  // The same rotation written with the other sign counts as unchanged: it stays as it stands.
  const BoneBinding& head = rig.bones[rig.roles.head];
  tesmo::Transform& t = s.graph().node(head.node).base_mut().local_transform_mut();
  const UnitQuaternion negated = -*t.rotation();
  t.set_rotation(turn(0.1f, {0, 1, 0})).set_rotation(negated);
  // Makes sure the negated form really is stored; otherwise the checks after the write would prove
  // nothing.
  ASSERT_EQ(t.rotation()->w, negated.w);
  write_bones(rig, rest, s.graph());
  const UnitQuaternion now = *s.graph().node(head.node).base().local_transform().rotation();
  // Compared exactly and with sign, unlike same_turn, because a rewrite with the equal rotation of
  // the other sign is just what must not happen.
  EXPECT_EQ(now.w, negated.w);
  EXPECT_EQ(now.x, negated.x);
  EXPECT_EQ(now.z, negated.z);
  // A real change is written.
  BodyPose pose;
  pose.look.value = 0.5f;
  write_bones(rig, pose_bones(rig, pose), s.graph());
  EXPECT_FALSE(same_turn(*s.graph().node(head.node).base().local_transform().rotation(), head.rest_rotation));
}

// The generated rider model, imported by the glTF loader and instantiated into a scene.
struct RiderModel : ::testing::Test {
  // A failed ASSERT leaves SetUp early, and gtest then skips the test body, so the tests can use
  // the rig without checking it again.
  void SetUp() override {
    const std::filesystem::path path = std::filesystem::path(TESMO_ASSETS_PARENT_DIR) / "assets" / "rider.glb";
    auto io = std::make_shared<tesmo::FsResourceIo>();
    tesmo::ResourceManager manager(io, std::make_shared<tesmo::TaskPool>(1));
    tesmo::GltfLoader loader(manager);
    // The load is asynchronous; block_on waits for it here, so the manager and the loader can
    // remain locals of SetUp.
    auto loaded = tesmo::block_on(loader.load(path.string(), io));
    ASSERT_TRUE(loaded.is_ok()) << loaded.error().display_text();
    model = ModelResource(tesmo::UntypedResource::new_ok(tesmo::Uuid::new_v4(), tesmo::ResourceKind::External,
                                                         std::move(*loaded)));
    root = tesmo::instantiate(model, scene);
    ASSERT_FALSE(root.is_none());
    // Capturing starts after the import, so only messages from bind are counted.
    tesmo::test::LogCapture log;
    rig = bind(scene.graph, root);
    ASSERT_TRUE(rig);
    EXPECT_EQ(log.count("no skeleton"), 0u);
  }
  // Declared before the scene and so destroyed after it: the resource outlives the nodes made from
  // it.
  ModelResource model;
  tesmo::Scene scene;
  NodeHandle root;
  std::optional<BodyRig> rig;
};

TEST_F(RiderModel, ImportsWithASkinOfTheTwentyBones) {
  // Sets, because several surfaces can list the same bone and the check is about which nodes are
  // used, not how often.
  std::set<NodeHandle> bones;
  size_t surfaces = 0;
  for (auto [h, node] : scene.graph.pool().iter()) {
    const tesmo::Mesh* mesh = node->component<tesmo::Mesh>();
    if (!mesh) continue;
    for (const tesmo::Surface& surface : mesh->surfaces()) {
      // A surface without bones is not skinned and has no part in the comparison.
      if (surface.bones().empty()) continue;
      ++surfaces;
      bones.insert(surface.bones().begin(), surface.bones().end());
    }
  }
  EXPECT_GT(surfaces, 0u);
  std::set<NodeHandle> rig_nodes;
  for (const BoneBinding& b : rig->bones) rig_nodes.insert(b.node);
  // Equality works both ways: no surface is skinned to a node outside the rig, and no bone of the
  // rig goes unused by the skin.
  EXPECT_EQ(bones, rig_nodes);
  // A smaller set would mean two bones were bound to the same node.
  EXPECT_EQ(rig_nodes.size(), BONE_COUNT);
  // Standing on the board: the feet at deck height, the head above the hips.
  EXPECT_LT(rig->bones[rig->roles.leg_f.foot].rest_model_position.y, 0.4f);
  EXPECT_GT(rig->bones[rig->roles.head].rest_model_position.y, 1.5f);
}

TEST_F(RiderModel, ThePoseMovesTheBonesAndKeepsTheirJoints) {
  RiderState r;
  // pose_body works on the state's own rig and does nothing while that is empty.
  r.rig = rig;
  r.speed = 12.0f;
  r.yaw_rate = 0.8f;
  r.steer_s = 0.6f;
  r.throttle_s = -0.5f;
  for (int i = 0; i < 90; ++i) {
    // Half a second in, clearing the flag and setting an impact fakes a landing without any
    // flight. The remaining second lets the kick die down before the pose is measured.
    if (i == 30) {
      r.pose_reset = false;  // coming down from a jump
      r.impact = -7.0f;
    }
    pose_body(r, false, RIG_DT, scene);
  }
  const tesmo::Graph& g = scene.graph;
  size_t turned = 0;
  for (size_t i = 0; i < BONE_COUNT; ++i) {
    const BoneBinding& b = rig->bones[i];
    // This compares local rotations, so a foot can count as turned even though it keeps its
    // orientation in the model frame: its node has to undo the turn of the shin.
    if (!same_turn(*g.node(b.node).base().local_transform().rotation(), b.rest_rotation, 1e-4f)) ++turned;
    if (!b.parent) continue;
    const BoneBinding& p = rig->bones[*b.parent];
    const float rest = glm::length(b.rest_model_position - p.rest_model_position);
    // The joints are read back from the scene nodes and not from the posed arrays, so the
    // conversion to local values in write_bones is tested along with the pose.
    const Vector3 joint(model_frame(g, root, b)[3]), parent_joint(model_frame(g, root, p)[3]);
    EXPECT_NEAR(glm::length(joint - parent_joint), rest, 1e-4f) << BONE_NAMES[i];
  }
  EXPECT_GE(turned, 15u);
  // The hips crouch, the feet stay on the board and keep their rest orientation.
  const BoneBinding& hips = rig->bones[rig->roles.hips];
  EXPECT_LT(model_frame(g, root, hips)[3].y, hips.rest_model_position.y - 0.03f);
  for (const LegRoles& leg : {rig->roles.leg_f, rig->roles.leg_b}) {
    const BoneBinding& foot = rig->bones[leg.foot];
    const Matrix4 m = model_frame(g, root, foot);
    EXPECT_TRUE(near(Vector3(m[3]), foot.rest_model_position, 1e-3f)) << BONE_NAMES[leg.foot];
    EXPECT_TRUE(same_turn(glm::quat_cast(Matrix4(m)), foot.rest_model_rotation, 1e-4f));
  }
}

TEST_F(RiderModel, WithoutARigThePoseDoesNothing) {
  RiderState r;
  r.speed = 12.0f;
  r.impact = -5.0f;
  pose_body(r, false, RIG_DT, scene);
  EXPECT_EQ(r.pose.time, 0.0f);
  // The springs are not run at all, so a pending impact stays pending and the pose clock stands
  // still.
  EXPECT_EQ(r.impact, -5.0f);
}

}  // namespace
}  // namespace ravonta::game
