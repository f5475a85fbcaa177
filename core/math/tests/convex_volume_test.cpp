#include "core/math/convex_volume.hpp"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/math/frustum.hpp"

namespace tesmo {
namespace {

using Box = AxisAlignedBoundingBox;

using Planes = std::vector<Plane>;

Planes frustum_planes(const Matrix4& view_projection) {
  const Frustum f = *Frustum::from_view_projection(view_projection);
  return Planes(f.planes().begin(), f.planes().end());
}

// x and y in [-1, 1], z in [-3, -1].
Planes unit_block() {
  const auto planes = planes_of(Box{{-1, -1, -3}, {1, 1, -1}});
  return Planes(planes.begin(), planes.end());
}

bool inside_all(const Planes& planes, const Vector3& p, float slack) {
  for (const Plane& plane : planes)
    if (glm::dot(plane.normal, p) + plane.d < -slack) return false;
  return true;
}

TEST(ConvexVolume, ABlockLitFromAboveKeepsWhatLiesOverItAndNothingElse) {
  const std::optional<ConvexVolume> volume = shadow_caster_volume(unit_block(), Vector3(0.0f, -1.0f, 0.0f), 0.1f);
  ASSERT_TRUE(volume);
  struct Case {
    const char* name;
    AxisAlignedBoundingBox caster;
    bool kept;
  };
  const Case cases[] = {
      {"just above", Box{{-0.5f, 5, -2.5f}, {0.5f, 6, -1.5f}}, true},
      {"far above: the sweep has no end towards the light", Box{{0, 900, -2}, {0.2f, 901, -1.8f}}, true},
      {"inside", Box{{-0.2f, -0.2f, -2.2f}, {0.2f, 0.2f, -1.8f}}, true},
      {"beside, past the margin", Box{{1.2f, 5, -2}, {3, 6, -1.5f}}, false},
      {"beside, within the margin", Box{{1.05f, 5, -2}, {3, 6, -1.5f}}, true},
      {"beyond the block's far end", Box{{0, 5, -5}, {0.5f, 6, -3.2f}}, false},
      {"below: its shadow falls away from the block", Box{{-0.5f, -4, -2.5f}, {0.5f, -3, -1.5f}}, false},
      {"holding the block", Box{{-9, -9, -9}, {9, 9, 9}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(volume->intersects_aabb(c.caster), c.kept) << c.name;
}

TEST(ConvexVolume, ASlantedLightKeepsCastersUpTheLightOnly) {
  // Shining towards +x and down: a caster at (-5, 5) throws its shadow onto the block's centre.
  const Vector3 direction = glm::normalize(Vector3(1.0f, -1.0f, 0.0f));
  const std::optional<ConvexVolume> volume = shadow_caster_volume(unit_block(), direction, 0.0f);
  ASSERT_TRUE(volume);
  EXPECT_TRUE(volume->intersects_aabb(Box{{-5.2f, 4.8f, -2.2f}, {-4.8f, 5.2f, -1.8f}}));
  EXPECT_FALSE(volume->intersects_aabb(Box{{4.8f, 4.8f, -2.2f}, {5.2f, 5.2f, -1.8f}}));
  // Straight above is off the slanted sweep.
  EXPECT_FALSE(volume->intersects_aabb(Box{{-0.2f, 4.8f, -2.2f}, {0.2f, 5.2f, -1.8f}}));
}

// Whatever the direction, a box the volume culls holds no point whose light, followed along the
// direction, passes through the receivers: sampled on a grid in each box and along each ray.
TEST(ConvexVolume, NoCulledBoxCanShadowTheReceivers) {
  const Matrix4 view = glm::lookAt(Vector3(3.0f, 2.0f, 1.0f), Vector3(0.0f, 1.5f, -20.0f), Vector3(0.0f, 1.0f, 0.0f));
  const Planes slice = frustum_planes(glm::perspective(1.6f, 16.0f / 9.0f, 6.0f, 24.0f) * view);
  // The same slice above the ground and below a roof line: corners where box and slice meet.
  Planes clipped = slice;
  for (const Plane& plane : planes_of(Box{{-100, 0, -100}, {100, 6, 100}})) clipped.push_back(plane);
  const Planes receivers[] = {unit_block(), slice, clipped};
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (const Planes& planes : receivers) {
    const Vector3 center(0.0f, 2.0f, -12.0f);
    for (int light = 0; light < 5; ++light) {
      const Vector3 direction = glm::normalize(Vector3(unit(random), unit(random) - 1.2f, unit(random)));
      const std::optional<ConvexVolume> volume = shadow_caster_volume(planes, direction, 0.0f);
      ASSERT_TRUE(volume);
      int culled = 0;
      for (int b = 0; b < 100; ++b) {
        const Vector3 at = center + 40.0f * Vector3(unit(random), unit(random), unit(random));
        const Vector3 half = 4.0f * Vector3(unit(random) + 1.0f, unit(random) + 1.0f, unit(random) + 1.0f) + 0.01f;
        const AxisAlignedBoundingBox caster = Box{at - half, at + half};
        if (volume->intersects_aabb(caster)) continue;
        ++culled;
        bool shadows = false;
        for (int i = 0; i <= 2; ++i)
          for (int j = 0; j <= 2; ++j)
            for (int k = 0; k <= 2; ++k) {
              const Vector3 p = caster.min + (caster.max - caster.min) * Vector3(i, j, k) / 2.0f;
              for (float t = 0.0f; t < 120.0f && !shadows; t += 0.5f)
                shadows = inside_all(planes, p + t * direction, -1e-3f);
            }
        EXPECT_FALSE(shadows) << "light " << light << ", box " << b;
      }
      EXPECT_GT(culled, 0) << "light " << light;
    }
  }
}

TEST(ConvexVolume, ReceiversClippedToWhereSurfacesLieLeaveOutCastersOfTheEmptyPart) {
  // A slice looking along -z from 2 m up: half of it lies under the ground, where nothing is.
  const Matrix4 view = glm::lookAt(Vector3(0.0f, 2.0f, 0.0f), Vector3(0.0f, 2.0f, -1.0f), Vector3(0.0f, 1.0f, 0.0f));
  const Planes slice = frustum_planes(glm::perspective(1.6f, 16.0f / 9.0f, 24.0f, 80.0f) * view);
  Planes above_ground = slice;
  for (const Plane& plane : planes_of(Box{{-500, 0, -500}, {500, 30, 500}})) above_ground.push_back(plane);
  const Vector3 direction = glm::normalize(Vector3(0.0f, -1.0f, 1.0f));  // down and back towards the eye
  // Its shadow meets the ground 100 m ahead, past the slice, and then runs on under the ground
  // into the slice: into it, not onto anything in it.
  const AxisAlignedBoundingBox caster = Box{{-1, 19, -121}, {1, 21, -119}};
  EXPECT_TRUE(shadow_caster_volume(slice, direction, 0.0f)->intersects_aabb(caster));
  EXPECT_FALSE(shadow_caster_volume(above_ground, direction, 0.0f)->intersects_aabb(caster));
  // One whose shadow lands on the ground in the slice stays.
  EXPECT_TRUE(shadow_caster_volume(above_ground, direction, 0.0f)->intersects_aabb(Box{{-1, 19, -61}, {1, 21, -59}}));
}

TEST(ConvexVolume, PlanesThatBoundNothingGiveNoVolume) {
  Planes apart = unit_block();
  for (const Plane& plane : planes_of(Box{{5, 5, 5}, {6, 6, 6}})) apart.push_back(plane);
  EXPECT_FALSE(shadow_caster_volume(apart, Vector3(0.0f, -1.0f, 0.0f), 0.0f));
}

TEST(ConvexVolume, InputThatIsNotFiniteGivesNoVolumeAndBoxesThatAreNotFiniteAreKept) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(shadow_caster_volume(unit_block(), Vector3(0.0f), 0.0f));
  EXPECT_FALSE(shadow_caster_volume(unit_block(), Vector3(nan, -1.0f, 0.0f), 0.0f));
  EXPECT_FALSE(shadow_caster_volume(unit_block(), Vector3(0.0f, -1.0f, 0.0f), inf));
  Planes broken = unit_block();
  broken[3].d = inf;
  EXPECT_FALSE(shadow_caster_volume(broken, Vector3(0.0f, -1.0f, 0.0f), 0.0f));

  const ConvexVolume volume = *shadow_caster_volume(unit_block(), Vector3(0.0f, -1.0f, 0.0f), 0.0f);
  EXPECT_TRUE(volume.intersects_aabb(AxisAlignedBoundingBox{}));  // empty
  EXPECT_TRUE(volume.intersects_aabb(Box{{nan, 0, 0}, {1, 1, 1}}));
  EXPECT_TRUE(volume.intersects_aabb(Box{{-inf, 50, -inf}, {-40, 60, inf}}));
  EXPECT_FALSE(volume.intersects_aabb(Box{{40, 50, -2}, {41, 60, -1}}));
}

}  // namespace
}  // namespace tesmo
