// The 2D physics nodes in the graph's XY plane: bodies fall and rest, colliders filter, joints
// hold their limits and drive their motors, and planar poses and frames come out of 3D transforms.
#include <cmath>

#include <gtest/gtest.h>

#include "core/visitor/visitor.hpp"
#include "scene/dim2/collider.hpp"
#include "scene/dim2/joint.hpp"
#include "scene/dim2/rigid_body.hpp"
#include "scene/graph/graph.hpp"
#include "scene/physics/collider.hpp"
#include "scene/physics/rigid_body.hpp"
#include "scene/physics/tests/node_fixture.hpp"
#include "scene/dim2/world2d.hpp"
#include "scene/pivot.hpp"
#include "scene/testing/sample_tiles.hpp"
#include "scene/testing/test_nodes.hpp"
#include "scene/tilemap/tilemap.hpp"

namespace tesmo {
namespace {

// Sixty updates make one simulated second. The run counts and expected distances below rest on
// this step.
constexpr float PHYSICS2D_DT = 1.0f / 60.0f;
constexpr float PI = 3.14159265f;

UnitQuaternion about_z(float angle) { return glm::angleAxis(angle, Vector3(0, 0, 1)); }

// The default rotation is the identity: the quaternion's constructor takes w first.
BaseBuilder named_at(std::string_view name, Vector3 at, UnitQuaternion rotation = UnitQuaternion(1, 0, 0, 0)) {
  return BaseBuilder().with_name(name).with_local_transform(
      TransformBuilder().with_local_position(at).with_local_rotation(rotation).build());
}

// The graph is declared before the root because members are initialised in that order and the root
// is built into the graph.
struct Physics2dScene {
  Graph graph;
  Handle<Node> root = PivotBuilder(BaseBuilder().with_name("Root")).build(graph);

