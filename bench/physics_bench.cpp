// Boxes settling on a plane: one graph update through the physics nodes beside the same scene
// stepped directly in Bullet with what the bridge gives Bullet: the same shapes (a box collider
// alone at its body's origin is the body's shape), masses, friction and restitution (the
// colliders' default 0), the bridge's solver settings, and its order of putting bodies into
// Bullet's broadphase. Both run the same 300 steps from the same start, so the mean step covers
// falling, landing and resting alike; the argument is the number of boxes. The counter "height"
// is the boxes' mean height after the last step: the two sides must show the same, to the bit,
// and the program says so and fails where they do not.
//
// Compare the two in one run, by turns:
//   physics_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//                 --benchmark_report_aggregates_only=true
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include "core/log.hpp"
#include "scene/graph/graph.hpp"
#include "scene/physics/collider.hpp"
#include "scene/physics/rigid_body.hpp"
#include "scene/pivot.hpp"
#include "scene/testing/bullet_alone.hpp"

namespace {

constexpr float DT = 1.0f / 60.0f;

// The mean height each side ended with, by box count, and the counts where they differ.
struct Heights {
  std::mutex mutex;
  std::map<int, double> bridge, alone;
  std::vector<int> differing;

  // Notes a side's height and checks it against the other side's, once both have run.
  bool agree(bool through_bridge, int count, double height) {
    std::lock_guard lock(mutex);
    (through_bridge ? bridge : alone)[count] = height;
    const auto& other = through_bridge ? alone : bridge;
    const auto found = other.find(count);
    if (found == other.end() || found->second == height) return true;
    if (std::find(differing.begin(), differing.end(), count) == differing.end()) differing.push_back(count);
    std::fprintf(stderr, "\n*** %d boxes: the bridge ends at a mean height of %.17g, Bullet alone at %.17g ***\n\n",
                 count, bridge.at(count), alone.at(count));
    return false;
  }
};
Heights& heights() {
  static Heights h;
  return h;
}

void report_height(benchmark::State& state, bool through_bridge, int count, double height) {
  state.counters["height"] = height;
  if (!heights().agree(through_bridge, count, height)) state.SkipWithError("the two sides end at different heights");
}
constexpr int STEPS = 300;
constexpr float SPACING = 1.2f;

// Up to ten levels of boxes 1.2 m apart, each level as near a square as the count allows.
struct Layout {
  int levels, columns, rows;

  explicit Layout(int count) {
    levels = std::clamp(count / 100, 1, 10);
    const int per_level = count / levels;
    columns = 1;
    for (int c = 1; c * c <= per_level; ++c)
      if (per_level % c == 0) columns = c;
    rows = per_level / columns;
  }
  tesmo::Vector3 position(int i) const {
    const int level = i / (columns * rows);
    const int j = i % (columns * rows);
    return tesmo::Vector3((float(j % columns) - 0.5f * float(columns)) * SPACING, 1.0f + float(level) * SPACING,
                          (float(j / columns) - 0.5f * float(rows)) * SPACING);
  }
  // Half the side of a ground that holds every box with room to spare.
  float ground_half_side() const { return 0.5f * SPACING * float(std::max(columns, rows)) + 20.0f; }
};

void BM_BoxesThroughTheBridge(benchmark::State& state) {
  using namespace tesmo;
  const int count = static_cast<int>(state.range(0));
  const Layout layout(count);
  Log::set_console_enabled(false);
  Graph graph;
  PivotBuilder(BaseBuilder()).build(graph);
  auto at = [](Vector3 p) {
    return BaseBuilder().with_local_transform(TransformBuilder().with_local_position(p).build());
  };
  const float half = layout.ground_half_side();
  Handle<Node> ground = RigidBodyBuilder(at(Vector3(0, -0.5f, 0))).with_body_type(RigidBodyType::Static).build(graph);
  graph.link_nodes(ColliderBuilder(BaseBuilder()).with_shape(cuboid_shape(Vector3(half, 0.5f, half))).build(graph), ground);
  std::vector<Handle<Node>> boxes;
  for (int i = 0; i < count; ++i) {
    boxes.push_back(RigidBodyBuilder(at(layout.position(i))).build(graph));
    graph.link_nodes(ColliderBuilder(BaseBuilder()).with_shape(cuboid_shape(Vector3(0.5f))).build(graph), boxes.back());
  }
  for (auto _ : state) graph.update(Vector2(0.0f), DT, GraphUpdateOptions{});
  double height = 0.0;
  for (Handle<Node> box : boxes) height += graph.node(box).base().local_transform().position()->y;
  Log::set_console_enabled(true);
  report_height(state, true, count, height / count);
}
BENCHMARK(BM_BoxesThroughTheBridge)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(STEPS)->Unit(benchmark::kMillisecond);

void BM_BoxesDirectlyInBullet(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const Layout layout(count);
  tesmo::test::BulletAlone alone;
  btDiscreteDynamicsWorld& world = alone.world;

  const float half = layout.ground_half_side();
  btBoxShape ground_shape(btVector3(half, 0.5f, half));
  btBoxShape box_shape(btVector3(0.5f, 0.5f, 0.5f));
  // What a body starts as in the bridge, before its collider comes.
  btCompoundShape nothing(true, 0);
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  // As the bridge's first update makes a body and then its collider, one pair after the other:
  // the body goes into the broadphase as a compound of nothing, with the node's extra mass alone
  // (none for the ground), then takes its collider's shape and the whole mass, and its box in
  // the broadphase grows to the shape's. Each step adds the pairs it finds then and there, so
  // the broadphase and its pairs stand as the bridge's do, and so the solver's order.
  auto add = [&](float first_mass, float mass, btCollisionShape* shape, const btVector3& inertia,
                 const tesmo::Vector3& p) {
    btTransform place;
    place.setIdentity();
    place.setOrigin(btVector3(p.x, p.y, p.z));
    bodies.push_back(std::make_unique<btRigidBody>(first_mass, nullptr, &nothing, btVector3(0, 0, 0)));
    btRigidBody& body = *bodies.back();
    body.setWorldTransform(place);
    body.setInterpolationWorldTransform(place);
    body.setFriction(0.0f);
    world.addRigidBody(&body);
    body.setCollisionShape(shape);
    body.setMassProps(mass, inertia);
    body.updateInertiaTensor();
    world.updateSingleAabb(&body);
  };
  add(0.0f, 0.0f, &ground_shape, btVector3(0, 0, 0), tesmo::Vector3(0, -0.5f, 0));
  // The bridge's mass: the collider's (density 1, volume 1) scaled up by the node's extra mass
  // of 1, inertia and all.
  btVector3 inertia;
  box_shape.calculateLocalInertia(1.0f, inertia);
  inertia *= 2.0f;
  for (int i = 0; i < count; ++i) add(1.0f, 2.0f, &box_shape, inertia, layout.position(i));
  for (auto _ : state) world.stepSimulation(DT, 0, DT);
  double height = 0.0;
  for (size_t i = 1; i < bodies.size(); ++i) height += bodies[i]->getWorldTransform().getOrigin().y();
  for (auto& b : bodies) world.removeRigidBody(b.get());
  report_height(state, false, count, height / count);
}
BENCHMARK(BM_BoxesDirectlyInBullet)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(STEPS)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::vector<int>& differing = heights().differing;
  if (differing.empty()) return 0;
  std::fprintf(stderr, "*** The two sides did not run the same simulation for");
  for (int count : differing) std::fprintf(stderr, " %d", count);
  std::fprintf(stderr, " boxes ***\n");
  return 1;
}
