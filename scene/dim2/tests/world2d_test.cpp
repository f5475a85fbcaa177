// The Box2D side on its own, and the checks that keep Box2D's assertions from ever firing.
#include "scene/dim2/world2d.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "scene/graph/physics.hpp"
#include "scene/physics/tests/world_fixture.hpp"

namespace tesmo {
namespace {

using World = TestWorld<PhysicsDim2>;
const Vector2 GRAVITY = World::gravity();

// Half of 9.81 times one second squared is 4.905. Box2D updates the velocity before the position,
// so the fall comes out a little longer: steps of 1/60 s would give about 4.987, within the
// tolerance of 0.1.
TEST(World2D, ABallFallsHalfGTSquaredInASecond) {
  World w;
  RigidBodyHandle ball = w.body(RigidBodyType::Dynamic, Vector2(0, 10));
  w.collider(ball, shape2d::Ball{0.5f});
  w.run(1.0f);
  EXPECT_NEAR(10.0f - w.at(ball).y, 4.905f, 0.1f);
}

TEST(World2D, ABallRestsOnABoxAndOnATriangleMesh) {
  shape2d::TriMesh strip;
  strip.vertices = {{-5, -1}, {5, -1}, {5, 0}, {-5, 0}};
  strip.triangles = {{0, 1, 2}, {0, 2, 3}};
  const ShapeDescription2D grounds[] = {shape2d::Cuboid{Vector2(5, 0.5f)}, strip};
  // The box has half height 0.5 around the origin, so its top is at 0.5. The upper edge of the
  // strip is at y = 0. The centre of the ball rests one radius higher, at 1.0 and at 0.5.
  const float tops[] = {0.5f, 0.0f};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    World w;
    RigidBodyHandle ground = w.body(RigidBodyType::Static, Vector2(0));
    ASSERT_TRUE(w.collider(ground, grounds[i]).is_valid());
    RigidBodyHandle ball = w.body(RigidBodyType::Dynamic, Vector2(0.3f, 3));
    w.collider(ball, shape2d::Ball{0.5f});
    w.run(3.0f);
    // Box2D keeps a skin of twice its linear slop around polygons.
    EXPECT_NEAR(w.at(ball).y, tops[i] + 0.5f, 0.02f);
  }
}

TEST(World2D, SensorsAndExcludedGroupsPassThrough) {
  struct Case {
    bool sensor;
    InteractionGroups collision;
    InteractionGroups solver;
    bool falls_through;
  };
  // The ground is in group 1 and accepts group 1. Only the first case keeps a solid contact: the
  // second makes the ball a sensor, the third is rejected by the contact filter, and the fourth
  // forms a contact that PreSolve switches off each step.
  const Case cases[] = {
      {false, {}, {}, false},
      {true, {}, {}, true},
      {false, {BitMask{2}, BitMask{2}}, {}, true},
      {false, {}, {BitMask{2}, BitMask{2}}, true},
  };
  for (const Case& c : cases) {
    World w;
    RigidBodyHandle ground = w.body(RigidBodyType::Static, Vector2(0));
    ColliderDescription2D g;
    g.shape = shape2d::Cuboid{Vector2(5, 0.5f)};
    g.collision_groups = g.solver_groups = {BitMask{1}, BitMask{1}};
    w.native.insert_collider(g, ground);
    RigidBodyHandle ball = w.body(RigidBodyType::Dynamic, Vector2(0, 2));
    ColliderDescription2D b;
    b.shape = shape2d::Ball{0.5f};
    b.sensor = c.sensor;
    b.collision_groups = c.collision;
    b.solver_groups = c.solver;
    w.native.insert_collider(b, ball);
    w.run(2.0f);
    // A ball held by the ground has its centre near y = 1. One that passes falls about 19.6 in two
    // seconds from y = 2, so -1 separates the two outcomes clearly.
    EXPECT_EQ(w.at(ball).y < -1.0f, c.falls_through);
  }
}

TEST(World2D, RevoluteLimitsHoldAndAMotorReachesItsVelocity) {
  World w;
  RigidBodyHandle anchor = w.body(RigidBodyType::Static, Vector2(0));
  RigidBodyHandle arm = w.body(RigidBodyType::Dynamic, Vector2(1, 0));
  w.collider(arm, shape2d::Ball{0.2f});
  JointDescription2D d;
  d.locked_axes = axis_bit(joint_axis::LIN_X) | axis_bit(joint_axis::LIN_Y);
  // The joint frame lies one unit to the left of the arm, which puts the pivot on the anchor at
  // the origin. The arm then swings on a circle of radius 1, and atan2 of its position is the
  // joint angle.
  d.local_frame2.translation = Vector2(-1, 0);
  d.limit_axes = axis_bit(joint_axis::ANG_2D);
  d.limits[joint_axis::ANG_2D] = JointLimits{0.5f, -0.5f};  // reversed: taken in order
  w.native.insert_joint(d, anchor, arm, Handle<Node>(1, 1));
  // Records the lowest angle over all 120 steps rather than the last one, so that a limit which
  // gave way for a moment would still be noticed.
  float lowest = 0.0f;
  for (int i = 0; i < 120; ++i) {
    w.run(DT);
    lowest = std::min(lowest, std::atan2(w.at(arm).y, w.at(arm).x));
  }
  // Box2D corrects a passed limit over a few steps.
  EXPECT_NEAR(lowest, -0.5f, 0.1f);

  World m;
  RigidBodyHandle base = m.body(RigidBodyType::Static, Vector2(0));
  // The wheel is centred on its pivot, so gravity exerts no torque and the motor alone decides the
  // final spin.
  RigidBodyHandle wheel = m.body(RigidBodyType::Dynamic, Vector2(0));
  m.collider(wheel, shape2d::Ball{0.5f});
  JointDescription2D motor;
  motor.locked_axes = axis_bit(joint_axis::LIN_X) | axis_bit(joint_axis::LIN_Y);
  motor.motor_axes = axis_bit(joint_axis::ANG_2D);
  motor.motors[joint_axis::ANG_2D] = JointMotor{2.0f, 0.0f, 0.0f, 1.0f, 100.0f, MotorModel::ForceBased};
  m.native.insert_joint(motor, base, wheel, Handle<Node>(1, 1));
  m.run(1.0f);
  EXPECT_NEAR(m.native.body(wheel)->angvel(), 2.0f, 0.01f);
}

// The body starts with an additional mass of 1 and no collider. A box of 1 by 1 at density 2
// weighs 2, for a total of 3, and density 4 makes it 5. The additional mass is kept through each
// change.
TEST(World2D, MassComesFromDensityAndTheAdditionalMass) {
  World w;
  RigidBodyHandle b = w.body(RigidBodyType::Dynamic, Vector2(0), 1.0f);
  EXPECT_FLOAT_EQ(w.native.body(b)->mass(), 1.0f);
  ColliderDescription2D d;
  d.shape = shape2d::Cuboid{Vector2(0.5f)};
  d.density = 2.0f;
  // Far from the body's origin: the inertia stays positive, Box2D's check passes.
  d.position.translation = Vector2(1.0e6f, -1.0e6f);
  ColliderHandle c = w.native.insert_collider(d, b);
  EXPECT_FLOAT_EQ(w.native.body(b)->mass(), 3.0f);
  w.native.collider(c)->set_density(4.0f);
  EXPECT_FLOAT_EQ(w.native.body(b)->mass(), 5.0f);
  w.run(0.1f);
}

TEST(World2D, ShapesBox2DWouldAssertOnAreRefused) {
  const float nan = NAN;
  const ShapeDescription2D refused[] = {
      shape2d::Ball{0.0f},
      shape2d::Ball{-1.0f},
      shape2d::Ball{nan},
      shape2d::Cuboid{Vector2(0.0f, 1.0f)},
      shape2d::Cuboid{Vector2(1.0f, -1.0f)},
      shape2d::Segment{Vector2(0.0f), Vector2(0.0f)},
      shape2d::Triangle{Vector2(0, 0), Vector2(1, 0), Vector2(2, 0)},     // collinear
      shape2d::Triangle{Vector2(0, 0), Vector2(1, 0), Vector2(0.001f, 0)},  // corners welded
      shape2d::Triangle{Vector2(0, 0), Vector2(1, 0), Vector2(0.5f, 1.0e-6f)},
      shape2d::Triangle{Vector2(0, 0), Vector2(1, 0), Vector2(0, INFINITY)},
      shape2d::TriMesh{},
      shape2d::TriMesh{{{0, 0}, {1, 0}}, {{0, 1, 5}}},
  };
  // Checks both levels: the translation yields no fixture, and the world then hands out an invalid
  // collider handle, so nothing reaches Box2D.
  for (const ShapeDescription2D& s : refused) {
    EXPECT_TRUE(box2d_fixtures(s).empty()) << s.index();
    World w;
    RigidBodyHandle b = w.body(RigidBodyType::Dynamic, Vector2(0));
    EXPECT_FALSE(w.collider(b, s).is_valid());
  }
  // A capsule is a box and two discs; a mesh keeps the triangles that pass.
  EXPECT_EQ(box2d_fixtures(shape2d::Capsule{}).size(), 3u);
  // The second triangle uses (0, 0), (1, 0) and (2, 0), which lie on a line, so it is dropped and
  // one polygon remains.
  shape2d::TriMesh mixed{{{0, 0}, {1, 0}, {0, 1}, {2, 0}}, {{0, 1, 2}, {0, 1, 3}}};
  EXPECT_EQ(box2d_fixtures(mixed).size(), 1u);
}

TEST(World2D, BadNumbersNeverReachBox2D) {
  World w;
  RigidBodyDescription2D d;
  d.position = Isometry2{Vector2(NAN, INFINITY), UnitComplex{NAN, 0.0f}};
  d.linvel = Vector2(NAN);
  d.linear_damping = -5.0f;
  d.gravity_scale = INFINITY;
  RigidBodyHandle b = w.native.insert_body(d);
  w.collider(b, shape2d::Ball{0.5f});
  JointDescription2D j;
  j.locked_axes = axis_bit(joint_axis::LIN_X) | axis_bit(joint_axis::LIN_Y);
  j.limit_axes = axis_bit(joint_axis::ANG_2D);
  j.limits[joint_axis::ANG_2D] = JointLimits{NAN, -INFINITY};
  // Both ends are the same body. The joint record still exists and can be looked up by its handle,
  // but no Box2D joint stands behind it.
  ImpulseJointHandle same = w.native.insert_joint(j, b, b, Handle<Node>(1, 1));
  EXPECT_FALSE(w.native.joint(same)->is_active());
  w.native.body(b)->add_force(Vector2(INFINITY), true);
  w.native.body(b)->set_linvel(Vector2(1.0e30f), true);
  // The three steps take a length that is not a number together with infinite gravity, then a
  // vanishing length, then an enormous one. The position must still be finite after all of them.
  w.native.step(NAN, w.parameters, Vector2(INFINITY));
  w.native.step(1.0e-30f, w.parameters, GRAVITY);
  w.native.step(1.0e30f, w.parameters, GRAVITY);
  EXPECT_TRUE(std::isfinite(w.at(b).x) && std::isfinite(w.at(b).y));
}

// The scenarios of this test and the next two live in the shared fixture header and run here with
// the 2D physics types.
TEST(World2D, SleepersWakeWhenWhatHoldsThemIsRemovedOrMoved) {
  check_sleepers_wake_when_their_support_goes<PhysicsDim2>();
}

TEST(World2D, ASleeperWakesWhenTheColliderUnderItChanges) {
  check_a_sleeper_wakes_when_the_collider_under_it_changes<PhysicsDim2>();
}

TEST(World2D, ASleeperWakesWhenItLosesTheColliderItRestsOn) {
  check_a_sleeper_wakes_when_it_loses_the_collider_it_rests_on<PhysicsDim2>();
}

}  // namespace
}  // namespace tesmo
