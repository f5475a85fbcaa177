// The small FBX rules the conversion builds on: Euler angles, the geometric transform, track
// curves from curve nodes, texture slots, and half floats.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "import/fbx/half.hpp"
#include "import/fbx/texture_slots.hpp"
#include "import/fbx/testing/fixtures.hpp"
#include "import/fbx/testing/scene_text.hpp"
#include "import/fbx/track_curves.hpp"
#include "import/fbx/transform.hpp"

namespace tesmo {
namespace {

// Checks the conversion rules one by one against small numbers that can be worked out by hand.
// Rotations are tested by turning axis vectors, the geometric transform by moving one point. Track
// curves are read from an encoded scene and from one put together in memory, with keys and kinds
// reducing each curve to plain lists. Half floats are compared first with known bit patterns and
// then, where the compiler has _Float16, with its own conversion.
void expect_near(const Vector3& a, const Vector3& b) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-6f) << i;
}

TEST(FbxTransform, EulerAnglesTurnXThenYThenZAboutFixedAxes) {
  const UnitQuaternion x90 = quat_from_fbx_euler({90, 0, 0});
  expect_near(x90 * Vector3(0, 1, 0), {0, 0, 1});
  expect_near(x90 * Vector3(1, 0, 0), {1, 0, 0});
  // (90, 0, 90): first 90 degrees about X, then 90 about Z.
  const UnitQuaternion xz = quat_from_fbx_euler({90, 0, 90});
  // The turn about X takes Y to Z, and the turn about Z leaves it there. In the other order Y
  // would end at (-1, 0, 0).
  expect_near(xz * Vector3(0, 1, 0), {0, 0, 1});
  expect_near(xz * Vector3(1, 0, 0), {0, 1, 0});
  // In a quaternion product the right factor acts first, so the X turn stands last in the product
  // below.
  const UnitQuaternion all = quat_from_fbx_euler({30, 40, 50});
  const UnitQuaternion composed = quat_from_fbx_euler({0, 0, 50}) * quat_from_fbx_euler({0, 40, 0}) *
                                  quat_from_fbx_euler({30, 0, 0});
  // A dot product of 1 means the same rotation with the same sign; the negated quaternion would
  // turn vectors alike but give -1.
  EXPECT_NEAR(glm::dot(all, composed), 1.0f, 1e-6f);
  EXPECT_EQ(quat_from_fbx_euler({0, 0, 0}), UnitQuaternion(1, 0, 0, 0));
}

TEST(FbxTransform, GeometricTransformScalesThenRotatesThenMoves) {
  FbxModel model;
  model.geometric_translation = {10, 0, 0};
  model.geometric_rotation = {0, 0, 90};
  model.geometric_scale = {2, 3, 4};
  model.translation = {100, 100, 100};  // the node's own: not part of it
  // Scaling takes (1, 1, 1) to (2, 3, 4), the turn about Z to (-3, 2, 4), and the move to (7, 2,
  // 4). Turning before scaling would end at (8, 3, 4).
  const Vector4 p = fbx_geometric_transform(model) * Vector4(1, 1, 1, 1);
  expect_near(Vector3(p), {10 - 3, 2, 4});
  EXPECT_EQ(fbx_geometric_transform(FbxModel{}), Matrix4(1.0f));
}

// Leaves out the key ids, which differ from key to key, so that curves can be compared with
// literal lists.
std::vector<std::pair<float, float>> keys(const Curve& c) {
  std::vector<std::pair<float, float>> out;
  for (const CurveKey& k : c.keys) out.emplace_back(k.location, k.value);
  return out;
}
std::vector<uint32_t> kinds(const Curve& c) {
  std::vector<uint32_t> out;
  for (const CurveKey& k : c.keys) out.push_back(k.kind.id());
  return out;
}

