#include "core/math/frustum.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

namespace tesmo {
namespace {

AxisAlignedBoundingBox box(Vector3 lo, Vector3 hi) {
  AxisAlignedBoundingBox b;
  b.min = lo;
  b.max = hi;
  return b;
}

TEST(Frustum, TheDefaultFrustumHasItsPlanesWhereItsProjectionPutsThem) {
  const Frustum& f = Frustum::default_frustum();
  const Plane& near = f.planes()[Frustum::Near];
  const Plane& far = f.planes()[Frustum::Far];
  // Normals point into the volume, which lies along -Z.
  EXPECT_NEAR(near.normal.z, -1.0f, 1e-6f);
  EXPECT_NEAR(near.d, -0.01f, 1e-6f);
  EXPECT_NEAR(far.normal.z, 1.0f, 1e-6f);
  // Taking the far plane as the difference of two rows loses about a unit in 32-bit floats.
  EXPECT_NEAR(far.d, 1024.0f, 1.5f);
  for (size_t i = 0; i < 4; ++i) {
    const Vector3& c = f.corners()[i];
    EXPECT_NEAR(c.z, -1024.0f, 1.5f);
    EXPECT_NEAR(std::abs(c.x), 1024.0f, 1.5f);
    EXPECT_NEAR(std::abs(c.y), 1024.0f, 1.5f);
  }
  // (left, top, far) first: x negative, y positive.
  EXPECT_LT(f.corners()[0].x, 0.0f);
  EXPECT_GT(f.corners()[0].y, 0.0f);
  EXPECT_NEAR(f.corners()[4].z, -0.01f, 1e-6f);
}

TEST(Frustum, ADegenerateMatrixGivesNone) {
  EXPECT_FALSE(Frustum::from_view_projection(Matrix4(0.0f)));
}

TEST(Frustum, BoxTests) {
  const Frustum& f = Frustum::default_frustum();
  struct Case {
    const char* name;
    AxisAlignedBoundingBox b;
    bool intersects;
  };
  const Case cases[] = {
      {"inside", box({-1, -1, -11}, {1, 1, -9}), true},
      {"behind the camera", box({-1, -1, 5}, {1, 1, 7}), false},
      {"beyond the far plane", box({-1, -1, -3000}, {1, 1, -2000}), false},
      {"far to the left", box({-500, -1, -11}, {-400, 1, -9}), false},
      {"holding the whole frustum", box({-5000, -5000, -5000}, {5000, 5000, 5000}), true},
      // Outside (left of the volume and beyond its far plane), but wholly behind neither plane:
      // the test is conservative.
      {"past the edge of the left and far planes", box({-1200, -10, -1100}, {-1030, 10, -950}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(f.intersects_aabb(c.b), c.intersects) << c.name;
}

TEST(Frustum, ABoxTouchingAPlaneFromOutsideIsCulled) {
  // An orthographic volume from -1 to 1 on every axis: the left plane is x = -1.
  Frustum f = *Frustum::from_view_projection(Matrix4(1.0f));
  EXPECT_FALSE(f.intersects_aabb(box({-3, -0.5f, -0.5f}, {-1, 0.5f, 0.5f})));
  EXPECT_TRUE(f.intersects_aabb(box({-3, -0.5f, -0.5f}, {-0.999f, 0.5f, 0.5f})));
}

}  // namespace
}  // namespace tesmo
