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

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include "core/log.hpp"
#include "scene/graph/graph.hpp"
#include "scene/physics/collider.hpp"
#include "scene/physics/joint.hpp"
#include "scene/physics/rigid_body.hpp"
#include "scene/pivot.hpp"
#include "scene/testing/bullet_alone.hpp"

namespace tesmo {
namespace {
namespace trajectories {

constexpr float TRAJECTORY_DT = 1.0f / 60.0f;
constexpr int UPDATES = 300;
constexpr int RECORD_EVERY = 50;

struct Pose {
  Vector3 position{0.0f};
  UnitQuaternion rotation{1, 0, 0, 0};
};
// What a caller sees of a body after an update: its node's local position and rotation, the
// velocities read back into it and whether it sleeps.
struct Seen {
  Pose pose;
  Vector3 lin_vel{0.0f};
  Vector3 ang_vel{0.0f};
  bool sleeping = false;
};
// Per update recorded, per body name.
using Trajectories = std::map<int, std::map<std::string, Seen>>;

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
        const RigidBody& b = *graph.typed_component<RigidBody>(h);
        out[step][name] = Seen{{*t.position(), *t.rotation()}, *b.lin_vel, *b.ang_vel, b.sleeping};
      }
    }
    return out;
  }
};

std::filesystem::path record_path() {
  const char* root = std::getenv("TESMO_SOURCE_DIR");
  return std::filesystem::path(root ? root : ".") / "scene" / "physics" / "tests" / "data" / "trajectories.txt";
}

// One line per body and recorded update: the update, the name, the local position, the local
// rotation (x, y, z, w), the linear and the angular velocity and 1 for a sleeper, each float in
// the digits that read back to it.
void write_record(const Trajectories& t) {
  std::ofstream out(record_path());
  out << "# update name px py pz qx qy qz qw vx vy vz wx wy wz sleeping: made by trajectory_test.cpp\n";
  char line[512];
  for (const auto& [step, bodies] : t)
    for (const auto& [name, b] : bodies) {
      const Pose& p = b.pose;
      std::snprintf(line, sizeof line, "%d %s %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %d\n",
                    step, name.c_str(), p.position.x, p.position.y, p.position.z, p.rotation.x, p.rotation.y,
                    p.rotation.z, p.rotation.w, b.lin_vel.x, b.lin_vel.y, b.lin_vel.z, b.ang_vel.x, b.ang_vel.y,
                    b.ang_vel.z, b.sleeping ? 1 : 0);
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
    int step = 0, sleeping = 0;
    std::string name;
    Seen b;
    Pose& p = b.pose;
    fields >> step >> name >> p.position.x >> p.position.y >> p.position.z >> p.rotation.x >> p.rotation.y >>
        p.rotation.z >> p.rotation.w >> b.lin_vel.x >> b.lin_vel.y >> b.lin_vel.z >> b.ang_vel.x >> b.ang_vel.y >>
        b.ang_vel.z >> sleeping;
    EXPECT_FALSE(fields.fail()) << line;
    b.sleeping = sleeping != 0;
    t[step][name] = b;
  }
  return t;
}

// The angle between two rotations, a quaternion and its negation being the same rotation: that
// of a * conj(b), in double so that a turn of a few ulps does not read as a thousandth.
double angle_between(const UnitQuaternion& a, const UnitQuaternion& b) {
  const glm::dquat r = glm::dquat(a) * glm::conjugate(glm::dquat(b));
  return 2.0 * std::atan2(glm::length(glm::dvec3(r.x, r.y, r.z)), std::fabs(r.w));
}
double distance(const Vector3& a, const Vector3& b) { return glm::length(glm::dvec3(a) - glm::dvec3(b)); }

