// The Bullet side on its own: bodies, colliders and joints described by plain values, stepped at
// 60 Hz, checked against what the motion must be, with tolerances.
#include "scene/physics/world3d.hpp"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "core/sanitizer.hpp"
#include "scene/graph/physics.hpp"
#include "scene/physics/tests/world_fixture.hpp"

namespace tesmo {
namespace {

using World = TestWorld<PhysicsDim3>;
// TestWorld::run applies this same vector by itself; the copy here serves the one test that calls
// step directly.
const Vector3 GRAVITY = World::gravity();

// A dynamic body 1 m up, sliding along x at 5 m/s, never asleep.
RigidBodyHandle sliding_body(World& w) {
  // Built without the fixture's body(), which takes neither a velocity nor a sleep setting. The
  // caller still has to attach colliders: with half a metre below the centre, the shape starts
  // just touching a ground whose top is at 0.5, so friction acts from the first step with no drop
  // before it.
  RigidBodyDescription3D d;
  d.body_type = RigidBodyType::Dynamic;
  d.position.translation = Vector3(0, 1.0f, 0);
  d.linvel = Vector3(5, 0, 0);
  d.can_sleep = false;
  return w.native.insert_body(d);
}

TEST(World3D, ABallFallsHalfGTSquaredInASecond) {
  World w;
  RigidBodyHandle ball = w.body(RigidBodyType::Dynamic, Vector3(0, 10, 0));
  w.collider(ball, shape3d::Ball{0.5f});
  w.run(1.0f);
  // Semi-implicit Euler at 60 Hz overshoots the exact 4.905 m by 1.7 %.
  EXPECT_NEAR(10.0f - w.at(ball).y, 4.905f, 0.1f);
  // The speed gains 9.81/60 in each of 60 steps, so it adds up to 9.81 apart from rounding and can
  // be held to a tighter tolerance than the distance.
  EXPECT_NEAR(w.native.body(ball)->linvel().y, -9.81f, 0.01f);
}

// A 10 m square of ground at y = 0, as two triangles and as a height field.
shape3d::TriMesh flat_quad() {
  // Both triangles are wound so that their normals point up: for {0, 2, 1} the edges (10, 0, 10)
  // and (10, 0, 0) have the cross product (0, 100, 0).
  shape3d::TriMesh quad;
  quad.vertices = {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}};
  quad.triangles = {{0, 2, 1}, {0, 3, 2}};
  return quad;
}
shape3d::HeightField flat_field() {
  // Five samples a side make 4 x 4 cells, and the scale is the extent of the whole field, so each
  // cell is 2.5 m wide.
  shape3d::HeightField field;
  field.rows = field.columns = 5;
  field.heights.assign(25, 0.0f);
  field.scale = Vector3(10, 1, 10);
  return field;
}

TEST(World3D, ABallRestsOnABoxATriangleMeshAndAHeightField) {
  const ShapeDescription3D grounds[] = {shape3d::Cuboid{Vector3(5, 0.5f, 5)}, flat_quad(), flat_field()};
  // The cuboid is given by half extents around y = 0, so its top is at 0.5; the other two surfaces
  // lie at 0. The ball's centre must come to rest one radius higher, at 1.0, 0.5 and 0.5.
  const float tops[] = {0.5f, 0.0f, 0.0f};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    World w;
    RigidBodyHandle ground = w.body(RigidBodyType::Static, Vector3(0));
    ASSERT_TRUE(w.collider(ground, grounds[i]).is_valid());
    // Slightly off centre, so the ball lands neither on the diagonal shared by the two triangles
    // nor on the middle sample of the height field. The fall takes about 0.7 s, which leaves over
    // 2 s of the run to settle.
    RigidBodyHandle ball = w.body(RigidBodyType::Dynamic, Vector3(0.3f, 3, 0.2f));
    w.collider(ball, shape3d::Ball{0.5f});
    w.run(3.0f);
    EXPECT_NEAR(w.at(ball).y, tops[i] + 0.5f, 0.03f);
    EXPECT_NEAR(w.native.body(ball)->linvel().y, 0.0f, 0.05f);
  }
}

