// Ragdolls: inactive, the bones pin kinematic limb bodies; active, simulated limb bodies move the
// bones; the switch hands the character body's velocity over.
#include <cmath>

#include <gtest/gtest.h>

#include "scene/graph/graph.hpp"
#include "scene/physics/collider.hpp"
#include "scene/physics/joint.hpp"
#include "scene/physics/ragdoll.hpp"
#include "scene/physics/rigid_body.hpp"
#include "scene/pivot.hpp"
#include "scene/testing/test_nodes.hpp"

namespace tesmo {
namespace {

// Steps a three-limb ragdoll above a floor and checks which side leads: the bones while it is
// inactive, the simulated bodies while it is active. Rig builds the skeleton, the bodies, the
// ragdoll node and the hip joints in one go, with bones and bodies starting at matching places.
// Tests then move the skeleton, flip the active flag or scale the ragdoll node, call run() and
// compare global positions, body types and velocities. Nothing is carried from one test to the
// next, as each builds its own graph.
constexpr float RAGDOLL_DT = 1.0f / 60.0f;

BaseBuilder ragdoll_named_at(std::string_view name, Vector3 at) {
  return BaseBuilder().with_name(name).with_local_transform(TransformBuilder().with_local_position(at).build());
}

// A skeleton of hips with two legs, a limb body per bone under the ragdoll node, ball joints
// between hips and legs, and a floor.
struct Rig {
  // The graph comes first because the initializers below, including the calls to bone(), already
  // build nodes in it.
  Graph graph;
  Handle<Node> root = PivotBuilder(BaseBuilder().with_name("Root")).build(graph);
  Handle<Node> floor;
  Handle<Node> skeleton = PivotBuilder(ragdoll_named_at("Skeleton", Vector3(0, 2, 0))).build(graph);
  Handle<Node> hips_bone = bone("Hips", skeleton, Vector3(0));
  // Bone positions are relative to the parent: (-0.3, -0.6) under hips at y = 2 is (-0.3, 1.4) in
  // the world, where the constructor puts the left body.
  Handle<Node> left_bone = bone("Left", hips_bone, Vector3(-0.3f, -0.6f, 0));
  Handle<Node> right_bone = bone("Right", hips_bone, Vector3(0.3f, -0.6f, 0));
  Handle<Node> ragdoll;
  Handle<Node> hips, left, right;

