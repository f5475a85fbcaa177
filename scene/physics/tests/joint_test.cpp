// Joint nodes between rigid-body nodes: when the native joint appears, what its limits and motor
// do to the bodies, how frames are taken and kept, and what goes with a removed body.
#include <cmath>

#include <gtest/gtest.h>

#include "core/visitor/visitor.hpp"
#include "scene/graph/graph.hpp"
#include "scene/physics/collider.hpp"
#include "scene/physics/joint.hpp"
#include "scene/physics/rigid_body.hpp"
#include "scene/physics/world3d.hpp"
#include "scene/pivot.hpp"
#include "scene/testing/test_nodes.hpp"

namespace tesmo {
namespace {

// Sets up small scenes of rigid bodies linked by a joint node, steps them at 60 updates a second
// and compares the node's own state with the native world behind it. JointScene owns the graph and
// turns handles into components and positions; Wheel wraps one for the motor test. A test changes
// a variable or a transform, calls run() and then reads the result, since node and engine are
// brought together inside the graph's update. Removing a body is different: its native joint is
// gone at once, before another update.
constexpr float JOINT_DT = 1.0f / 60.0f;

// The quaternion takes w first, so the default (1, 0, 0, 0) is no rotation.
BaseBuilder joint_named_at(std::string_view name, Vector3 at, UnitQuaternion rotation = UnitQuaternion(1, 0, 0, 0)) {
  return BaseBuilder().with_name(name).with_local_transform(
      TransformBuilder().with_local_position(at).with_local_rotation(rotation).build());
}

// The graph must stay the first member: the initializer of root builds into it, and members are
// initialized in the order they are declared. Root is built before the bodies and joints because
// the first node of a graph becomes its root.
struct JointScene {
  Graph graph;
  Handle<Node> root = PivotBuilder(BaseBuilder().with_name("Root")).build(graph);

