// Where every body of a mixed scene is after each 50 of 300 updates, against a record kept in
// data/trajectories.txt: stacked, tumbling and falling boxes, balls, a pendulum on a ball joint,
// bodies under a turned parent, bodies whose collider sits off their origin or who have two, a
// body whose collider changes shape and count while it moves, and one the user moves.
//
// The record is what the bridge gave when it was made. To make it anew after a change that is
// meant to move the bodies, run the test with TESMO_WRITE_TRAJECTORIES set:
//   TESMO_WRITE_TRAJECTORIES=1 TESMO_SOURCE_DIR=$PWD build/scene.tests --gtest_filter='BridgeTrajectories.*'
// and say in the commit why the bodies moved.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "scene/graph/graph.hpp"
#include "scene/physics/collider.hpp"
#include "scene/physics/joint.hpp"
#include "scene/physics/rigid_body.hpp"
#include "scene/pivot.hpp"

namespace tesmo {
namespace {

constexpr float TRAJECTORY_DT = 1.0f / 60.0f;
constexpr int UPDATES = 300;
constexpr int RECORD_EVERY = 50;

struct Pose {
  Vector3 position{0.0f};
  UnitQuaternion rotation{1, 0, 0, 0};
};
// Per update recorded, per body name.
using Trajectories = std::map<int, std::map<std::string, Pose>>;

BaseBuilder placed(std::string_view name, Vector3 at, UnitQuaternion rotation = UnitQuaternion(1, 0, 0, 0)) {
  return BaseBuilder().with_name(name).with_local_transform(
      TransformBuilder().with_local_position(at).with_local_rotation(rotation).build());
}

struct MixedScene {
  Graph graph;
  Handle<Node> root = PivotBuilder(BaseBuilder().with_name("Root")).build(graph);
  std::vector<std::pair<std::string, Handle<Node>>> bodies;
  Handle<Node> shifter, mover, extra;

  Handle<Node> body(std::string name, Vector3 at, RigidBodyType type = RigidBodyType::Dynamic,
                    UnitQuaternion rotation = UnitQuaternion(1, 0, 0, 0), Handle<Node> parent = Handle<Node>::none()) {
    Handle<Node> b = RigidBodyBuilder(placed(name, at, rotation)).with_body_type(type).build(graph);
    if (parent.is_some()) graph.link_nodes(b, parent);
    if (type != RigidBodyType::Static) bodies.emplace_back(std::move(name), b);
    return b;
  }
  Handle<Node> collider(Handle<Node> body, ColliderShape shape, Vector3 at = Vector3(0.0f), float friction = 0.5f,
                        float restitution = 0.0f) {
    Handle<Node> c = ColliderBuilder(placed("Collider", at))
                         .with_shape(std::move(shape))
                         .with_friction(friction)
                         .with_restitution(restitution)
                         .build(graph);
    graph.link_nodes(c, body);
    return c;
  }

  MixedScene() {
    collider(body("Ground", Vector3(0, -0.5f, 0), RigidBodyType::Static), cuboid_shape(Vector3(30, 0.5f, 30)));
    // Three columns of three boxes, each box resting on the one below from the start.
    for (int s = 0; s < 3; ++s)
      for (int k = 0; k < 3; ++k)
        collider(body("Stack" + std::to_string(s) + "." + std::to_string(k),
                      Vector3(-8.0f + 3.0f * float(s), 0.5f + float(k), -4.0f)),
                 cuboid_shape(Vector3(0.5f)));
    // Boxes dropped turned, to land on an edge and tip over.
    for (int i = 0; i < 3; ++i)
      collider(body("Tumbler" + std::to_string(i), Vector3(-6.0f + 3.0f * float(i), 3.0f + float(i), 2.0f),
                    RigidBodyType::Dynamic,
                    glm::angleAxis(0.3f + 0.2f * float(i), glm::normalize(Vector3(1, 1, 0)))),
               cuboid_shape(Vector3(0.5f, 0.3f, 0.4f)));
    // Balls, one of them bouncing.
    for (int i = 0; i < 3; ++i)
      collider(body("Ball" + std::to_string(i), Vector3(4.0f + 1.5f * float(i), 2.0f + float(i), -4.0f)),
               ball_shape(0.4f), Vector3(0.0f), 0.5f, i == 2 ? 0.6f : 0.0f);
    // A pendulum: a ball on a ball joint, let go from the side of its static anchor.
    Handle<Node> anchor = body("Anchor", Vector3(6, 6, 4), RigidBodyType::Static);
    Handle<Node> bob = body("Bob", Vector3(8, 6, 4));
    collider(bob, ball_shape(0.3f));
    JointBuilder(placed("Joint", Vector3(6, 6, 4))).with_params(joint_params::Ball{}).with_body1(anchor).with_body2(bob).build(graph);
    // A turned and moved yard with a floor and a column of two of its own.
    Handle<Node> yard = PivotBuilder(placed("Yard", Vector3(0, 0, 12), glm::angleAxis(0.5f, Vector3(0, 1, 0)))).build(graph);
    collider(body("YardFloor", Vector3(0, -0.5f, 0), RigidBodyType::Static, UnitQuaternion(1, 0, 0, 0), yard),
             cuboid_shape(Vector3(5, 0.5f, 5)));
    for (int k = 0; k < 2; ++k)
      collider(body("YardBox" + std::to_string(k), Vector3(1, 0.6f + 1.1f * float(k), 0), RigidBodyType::Dynamic,
                    UnitQuaternion(1, 0, 0, 0), yard),
               cuboid_shape(Vector3(0.5f)));
    // A collider off the body's origin, and a body of two balls.
    collider(body("Offset", Vector3(-2, 2, 6)), cuboid_shape(Vector3(0.4f)), Vector3(0.3f, 0.2f, 0));
    Handle<Node> dumbbell = body("Dumbbell", Vector3(2, 3, 6), RigidBodyType::Dynamic,
                                 glm::angleAxis(0.2f, Vector3(0, 0, 1)));
    collider(dumbbell, ball_shape(0.3f), Vector3(-0.6f, 0, 0));
    collider(dumbbell, ball_shape(0.3f), Vector3(0.6f, 0, 0));
    // Changed while it moves (see at()).
    shifter = body("Shifter", Vector3(10, 1.5f, -4), RigidBodyType::Dynamic, glm::angleAxis(0.1f, Vector3(1, 0, 0)));
    collider(shifter, cuboid_shape(Vector3(0.5f)));
    mover = body("Mover", Vector3(12, 0.5f, 0));
    collider(mover, cuboid_shape(Vector3(0.5f)));
  }