TEST(FbxTrackCurves, FromCurveNodesAndRestValues) {
  for (const test::FbxEncoding& encoding : {test::fbx_encodings()[0], test::fbx_encodings()[3]}) {
    SCOPED_TRACE(encoding.name);
    auto scene = test::read_fbx_scene(test::encode_fbx(test::fbx_animated_file(), encoding)).value();
    const FbxModel* mover = nullptr;
    for (auto [h, c] : scene.components.iter())
      if (c.get<FbxModel>()) mover = c.get<FbxModel>();
    auto curves = fbx_model_track_curves(scene, *mover);
    ASSERT_TRUE(curves);
    using Keys = std::vector<std::pair<float, float>>;
    constexpr uint32_t CONSTANT = 0, LINEAR = 1;
    // Translation: X from its curve, Y's curve has no keys, Z has no curve: both hold the rest value.
    EXPECT_EQ(keys(curves->position[0]), (Keys{{0, 1}, {0.5f, 1.5f}, {2, -4}}));
    EXPECT_EQ(kinds(curves->position[0]), (std::vector<uint32_t>{LINEAR, LINEAR, LINEAR}));
    EXPECT_EQ(keys(curves->position[1]), (Keys{{0, 2}}));
    EXPECT_EQ(kinds(curves->position[1]), std::vector<uint32_t>{CONSTANT});
    EXPECT_EQ(keys(curves->position[2]), (Keys{{0, 3}}));
    // Rotation in radians: keys of 90 and 180 degrees, and the rest angles on the other axes.
    EXPECT_EQ(keys(curves->rotation[1]), (Keys{{0, 90 * 0.017453292f}, {1, 180 * 0.017453292f}}));
    // 90 times the 32-bit constant, in 32-bit arithmetic: the float just above pi / 2's nearest.
    EXPECT_EQ(curves->rotation[1].keys[0].value, 1.5707964f);
    EXPECT_EQ(curves->rotation[1].keys[1].value, 3.1415927f);
    EXPECT_EQ(keys(curves->rotation[0]), (Keys{{0, 0}}));
    // No scale node: one constant key per axis at the rest scale.
    for (const Curve& c : curves->scale) EXPECT_EQ(keys(c), (Keys{{0, 1}}));
    // The latest key of all tracks counts: position X ends at 2, rotation Y already at 1.
    EXPECT_EQ(curves->last_key_time(), 2.0f);
    EXPECT_NE(curves->position[0].keys[0].id, curves->position[0].keys[1].id);
  }
  // A model without curve nodes gives no curves at all, rather than constant ones at the rest
  // values.
  EXPECT_FALSE(fbx_model_track_curves(FbxScene{}, FbxModel{}));
}

TEST(FbxTrackCurves, KeysAtOneTimeComeNewestFirst) {
  FbxScene scene;
  auto first = scene.components.spawn(FbxComponent{FbxAnimationCurve{{{1, 10}}}});
  auto second = scene.components.spawn(FbxComponent{FbxAnimationCurve{{{0, 5}, {1, 20}}}});
  FbxAnimationCurveNode node;
  node.actual_type = FbxAnimationCurveNodeType::Scale;
  // Two curves share the X axis and are merged. "d|W" names none of the three axes; if it fed X as
  // well, the key (1, 10) would show up twice.
  node.curves = {{"d|X", first}, {"d|X", second}, {"d|W", first}};
  FbxModel model;
  model.animation_curve_nodes = {scene.components.spawn(FbxComponent{node})};
  auto curves = fbx_model_track_curves(scene, model).value();
  // Both curves have a key at time 1. The one from the curve attached later, 20, stands before the
  // earlier 10.
  EXPECT_EQ(keys(curves.scale[0]), (std::vector<std::pair<float, float>>{{0, 5}, {1, 20}, {1, 10}}));
  EXPECT_EQ(curves.last_key_time(), 1.0f);
}