// How far a body may be from the record. The record was made while every body was a compound
// of its colliders in Bullet and the read-back pose went back into the native body each update;
// now a body of one collider is that collider's shape (BodiesOfOneColliderGoWhereBulletAloneTakesThem
// shows that this is Bullet's own path, bit for bit) and a read-back pose stays where the step
// left it. Where a contact changes from Bullet's compound path to its direct one, Bullet keeps
// other contact points, and the bodies come to rest a little apart: below a millimetre for the
// columns and the yard, a few hundredths of a millimetre for the balls and the pendulum. A body
// that lands on an edge or on one end and tips over turns that difference into a different fall:
// the tumblers end up to 3.1 cm and 0.023 rad from the record, the dumbbell 1.2 mm and 0.006 rad,
// their velocities on the way up to 0.026 apart. That is of the size Bullet alone shows for the
// same change of path (in the scene of the test below a tipping box ends 24 cm apart), and far
// below what a body lost, doubled, let through or thrown would show. Sleep is the same.
struct Tolerance {
  double position, angle, lin_vel, ang_vel;
};
constexpr Tolerance TIPPING{0.05, 0.05, 0.05, 0.05};
constexpr Tolerance RESTING{0.002, 0.002, 0.002, 0.002};
const Tolerance& tolerance_of(std::string_view name) {
  return name.starts_with("Tumbler") || name.starts_with("Dumbbell") ? TIPPING : RESTING;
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
  for (const auto& [step, bodies] : now) {
    ASSERT_EQ(record.count(step), 1u) << step;
    const auto& recorded = record.at(step);
    ASSERT_EQ(recorded.size(), bodies.size()) << step;
    for (const auto& [name, b] : bodies) {
      SCOPED_TRACE(name + " after " + std::to_string(step));
      ASSERT_EQ(recorded.count(name), 1u);
      const Seen& r = recorded.at(name);
      const Tolerance& t = tolerance_of(name);
      EXPECT_LE(distance(b.pose.position, r.pose.position), t.position);
      EXPECT_LE(angle_between(b.pose.rotation, r.pose.rotation), t.angle);
      EXPECT_LE(distance(b.lin_vel, r.lin_vel), t.lin_vel);
      EXPECT_LE(distance(b.ang_vel, r.ang_vel), t.ang_vel);
      EXPECT_EQ(b.sleeping, r.sleeping);
    }
  }
}

// ---- The same scene through the bridge and in Bullet alone.

// Bodies of one shape each, unturned, on a static ground: two columns of three boxes, a box
// dropped on the edge of one column so that it tips off, and a ball dropped on another ball.
// Every collider has friction 1, which both sides combine to 1 (the bridge by its Average rule,
// Bullet by the product), and restitution 0.
struct Piece {
  std::string name;
  Vector3 at;
  bool ball = false;
  Vector3 half_extents{0.5f};
  float radius = 0.4f;
};
std::vector<Piece> pieces() {
  std::vector<Piece> out;
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k < 3; ++k)
      out.push_back({"Column" + std::to_string(s) + "." + std::to_string(k), Vector3(-3.0f * float(s), 0.5f + float(k), 0)});
  out.push_back({"Dropped", Vector3(0.6f, 5.0f, 0.1f)});
  out.push_back({"Ball0", Vector3(3, 2, 0), true});
  out.push_back({"Ball1", Vector3(3.3f, 4, 0.2f), true});
  return out;
}
constexpr Vector3 GROUND_HALF_EXTENTS(20, 0.5f, 20);
constexpr float ALONE_FRICTION = 1.0f;

std::vector<Pose> through_the_bridge(int updates) {
  Graph graph;
  PivotBuilder(BaseBuilder().with_name("Root")).build(graph);
  auto body = [&](std::string_view name, Vector3 at, RigidBodyType type, ColliderShape shape) {
    Handle<Node> b = RigidBodyBuilder(placed(name, at)).with_body_type(type).build(graph);
    graph.link_nodes(ColliderBuilder(BaseBuilder()).with_shape(std::move(shape)).with_friction(ALONE_FRICTION).build(graph), b);
    return b;
  };
  body("Ground", Vector3(0, -0.5f, 0), RigidBodyType::Static, cuboid_shape(GROUND_HALF_EXTENTS));
  std::vector<Handle<Node>> moving;
  for (const Piece& p : pieces())
    moving.push_back(body(p.name, p.at, RigidBodyType::Dynamic, p.ball ? ball_shape(p.radius) : cuboid_shape(p.half_extents)));
  for (int i = 0; i < updates; ++i) graph.update(Vector2(0.0f), TRAJECTORY_DT, GraphUpdateOptions{});
  std::vector<Pose> out;
  for (Handle<Node> h : moving) {
    const Transform& t = graph.node(h).base().local_transform();
    out.push_back({*t.position(), *t.rotation()});
  }
  return out;
}