  // The shape becomes a collider node of its own, which takes part in the body only through being
  // linked under it.
  Handle<Node> body(std::string_view name, Vector3 at, RigidBodyType type, ColliderShape shape) {
    Handle<Node> b = RigidBodyBuilder(joint_named_at(name, at)).with_body_type(type).build(graph);
    graph.link_nodes(ColliderBuilder(BaseBuilder().with_name("Shape")).with_shape(std::move(shape)).build(graph), b);
    return b;
  }
  // Either handle may be none or name a node that is no body; the setup check test relies on that.
  // The joint node stays under the unmoved root, so `at` is also its world position, from which
  // the frames are taken.
  Handle<Node> joint(JointParams params, Handle<Node> b1, Handle<Node> b2, Vector3 at = Vector3(0.0f),
                     UnitQuaternion rotation = UnitQuaternion(1, 0, 0, 0)) {
    return JointBuilder(joint_named_at("Joint", at, rotation)).with_params(std::move(params)).with_body1(b1).with_body2(b2).build(graph);
  }
  void run(int updates) {
    for (int i = 0; i < updates; ++i) graph.update(Vector2(0.0f), JOINT_DT, GraphUpdateOptions{});
  }
  // The handle must name a live joint node, as the lookup is dereferenced without a check. The
  // reference is fetched anew for each use instead of being held across updates.
  Joint& j(Handle<Node> h) { return *graph.typed_component<Joint>(h); }
  RigidBody& rb(Handle<Node> h) { return *graph.typed_component<RigidBody>(h); }
  NativeWorld3D& native() { return graph.physics().native(); }
  // Local and world position agree here because the bodies hang under a root without a transform.
  Vector3 position(Handle<Node> h) { return *graph.node(h).base().local_transform().position(); }
};

// The frames' X axis along the world's Z axis.
const UnitQuaternion X_TO_Z = glm::angleAxis(-glm::half_pi<float>(), Vector3(0, 1, 0));

TEST(JointNode, DefaultsAndTheSetupCheckTexts) {
  Joint joint;
  ASSERT_TRUE(std::holds_alternative<joint_params::Ball>(*joint.params));
  const BallJoint& ball = std::get<joint_params::Ball>(*joint.params).value;
  EXPECT_FALSE(ball.x_limits_enabled || ball.y_limits_enabled || ball.z_limits_enabled);
  // The default range is a full turn, -pi to pi, so switching a limit on without setting angles
  // starts from the widest range.
  EXPECT_FLOAT_EQ(ball.z_limits_angles.start, -3.14159265f);
  EXPECT_FLOAT_EQ(ball.z_limits_angles.end, 3.14159265f);
  EXPECT_EQ(*joint.motor_params, JointMotorParams{});
  EXPECT_TRUE(*joint.contacts_enabled);
  EXPECT_TRUE(*joint.auto_rebind);
  EXPECT_FALSE(joint.local_frames);
  EXPECT_TRUE(joint.native.value.is_none());
  // A new joint starts out marked as modified although nobody has written to it, so its values
  // count as not yet passed on.
  EXPECT_EQ(joint.motor_params.flags(), VariableFlags::MODIFIED);

  JointScene s;
  // Capturing starts before the first joint exists, so that the search at the end covers every
  // case.
  testing::LogCapture log;
  Handle<Node> a = s.body("A", Vector3(0), RigidBodyType::Static, ball_shape(0.5f));
  Handle<Node> pivot = PivotBuilder(BaseBuilder()).build(s.graph);
  const std::string first = "3D Joint has invalid or unassigned handle to a first body, the joint will not operate!";
  const std::string second = "3D Joint has invalid or unassigned handle to a second body, the joint will not operate!";
  struct Case {
    Handle<Node> b1, b2;
    std::string expected;
  };
  // With both handles missing the first body is the one reported. A live handle to a pivot counts
  // as invalid too, while the same body given twice passes this check.
  const Case cases[] = {{a, Handle<Node>::none(), second},
                        {Handle<Node>::none(), Handle<Node>::none(), first},
                        {pivot, a, first},
                        {a, a, "ok"}};
  for (const Case& c : cases) {
    Handle<Node> h = s.joint(joint_params::Ball{}, c.b1, c.b2);
    auto r = s.graph.node(h).check_setup(s.graph);
    EXPECT_EQ(r.is_ok() ? std::string("ok") : r.error(), c.expected);
    // The accepted case is not stepped: a native joint made for it could log the very line that
    // the search below must not find.
    if (c.expected != "ok") {
      s.run(2);
      EXPECT_TRUE(s.j(h).native.value.is_none());
    }
    // Without this the rejected joints would pile up and be updated again along with the next
    // case.
    s.graph.remove_node(h);
  }
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("Native joint was created"), std::string::npos);
}

// The arm starts level at angle 0 and gravity swings it towards negative angles. With limits it
// must stop at -0.5 rad; the run without them shows that it is the limit, and nothing else in the
// scene, that holds it there.
TEST(JointNode, ARevoluteLimitHoldsAPendulum) {
  for (bool limited : {false, true}) {
    SCOPED_TRACE(limited);
    JointScene s;
    Handle<Node> anchor = s.body("Anchor", Vector3(0), RigidBodyType::Static, ball_shape(0.1f));
    Handle<Node> arm = s.body("Arm", Vector3(1, 0, 0), RigidBodyType::Dynamic, ball_shape(0.2f));
    RevoluteJoint params;
    params.limits_enabled = limited;
    params.limits = {-0.5f, 0.5f};
    // A revolute joint turns about the X axis of its frames. Unrotated, that axis would run
    // through the arm's centre at (1, 0, 0) and gravity would have no lever; along Z, the arm
    // swings in the XY plane.
    s.joint(joint_params::Revolute{{params}}, anchor, arm, Vector3(0), X_TO_Z);
    float lowest = 0.0f;
    for (int i = 0; i < 120; ++i) {
      s.run(1);
      const Vector3 p = s.position(arm);
      // The lowest angle is kept over the whole run because the arm may swing back up before the
      // end. Straight below the anchor, at (0, -1), the angle is -1.57.
      lowest = std::min(lowest, std::atan2(p.y, p.x));
      // The distance from the anchor is checked after every update, so a joint that stretches and
      // recovers fails as well.
      ASSERT_NEAR(glm::length(p), 1.0f, 0.03f);
    }
    if (limited) {
      EXPECT_NEAR(lowest, -0.5f, 0.06f);
    } else {
      EXPECT_LT(lowest, -1.4f);
    }
  }
}

// A wheel on a revolute axle about Z.
struct Wheel {
  // Declaration order matters again: the joint's initializer uses the scene and both bodies. The
  // wheel is centred on the axle, so gravity gives it no turn and spin() shows what the motor
  // does.
  JointScene s;
  Handle<Node> anchor = s.body("Anchor", Vector3(0), RigidBodyType::Static, ball_shape(0.1f));
  Handle<Node> wheel = s.body("Wheel", Vector3(0), RigidBodyType::Dynamic, ball_shape(0.5f));
  Handle<Node> joint = s.joint(joint_params::Revolute{}, anchor, wheel, Vector3(0), X_TO_Z);