  Handle<Node> body(std::string_view name, Vector3 at, RigidBodyType type = RigidBodyType::Dynamic,
                    UnitQuaternion rotation = UnitQuaternion(1, 0, 0, 0)) {
    return RigidBody2DBuilder(named_at(name, at, rotation)).with_body_type(type).build(graph);
  }
  // The link is what makes the shape count, since a body takes its shape from direct collider
  // children only.
  Handle<Node> collider(Handle<Node> parent, ColliderShape2D shape, std::string_view name = "Collider") {
    Handle<Node> c = Collider2DBuilder(BaseBuilder().with_name(name)).with_shape(std::move(shape)).build(graph);
    graph.link_nodes(c, parent);
    return c;
  }
  void run(int updates) {
    for (int i = 0; i < updates; ++i) graph.update(Vector2(0.0f), PHYSICS2D_DT, GraphUpdateOptions{});
  }
  // This accessor and the two after it dereference the lookup without a check, so the handle must
  // name a node of that very kind.
  RigidBody2D& rb(Handle<Node> h) { return *graph.typed_component<RigidBody2D>(h); }
  Collider2D& col(Handle<Node> h) { return *graph.typed_component<Collider2D>(h); }
  Joint2D& j(Handle<Node> h) { return *graph.typed_component<Joint2D>(h); }
  NativeWorld2D& native() { return graph.physics2d().native(); }
  Vector3 position(Handle<Node> h) { return *graph.node(h).base().local_transform().position(); }
  // Folds success and error text into one string, so that a test can compare either with a single
  // expectation.
  std::string check(Handle<Node> h) {
    auto r = graph.node(h).check_setup(graph);
    return r.is_ok() ? std::string("ok") : r.error();
  }
};

TEST(Physics2D, ABallFallsHalfGTSquaredInASecondAndRestsOnABox) {
  Physics2dScene s;
  Handle<Node> ball = s.body("Ball", Vector3(0, 10, 0));
  s.collider(ball, ball_shape_2d(0.5f));
  s.run(60);
  // Half of 9.81 times one second squared is 4.905. Stepping adds a small error: an integrator
  // that updates velocity first would give 4.905 * 61 / 60, about 4.99, which the tolerance of 0.1
  // still admits.
  EXPECT_NEAR(10.0f - s.position(ball).y, 4.905f, 0.1f);
  EXPECT_NEAR(s.rb(ball).lin_vel->y, -9.81f, 0.05f);
  // Exactly this flag and no other: a velocity read back from the native body must not be marked
  // for sync, or it would be pushed to the body again.
  EXPECT_EQ(s.rb(ball).lin_vel.flags(), VariableFlags::MODIFIED);

  Physics2dScene rest;
  Handle<Node> ground = rest.body("Ground", Vector3(0), RigidBodyType::Static);
  rest.collider(ground, cuboid_shape_2d(Vector2(5, 0.5f)));
  Handle<Node> dropped = rest.body("Ball", Vector3(0.3f, 3, 7));
  rest.collider(dropped, ball_shape_2d(0.5f));
  rest.run(180);
  // The cuboid takes half extents, so the ground's top is at y = 0.5, and the ball's radius of 0.5
  // puts its centre at 1.0.
  EXPECT_NEAR(rest.position(dropped).y, 1.0f, 0.03f);
  EXPECT_EQ(rest.position(dropped).z, 7.0f);  // Z is not simulated
}

TEST(Physics2D, ANewMassWakesASleepingBodyAndADisabledWorldReadsNothingBack) {
  Physics2dScene s;
  Handle<Node> ground = s.body("Ground", Vector3(0), RigidBodyType::Static);
  s.collider(ground, cuboid_shape_2d(Vector2(5, 0.5f)));
  // Half extents of 0.5 on a ground whose top is at 0.5: the box starts in contact and has no fall
  // to finish before it can sleep.
  Handle<Node> box = s.body("Box", Vector3(0, 1, 0));
  s.collider(box, cuboid_shape_2d(Vector2(0.5f)));
  s.run(300);
  // The steps below prove nothing about waking if the box never slept, so the test stops here in
  // that case.
  ASSERT_TRUE(s.rb(box).sleeping);
  s.rb(box).mass.set_value_and_mark_modified(*s.rb(box).mass);  // the native value: stays asleep
  s.run(1);
  EXPECT_TRUE(s.rb(box).sleeping);
  s.rb(box).mass.set_value_and_mark_modified(3.0f);
  s.run(1);
  EXPECT_FALSE(s.rb(box).sleeping);

  s.graph.physics2d().enabled.set_value_and_mark_modified(false);
  s.rb(box).lin_vel.set_value_and_mark_modified(Vector2(5, 0));
  const Vector3 before = s.position(box);
  // At 5 units a second, ten updates of a running world would carry the box about 0.83 units, so
  // an unchanged position shows that no step was made.
  s.run(10);
  EXPECT_EQ(s.position(box), before);
  EXPECT_EQ(*s.rb(box).lin_vel, Vector2(5, 0));  // pushed, but neither stepped nor read back
}

TEST(Physics2D, ASleeperFallsWhenItsSupportNodeGoesOrMoves) {
  // The scenario itself is a template over the node and builder types. These shapes are half
  // extents: a slab of 4 by 1 and a box of 1 by 1.
  check_a_sleeper_falls_when_its_support_node_goes_or_moves<RigidBody2D, RigidBody2DBuilder, Collider2DBuilder>(
      cuboid_shape_2d(Vector2(2, 0.5f)), cuboid_shape_2d(Vector2(0.5f)));
}

TEST(Physics2D, SensorsAndExcludedGroupsPassThrough) {
  // Variant 0 makes the floor a sensor; variant 1 leaves it solid but separates the two colliders
  // by groups.
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    Physics2dScene s;
    Handle<Node> ground = s.body("Ground", Vector3(0), RigidBodyType::Static);
    Handle<Node> floor = s.collider(ground, cuboid_shape_2d(Vector2(5, 0.5f)));
    Handle<Node> ball = s.body("Ball", Vector3(0, 2, 0));
    Handle<Node> ball_collider = s.collider(ball, ball_shape_2d(0.5f));
    if (variant == 0) {
      s.col(floor).is_sensor.set_value_and_mark_modified(true);
    } else {
      // Bits 1 and 2 have nothing in common, so neither collider's filter accepts the other's
      // membership.
      s.col(floor).collision_groups.set_value_and_mark_modified(InteractionGroups{BitMask{1}, BitMask{1}});
      s.col(ball_collider).collision_groups.set_value_and_mark_modified(InteractionGroups{BitMask{2}, BitMask{2}});
    }
    s.run(120);
    // Two seconds of free fall cover about 19.6 units, from y = 2 to near -17.6, while a ball
    // stopped by the floor would stay at y = 1.
    EXPECT_LT(s.position(ball).y, -5.0f);
  }
}

TEST(Physics2D, PlanarPosesComeFromTheXYPlaneOfTheTransform) {
  Physics2dScene s;
  Handle<Node> turned = s.body("Turned", Vector3(2, 3, 5), RigidBodyType::Static, about_z(PI / 6));
  // A turn about X alone has no part about Z, so the planar angle expected below is 0 and not 0.7.
  Handle<Node> tilted = s.body("Tilted", Vector3(0), RigidBodyType::Static,
                               glm::angleAxis(0.7f, Vector3(1, 0, 0)));
  // The native bodies do not exist before an update has made them.
  s.run(1);
  const Isometry2 turned_pose = s.native().body(s.rb(turned).native.value)->position();
  EXPECT_NEAR(turned_pose.translation.x, 2.0f, 1e-5f);
  EXPECT_NEAR(turned_pose.translation.y, 3.0f, 1e-5f);
  EXPECT_NEAR(turned_pose.angle(), PI / 6, 1e-5f);
  EXPECT_NEAR(s.native().body(s.rb(tilted).native.value)->position().angle(), 0.0f, 1e-6f);

  // Read back under a parent turned 90 degrees: native (1, 0) at 90 degrees is local (0, -1)
  // without rotation; the local z stays.
  Handle<Node> parent = PivotBuilder(named_at("Parent", Vector3(0), about_z(PI / 2))).build(s.graph);
  // A kinematic body is not pulled by gravity, so the pose set by hand below is the one read back.
  Handle<Node> child = s.body("Child", Vector3(0, 0, 4), RigidBodyType::KinematicPositionBased);
  s.graph.link_nodes(child, parent);
  s.run(1);
  // Writes to the native body behind the node's back, as a simulation step would; the next update
  // has to carry the pose into the node.
  s.native().body(s.rb(child).native.value)->set_position(Isometry2::from_angle(Vector2(1, 0), PI / 2), false);
  s.run(1);
  const Vector3 local = s.position(child);
  EXPECT_NEAR(local.x, 0.0f, 1e-5f);
  EXPECT_NEAR(local.y, -1.0f, 1e-5f);
  EXPECT_EQ(local.z, 4.0f);
  // A quaternion and its negative are the same rotation, so only the size of w is compared; 1
  // means no rotation.
  EXPECT_NEAR(std::fabs(s.graph.node(child).base().local_transform().rotation()->w), 1.0f, 1e-5f);
}

TEST(Physics2D, ColliderPlacementShapesAndSetupTexts) {
  Physics2dScene s;
  Handle<Node> body = s.body("Body", Vector3(0), RigidBodyType::Static);
  // The z of 3 has no place in the planar pose; the checks below look for (1, 2) and a quarter
  // turn.
  Handle<Node> turned = Collider2DBuilder(named_at("Turned", Vector3(1, 2, 3), about_z(PI / 2))).build(s.graph);
  s.graph.link_nodes(turned, body);
  Handle<Node> heightfield = s.collider(body, collider_shape_2d::Heightfield{});
  Handle<Node> ball = s.collider(body, ball_shape_2d(0.5f));
  Handle<Node> body3d = RigidBodyBuilder(BaseBuilder().with_name("3D")).build(s.graph);
  // A 2D collider under a 3D body finds no 2D body to belong to, so it must stay without a native
  // collider.
  Handle<Node> under_3d = s.collider(body3d, ball_shape_2d(0.5f));
  s.run(2);
  const NativeCollider2D* native = s.native().collider(s.col(turned).native.value);
  ASSERT_NE(native, nullptr);
  EXPECT_NEAR(native->position_wrt_parent().translation.x, 1.0f, 1e-6f);
  EXPECT_NEAR(native->position_wrt_parent().translation.y, 2.0f, 1e-6f);
  EXPECT_NEAR(native->position_wrt_parent().angle(), PI / 2, 1e-5f);
  EXPECT_TRUE(s.col(heightfield).native.value.is_none());
  EXPECT_TRUE(s.col(under_3d).native.value.is_none());
  // Changing a live ball to a height field takes its native collider away.
  ASSERT_FALSE(s.col(ball).native.value.is_none());
  s.col(ball).shape.set_value_and_mark_modified(collider_shape_2d::Heightfield{});
  s.run(1);
  EXPECT_TRUE(s.col(ball).native.value.is_none());

  const std::string parent_text =
      "2D Collider must be a direct child of a 2D Rigid Body node, otherwise it will not have any effect!";
  EXPECT_EQ(s.check(under_3d), parent_text);
  // These two nodes exist only to give handles that go stale: the trimesh stores them, then the
  // nodes are removed, and the setup check must name both.
  Handle<Node> gone1 = PivotBuilder(BaseBuilder()).build(s.graph);
  Handle<Node> gone2 = PivotBuilder(BaseBuilder()).build(s.graph);
  Handle<Node> trimesh = s.collider(
      s.root, collider_shape_2d::Trimesh{{TrimeshShape2D{{GeometrySource2D{gone1}, GeometrySource2D{gone2}}}}});
  s.graph.remove_node(gone1);
  s.graph.remove_node(gone2);
  auto text = [](Handle<Node> h) { return std::to_string(h.index) + ":" + std::to_string(h.generation); };
  // The messages are joined with no separator, the parent's first and then one for each bad source
  // in the order of the list. The parent's text appears because the trimesh hangs from the root
  // pivot.
  EXPECT_EQ(s.check(trimesh), parent_text + "Trimesh shape data handle " + text(gone1) + " is invalid!" +
                                  "Trimesh shape data handle " + text(gone2) + " is invalid!");
}

TEST(Physics2D, BodySetupTexts) {
  const std::string dynamic_text =
      "The 2D rigid body is marked as dynamic, but uses the collider that cannot be dynamic. Consider making the "
      "rigid body static.";
  const std::string missing_text =
      "The 2D rigid body must have at least one 2D collider as a direct child node to work correctly!";
  struct Case {
    RigidBodyType type;
    std::optional<ColliderShape2D> shape;
    bool with_3d_collider;
    std::string expected;
  };
  // A height field is refused only under a dynamic body, and a tile map shape passes there. In the
  // last case the body has a collider child, but a 3D one, which does not count.
  const Case cases[] = {
      {RigidBodyType::Dynamic, ColliderShape2D{collider_shape_2d::Heightfield{}}, false, dynamic_text},
      {RigidBodyType::Static, ColliderShape2D{collider_shape_2d::Heightfield{}}, false, "ok"},
      {RigidBodyType::Dynamic, ColliderShape2D{collider_shape_2d::TileMap{}}, false, "ok"},
      {RigidBodyType::Dynamic, std::nullopt, true, missing_text},
  };
  for (const Case& c : cases) {
    Physics2dScene s;
    Handle<Node> body = s.body("Body", Vector3(0), c.type);
    if (c.shape) s.collider(body, *c.shape);
    if (c.with_3d_collider) s.graph.link_nodes(s.graph.add_node(new_default_collider()), body);
    EXPECT_EQ(s.check(body), c.expected);
  }
}

TEST(Physics2D, RemovalLogsTheColliderLine) {
  Physics2dScene s;
  // The capture must be alive before the node is removed. No update runs in this test, so the line
  // comes from the removal itself.
  testing::LogCapture log;
  Handle<Node> stray = s.collider(s.root, ball_shape_2d(0.5f), "Stray");
  s.graph.remove_node(stray);
  EXPECT_EQ(log.count("Native collider 2D was removed for node: Stray"), 1u);
}

TEST(Physics2D, JointFramesComposeAsIn3D) {
  struct Case {
    Vector3 joint;
    Vector3 body;
    float body_angle;
    Vector2 position;
    float angle;
  };
  // First case: the joint is 1 unit along X from a body turned by 90 degrees, so in the body's
  // space the offset (1, 0) turns back to (0, -1) and the angle is -90 degrees. Second case: an
  // unturned body, so the frame is the plain difference (2, 3).
  const Case cases[] = {
      {Vector3(2, 0, 0), Vector3(1, 0, 0), PI / 2, Vector2(0, -1), -PI / 2},
      {Vector3(3, 4, 0), Vector3(1, 1, 0), 0.0f, Vector2(2, 3), 0.0f},
  };
  for (const Case& c : cases) {
    const Matrix4 joint = glm::translate(Matrix4(1.0f), c.joint);
    const Matrix4 body = glm::translate(Matrix4(1.0f), c.body) * glm::mat4_cast(about_z(c.body_angle));
    const JointLocalFrames2D frames = compute_joint_local_frames_2d(joint, body, body);
    EXPECT_NEAR(frames.body1.position.x, c.position.x, 1e-5f);
    EXPECT_NEAR(frames.body1.position.y, c.position.y, 1e-5f);
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_NEAR((Isometry2{Vector2(0.0f), frames.body1.rotation}.angle()), c.angle, 1e-5f);
  }
}

TEST(Physics2D, APrismaticLimitHoldsAndABallJointMotorReachesItsVelocity) {
  for (bool limited : {false, true}) {
    SCOPED_TRACE(limited);
    Physics2dScene s;
    Handle<Node> anchor = s.body("Anchor", Vector3(0), RigidBodyType::Static);
    Handle<Node> slider = s.body("Slider", Vector3(0));
    s.collider(slider, ball_shape_2d(0.2f));
    // The free axis points down the world's Y.
    Joint2DBuilder(named_at("Rail", Vector3(0), about_z(-PI / 2)))
        .with_params(joint_params_2d::Prismatic{{PrismaticJoint2D{limited, {-0.5f, 0.5f}}}})
        .with_body1(anchor)
        .with_body2(slider)
        .build(s.graph);
    // One second of free fall is about 4.9 units, so the unlimited slider passes -3. The limited
    // one stops at +0.5 along the rail, and because the rail points down that is y = -0.5. In both
    // runs x must stay near 0.
    s.run(60);
    EXPECT_NEAR(s.position(slider).x, 0.0f, 0.01f);
    if (limited) {
      EXPECT_NEAR(s.position(slider).y, -0.5f, 0.03f);
    } else {
      EXPECT_LT(s.position(slider).y, -3.0f);
    }
  }

  Physics2dScene s;
  Handle<Node> anchor = s.body("Anchor", Vector3(0), RigidBodyType::Static);
  Handle<Node> wheel = s.body("Wheel", Vector3(0));
  s.collider(wheel, ball_shape_2d(0.5f));
  Handle<Node> axle = Joint2DBuilder(named_at("Axle", Vector3(0))).with_body1(anchor).with_body2(wheel).build(s.graph);
  // One update first, so that the motor below is a change to a joint already in the world and not
  // part of its creation.
  s.run(1);
  // In field order: target velocity 2, target position 0, stiffness 0, damping 1, force limit 100.
  // With no stiffness nothing pulls towards the position, and the motor drives velocity alone.
  s.j(axle).motor_params.set_value_and_mark_modified(JointMotorParams2D{2.0f, 0.0f, 0.0f, 1.0f, 100.0f});
  s.run(60);
  EXPECT_NEAR(*s.rb(wheel).ang_vel, 2.0f, 0.05f);
  // New limits rebuild the joint; the motor comes back with it.
  s.j(axle).params.set_value_and_mark_modified(joint_params_2d::Ball{{BallJoint2D{false, {-1.0f, 1.0f}}}});
  s.run(30);
  EXPECT_NEAR(*s.rb(wheel).ang_vel, 2.0f, 0.05f);
}

TEST(Physics2D, JointSetupTextsAndFramesRoundTrip) {
  Physics2dScene s;
  Handle<Node> body2d = s.body("Body", Vector3(0));
  Handle<Node> body3d = RigidBodyBuilder(BaseBuilder()).build(s.graph);
  // The second handle names a live node of the wrong kind, which must be reported like a missing
  // one.
  Handle<Node> wrong = Joint2DBuilder(BaseBuilder()).with_body1(body2d).with_body2(body3d).build(s.graph);
  Handle<Node> empty = Joint2DBuilder(BaseBuilder()).build(s.graph);
  EXPECT_EQ(s.check(wrong), "2D Joint has invalid or unassigned handle to a second body, the joint will not operate!");
  // Both handles are empty here, but only the first body is reported.
  EXPECT_EQ(s.check(empty), "2D Joint has invalid or unassigned handle to a first body, the joint will not operate!");

  Joint2D joint = Joint2DBuilder(BaseBuilder().with_name("Hinge"))
                      .with_local_frames(JointLocalFrames2D{
                          LocalFrame2D{Vector2(1, 2), Isometry2::from_angle(Vector2(0.0f), 0.5f).rotation}, {}})
                      .build_joint();
  Visitor writer;
  ASSERT_TRUE(joint.visit("Joint", writer).is_ok());
  // The same visitor is saved in the binary and in the text form, and both go through one loader,
  // which has to tell them apart from the bytes.
  for (const std::vector<uint8_t>& bytes :
       {save_binary_to_vec(writer).value(), [&] {
          const std::string text = save_ascii_to_string(writer);
          return std::vector<uint8_t>(text.begin(), text.end());
        }()}) {
    Visitor reader = load_from_bytes(bytes).value();
    Joint2D loaded;
    // The region name must be the one used for writing, or the fields are not found.
    ASSERT_TRUE(loaded.visit("Joint", reader).is_ok());
    // Guards the dereferences below: a joint whose frames were not loaded would hold an empty
    // optional.
    ASSERT_TRUE(loaded.local_frames);
    EXPECT_EQ(loaded.local_frames->body1.position, Vector2(1, 2));
    // A unit complex holds the cosine of its angle in re and the sine in im, here for 0.5 radians.
    EXPECT_NEAR(loaded.local_frames->body1.rotation.re, std::cos(0.5f), 1e-6f);
    EXPECT_NEAR(loaded.local_frames->body1.rotation.im, std::sin(0.5f), 1e-6f);
  }
}

TEST(Physics2D, ATileColliderPolygonIsAppendedAfterWhatIsThere) {
  // A rectangle cell's four corners and two triangles are already there.
  std::vector<Vector2> vertices = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::vector<std::array<uint32_t, 3>> triangles = {{0, 1, 2}, {0, 2, 3}};
  const Vector2 polygon[] = {{0, 0}, {1, 0}, {0, 1}};
  const std::array<uint32_t, 3> polygon_triangles[] = {{0, 1, 2}};
  // Mirrored in X and scaled as a tile map places its cells; then a projective w of 2.
  Matrix4 m = glm::scale(Matrix4(1.0f), Vector3(-2, 3, 1));
  // The offset is added before the matrix is applied: (0, 0) becomes (2, 5) and then (2 * -2, 5 *
  // 3) = (-4, 15).
  append_transformed_polygon(polygon, polygon_triangles, m, Vector3(2, 5, 0), vertices, triangles);
  ASSERT_EQ(triangles.size(), 3u);
  // The new triangle's indices are shifted by the four vertices already present, 0, 1, 2 becoming
  // 4, 5, 6.
  EXPECT_EQ(triangles[2], (std::array<uint32_t, 3>{4, 5, 6}));
  ASSERT_EQ(vertices.size(), 7u);
  EXPECT_EQ(vertices[4], Vector2(-4, 15));
  EXPECT_EQ(vertices[5], Vector2(-6, 15));
  EXPECT_EQ(vertices[6], Vector2(-4, 18));
  m[3][3] = 2.0f;
  // With no triangles given, only the vertices grow, from 7 to 10. Vertex 8 is therefore the
  // polygon's second point: (1, 0) scaled to (-2, 0) and divided by 2.
  append_transformed_polygon(polygon, {}, m, Vector3(0.0f), vertices, triangles);
  EXPECT_EQ(vertices[8], Vector2(-1, 0));
  Matrix4 flat(0.0f);
  flat[0][0] = 1.0f;
  flat[1][1] = 1.0f;  // w comes out 0: x and y are taken undivided
  append_transformed_polygon(polygon, {}, flat, Vector3(0.0f), vertices, triangles);
  // The third call starts at index 10, so 12 is the polygon's last point, (0, 1), unchanged.
  EXPECT_EQ(vertices[12], Vector2(0, 1));
}

constexpr Uuid OTHER_LAYER = Uuid::from_u128(0x3000000000004000ull, 0x8000000000000003ull);
// Tiles of the freeform page (1, 0) of the sample set: a square on the layer "ground", and two
// added here, a triangle on "ground" and a square on "other" only.
const TileDefinitionHandle SQUARE = test::handle(1, 0, 5, 5);
// The first pair of numbers is the page and the second the tile on it, so this handle and the next
// must match the keys {6, 5} and {7, 5} filled in below.
const TileDefinitionHandle TRIANGLE = test::handle(1, 0, 6, 5);
const TileDefinitionHandle OTHER = test::handle(1, 0, 7, 5);

TileSetResource tile_set_with_more_colliders() {
  TileSet set = test::sample_tile_set();
  // The cast to the base variant lets std::get pick the alternative. It throws if the sample page
  // is not a freeform one.
  auto& page = std::get<page_source::Freeform>(static_cast<TileSetPageSource::Variant&>(set.pages[{1, 0}].source));
  auto triangle = std::make_unique<CustomTileCollider>();
  triangle->vertices = {{0, 0}, {1, 0}, {0, 1}};
  triangle->triangles = {{0, 1, 2}};
  // A copy, so that the new tile keeps the square's other data while the square itself stays as it
  // was.
  TileDefinition custom = page.value.map[{5, 5}];
  custom.data.colliders[test::COLLIDER_LAYER] =
      CustomTileColliderResource(UntypedResource::new_embedded(std::move(triangle)));
  page.value.map[{6, 5}] = custom;
  TileDefinition other = page.value.map[{5, 5}];
  // Replaces the whole collider map, so this tile has nothing left on "ground".
  other.data.colliders = {{OTHER_LAYER, tile_collider::Rectangle{}}};
  page.value.map[{7, 5}] = other;
  // Shapes name their layer by text, so the new layer needs an entry in the set before "other" can
  // be found.
  set.colliders.push_back({OTHER_LAYER, ImmutableString("other"), Color::WHITE});
  return TileSetResource(UntypedResource::new_embedded(std::make_unique<TileSet>(std::move(set))));
}

ColliderShape2D tile_map_shape(Handle<Node> tile_map, std::string_view layer) {
  return collider_shape_2d::TileMap{{TileMapShape{GeometrySource2D{tile_map}, ImmutableString(layer)}}};
}

TEST(Physics2D, ATileMapShapeIsTheMeshOfItsTilesCollidersOnTheLayer) {
  using Cells = std::vector<std::pair<IVector2, TileDefinitionHandle>>;
  using Triangles = std::vector<std::array<uint32_t, 3>>;
  struct Case {
    const char* what;
    Cells cells;
    Vector2 tile_scale;
    Vector3 position;
    std::string_view layer;
    // An empty list is a different result from none: the layer exists but no tile has a collider
    // on it, so a mesh without vertices comes back.
    std::optional<std::vector<Vector2>> vertices;  // none: no shape at all
    Triangles triangles;
  };
  const Triangles square = {{0, 1, 2}, {0, 2, 3}};
  // X is mirrored: cell (2, 5) covers x from -3 to -2 and y from 5 to 6. A tile scale of (2, 3)
  // turns its first corner (-2, 5) into (-4, 15), and a node at (10, 20, 30) moves it to (8, 25),
  // with z dropped. In the two-tile case the triangle's indices start at 4, after the square's
  // corners.
  const Case cases[] = {
      {"a square, mirrored in x", {{{2, 5}, SQUARE}}, {1, 1}, Vector3(0), "ground",
       std::vector<Vector2>{{-2, 5}, {-3, 5}, {-3, 6}, {-2, 6}}, square},
      {"scaled by the tile scale", {{{2, 5}, SQUARE}}, {2, 3}, Vector3(0), "ground",
       std::vector<Vector2>{{-4, 15}, {-6, 15}, {-6, 18}, {-4, 18}}, square},
      {"placed by the tile map's node", {{{2, 5}, SQUARE}}, {1, 1}, Vector3(10, 20, 30), "ground",
       std::vector<Vector2>{{8, 25}, {7, 25}, {7, 26}, {8, 26}}, square},
      {"a custom collider after a square",
       {{{0, 0}, SQUARE}, {{1, 0}, TRIANGLE}},
       {1, 1},
       Vector3(0),
       "ground",
       std::vector<Vector2>{{0, 0}, {-1, 0}, {-1, 1}, {0, 1}, {-1, 0}, {-2, 0}, {-1, 1}},
       {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}}},
      {"tiles without the layer or without tile data add nothing",
       {{{0, 0}, OTHER}, {{1, 0}, test::handle(1, 0, 9, 9)}, {{2, 0}, SQUARE}},
       {1, 1},
       Vector3(0),
       "ground",
       std::vector<Vector2>{{-2, 0}, {-3, 0}, {-3, 1}, {-2, 1}},
       square},
      {"colliders on another layer only", {{{0, 0}, SQUARE}}, {1, 1}, Vector3(0), "other", std::vector<Vector2>{}, {}},
      {"a layer the tile set does not have", {{{0, 0}, SQUARE}}, {1, 1}, Vector3(0), "water", std::nullopt, {}},
  };
  const TileSetResource tile_set = tile_set_with_more_colliders();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Graph graph;
    TileMapData data;
    for (const auto& [cell, handle] : c.cells) data.set(cell, handle);
    Handle<Node> map = TileMapBuilder(BaseBuilder().with_local_transform(
                                          TransformBuilder().with_local_position(c.position).build()))
                           .with_tile_set(tile_set)
                           .with_tiles(std::move(data))
                           .with_tile_scale(c.tile_scale)
                           .build(graph);
    graph.update(Vector2(0.0f), PHYSICS2D_DT, GraphUpdateOptions{});  // the global transform
    std::optional<ShapeDescription2D> shape =
        collider_shape_2d_to_native(tile_map_shape(map, c.layer), Matrix4(1.0f), graph.pool());
    // Must stop on a mismatch, since the lines below read both optionals.
    ASSERT_EQ(shape.has_value(), c.vertices.has_value());
    if (!shape) continue;
    // Throws, and so fails the test, if the shape is not a triangle mesh.
    const auto& mesh = std::get<shape2d::TriMesh>(*shape);
    EXPECT_EQ(mesh.vertices, *c.vertices);
    EXPECT_EQ(mesh.triangles, c.triangles);
  }
}