TEST(World3D, ABallDropsThroughAHoleOfAHeightField) {
  World w;
  RigidBodyHandle ground = w.body(RigidBodyType::Static, Vector3(0));
  shape3d::HeightField field;
  field.rows = field.columns = 11;
  field.heights.assign(121, 0.0f);
  field.scale = Vector3(10, 1, 10);
  // One flag per cell, not per sample: 11 samples a side give 10 x 10 cells, stored row by row
  // with a stride of 10.
  field.removed_cells.assign(100, false);
  // The four cells around the centre: a 2 m square hole under the ball.
  for (uint32_t r : {4u, 5u})
    for (uint32_t c : {4u, 5u}) field.removed_cells[r * 10 + c] = true;
  w.collider(ground, field);
  RigidBodyHandle ball = w.body(RigidBodyType::Dynamic, Vector3(0, 2, 0));
  w.collider(ball, shape3d::Ball{0.4f});
  // The control: a ball over cells that are still there must stop at its radius, which shows that
  // removing cells opens the field only where they were.
  RigidBodyHandle beside = w.body(RigidBodyType::Dynamic, Vector3(3, 2, 3));
  w.collider(beside, shape3d::Ball{0.4f});
  w.run(2.0f);
  EXPECT_LT(w.at(ball).y, -3.0f);
  EXPECT_NEAR(w.at(beside).y, 0.4f, 0.03f);
}

TEST(World3D, SensorsAndExcludedGroupsPassThrough) {
  struct Case {
    bool sensor;
    InteractionGroups groups;
    bool falls_through;
  };
  const Case cases[] = {
      {false, {}, false},
      {true, {}, true},
      {false, {BitMask{2}, BitMask{2}}, true},  // the ground is in group 1 only
      {false, {BitMask{1}, BitMask{1}}, false},
  };
  for (const Case& c : cases) {
    World w;
    RigidBodyHandle ground = w.body(RigidBodyType::Static, Vector3(0));
    // The description is filled in here because the fixture's collider() sets only shape and
    // position, not the sensor flag or the groups.
    ColliderDescription3D g;
    g.shape = shape3d::Cuboid{Vector3(5, 0.5f, 5)};
    g.collision_groups = {BitMask{1}, BitMask{1}};
    w.native.insert_collider(g, ground);
    RigidBodyHandle ball = w.body(RigidBodyType::Dynamic, Vector3(0, 2, 0));
    ColliderDescription3D b;
    b.shape = shape3d::Ball{0.5f};
    b.sensor = c.sensor;
    b.collision_groups = c.groups;
    w.native.insert_collider(b, ball);
    w.run(2.0f);
    // A ball that is held rests at y = 1.0 (top 0.5 plus radius 0.5), while one that passes
    // through drops almost 20 m in 2 s, so any mark well between the two tells them apart.
    EXPECT_EQ(w.at(ball).y < -1.0f, c.falls_through) << c.sensor << " " << c.groups.memberships.bits;
  }
}

