#include "scene/transform.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/reflect/inheritance.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/visitor/visitor.hpp"
#include "scene/testing/test_nodes.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace tesmo {
namespace {

using testing::LogCapture;

UnitQuaternion about(float degrees, Vector3 axis) {
  return glm::angleAxis(glm::radians(degrees), axis);
}

Vector3 apply(const Matrix4& m, Vector3 p) { return Vector3(m * Vector4(p, 1.0f)); }

void expect_near(Vector3 a, Vector3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(Transform, MatricesOfTheTable) {
  EXPECT_EQ(Transform().matrix(), Matrix4(1.0f));

  Matrix4 moved = TransformBuilder().with_local_position({1, 2, 3}).build().matrix();
  EXPECT_EQ(moved[3], Vector4(1, 2, 3, 1));

  // Pivots stay where they are under their rotation and scale.
  const Vector3 pivot(2, 0, 1);
  Matrix4 rotated = TransformBuilder().with_local_rotation(about(90, {0, 1, 0})).with_rotation_pivot(pivot).build().matrix();
  expect_near(apply(rotated, pivot), pivot);
  expect_near(apply(rotated, pivot + Vector3(1, 0, 0)), pivot + Vector3(0, 0, -1));

  Matrix4 scaled = TransformBuilder().with_local_scale(Vector3(2.0f)).with_scaling_pivot(pivot).build().matrix();
  expect_near(apply(scaled, pivot), pivot);
  expect_near(apply(scaled, pivot + Vector3(1, 1, 1)), pivot + Vector3(2, 2, 2));

  // Offsets translate; the post-rotation enters as its inverse.
  Matrix4 offset = TransformBuilder().with_rotation_offset({0, 1, 0}).with_scaling_offset({0, 0, 1}).build().matrix();
  expect_near(apply(offset, Vector3(0)), Vector3(0, 1, 1));
  Matrix4 post = TransformBuilder().with_post_rotation(about(90, {1, 0, 0})).build().matrix();
  Matrix4 inverse_x = glm::mat4_cast(about(-90, {1, 0, 0}));
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(post[c][r], inverse_x[c][r], 1e-6f);
}

// The local matrix as the table writes it, every factor multiplied in.
Matrix4 full_product(const Transform& t) {
  auto move = [](const Vector3& v) { return glm::translate(Matrix4(1.0f), v); };
  const Vector3 rotation_pivot = *t.rotation_pivot(), scaling_pivot = *t.scaling_pivot();
  return move(*t.position()) * move(*t.rotation_offset()) * move(rotation_pivot) *
         glm::mat4_cast(*t.pre_rotation()) * glm::mat4_cast(*t.rotation()) * Matrix4(t.post_rotation_matrix()) *
         move(-rotation_pivot) * move(*t.scaling_offset()) * move(scaling_pivot) *
         glm::scale(Matrix4(1.0f), *t.scale()) * move(-scaling_pivot);
}

TEST(Transform, TheMatrixIsTheFullProductBitForBit) {
  // Factors equal to the identity are passed by where that changes no bit; zeros of either sign,
  // values that are not finite and subnormal ones, in the factors and in the products so far,
  // are where it could.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity(),
              tiny = std::numeric_limits<float>::denorm_min();
  const std::vector<Vector3> vectors = {Vector3(-0.0f, 0.0f, -0.0f), {1.5f, -2.0f, 0.25f}, {-0.0f, 3.0f, 0.0f},
                                        {0.0f, -1.0f, -0.0f}, {nan, 0.0f, 0.0f}, {0.0f, inf, 0.0f},
                                        {tiny, 0.0f, -tiny}, {0.0f, 0.0f, 1e-30f}};
  const std::vector<Vector3> scales = {{1.0f, -1.0f, 1.0f}, {2.0f, 0.5f, 3.0f}, {-0.0f, 1.0f, 1.0f},
                                       {1.0f, 1.0f, nan},   {tiny, 1.0f, 1.0f}, {1.0f, -inf, 1.0f}};
  const std::vector<UnitQuaternion> rotations = {
      UnitQuaternion(1.0f, -0.0f, 0.0f, -0.0f), UnitQuaternion(-1.0f, 0.0f, 0.0f, 0.0f), about(30, {0, 1, 0}),
      about(90, {1, 0, 0}), about(180, {0, 0, 1}), UnitQuaternion(nan, 0.0f, 0.0f, 0.0f),
      UnitQuaternion(1.0f, tiny, 0.0f, 0.0f)};

  // Each draw leaves a setting at its default or gives it one of the values above; the first
  // draws change one setting each, to every value, the rest are random.
  enum Setting {
    SCALE, POSITION, ROTATION, PRE, POST, ROTATION_OFFSET, ROTATION_PIVOT, SCALING_OFFSET, SCALING_PIVOT, COUNT
  };
  auto choices = [&](int setting) -> size_t {
    if (setting == SCALE) return scales.size();
    return setting == ROTATION || setting == PRE || setting == POST ? rotations.size() : vectors.size();
  };
  auto build = [&](const std::array<int, COUNT>& draw) {
    TransformBuilder b;
    auto vector = [&](int s) { return vectors[draw[s] - 1]; };
    auto rotation = [&](int s) { return rotations[draw[s] - 1]; };
    if (draw[SCALE]) b.with_local_scale(scales[draw[SCALE] - 1]);
    if (draw[POSITION]) b.with_local_position(vector(POSITION));
    if (draw[ROTATION]) b.with_local_rotation(rotation(ROTATION));
    if (draw[PRE]) b.with_pre_rotation(rotation(PRE));
    if (draw[POST]) b.with_post_rotation(rotation(POST));
    if (draw[ROTATION_OFFSET]) b.with_rotation_offset(vector(ROTATION_OFFSET));
    if (draw[ROTATION_PIVOT]) b.with_rotation_pivot(vector(ROTATION_PIVOT));
    if (draw[SCALING_OFFSET]) b.with_scaling_offset(vector(SCALING_OFFSET));
    if (draw[SCALING_PIVOT]) b.with_scaling_pivot(vector(SCALING_PIVOT));
    return b.build();
  };
  std::vector<std::array<int, COUNT>> draws{{}};
  for (int s = 0; s < COUNT; ++s)
    for (size_t v = 1; v <= choices(s); ++v) {
      std::array<int, COUNT> draw{};
      draw[s] = static_cast<int>(v);
      draws.push_back(draw);
    }
  std::mt19937 random(17);
  for (int i = 0; i < 5000; ++i) {
    std::array<int, COUNT> draw{};
    for (int s = 0; s < COUNT; ++s)
      if (random() % 3 == 0) draw[s] = static_cast<int>(1 + random() % choices(s));
    draws.push_back(draw);
  }
  for (size_t i = 0; i < draws.size(); ++i) {
    Transform t = build(draws[i]);
    const Matrix4 expected = full_product(t), got = t.matrix();
    // A NaN's sign comes from the order of an operation's operands, which a compiler may swap:
    // any NaN matches any other, every other value matches bit for bit.
    for (int k = 0; k < 16; ++k) {
      const float e = (&expected[0][0])[k], g = (&got[0][0])[k];
      if (std::isnan(e) && std::isnan(g)) continue;
      EXPECT_EQ(std::bit_cast<uint32_t>(e), std::bit_cast<uint32_t>(g)) << "draw " << i << ", element " << k;
    }
  }
}

TEST(Transform, TheSameValueOnACleanTransformChangesNothing) {
  Transform t = TransformBuilder().with_local_position({1, 2, 3}).build();
  t.set_position({1, 2, 3});  // dirty: marked as any change
  EXPECT_EQ(t.position().flags(), VariableFlags::MODIFIED | VariableFlags::NEED_SYNC);
  (void)t.matrix();
  EXPECT_FALSE(t.is_dirty());

  Transform clean = TransformBuilder().with_local_position({1, 2, 3}).build();
  (void)clean.matrix();
  clean.set_position({1, 2, 3});
  EXPECT_FALSE(clean.is_dirty());
  EXPECT_EQ(clean.position().flags(), VariableFlags::MODIFIED);
  clean.set_position({1, 2, 4});
  EXPECT_TRUE(clean.is_dirty());
  EXPECT_EQ(clean.matrix()[3], Vector4(1, 2, 4, 1));

  // NaN never equals: setting it again still counts as a change.
  Transform nan;
  nan.set_scale(Vector3(std::numeric_limits<float>::quiet_NaN()));
  (void)nan.matrix();
  nan.set_scale(Vector3(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_TRUE(nan.is_dirty());
}

// The identity post-rotation, zeros of either sign, inverts to the identity bit for bit, as the
// same rotation written with w = -1 does through the general inverse.
TEST(Transform, TheIdentityPostRotationInvertsToTheIdentityBitForBit) {
  const Matrix3 identity(1.0f);
  const Matrix3 general = Transform::inverse_post_rotation_matrix(UnitQuaternion(-1.0f, 0.0f, -0.0f, 0.0f));
  EXPECT_EQ(std::memcmp(&general[0][0], &identity[0][0], sizeof(Matrix3)), 0);
  for (int signs = 0; signs < 8; ++signs) {
    auto zero = [&](int bit) { return (signs >> bit) & 1 ? -0.0f : 0.0f; };
    const Matrix3 m = Transform::inverse_post_rotation_matrix(UnitQuaternion(1.0f, zero(0), zero(1), zero(2)));
    EXPECT_EQ(std::memcmp(&m[0][0], &identity[0][0], sizeof(Matrix3)), 0) << "signs " << signs;
  }
}

TEST(Transform, ASingularPostRotationFallsBackToIdentityOnce) {
  LogCapture log;
  Transform t;
  t.set_post_rotation(UnitQuaternion(0.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_EQ(t.post_rotation_matrix(), Matrix3(1.0f));
  (void)t.matrix();
  (void)t.matrix();
  EXPECT_EQ(log.count("Unable to inverse post rotation matrix! Fallback to identity matrix."), 1u);
}

TEST(Transform, RoundTripsAndReadsAMissingPostRotationAsIdentity) {
  Transform source = TransformBuilder().with_local_position({1, 2, 3}).with_post_rotation(about(30, {0, 0, 1})).build();
  Visitor writer;
  ASSERT_TRUE(source.visit("Transform", writer).is_ok());
  auto bytes = save_binary_to_vec(writer);
  ASSERT_TRUE(bytes.is_ok());
  auto reader = load_from_bytes(bytes.value());
  ASSERT_TRUE(reader.is_ok());
  Transform read;
  ASSERT_TRUE(read.visit("Transform", reader.value()).is_ok());
  // Rotations are renormalised when read, so they come back to within a unit in the last place.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(read.matrix()[c][r], source.matrix()[c][r], 1e-6f);
  EXPECT_TRUE(read.post_rotation().is_modified());

  // Unmodified settings are not written, and read back as the fresh values, unmarked: a
  // missing "PostRotation" is the identity.
  Transform sparse = TransformBuilder().with_post_rotation(about(45, {1, 0, 0})).build();
  clear_all_modified(reflect_ref(sparse));
  sparse.set_position({4, 5, 6});
  Visitor partial;
  ASSERT_TRUE(sparse.visit("Transform", partial).is_ok());
  std::string text = save_ascii_to_string(partial);
  EXPECT_EQ(text.find("PostRotation"), std::string::npos);
  auto text_reader = load_from_bytes(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  ASSERT_TRUE(text_reader.is_ok());
  Transform fresh;
  ASSERT_TRUE(fresh.visit("Transform", text_reader.value()).is_ok());
  EXPECT_EQ(fresh.post_rotation_matrix(), Matrix3(1.0f));
  EXPECT_FALSE(fresh.post_rotation().is_modified());
  EXPECT_TRUE(fresh.position().is_modified());
  EXPECT_EQ(fresh.matrix(), TransformBuilder().with_local_position({4, 5, 6}).build().matrix());
}

TEST(Transform, FieldsAreAssignedThroughTheirSetters) {
  Transform t;
  (void)t.matrix();
  ReflectRef ref = reflect_ref(t);
  ref.info->set_field(ref.ptr, "local_position", ReflectBox::make(Vector3(7, 8, 9)), [&](SetFieldResult r) {
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(*r.value().get().cast<Vector3>(), Vector3(0));
  });
  EXPECT_TRUE(t.is_dirty());
  EXPECT_EQ(t.position().flags(), VariableFlags::MODIFIED | VariableFlags::NEED_SYNC);
  EXPECT_EQ(t.matrix()[3], Vector4(7, 8, 9, 1));

  // post_rotation refreshes its inverse at once; pre_rotation leaves it.
  ref.info->set_field(ref.ptr, "post_rotation", ReflectBox::make(about(90, {0, 0, 1})), [](SetFieldResult r) {
    EXPECT_TRUE(r.is_ok());
  });
  expect_near(t.post_rotation_matrix() * Vector3(1, 0, 0), Vector3(0, -1, 0));
  Matrix3 kept = t.post_rotation_matrix();
  ref.info->set_field(ref.ptr, "pre_rotation", ReflectBox::make(about(10, {0, 1, 0})), [](SetFieldResult) {});
  EXPECT_EQ(t.post_rotation_matrix(), kept);

  (void)t.matrix();
  ref.info->set_field(ref.ptr, "local_scale", ReflectBox::make(about(10, {0, 1, 0})), [&](SetFieldResult r) {
    ASSERT_TRUE(r.is_err());
    ASSERT_TRUE(std::holds_alternative<FieldTypeMismatch>(r.error()));
    EXPECT_EQ(std::get<FieldTypeMismatch>(r.error()).type_name, reflect_info<Vector3>().type_name());
  });
  EXPECT_FALSE(t.is_dirty());
  EXPECT_EQ(t.scale().flags(), VariableFlags::MODIFIED);

  for (const char* hidden : {"dirty", "matrix", "post_rotation_matrix", "Local_position"})
    ref.info->field(ref.ptr, hidden, [&](std::optional<ReflectCRef> f) { EXPECT_FALSE(f) << hidden; });
}

}  // namespace
}  // namespace tesmo
