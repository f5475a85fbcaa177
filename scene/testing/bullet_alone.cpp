/*
 * Fills in the members of the Bullet world: pool sizes first, then gravity and solver settings.
 */
#include "scene/testing/bullet_alone.hpp"

namespace tesmo::test {
namespace {

btDefaultCollisionConstructionInfo construction_info() {
  btDefaultCollisionConstructionInfo info;
  info.m_defaultMaxPersistentManifoldPoolSize = 1024;
  info.m_defaultMaxCollisionAlgorithmPoolSize = 1024;
  return info;
}

}  // namespace

// Bullet allocates its pools while the configuration is constructed, so their sizes must arrive
// here.
BulletAlone::BulletAlone() : configuration(construction_info()) {
  world.setGravity(btVector3(0, -9.81f, 0));
  btContactSolverInfo& info = world.getSolverInfo();
  info.m_numIterations = 20;
  info.m_warmstartingFactor = 1.0f;
  info.m_linearSlop = 0.002f;
}

}  // namespace tesmo::test