// A body of one collider carries that collider's filter and material itself: a change of the
// collider after the body exists must reach the contacts of the next steps all the same.
TEST(World3D, ChangesOfAnExistingCollidersFilterAndMaterialReachItsContacts) {
  // Three parts follow, for filter, friction and restitution. In this one the ball already rests
  // on the ground when the change is made, so a filter that is read only when a contact first
  // forms would fail; None is the control that must stay up.
  enum class Change { None, Sensor, Groups, SolverGroups };
  for (Change change : {Change::None, Change::Sensor, Change::Groups, Change::SolverGroups}) {
    SCOPED_TRACE(static_cast<int>(change));
    World w;
    w.collider(w.body(RigidBodyType::Static, Vector3(0)), shape3d::Cuboid{Vector3(5, 0.5f, 5)});
    RigidBodyHandle ball = w.body(RigidBodyType::Dynamic, Vector3(0, 1.0f, 0));
    NativeCollider3D* c = w.native.collider(w.collider(ball, shape3d::Ball{0.5f}));
    w.run(1.0f);
    // An assertion, since a ball that was not resting here would make the later fall prove nothing
    // about the change.
    ASSERT_NEAR(w.at(ball).y, 1.0f, 0.05f);
    const InteractionGroups apart{BitMask::all(), BitMask::none()};  // lets nothing in
    switch (change) {
      case Change::None: break;
      case Change::Sensor: c->set_sensor(true); break;
      case Change::Groups: c->set_collision_groups(apart); break;
      case Change::SolverGroups: c->set_solver_groups(apart); break;
    }
    w.run(1.0f);
    EXPECT_EQ(w.at(ball).y < -1.0f, change != Change::None) << w.at(ball).y;
  }

  // At 5 m/s for 2 s the frictionless box covers 10 m. With μ 0.5 it stops after 25 / (2 · 0.5 ·
  // 9.81) = 2.55 m, with μ 1 after 1.27 m, and the bounds enclose these. The two rows with
  // friction 1 differ only in the rule, so they show that the rule itself takes effect.
  struct Slide {
    float friction;
    CoefficientCombineRule rule;
    float min_distance, max_distance;
  };
  // 5 m/s on a ground without friction: the combined coefficient stops the box after v²/2μg.
  const Slide slides[] = {
      {0.0f, CoefficientCombineRule::Average, 9.0f, 11.0f},
      {1.0f, CoefficientCombineRule::Average, 2.0f, 3.1f},  // μ 0.5
      {1.0f, CoefficientCombineRule::Max, 1.0f, 1.6f},      // μ 1
  };
  for (const Slide& slide : slides) {
    SCOPED_TRACE(static_cast<int>(slide.rule));
    World w;
    // Half extents of 20 m keep the 10 m slide on the ground.
    w.collider(w.body(RigidBodyType::Static, Vector3(0)), shape3d::Cuboid{Vector3(20, 0.5f, 20)});
    RigidBodyHandle box = sliding_body(w);
    NativeCollider3D* c = w.native.collider(w.collider(box, shape3d::Cuboid{Vector3(0.5f)}));
    c->set_friction(slide.friction);
    c->set_friction_combine_rule(slide.rule);
    w.run(2.0f);
    EXPECT_GT(w.at(box).x, slide.min_distance);
    EXPECT_LT(w.at(box).x, slide.max_distance);
  }

  for (bool bouncy : {false, true}) {
    SCOPED_TRACE(bouncy);
    World w;
    w.collider(w.body(RigidBodyType::Static, Vector3(0)), shape3d::Cuboid{Vector3(5, 0.5f, 5)});
    RigidBodyHandle ball = w.body(RigidBodyType::Dynamic, Vector3(0, 3.0f, 0));
    NativeCollider3D* c = w.native.collider(w.collider(ball, shape3d::Ball{0.5f}));
    if (bouncy) {
      c->set_restitution(1.0f);
      c->set_restitution_combine_rule(CoefficientCombineRule::Max);
    }
    // While the ball falls, each step sets a new lowest value. The first step that does not is the
    // landing or the rebound, so highest_after records only heights reached after the fall.
    float lowest = 3.0f;
    float highest_after = 0.0f;
    for (int i = 0; i < 120; ++i) {
      // One DT rounds to exactly one step, so the height is sampled at every step.
      w.run(DT);
      const float y = w.at(ball).y;
      if (y < lowest) lowest = y;
      else highest_after = std::max(highest_after, y);
    }
    // The centre drops 2 m, from 3.0 to 1.0. A full bounce brings it back near 3.0 well within the
    // 2 s; a coefficient of 0.5 would return only a quarter of the drop, to about 1.5, and stay
    // under the mark.
    EXPECT_EQ(highest_after > 2.0f, bouncy) << highest_after;
  }
}