TEST(Physics2D, ATileMapWithoutItsPartsMakesNoShape) {
  Graph graph;
  TileMapData data;
  data.set({0, 0}, SQUARE);
  const Handle<Node> no_tile_set = TileMapBuilder(BaseBuilder()).with_tiles(data).build(graph);
  TileMap without_tiles = TileMapBuilder(BaseBuilder()).with_tile_set(tile_set_with_more_colliders()).build_tile_map();
  // Leaves a tile map that has a tile set but no tile data at all, unlike one whose data is merely
  // empty.
  without_tiles.set_tiles(std::nullopt);
  const Handle<Node> no_tiles = graph.add_node(Node::make(std::move(without_tiles)));
  // A pending resource that nothing here ever loads: the tile map has a tile set handle but no
  // tile set to read.
  const Handle<Node> unloaded_tile_set =
      TileMapBuilder(BaseBuilder())
          .with_tile_set(TileSetResource(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External)))
          .with_tiles(data)
          .build(graph);
  const Handle<Node> pivot = PivotBuilder(BaseBuilder()).build(graph);
  // The last two sources fail earlier than the others: the pivot is a live node but no tile map,
  // and the empty handle names no node.
  for (Handle<Node> source : {no_tile_set, no_tiles, unloaded_tile_set, pivot, Handle<Node>()}) {
    SCOPED_TRACE(source.index);
    EXPECT_FALSE(collider_shape_2d_to_native(tile_map_shape(source, "ground"), Matrix4(1.0f), graph.pool()));
  }
}