  // The order counts: the bodies must exist before the limb tree can name them, and the ragdoll
  // node before they can be linked under it. A change to a body's position here needs the same
  // change to its bone above.
  explicit Rig(bool active, bool deactivate_colliders = false) {
    // Centre at -0.5 with a half height of 0.5 puts the top of the floor at y = 0.
    floor = RigidBodyBuilder(ragdoll_named_at("Floor", Vector3(0, -0.5f, 0))).with_body_type(RigidBodyType::Static).build(graph);
    add_collider(floor, cuboid_shape(Vector3(10, 0.5f, 10)));
    hips = limb_body("Hips body", Vector3(0, 2, 0));
    left = limb_body("Left body", Vector3(-0.3f, 1.4f, 0));
    right = limb_body("Right body", Vector3(0.3f, 1.4f, 0));
    // A limb pairs a bone with its body and holds its child limbs, so this tree mirrors the
    // skeleton: hips with two legs.
    Limb root_limb{hips_bone, hips, {Limb{left_bone, left, {}}, Limb{right_bone, right, {}}}};
    ragdoll = RagdollBuilder(BaseBuilder().with_name("Ragdoll"))
                  .with_root_limb(root_limb)
                  .with_active(active)
                  .with_deactivate_colliders(deactivate_colliders)
                  .build(graph);
    // The ragdoll node has no transform, so the bodies keep their world positions under the new
    // parent.
    for (Handle<Node> b : {hips, left, right}) graph.link_nodes(b, ragdoll);
    // The joints sit at y = 1.7, halfway between the hips at 2 and the legs at 1.4. No parameters
    // are given, which leaves the default ball joint.
    for (auto [leg, at] : {std::pair{left, Vector3(-0.3f, 1.7f, 0)}, std::pair{right, Vector3(0.3f, 1.7f, 0)}})
      JointBuilder(ragdoll_named_at("Hip joint", at)).with_body1(hips).with_body2(leg).build(graph);
  }
  Handle<Node> bone(std::string_view name, Handle<Node> parent, Vector3 at) {
    Handle<Node> b = PivotBuilder(ragdoll_named_at(name, at)).build(graph);
    graph.link_nodes(b, parent);
    return b;
  }
  void add_collider(Handle<Node> body, ColliderShape shape) {
    graph.link_nodes(ColliderBuilder(BaseBuilder().with_name("Shape")).with_shape(std::move(shape)).build(graph), body);
  }
  // No body type is set, as the ragdoll switches it between kinematic and dynamic. With a radius
  // of 0.2 the balls start clear of each other: the nearest centres are 0.6 apart.
  Handle<Node> limb_body(std::string_view name, Vector3 at) {
    Handle<Node> b = RigidBodyBuilder(ragdoll_named_at(name, at)).build(graph);
    add_collider(b, ball_shape(0.2f));
    return b;
  }
  void run(int updates) {
    for (int i = 0; i < updates; ++i) graph.update(Vector2(0.0f), RAGDOLL_DT, GraphUpdateOptions{});
  }
  RigidBody& rb(Handle<Node> h) { return *graph.typed_component<RigidBody>(h); }
  Ragdoll& rd() { return *graph.typed_component<Ragdoll>(ragdoll); }
  // The fourth column of the matrix holds the translation.
  Vector3 global(Handle<Node> h) { return Vector3(graph.node(h).base().global_transform()[3]); }
  // Relies on the collider being the body's first child, which holds as add_collider() is what
  // links children to the bodies.
  const Collider& shape_of(Handle<Node> body) {
    return *graph.typed_component<Collider>(graph.node(body).base().children().front());
  }
};

// A ragdoll without limbs must neither crash nor fall silent: the failure is reported again in
// each of the three updates.
TEST(RagdollNode, AnEmptyRagdollLogsOneErrorAnUpdate) {
  Graph graph;
  PivotBuilder(BaseBuilder()).build(graph);
  graph.add_node(new_default_ragdoll());
  testing::LogCapture log;
  for (int i = 0; i < 3; ++i) graph.update(Vector2(0.0f), RAGDOLL_DT, GraphUpdateOptions{});
  size_t errors = 0;
  for (const std::string& line : log.lines()) errors += line.find("Operation failed! Reason: ") != std::string::npos;
  EXPECT_EQ(errors, 3u);
}

TEST(RagdollNode, InactiveBonesPinKinematicBodiesAndMakeCollidersSensors) {
  for (bool deactivate : {false, true}) {
    SCOPED_TRACE(deactivate);
    Rig rig(false, deactivate);
    // The animation moves the skeleton; the bodies follow without falling.
    rig.graph.node(rig.skeleton).base_mut().local_transform_mut().set_position(Vector3(1, 3, 0));
    // Half a second of updates: bodies left to gravity would have dropped well out of the
    // tolerance by then.
    rig.run(30);
    for (Handle<Node> b : {rig.hips, rig.left, rig.right})
      EXPECT_EQ(*rig.rb(b).body_type, RigidBodyType::KinematicPositionBased);
    EXPECT_NEAR(glm::distance(rig.global(rig.hips), Vector3(1, 3, 0)), 0.0f, 1e-3f);
    // The skeleton's (1, 3) plus the left bone's (-0.3, -0.6) gives (0.7, 2.4).
    EXPECT_NEAR(glm::distance(rig.global(rig.left), Vector3(0.7f, 2.4f, 0)), 0.0f, 1e-3f);
    // Being inactive does not by itself make the colliders sensors; the setting has to ask for it.
    EXPECT_EQ(*rig.shape_of(rig.left).is_sensor, deactivate);
  }
}

TEST(RagdollNode, AnActiveRagdollFallsIntoAPoseWithoutBlowingUpAndTheBonesFollow) {
  // Deactivating colliders is switched on although the ragdoll is active, to show that it has no
  // effect in this state.
  Rig rig(true, true);
  rig.run(240);
  for (Handle<Node> b : {rig.hips, rig.left, rig.right}) {
    const Vector3 p = rig.global(b);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_GT(p.y, 0.1f);  // resting on the floor with a 0.2 radius
    // A ball at rest on the floor has its centre at 0.2, so these bounds catch both sinking in and
    // hanging in the air.
    EXPECT_LT(p.y, 0.4f);
    EXPECT_LT(glm::length(*rig.rb(b).lin_vel), 0.5f);
    EXPECT_EQ(*rig.rb(b).body_type, RigidBodyType::Dynamic);
    EXPECT_FALSE(*rig.shape_of(b).is_sensor);
  }
  // The hip joints hold the legs near the hips.
  EXPECT_LT(glm::distance(rig.global(rig.hips), rig.global(rig.left)), 1.0f);
  // Each bone sits at its body (the bones' globals are recomputed right after writing).
  EXPECT_NEAR(glm::distance(rig.global(rig.hips_bone), rig.global(rig.hips)), 0.0f, 0.05f);
  EXPECT_NEAR(glm::distance(rig.global(rig.right_bone), rig.global(rig.right)), 0.0f, 0.05f);
}

// The velocity passes over when the ragdoll changes from inactive to active. One that is built
// active has no such change, so its limbs get nothing, but the character is made kinematic in both
// cases.
TEST(RagdollNode, SwitchingOnHandsTheCharacterVelocityOverOnce) {
  for (bool built_active : {false, true}) {
    SCOPED_TRACE(built_active);
    Rig rig(built_active);
    // Placed at x = 5, away from the limbs, and without a collider, so it cannot push them and any
    // sideways speed they gain comes from the hand-over.
    Handle<Node> character =
        RigidBodyBuilder(ragdoll_named_at("Character", Vector3(5, 1, 0))).with_lin_vel(Vector3(3, 0, 0)).build(rig.graph);
    rig.rd().character_rigid_body.set_value_and_mark_modified(Handle<RigidBody>(character));
    rig.run(1);
    if (!built_active) {
      // Inactive: the character is dynamic; now switch on.
      EXPECT_EQ(*rig.rb(character).body_type, RigidBodyType::Dynamic);
      // The velocity is set afresh, as the update before has already let gravity act on the
      // character.
      rig.rb(character).lin_vel.set_value_and_mark_modified(Vector3(3, 0, 0));
      rig.rd().is_active.set_value_and_mark_modified(true);
      rig.run(1);
    }
    // After the hand-over update the limbs move with the character's velocity (gravity aside).
    EXPECT_NEAR(rig.rb(rig.left).lin_vel->x, built_active ? 0.0f : 3.0f, 0.05f);
    EXPECT_EQ(*rig.rb(character).body_type, RigidBodyType::KinematicPositionBased);
  }
}

// A scale of zero leaves the ragdoll's transform without an inverse, so no local position can be
// worked out from a bone's global one. The exact comparison with the origin also rules out NaN.
TEST(RagdollNode, ASingularRagdollTransformPutsTheLimbBodiesAtItsOrigin) {
  Rig rig(false);
  rig.graph.node(rig.ragdoll).base_mut().local_transform_mut().set_scale(Vector3(0.0f));
  rig.run(2);
  EXPECT_EQ(*rig.graph.node(rig.left).base().local_transform().position(), Vector3(0.0f));
}

}  // namespace
}  // namespace tesmo