// A body that stays a compound in Bullet (several colliders, or one whose shape is a convex
// decomposition) meets through each collider's own material, never through what a body of one
// plain collider carries for it.
TEST(World3D, ABodyThatIsACompoundTakesItsCollidersMaterial) {
  // The slab spans 2 x 1 x 1 m, the same outline as the two unit boxes below, so both variants
  // must slide alike. Bits 0, 1 and 2 of a vertex index choose the high side in x, y and z.
  shape3d::ConvexDecomposition slab;
  for (int i = 0; i < 8; ++i)
    slab.vertices.push_back(Vector3(i & 1 ? 1.0f : -1.0f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f));
  // Two triangles per side, all wound with their normals outward. Reordering the vertices above
  // would break this table.
  const uint32_t faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                 {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  for (const auto& f : faces) slab.triangles.push_back({f[0], f[1], f[2]});
  for (bool decomposed : {false, true}) {
    for (float friction : {0.0f, 1.0f}) {
      SCOPED_TRACE(::testing::Message() << (decomposed ? "decomposition" : "two boxes") << ", friction " << friction);
      World w;
      NativeCollider3D* ground = w.native.collider(
          w.collider(w.body(RigidBodyType::Static, Vector3(0)), shape3d::Cuboid{Vector3(20, 0.5f, 20)}));
      // Set to zero so that the sled's own friction decides: 0 averages to 0, and 1 averages to
      // 0.5.
      ground->set_friction(0.0f);
      RigidBodyHandle sled = sliding_body(w);
      if (decomposed) {
        w.native.collider(w.collider(sled, slab))->set_friction(friction);
      } else {
        // Each box gets its own friction, because the pair shares the contact with the ground.
        for (float x : {-0.5f, 0.5f}) {
          Isometry3 at;
          at.translation = Vector3(x, 0, 0);
          w.native.collider(w.collider(sled, shape3d::Cuboid{Vector3(0.5f)}, at))->set_friction(friction);
        }
      }
      w.run(2.0f);
      // Without friction the sled keeps its 5 m/s; with the Average of 1 and 0 it stops after
      // v²/2μg, about 2.5 m.
      if (friction == 0.0f) EXPECT_GT(w.at(sled).x, 9.0f);
      else EXPECT_LT(w.at(sled).x, 3.5f);
    }
  }
}

TEST(World3D, RemovingABodyTakesItsCollidersAndJointsWithIt) {
  World w;
  RigidBodyHandle a = w.body(RigidBodyType::Dynamic, Vector3(0));
  RigidBodyHandle b = w.body(RigidBodyType::Dynamic, Vector3(1, 0, 0));
  ColliderHandle c = w.collider(a, shape3d::Ball{0.5f});
  JointDescription3D joint;
  joint.locked_axes = locked_axes::TRANSLATIONS;
  // The node handle is only a token here; the joint map must give it back for this joint, and drop
  // the entry when the joint goes.
  ImpulseJointHandle j = w.native.insert_joint(joint, a, b, Handle<Node>(7, 1));
  EXPECT_EQ(w.native.joint_map().value_of(j), Handle<Node>(7, 1));
  w.native.remove_body(a);
  EXPECT_EQ(w.native.body(a), nullptr);
  EXPECT_EQ(w.native.collider(c), nullptr);
  EXPECT_EQ(w.native.joint(j), nullptr);
  EXPECT_EQ(w.native.joint_map().size(), 0u);
  // The surviving end must forget the joint too, or b would keep a handle to something that is
  // gone.
  EXPECT_TRUE(w.native.body(b)->joints().empty());
  // Their own removals later change nothing.
  w.native.remove_collider(c, false);
  w.native.remove_joint(j, false);
  w.native.remove_body(a);
  // The one left is b: removing a a second time through its stale handle must not take another
  // body.
  EXPECT_EQ(w.native.body_count(), 1u);
}

// The world is built inside the death statement, so the abort happens entirely in the child
// process. It holds no body, so no handle can match.
TEST(World3DDeathTest, AColliderForAMissingBodyStops) {
  EXPECT_DEATH(
      {
        World w;
        (void)w.native.insert_collider(ColliderDescription3D{}, RigidBodyHandle{3, 1});
      },
      "Parent rigid body not found.");
}

// A pendulum on a revolute joint about Z: the arm swings through -90 degrees unless the limit
// holds it at 0.5 rad.
TEST(World3D, RevoluteLimitsHoldAndAMotorReachesItsVelocity) {
  // The arm starts level at angle 0 and falls toward negative angles. The second part, after the
  // loop, drives a wheel with a motor.
  for (bool limited : {false, true}) {
    World w;
    RigidBodyHandle anchor = w.body(RigidBodyType::Static, Vector3(0));
    RigidBodyHandle arm = w.body(RigidBodyType::Dynamic, Vector3(1, 0, 0));
    w.collider(arm, shape3d::Ball{0.2f});
    JointDescription3D d;
    // Everything is locked except ANG_X, which leaves a hinge about the joint frames' X axis.
    d.locked_axes = locked_axes::TRANSLATIONS | axis_bit(joint_axis::ANG_Y) | axis_bit(joint_axis::ANG_Z);
    // The free axis is the frames' X axis: turn the frames so that it is the world's Z axis.
    const UnitQuaternion x_to_z = glm::angleAxis(-1.5707964f, Vector3(0, 1, 0));
    d.local_frame1 = Isometry3{Vector3(0), x_to_z};
    // The arm's centre is at x = 1, so (-1, 0, 0) in its own space is the anchor's position: both
    // frames start at the same point and no correction jerks the arm.
    d.local_frame2 = Isometry3{Vector3(-1, 0, 0), x_to_z};
    if (limited) {
      d.limit_axes = axis_bit(joint_axis::ANG_X);
      d.limits[joint_axis::ANG_X] = JointLimits{-0.5f, 0.5f};
    }
    w.native.insert_joint(d, anchor, arm, Handle<Node>(1, 1));
    float lowest = 0.0f;
    for (int i = 0; i < 120; ++i) {
      w.run(DT);
      const Vector3 p = w.at(arm);
      // The minimum over all steps, because the arm may swing back up before the run ends. X maps
      // to +Z, so this angle has the same sign as the joint's.
      lowest = std::min(lowest, std::atan2(p.y, p.x));
      EXPECT_NEAR(glm::length(p), 1.0f, 0.02f);
    }
    if (limited) {
      // Checked from both sides: the arm must reach the limit, not merely stay short of it.
      EXPECT_GT(lowest, -0.5f - 0.05f);
      EXPECT_LT(lowest, -0.5f + 0.05f);
    } else {
      EXPECT_LT(lowest, -1.4f);
    }
  }

  World w;
  RigidBodyHandle anchor = w.body(RigidBodyType::Static, Vector3(0));
  // The wheel's centre lies on the joint, so gravity exerts no torque about it and the motor alone
  // sets the spin. The frames are left unturned, which makes the free axis the world's X.
  RigidBodyHandle wheel = w.body(RigidBodyType::Dynamic, Vector3(0));
  w.collider(wheel, shape3d::Cylinder{0.1f, 0.5f});
  JointDescription3D d;
  d.locked_axes = locked_axes::TRANSLATIONS | axis_bit(joint_axis::ANG_Y) | axis_bit(joint_axis::ANG_Z);
  d.motor_axes = axis_bit(joint_axis::ANG_X);
  d.motors[joint_axis::ANG_X] = JointMotor{2.0f, 0.0f, 0.0f, 1.0f, 100.0f, MotorModel::ForceBased};
  w.native.insert_joint(d, anchor, wheel, Handle<Node>(1, 1));
  w.run(1.0f);
  EXPECT_NEAR(w.native.body(wheel)->angvel().x, 2.0f, 0.05f);
  EXPECT_NEAR(w.native.body(wheel)->angvel().y, 0.0f, 0.01f);
}

TEST(World3D, DensityAndAdditionalMassMakeTheMass) {
  World w;
  RigidBodyHandle b = w.body(RigidBodyType::Dynamic, Vector3(0), 1.0f);
  EXPECT_FLOAT_EQ(w.native.body(b)->mass(), 1.0f);
  ColliderDescription3D d;
  d.shape = shape3d::Cuboid{Vector3(0.5f)};
  // The half extents make a cube of 1 m³, so the density is also the collider's mass: 1 + 2 = 3,
  // then 1 + 4 = 5 after the change.
  d.density = 2.0f;
  ColliderHandle c = w.native.insert_collider(d, b);
  EXPECT_FLOAT_EQ(w.native.body(b)->mass(), 3.0f);
  w.native.collider(c)->set_density(4.0f);
  EXPECT_FLOAT_EQ(w.native.body(b)->mass(), 5.0f);
  // This replaces the additional 1 kg rather than adding to it, so 4 kg remain from the collider.
  w.native.body(b)->set_additional_mass_properties(MassProperties3D::from_mass(Vector3(0), 0.0f, Vector3(0, 0, 2)),
                                                   false);
  // An inertia of 2 inverts to 0.5, and the axes with zero inertia must give 0, not infinity.
  EXPECT_EQ(std::get<MassProperties3D>(w.native.body(b)->additional_mass()).inv_principal_inertia,
            Vector3(0, 0, 0.5f));
  EXPECT_FLOAT_EQ(w.native.body(b)->mass(), 4.0f);
}

TEST(World3D, AConvexDecompositionOfAnLShapeHasSeveralHulls) {
  // An L of two boxes: (0..2, 0..1, 0..1) and (0..1, 1..2, 0..1), as one closed surface.
  shape3d::ConvexDecomposition l;
  auto box = [&](Vector3 lo, Vector3 hi) {
    // Each box brings its own eight vertices, so its indices are shifted by the number already
    // stored.
    const uint32_t base = static_cast<uint32_t>(l.vertices.size());
    for (int i = 0; i < 8; ++i)
      l.vertices.push_back(Vector3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z));
    const uint32_t faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                   {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& f : faces) l.triangles.push_back({base + f[0], base + f[1], base + f[2]});
  };
  box(Vector3(0, 0, 0), Vector3(2, 1, 1));
  box(Vector3(0, 1, 0), Vector3(1, 2, 1));
  World w;
  RigidBodyHandle b = w.body(RigidBodyType::Dynamic, Vector3(0));
  ColliderHandle c = w.collider(b, l);
  ASSERT_TRUE(c.is_valid());
  // The parts must hold the L's own volume, 2 + 1 = 3 m³. A single hull would also fill the inner
  // corner and come to 3.5 m³, beyond the tolerance of the mass check.
  EXPECT_GE(w.native.collider(c)->convex_part_count(), 2u);
  EXPECT_NEAR(w.native.collider(c)->mass(), 3.0f, 0.3f);
}