// What the bridge gives Bullet, built by hand: its solver settings, Bullet's own shapes (each
// body's alone, or, as `wrapped`, inside a compound of one child as the bridge once did), the
// masses of density 1 plus the body's mass of 1 (the colliders' mass and inertia scaled up to
// it), and the step of the bridge.
std::vector<Pose> in_bullet_alone(int updates, bool wrapped) {
  tesmo::test::BulletAlone alone;
  btDiscreteDynamicsWorld& world = alone.world;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  auto add = [&](Vector3 at, std::unique_ptr<btCollisionShape> shape, float volume) {
    btScalar mass = 0.0f;
    btVector3 inertia(0, 0, 0);
    if (volume > 0.0f) {
      const float factor = (volume + 1.0f) / volume;
      shape->calculateLocalInertia(volume, inertia);
      mass = volume * factor;
      inertia *= factor;
    }
    btCollisionShape* used = shape.get();
    shapes.push_back(std::move(shape));
    if (wrapped) {
      auto compound = std::make_unique<btCompoundShape>(true, 0);
      compound->addChildShape(btTransform::getIdentity(), used);
      used = compound.get();
      shapes.push_back(std::move(compound));
    }
    btTransform place;
    place.setIdentity();
    place.setOrigin(btVector3(at.x, at.y, at.z));
    bodies.push_back(std::make_unique<btRigidBody>(mass, nullptr, used, inertia));
    bodies.back()->setWorldTransform(place);
    bodies.back()->setFriction(ALONE_FRICTION);
    world.addRigidBody(bodies.back().get());
  };
  const Vector3& g = GROUND_HALF_EXTENTS;
  add(Vector3(0, -0.5f, 0), std::make_unique<btBoxShape>(btVector3(g.x, g.y, g.z)), 0.0f);
  for (const Piece& p : pieces()) {
    if (p.ball) {
      const float r = p.radius;
      add(p.at, std::make_unique<btSphereShape>(r), 4.0f / 3.0f * 3.14159265358979323846f * r * r * r);
    } else {
      const Vector3& h = p.half_extents;
      add(p.at, std::make_unique<btBoxShape>(btVector3(h.x, h.y, h.z)), 8.0f * h.x * h.y * h.z);
    }
  }
  for (int i = 0; i < updates; ++i) world.stepSimulation(TRAJECTORY_DT, 0, TRAJECTORY_DT);
  std::vector<Pose> out;
  for (size_t i = 1; i < bodies.size(); ++i) {
    const btTransform& t = bodies[i]->getWorldTransform();
    const btQuaternion q = t.getRotation();
    out.push_back({Vector3(t.getOrigin().x(), t.getOrigin().y(), t.getOrigin().z()), UnitQuaternion(q.w(), q.x(), q.y(), q.z())});
  }
  for (auto& b : bodies) world.removeRigidBody(b.get());
  return out;
}

TEST(BridgeTrajectories, BodiesOfOneColliderGoWhereBulletAloneTakesThem) {
  Log::set_console_enabled(false);
  const std::vector<Pose> bridge = through_the_bridge(UPDATES);
  Log::set_console_enabled(true);
  const std::vector<Pose> alone = in_bullet_alone(UPDATES, false);
  const std::vector<Piece> names = pieces();
  ASSERT_EQ(bridge.size(), alone.size());
  for (size_t i = 0; i < bridge.size(); ++i) {
    SCOPED_TRACE(names[i].name);
    EXPECT_EQ(distance(bridge[i].position, alone[i].position), 0.0);
    EXPECT_EQ(angle_between(bridge[i].rotation, alone[i].rotation), 0.0);
  }
  // The same bodies as compounds of one child, the way the bridge once gave them to Bullet:
  // Bullet's other path takes the tipping box further from where its direct path does than the
  // record's tolerance for a tipping body allows.
  const std::vector<Pose> wrapped = in_bullet_alone(UPDATES, true);
  double apart = 0.0;
  for (size_t i = 0; i < alone.size(); ++i) apart = std::max(apart, distance(wrapped[i].position, alone[i].position));
  EXPECT_GT(apart, TIPPING.position);
}

}  // namespace trajectories
}  // namespace
}  // namespace tesmo