TEST(Physics2D, ABallRestsOnATileMapsColliderTilesAndFallsWithoutThem) {
  // A floor of seven squares, cells (-3, 0) to (3, 0): x from -4 to 3, its top at y = 1.
  for (std::string_view layer : {"ground", "other"}) {
    SCOPED_TRACE(layer);
    Physics2dScene s;
    TileMapData data;
    for (int32_t x = -3; x <= 3; ++x) data.set({x, 0}, SQUARE);
    Handle<Node> map =
        TileMapBuilder(BaseBuilder()).with_tile_set(tile_set_with_more_colliders()).with_tiles(std::move(data)).build(s.graph);
    Handle<Node> ground = s.body("Ground", Vector3(0), RigidBodyType::Static);
    // The collider sits under the body, while the tile map it takes its mesh from is a separate
    // node named by the handle in the shape.
    Handle<Node> floor = s.collider(ground, tile_map_shape(map, layer));
    Handle<Node> ball = s.body("Ball", Vector3(0.3f, 4, 0));
    s.collider(ball, ball_shape_2d(0.5f));
    s.run(180);
    if (layer == "ground") {
      EXPECT_FALSE(s.col(floor).native.value.is_none());
      // The tiles' top at 1 plus the ball's radius of 0.5.
      EXPECT_NEAR(s.position(ball).y, 1.5f, 0.03f);
    } else {
      // Nothing on this layer: an empty mesh the world refuses, so no floor at all.
      EXPECT_TRUE(s.col(floor).native.value.is_none());
      // Three seconds of free fall cover about 44 units, so the ball is far below the limit when
      // nothing stops it.
      EXPECT_LT(s.position(ball).y, -5.0f);
    }
  }
}

}  // namespace
}  // namespace tesmo