TEST(World3D, NonFiniteAndNegativeValuesAreRefusedOrReplaced) {
  World w;
  RigidBodyDescription3D d;
  d.position.translation = Vector3(NAN, 0, 0);
  d.linvel = Vector3(INFINITY);
  RigidBodyHandle b = w.native.insert_body(d);
  EXPECT_EQ(w.at(b), Vector3(0));
  EXPECT_TRUE(std::isfinite(w.native.body(b)->linvel().x));
  // Body values that are not finite are replaced, but a bad shape is refused with an invalid
  // handle; an empty mesh counts as bad.
  EXPECT_FALSE(w.collider(b, shape3d::Ball{NAN}).is_valid());
  EXPECT_FALSE(w.collider(b, shape3d::Cylinder{-1.0f, 1.0f}).is_valid());
  EXPECT_FALSE(w.collider(b, shape3d::TriMesh{}).is_valid());
  // Neither an undefined step with undefined gravity nor an enormous step may leave a position
  // that is not finite.
  w.native.step(NAN, w.parameters, Vector3(NAN));
  w.native.step(1.0e30f, w.parameters, GRAVITY);
  EXPECT_TRUE(std::isfinite(w.at(b).y));
}

TEST(World3D, SleepersWakeWhenWhatHoldsThemIsRemovedOrMoved) {
  check_sleepers_wake_when_their_support_goes<PhysicsDim3>();
}