  // The new target is merely stored and marked here; it reaches the native joint in the next
  // update.
  void drive(float velocity) {
    s.j(joint).motor_params.set_value_and_mark_modified(JointMotorParams{velocity, 0.0f, 0.0f, 1.0f, 100.0f});
  }
  float spin() { return s.rb(wheel).ang_vel->z; }
};

TEST(JointNode, AMotorReachesItsTargetVelocityAndKeepsItThroughRebuilds) {
  Wheel w;
  // The first update creates the native joint, so the motor set next arrives as a change to an
  // existing joint.
  w.s.run(1);
  w.drive(2.0f);
  w.s.run(60);
  EXPECT_NEAR(w.spin(), 2.0f, 0.05f);

  // New limits rebuild the native joint: the motor the node holds comes back with it.
  RevoluteJoint wide;
  // Only params is replaced below. The motor parameters are not written again, so the speed has to
  // come from what the node still holds.
  wide.limits_enabled = false;
  w.s.j(w.joint).params.set_value_and_mark_modified(joint_params::Revolute{{wide}});
  w.s.run(30);
  EXPECT_NEAR(w.spin(), 2.0f, 0.05f);

  // So does a move of the joint node, which takes new frames.
  w.s.graph.node(w.joint).base_mut().local_transform_mut().set_position(Vector3(0.0f, 0.0f, 0.01f));
  // A shift of 0.01 is large enough to retake the frames, and it runs along the axle, so the axis
  // of rotation stays where it was.
  w.s.run(1);
  EXPECT_TRUE(w.s.j(w.joint).local_frames);
  w.s.run(30);
  EXPECT_NEAR(w.spin(), 2.0f, 0.05f);
}

TEST(JointNode, AMotorOnAFixedJointOnlyWarns) {
  JointScene s;
  Handle<Node> a = s.body("A", Vector3(0), RigidBodyType::Static, ball_shape(0.5f));
  Handle<Node> b = s.body("B", Vector3(1, 0, 0), RigidBodyType::Dynamic, ball_shape(0.5f));
  Handle<Node> joint = s.joint(joint_params::Fixed{}, a, b);
  // Creating the joint before the capture begins keeps messages of the first update out of the
  // count.
  s.run(1);
  testing::LogCapture log;
  s.j(joint).motor_params.set_value_and_mark_modified(JointMotorParams{1, 1, 1, 1, 1});
  s.run(1);
  EXPECT_EQ(log.count("Try to modify motor parameters for unsupported joint type, this operation will be ignored."),
            1u);
  // The refused parameters must not reach the engine: no axis of the native joint may be driven.
  EXPECT_EQ(s.native().joint(s.j(joint).native.value)->data().motor_axes, 0u);
  s.run(60);
  EXPECT_NEAR(s.position(b).y, 0.0f, 0.02f);  // welded: it does not fall
}

TEST(JointNode, FramesFollowMovesBeyondTheToleranceOnlyWithAutoRebind) {
  struct Case {
    bool auto_rebind;
    float move;
    bool frames_kept;
  };
  // The tolerance lies between 0.0009 and 0.01. The last case moves far beyond it, so there the
  // switched-off rebinding alone keeps the frames.
  const Case cases[] = {{true, 0.0009f, true}, {true, 0.01f, false}, {false, 0.5f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.move);
    JointScene s;
    Handle<Node> a = s.body("A", Vector3(0), RigidBodyType::Static, ball_shape(0.5f));
    Handle<Node> b = s.body("B", Vector3(2, 0, 0), RigidBodyType::Static, ball_shape(0.5f));
    Handle<Node> joint = s.joint(joint_params::Ball{}, a, b, Vector3(1, 0, 0));
    // Set before the first update, yet frames are still taken in that update: switching rebinding
    // off keeps existing frames but does not prevent the first ones.
    s.j(joint).auto_rebind.set_value_and_mark_modified(c.auto_rebind);
    s.run(1);
    ASSERT_TRUE(s.j(joint).local_frames);
    // The joint at x = 1 seen from body2 at x = 2 gives 1 - 2 = -1. Both bodies are static, so
    // this changes only through the joint node.
    EXPECT_NEAR(s.j(joint).local_frames->body2.position.x, -1.0f, 1e-6f);
    s.graph.node(joint).base_mut().local_transform_mut().set_position(Vector3(1.0f + c.move, 0, 0));
    s.run(1);
    ASSERT_TRUE(s.j(joint).local_frames);
    const float x = s.j(joint).local_frames->body2.position.x;
    if (c.frames_kept) {
      EXPECT_NEAR(x, -1.0f, 1e-6f);
    } else {
      // Moved by 0.01 the joint is at 1.01, and 1.01 - 2 = -0.99.
      EXPECT_NEAR(x, -1.0f + c.move, 1e-6f);
    }
  }
}

TEST(JointNode, DisablingRemovesAndEnablingRecreatesWithTheStoredFrames) {
  JointScene s;
  testing::LogCapture log;
  Handle<Node> a = s.body("A", Vector3(0), RigidBodyType::Static, ball_shape(0.5f));
  Handle<Node> b = s.body("B", Vector3(2, 0, 0), RigidBodyType::Static, ball_shape(0.5f));
  Handle<Node> joint = s.joint(joint_params::Ball{}, a, b, Vector3(1, 0, 0));
  s.run(1);
  // A copy, because the node's own frames could be rewritten by the updates that follow.
  const JointLocalFrames frames = *s.j(joint).local_frames;
  s.graph.node(joint).base_mut().set_enabled(false);
  s.run(1);
  EXPECT_TRUE(s.j(joint).native.value.is_none());
  EXPECT_EQ(s.native().joint_count(), 0u);
  // The map from native handles to nodes has to shrink with the joint, or it would keep an entry
  // for a joint that no longer exists.
  EXPECT_EQ(s.native().joint_map().size(), 0u);
  s.graph.node(joint).base_mut().set_enabled(true);
  s.run(1);
  ASSERT_FALSE(s.j(joint).native.value.is_none());
  EXPECT_EQ(*s.j(joint).local_frames, frames);
  size_t created = 0;
  for (const std::string& line : log.lines()) created += line.find("Native joint was created for node Joint") != std::string::npos;
  // One creation in the first update and one after enabling.
  EXPECT_EQ(created, 2u);
}

TEST(JointNode, RemovingABodyTakesItsJointAndMapEntryWithIt) {
  JointScene s;
  Handle<Node> a = s.body("A", Vector3(0), RigidBodyType::Static, ball_shape(0.5f));
  Handle<Node> b = s.body("B", Vector3(2, 0, 0), RigidBodyType::Dynamic, ball_shape(0.5f));
  Handle<Node> joint = s.joint(joint_params::Ball{}, a, b, Vector3(1, 0, 0));
  s.run(1);
  ASSERT_EQ(s.native().joint_count(), 1u);
  ASSERT_EQ(s.native().joint_map().value_of(s.j(joint).native.value), joint);
  s.graph.remove_node(b);
  // Checked with no update in between: the joint must go together with the body.
  EXPECT_EQ(s.native().joint_count(), 0u);
  EXPECT_EQ(s.native().joint_map().size(), 0u);
  s.run(2);  // the joint node's stale handle does nothing, and no body is there to link
  testing::LogCapture log;
  s.graph.remove_node(joint);  // nothing left in the engine: no stop for a missing map entry
  // The removal is logged for the node even though its native joint went earlier with the body.
  EXPECT_EQ(log.count("Native joint was removed for node: Joint"), 1u);
}

TEST(JointNode, AFileWithoutFramesLoadsAndTakesThemFromThePoses) {
  Joint joint = JointBuilder(BaseBuilder().with_name("Hinge"))
                    .with_params(joint_params::Prismatic{{PrismaticJoint{true, {-1.0f, 2.0f}}}})
                    .with_local_frames(JointLocalFrames{LocalFrame{Vector3(1, 2, 3)}, LocalFrame{}})
                    .build_joint();
  Visitor writer;
  // The same visit call writes here and reads below; the visitor it is given decides which.
  ASSERT_TRUE(joint.visit("Joint", writer).is_ok());
  Visitor reader = load_from_bytes(save_binary_to_vec(writer).value()).value();
  Joint loaded;
  ASSERT_TRUE(loaded.visit("Joint", reader).is_ok());
  EXPECT_EQ(*loaded.params, *joint.params);
  EXPECT_EQ(loaded.local_frames, joint.local_frames);
  EXPECT_EQ(loaded.params.flags(), VariableFlags::MODIFIED);

  // The same joint stored without its frames.
  std::string text = save_ascii_to_string(writer);
  const size_t at = text.find("\t\tLocalFrames[");
  ASSERT_NE(at, std::string::npos);
  // Blocks nested in the frames close with deeper indentation, so the first brace behind exactly
  // two tabs ends this one. The pattern is five characters long, hence end + 5 to cut through its
  // newline.
  const size_t end = text.find("\n\t\t}\n", at);
  ASSERT_NE(end, std::string::npos);
  text.erase(at, end + 5 - at);
  // The loader takes the text form through the same call as the binary one above.
  auto bare = load_from_bytes(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  ASSERT_TRUE(bare.is_ok());
  Joint without;
  ASSERT_TRUE(without.visit("Joint", bare.value()).is_ok());
  EXPECT_EQ(*without.params, *joint.params);
  // A missing block is no error and leaves the optional empty.
  EXPECT_FALSE(without.local_frames);

  // In a scene its first pass takes the frames from the poses.
  JointScene s;
  Handle<Node> a = s.body("A", Vector3(0), RigidBodyType::Static, ball_shape(0.5f));
  Handle<Node> b = s.body("B", Vector3(0, 3, 0), RigidBodyType::Static, ball_shape(0.5f));
  without.body1.set_value_silent(Handle<RigidBody>(a));
  without.body2.set_value_silent(Handle<RigidBody>(b));
  Handle<Node> h = s.graph.add_node(Node::make(std::move(without)));
  s.run(1);
  ASSERT_TRUE(s.j(h).local_frames);
  // The joint node has no transform and sits at the origin, so from body2 at y = 3 it lies at 0 -
  // 3 = -3.
  EXPECT_NEAR(s.j(h).local_frames->body2.position.y, -3.0f, 1e-6f);
}

}  // namespace
}  // namespace tesmo
