#include "core/math/frustum.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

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

namespace tesmo {
namespace {

// The box test as it reads: all eight corners against every plane.
bool intersects_by_every_corner(const Frustum& f, const AxisAlignedBoundingBox& b) {
  for (const Plane& plane : f.planes()) {
    bool any_in_front = false;
    for (int i = 0; i < 8; ++i) {
      const Vector3 c(i & 4 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 1 ? b.max.z : b.min.z);
      any_in_front |= plane.normal.x * c.x + plane.normal.y * c.y + plane.normal.z * c.z + plane.d > 0.0f;
    }
    if (any_in_front) continue;
    for (const Vector3& c : f.corners())
      if (c.x >= b.min.x && c.x <= b.max.x && c.y >= b.min.y && c.y <= b.max.y && c.z >= b.min.z && c.z <= b.max.z)
        return true;
    return false;
  }
  return true;
}

TEST(Frustum, TheBoxTestAgreesWithEveryCornerTakenInTurn) {
  // Random views and boxes, many of them grazing a plane, plus inverted, empty, huge and
  // non-finite boxes: the answer is the eight-corner test's, bit for bit.
  std::uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  };
  auto in = [&](float lo, float hi) { return lo + (hi - lo) * next(); };
  const float inf = std::numeric_limits<float>::infinity();
  const float max = std::numeric_limits<float>::max();
  int culled = 0, kept = 0;
  for (int view = 0; view < 200; ++view) {
    const Matrix4 projection = view % 3 == 0 ? glm::ortho(in(-40, -1), in(1, 40), in(-40, -1), in(1, 40), in(0.1f, 5), in(10, 500))
                                             : glm::perspective(in(0.2f, 2.5f), in(0.3f, 3.0f), in(0.01f, 1), in(5, 900));
    const Matrix4 look = glm::lookAt(Vector3(in(-50, 50), in(-50, 50), in(-50, 50)),
                                     Vector3(in(-50, 50), in(-50, 50), in(-50, 50)), Vector3(0, 1, 0));
    const std::optional<Frustum> f = Frustum::from_view_projection(projection * look);
    if (!f) continue;
    for (int i = 0; i < 400; ++i) {
      Vector3 a(in(-300, 300), in(-300, 300), in(-300, 300));
      Vector3 size(in(0, 20), in(0, 20), in(0, 20));
      if (i % 4 == 0) {
        // A box with one face on a plane: put a corner exactly at the plane's foot.
        const Plane& plane = f->planes()[i % 6];
        a = -plane.normal * plane.d + Vector3(in(-1, 1), in(-1, 1), in(-1, 1)) * 1e-3f;
      }
      AxisAlignedBoundingBox b = box(a, a + size);
      if (i % 17 == 0) std::swap(b.min, b.max);
      if (i % 53 == 0) b = box(Vector3(max), Vector3(-max));
      if (i % 59 == 0) b.max.y = inf;
      if (i % 61 == 0) b.min.z = std::numeric_limits<float>::quiet_NaN();
      if (i % 67 == 0) b = box(Vector3(-3e30f), Vector3(3e30f));
      const bool expected = intersects_by_every_corner(*f, b);
      ASSERT_EQ(f->intersects_aabb(b), expected) << "view " << view << " box " << i;
      (expected ? kept : culled) += 1;
    }
  }
  // Both answers are exercised.
  EXPECT_GT(culled, 1000);
  EXPECT_GT(kept, 1000);
}

}  // namespace
}  // namespace tesmo