// In the shape case the pad shrinks to a half height of 0.1, so the box must land on it with its
// centre at 0.6; in the other cases it falls past.
TEST(World3D, ASleeperWakesWhenTheColliderUnderItChanges) {
  check_a_sleeper_wakes_when_the_collider_under_it_changes<PhysicsDim3>();
}

// The column's cubes sit at 0, 2 and 4 m above its origin. Once the lower two are gone, the top
// one rests with its centre at y = 1, which puts the body at 1 - 4 = -3.
TEST(World3D, ASleeperWakesWhenItLosesTheColliderItRestsOn) {
  check_a_sleeper_wakes_when_it_loses_the_collider_it_rests_on<PhysicsDim3>();
}

// Grounds Bullet holds as triangles wake their sleepers too.
TEST(World3D, ASleeperOnATriangleMeshOrAHeightFieldFallsWhenItGoesOrMoves) {
  for (const ShapeDescription3D& ground : {ShapeDescription3D(flat_quad()), ShapeDescription3D(flat_field())}) {
    for (bool remove : {true, false}) {
      SCOPED_TRACE(::testing::Message() << ground.index() << " " << remove);
      World w;
      RigidBodyHandle support = w.body(RigidBodyType::Static, Vector3(0));
      w.collider(support, ground);
      RigidBodyHandle box = w.body(RigidBodyType::Dynamic, Vector3(0.3f, 0.5f, 0.2f));
      w.collider(box, shape3d::Cuboid{Vector3(0.5f)});
      w.run(5.0f);
      // An assertion, because the fall below shows a waking only if the box was asleep.
      ASSERT_TRUE(w.native.body(box)->is_sleeping());
      if (remove) {
        w.native.remove_body(support);
      } else {
        w.native.body(support)->set_position(Isometry3{Vector3(0, -10, 0), UnitQuaternion(1, 0, 0, 0)}, false);
      }
      w.run(1.0f);
      // In 1 s the box falls about 5 m, to around -4.5, so the mark is passed before it could land
      // on a ground moved to -10.
      EXPECT_LT(w.at(box).y, -2.0f);
    }
  }
}


