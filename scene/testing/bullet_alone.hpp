// Bullet's own world, set up as the 3D physics world sets up its own under the default
// parameters: the same pools, gravity, solver iterations, warm starting and slop. A scene built
// in it by hand steps as the bridge steps the same scene, so tests and benchmarks can hold the
// bridge to Bullet alone.
#pragma once

#include <btBulletDynamicsCommon.h>

namespace tesmo::test {

struct BulletAlone {
  BulletAlone();
  BulletAlone(const BulletAlone&) = delete;
  BulletAlone& operator=(const BulletAlone&) = delete;

  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
};

}  // namespace tesmo::test