TEST(FbxTextureSlots, Table) {
  // A null slot means that no texture slot is expected. "AmbientColorDiffuseColor" shows that the
  // ambient rule wins over the diffuse one, and "diffusecolor" that case matters.
  const std::pair<const char*, const char*> cases[] = {
      {"DiffuseColor", "diffuseTexture"},     {"Maya|DiffuseColor", "diffuseTexture"},
      {"AmbientColorDiffuseColor", "aoTexture"}, {"Shininess", "roughnessTexture"},
      {"ShininessExponent", "roughnessTexture"}, {"ReflectionFactor", "metallicTexture"},
      {"Bump", "normalTexture"},              {"NormalMap", "normalTexture"},
      {"3dsMax|texmap_bump", "normalTexture"}, {"DisplacementColor", "heightTexture"},
      {"EmissiveColor", "emissionTexture"},   {"base_color_map", "diffuseTexture"},
      {"TransparentColor", nullptr},          {"diffusecolor", nullptr},
  };
  for (const auto& [name, slot] : cases) {
    auto found = fbx_texture_slot(name);
    if (slot) EXPECT_EQ(found, std::optional<std::string_view>(slot)) << name;
    else EXPECT_FALSE(found) << name;
  }
}

TEST(FbxHalf, Conversion) {
  const float inf = std::numeric_limits<float>::infinity();
  // The rows sit on the edges of the format. 65504 is the largest finite half, and 65520, halfway
  // to the next step, becomes infinity. Ties go to the even pattern: 1 + 2^-11 falls to 0x3C00, 1
  // + 3 * 2^-11 rises to 0x3C02, and 2^-25 falls to zero. Tiny negative values keep their sign.
  const std::pair<float, uint16_t> cases[] = {
      {0.0f, 0x0000},   {-0.0f, 0x8000},        {1.0f, 0x3C00},        {-2.0f, 0xC000},
      {65504.0f, 0x7BFF}, {65520.0f, 0x7C00},   {1e10f, 0x7C00},       {-inf, 0xFC00},
      {0.1f, 0x2E66},   {std::ldexp(1.0f, -24), 0x0001}, {std::ldexp(1.0f, -25), 0x0000},
      {-std::ldexp(1.0f, -26), 0x8000}, {std::ldexp(1.5f, -25), 0x0001}, {std::ldexp(1.0f, -14), 0x0400},
      {1.0009765625f, 0x3C01}, {1.00048828125f, 0x3C00}, {1.00146484375f, 0x3C02},
  };
  for (const auto& [value, bits] : cases) EXPECT_EQ(f32_to_f16(value), bits) << value;
  const uint16_t nan = f32_to_f16(-std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(nan & 0xFC00, 0xFC00);
  // With an all-ones exponent, a zero mantissa would mean infinity, so at least one bit must
  // survive.
  EXPECT_NE(nan & 0x03FF, 0);
  // The first component takes the lowest 16 bits and the third bits 32 to 47; the top 16 stay
  // zero.
  EXPECT_EQ(pack_half3({1, -2, 0.1f}), uint64_t(0x2E66C0003C00));
}

TEST(FbxHalf, AgreesWithTheCompilersConversion) {
#ifndef __FLT16_MAX__
  GTEST_SKIP() << "this compiler has no _Float16 on this target (clang before 15 on x86-64)";
#else
  // Every 251st float bit pattern, every sign, exponent and rounding case among them.
  for (uint64_t bits = 0; bits <= UINT32_MAX; bits += 251) {
    const float value = std::bit_cast<float>(uint32_t(bits));
    const _Float16 reference = static_cast<_Float16>(value);
    const uint16_t expected = std::bit_cast<uint16_t>(reference);
    const uint16_t got = f32_to_f16(value);
    // The mantissa of a NaN may differ between the two conversions, so just sign, exponent and a
    // non-zero mantissa are required.
    if (std::isnan(value)) {
      ASSERT_EQ(got & 0xFC00, expected & 0xFC00) << bits;
      ASSERT_NE(got & 0x03FF, 0) << bits;
    } else {
      ASSERT_EQ(got, expected) << bits;
    }
  }
#endif
}

}  // namespace
}  // namespace tesmo