// Bodies live in node memory, which the sanitizer build watches as it watches the heap: a body
// read through a pointer kept past its removal is reported.
TEST(World3DDeathTest, ABodyReadAfterItsRemovalIsReported) {
#ifndef TESMO_ADDRESS_SANITIZER
  GTEST_SKIP() << "only the AddressSanitizer build can tell a read of a removed body";
#else
  // In this style the child process runs the test again from its start, so the setup below is
  // repeated before the fatal read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  World w;
  RigidBodyHandle kept = w.body(RigidBodyType::Dynamic, Vector3(0, 1, 0));
  RigidBodyHandle removed = w.body(RigidBodyType::Dynamic, Vector3(3, 1, 0));
  w.collider(removed, shape3d::Ball{0.5f});
  w.run(0.1f);
  const NativeRigidBody3D* stale = w.native.body(removed);
  auto read = [&] {
    // The volatile store keeps the compiler from dropping a read whose result is otherwise unused.
    [[maybe_unused]] volatile float damping = stale->linear_damping();
  };
  // Read once while the body still exists, so the later report can only come from the removal.
  read();
  w.native.remove_body(removed);
  // AddressSanitizer uses this wording for memory marked unreadable by hand; a freed heap block
  // would be reported differently.
  EXPECT_DEATH(read(), "use-after-poison");
  // Removing one body must leave its neighbour readable.
  EXPECT_EQ(w.native.body(kept)->linear_damping(), 0.0f);
#endif
}

}  // namespace
}  // namespace tesmo
