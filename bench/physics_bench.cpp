// 1,000 boxes settling on a plane: one graph update through the physics nodes beside the same
// scene stepped directly in Bullet with the bridge's solver settings. Both run the same 300
// steps from the same start, so the mean step covers falling, landing and resting alike.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include "core/log.hpp"
#include "scene/graph/graph.hpp"
#include "scene/physics/collider.hpp"
#include "scene/physics/rigid_body.hpp"
#include "scene/pivot.hpp"

namespace {

constexpr float DT = 1.0f / 60.0f;
constexpr int SIDE = 10;  // 10 x 10 x 10 boxes
constexpr int STEPS = 300;

tesmo::Vector3 box_position(int i) {
  return tesmo::Vector3(float(i % SIDE) * 1.2f - 6.0f, 1.0f + float(i / (SIDE * SIDE)) * 1.2f,
                        float((i / SIDE) % SIDE) * 1.2f - 6.0f);
}

void BM_BoxesThroughTheBridge(benchmark::State& state) {
  using namespace tesmo;
  Log::set_console_enabled(false);
  Graph graph;
  PivotBuilder(BaseBuilder()).build(graph);
  auto at = [](Vector3 p) {
    return BaseBuilder().with_local_transform(TransformBuilder().with_local_position(p).build());
  };
  Handle<Node> ground = RigidBodyBuilder(at(Vector3(0, -0.5f, 0))).with_body_type(RigidBodyType::Static).build(graph);
  graph.link_nodes(ColliderBuilder(BaseBuilder()).with_shape(cuboid_shape(Vector3(50, 0.5f, 50))).build(graph), ground);
  for (int i = 0; i < SIDE * SIDE * SIDE; ++i) {
    Handle<Node> box = RigidBodyBuilder(at(box_position(i))).build(graph);
    graph.link_nodes(ColliderBuilder(BaseBuilder()).with_shape(cuboid_shape(Vector3(0.5f))).build(graph), box);
  }
  for (auto _ : state) graph.update(Vector2(0.0f), DT, GraphUpdateOptions{});
  Log::set_console_enabled(true);
}
BENCHMARK(BM_BoxesThroughTheBridge)->Iterations(STEPS)->Unit(benchmark::kMillisecond);

void BM_BoxesDirectlyInBullet(benchmark::State& state) {
  btDefaultCollisionConstructionInfo info;
  info.m_defaultMaxPersistentManifoldPoolSize = 1024;
  info.m_defaultMaxCollisionAlgorithmPoolSize = 1024;
  btDefaultCollisionConfiguration configuration(info);
  btCollisionDispatcher dispatcher(&configuration);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
  world.setGravity(btVector3(0, -9.81f, 0));
  world.getSolverInfo().m_numIterations = 20;
  world.getSolverInfo().m_linearSlop = 0.002f;

  btBoxShape ground_shape(btVector3(50, 0.5f, 50));
  btBoxShape box_shape(btVector3(0.5f, 0.5f, 0.5f));
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  btTransform place;
  place.setIdentity();
  place.setOrigin(btVector3(0, -0.5f, 0));
  bodies.push_back(std::make_unique<btRigidBody>(0.0f, nullptr, &ground_shape));
  bodies.back()->setWorldTransform(place);
  world.addRigidBody(bodies.back().get());
  btVector3 inertia;
  box_shape.calculateLocalInertia(2.0f, inertia);  // density 1 and the nodes' extra mass of 1
  for (int i = 0; i < SIDE * SIDE * SIDE; ++i) {
    const tesmo::Vector3 p = box_position(i);
    place.setOrigin(btVector3(p.x, p.y, p.z));
    bodies.push_back(std::make_unique<btRigidBody>(2.0f, nullptr, &box_shape, inertia));
    bodies.back()->setWorldTransform(place);
    world.addRigidBody(bodies.back().get());
  }
  for (auto _ : state) world.stepSimulation(DT, 0, DT);
  for (auto& b : bodies) world.removeRigidBody(b.get());
}
BENCHMARK(BM_BoxesDirectlyInBullet)->Iterations(STEPS)->Unit(benchmark::kMillisecond);

}  // namespace
