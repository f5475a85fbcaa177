/*
 * Checks that a rotation can be recovered from a scaled matrix, and that a box follows an affine
 * transform. The rotation tests build a matrix from a known quaternion, pass it through the solver
 * with a starting guess and compare the results as matrices. The box test covers an ordinary box
 * and an empty one.
 */
#include "core/math/rotation.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <numbers>

#include "core/math/aabb.hpp"

namespace tesmo {
namespace {

// Indexes column first, as glm stores matrices, so a failure prints "column,row".
void expect_near(const Matrix3& a, const Matrix3& b, float tolerance) {
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(a[c][r], b[c][r], tolerance) << c << "," << r;
}

TEST(NearestRotation, DropsScaleAndShear) {
  const UnitQuaternion identity(1, 0, 0, 0);
  const UnitQuaternion turn = glm::angleAxis(0.7f, glm::normalize(Vector3(1, 2, 3)));
  const Matrix3 rotation = glm::mat3_cast(turn);
  struct Case {
    Matrix3 scale;
    const char* what;
  };
  for (const Case& c : {Case{Matrix3(1.0f), "pure"}, Case{Matrix3(2.0f), "uniform"},
                        Case{Matrix3(Vector3(3, 0, 0), Vector3(0, 0.5f, 0), Vector3(0, 0, 1)), "stretched"}}) {
    SCOPED_TRACE(c.what);
    // Multiplying on the right scales the rotation's columns: the stretched case makes them 3, 0.5
    // and 1 long.
    const UnitQuaternion q = nearest_rotation(rotation * c.scale, 1.1920929e-6f, identity);
    EXPECT_NEAR(glm::length(q), 1.0f, 1e-6f);
    // Non-uniform scale bends the nearest rotation away a little; uniform scale does not.
    expect_near(glm::mat3_cast(q), rotation, std::string_view(c.what) == "stretched" ? 0.2f : 1e-5f);
  }
  // Already there: no step changes it.
  EXPECT_EQ(nearest_rotation(Matrix3(5.0f), 1.1920929e-6f, identity), identity);
}

TEST(NearestRotation, AHalfTurnNeedsAGuessNearIt) {
  const UnitQuaternion identity(1, 0, 0, 0);
  const Matrix3 flipped = glm::mat3_cast(glm::angleAxis(std::numbers::pi_v<float>, Vector3(1, 0, 0)));
  // From the identity the columns point straight back: no axis worth turning about.
  expect_near(glm::mat3_cast(nearest_rotation(flipped, 1.1920929e-6f, identity)), Matrix3(1.0f), 1e-6f);
  // The guess comes from a matrix scaled by three, so it must find the half turn despite the
  // scale.
  expect_near(glm::mat3_cast(nearest_rotation(flipped, 1.1920929e-7f, rough_rotation(flipped * 3.0f))), flipped, 1e-6f);
  EXPECT_EQ(rough_rotation(Matrix3(0.0f)), identity);
}

TEST(AxisAlignedBoundingBox, Transform) {
  AxisAlignedBoundingBox unit;
  unit.min = Vector3(-0.5f);
  unit.max = Vector3(0.5f);
  Matrix4 m = glm::mat4_cast(glm::angleAxis(std::numbers::pi_v<float> / 4, Vector3(0, 0, 1)));
  // Replaces the whole translation column, which moves the box 10 along x after the turn.
  m[3] = Vector4(10, 0, 0, 1);
  const AxisAlignedBoundingBox moved = unit.transform(m);
  // Turned by 45 degrees, the half extent in x and y becomes 0.5 * 0.7071 + 0.5 * 0.7071 = 0.7071;
  // z is untouched, hence the exact comparison.
  EXPECT_NEAR(moved.min.x, 10 - 0.70710678f, 1e-6f);
  EXPECT_NEAR(moved.max.y, 0.70710678f, 1e-6f);
  EXPECT_EQ(moved.min.z, -0.5f);
  // The empty box covers everything once a row's magnitudes add past one.
  const AxisAlignedBoundingBox empty;
  // The x and y rows add up to 1.414, so the largest float overflows to infinity; the z row adds
  // up to exactly 1 and stays at the finite limit.
  const AxisAlignedBoundingBox everywhere = empty.transform(m);
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(everywhere.min.x, -inf);
  EXPECT_EQ(everywhere.max.y, inf);
  EXPECT_EQ(everywhere.min.z, -std::numeric_limits<float>::max());
}

}  // namespace
}  // namespace tesmo