  // What the user does before the update `step` (counted from 1).
  void at(int step) {
    switch (step) {
      case 90:  // the shifter's box becomes a ball
        graph.typed_component<Collider>(graph.node(shifter).base().children()[0])
            ->shape.set_value_and_mark_modified(ball_shape(0.5f));
        break;
      case 120:  // and gets a second collider on top
        extra = collider(shifter, cuboid_shape(Vector3(0.3f)), Vector3(0, 0.7f, 0));
        break;
      case 150:  // the mover is lifted and turned
        graph.node(mover).base_mut().local_transform_mut().set_position(Vector3(12, 3, 0)).set_rotation(
            glm::angleAxis(0.4f, Vector3(0, 0, 1)));
        break;
      case 180:  // the shifter loses its second collider
        graph.remove_node(extra);
        break;
      default: break;
    }
  }

  Trajectories run() {
    Trajectories out;
    for (int step = 1; step <= UPDATES; ++step) {
      at(step);
      graph.update(Vector2(0.0f), TRAJECTORY_DT, GraphUpdateOptions{});
      if (step % RECORD_EVERY != 0) continue;
      for (const auto& [name, h] : bodies) {
        const Transform& t = graph.node(h).base().local_transform();
        out[step][name] = Pose{*t.position(), *t.rotation()};
      }
    }
    return out;
  }
};

std::filesystem::path record_path() {
  const char* root = std::getenv("TESMO_SOURCE_DIR");
  return std::filesystem::path(root ? root : ".") / "scene" / "physics" / "tests" / "data" / "trajectories.txt";
}

// One line per body and recorded update: the update, the name, the local position and the
// local rotation (x, y, z, w), each float in the digits that read back to it.
void write_record(const Trajectories& t) {
  std::ofstream out(record_path());
  out << "# update name px py pz qx qy qz qw: made by trajectory_test.cpp\n";
  char line[256];
  for (const auto& [step, poses] : t)
    for (const auto& [name, p] : poses) {
      std::snprintf(line, sizeof line, "%d %s %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", step, name.c_str(),
                    p.position.x, p.position.y, p.position.z, p.rotation.x, p.rotation.y, p.rotation.z,
                    p.rotation.w);
      out << line;
    }
}

Trajectories read_record() {
  Trajectories t;
  std::ifstream in(record_path());
  EXPECT_TRUE(in.good()) << record_path();
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int step = 0;
    std::string name;
    Pose p;
    fields >> step >> name >> p.position.x >> p.position.y >> p.position.z >> p.rotation.x >> p.rotation.y >>
        p.rotation.z >> p.rotation.w;
    EXPECT_FALSE(fields.fail()) << line;
    t[step][name] = p;
  }
  return t;
}

// The angle between two rotations, a quaternion and its negation being the same rotation: that
// of a * conj(b), in double so that a turn of a few ulps does not read as a thousandth.
double angle_between(const UnitQuaternion& a, const UnitQuaternion& b) {
  const glm::dquat r = glm::dquat(a) * glm::conjugate(glm::dquat(b));
  return 2.0 * std::atan2(glm::length(glm::dvec3(r.x, r.y, r.z)), std::fabs(r.w));
}

TEST(BridgeTrajectories, EveryBodyIsWhereTheRecordHasIt) {
  Log::set_console_enabled(false);
  const Trajectories now = MixedScene().run();
  Log::set_console_enabled(true);
  if (std::getenv("TESMO_WRITE_TRAJECTORIES")) {
    write_record(now);
    GTEST_SKIP() << "wrote " << record_path();
  }
  const Trajectories record = read_record();
  ASSERT_EQ(record.size(), now.size());
  double worst_position = 0.0, worst_angle = 0.0;
  for (const auto& [step, poses] : now) {
    ASSERT_EQ(record.count(step), 1u) << step;
    const auto& recorded = record.at(step);
    ASSERT_EQ(recorded.size(), poses.size()) << step;
    for (const auto& [name, p] : poses) {
      SCOPED_TRACE(name + " after " + std::to_string(step));
      ASSERT_EQ(recorded.count(name), 1u);
      const Pose& r = recorded.at(name);
      const double moved = glm::length(glm::dvec3(p.position) - glm::dvec3(r.position));
      const double turned = angle_between(p.rotation, r.rotation);
      worst_position = std::max(worst_position, moved);
      worst_angle = std::max(worst_angle, turned);
      EXPECT_LE(moved, 0.0);
      EXPECT_LE(turned, 0.0);
    }
  }
  std::printf("worst position %g, worst angle %g\n", worst_position, worst_angle);
}

}  // namespace
}  // namespace tesmo
