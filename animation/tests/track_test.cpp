// Curve sampling as tracks use it, track containers, track makers and writing a sampled value
// into a reflected property.
#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "animation/container.hpp"
#include "animation/track.hpp"
#include "animation/testing/fixtures.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/variable.hpp"
#include "scene/testing/test_nodes.hpp"

namespace tesmo {
namespace {

using testing::container_of;
using testing::curve_of;
using testing::Key;
using testing::LogCapture;

// Feeds the quaternion and property tests with a value for which every ordered comparison is
// false, so the code under test needs a defined result for it.
constexpr float QUIET_NAN = std::numeric_limits<float>::quiet_NaN();

// Times outside the keys take the nearest end key's value, no keys give 0, and between two keys
// the left one picks the interpolation. Each row is checked with one fetch.
TEST(CurveSampling, TheTableOfKeyKinds) {
  const CurveKeyKind constant = CurveKeyKind::Constant{};
  const CurveKeyKind cubic = CurveKeyKind::Cubic{5.0f, 2.0f};  // left 5, right 2
  struct Case {
    const char* what;
    Curve curve;
    float time;
    float expected;
  };
  // A cubic left key with right tangent 2 into a linear right key (tangent 0), values 1 to 3:
  // the tangent is scaled by the value difference 2, not by the time distance 4.
  const float u = 0.5f;
  // Hermite basis at the middle of the span: 0.5 * 1 + 0.125 * 4 + 0.5 * 3 = 2.5. The fourth basis
  // term is left out because the linear right key contributes tangent 0. Scaling by the time
  // distance instead would give 0.125 * 8 for the middle term and 3.0 in total.
  const float hermite = (2 * u * u * u - 3 * u * u + 1) * 1.0f + (u * u * u - 2 * u * u + u) * 2.0f * 2.0f +
                        (3 * u * u - 2 * u * u * u) * 3.0f;
  // Rows on an inner key guard the boundary: at time 1 the answer is that key's own value, 5, and
  // not the 2 held by the constant key before it. The flat cubic row has non-zero tangents, but
  // the value difference they are scaled by is 0, so the result stays 3.
  const Case cases[] = {
      {"no keys", Curve(), 3.0f, 0.0f},
      {"one key, before", curve_of({{1.0f, 7.0f}}), -5.0f, 7.0f},
      {"one key, after", curve_of({{1.0f, 7.0f}}), 9.0f, 7.0f},
      {"on the first key", curve_of({{0.0f, 2.0f}, {1.0f, 4.0f}}), 0.0f, 2.0f},
      {"on the last key", curve_of({{0.0f, 2.0f}, {1.0f, 4.0f}}), 1.0f, 4.0f},
      {"constant just before the next key", curve_of({{0.0f, 2.0f, constant}, {1.0f, 5.0f}}), 0.999f, 2.0f},
      {"constant on the next key", curve_of({{0.0f, 2.0f, constant}, {1.0f, 5.0f}}), 1.0f, 5.0f},
      {"constant on an inner key", curve_of({{0.0f, 2.0f, constant}, {1.0f, 5.0f, constant}, {2.0f, 9.0f}}), 1.0f, 5.0f},
      {"linear", curve_of({{0.0f, 2.0f}, {1.0f, 4.0f}}), 0.25f, 2.5f},
      {"the left key's kind decides", curve_of({{0.0f, 2.0f}, {1.0f, 4.0f, constant}}), 0.5f, 3.0f},
      {"cubic between equal values is flat", curve_of({{0.0f, 3.0f, cubic}, {1.0f, 3.0f, cubic}}), 0.3f, 3.0f},
      {"cubic into a linear key", curve_of({{0.0f, 1.0f, cubic}, {4.0f, 3.0f}}), 2.0f, hermite},
      {"cubic on an inner key", curve_of({{0.0f, 1.0f, cubic}, {1.0f, 6.0f, cubic}, {2.0f, 0.0f}}), 1.0f, 6.0f},
  };
  // The row's text is attached to the check, since a failure inside the loop would otherwise not
  // tell which row it came from. EXPECT lets the remaining rows run.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(c.curve.fetch(c.time), c.expected) << c.what;
}

// The kind passed to the constructor fixes how many empty curves are made. Euler rotation needs
// three angles, while a stored quaternion needs four components.
TEST(TrackDataContainer, NewContainersHoldTheCurvesTheirKindNeeds) {
  const std::pair<TrackValueKind, size_t> kinds[] = {
      {TrackValueKind::Real, 1},    {TrackValueKind::Vector2, 2},
      {TrackValueKind::Vector3, 3}, {TrackValueKind::Vector4, 4},
      {TrackValueKind::UnitQuaternionEuler, 3}, {TrackValueKind::UnitQuaternion, 4},
  };
  for (auto [kind, count] : kinds) {
    TrackDataContainer container(kind);
    ASSERT_EQ(container.curves.size(), count);
    std::set<std::string> ids;
    for (const Curve& curve : container.curves) {
      EXPECT_TRUE(curve.keys.empty());
      EXPECT_TRUE(curve.name.empty());
      ids.insert(curve.id.to_string());
    }
    // The set drops duplicates, so its size matches the count only when all curves of the
    // container have different ids.
    EXPECT_EQ(ids.size(), count);
  }
  // Default construction is different: the kind is Vector3, yet there are no curves, so such a
  // container yields no sample until curves are added.
  TrackDataContainer plain;
  EXPECT_TRUE(plain.curves.empty());
  EXPECT_EQ(plain.kind, TrackValueKind::Vector3);
}

TEST(TrackDataContainer, SamplesEveryKindAndIgnoresCurvesPastTheKind) {
  // Single-key curves return the same value at any time, so the numbers 1, 2 and 3 show which
  // curve ended up in which component.
  const Curve one = curve_of({{0.0f, 1.0f}}), two = curve_of({{0.0f, 2.0f}}), three = curve_of({{0.0f, 3.0f}});
  EXPECT_EQ(container_of(TrackValueKind::Real, {one}).fetch(0.0f), TrackValue(1.0f));
  EXPECT_EQ(container_of(TrackValueKind::Vector2, {one, two}).fetch(0.0f), TrackValue(Vector2(1, 2)));
  // Five curves for a kind that needs three: the sample is built from the first three and the last
  // two have no effect.
  EXPECT_EQ(container_of(TrackValueKind::Vector3, {one, two, three, one, two}).fetch(0.0f), TrackValue(Vector3(1, 2, 3)));
  EXPECT_EQ(container_of(TrackValueKind::Vector4, {one, two, three, one}).fetch(0.0f), TrackValue(Vector4(1, 2, 3, 1)));
  // With fewer curves than the kind needs the result is an empty optional, not a vector with
  // missing components filled in.
  EXPECT_FALSE(container_of(TrackValueKind::Vector3, {one, two}).fetch(0.0f));
  EXPECT_FALSE(container_of(TrackValueKind::Real, {}).fetch(0.0f));
}

TEST(TrackDataContainer, EulerCurvesComposeZYXAndAreNotRenormalised) {
  const float half_pi = 1.5707964f;
  // Takes angles in radians. Dereferencing the optional is valid because three curves are
  // supplied, and std::get would throw if the sample held anything but a quaternion.
  auto euler = [](float x, float y, float z) {
    return std::get<UnitQuaternion>(
        *container_of(TrackValueKind::UnitQuaternionEuler, {curve_of({{0, x}}), curve_of({{0, y}}), curve_of({{0, z}})})
             .fetch(0.0f));
  };
  const UnitQuaternion about_x = euler(half_pi, 0, 0);
  // A quaternion stores half the angle: a quarter turn about X gives sin and cos of pi/4, both
  // about 0.7071.
  EXPECT_FLOAT_EQ(about_x.x, std::sin(half_pi / 2));
  EXPECT_FLOAT_EQ(about_x.w, std::cos(half_pi / 2));
  // Exact comparison works here because the sines of the two zero angles are exactly 0, which
  // wipes out every term of y and z.
  EXPECT_EQ(about_x.y, 0.0f);
  EXPECT_EQ(about_x.z, 0.0f);

  // X is applied first: the composed rotation turns a vector about X, then Y, then Z.
  const float a = 0.3f, b = -1.1f, c = 2.0f;
  const UnitQuaternion composed = euler(a, b, c);
  const UnitQuaternion expected =
      glm::angleAxis(c, Vector3(0, 0, 1)) * glm::angleAxis(b, Vector3(0, 1, 0)) * glm::angleAxis(a, Vector3(1, 0, 0));
  // A tolerance is needed because glm and the container may round differently. Comparing
  // components also fixes the sign, which a comparison of turned vectors would miss, as q and -q
  // rotate alike.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(composed[i], expected[i], 1e-6f) << i;
  const Vector3 v(0.2f, 0.5f, -0.7f);
  // The parentheses turn the vector one axis at a time, which checks the order of rotation without
  // multiplying quaternions together.
  const Vector3 stepwise = glm::angleAxis(c, Vector3(0, 0, 1)) *
                           (glm::angleAxis(b, Vector3(0, 1, 0)) * (glm::angleAxis(a, Vector3(1, 0, 0)) * v));
  const Vector3 turned = composed * v;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(turned[i], stepwise[i], 1e-5f);
}

TEST(TrackDataContainer, QuaternionCurvesAreNormalisedAndAZeroSampleKeepsTheIdentity) {
  // Arguments follow the curve order x, y, z, w, whereas the UnitQuaternion constructor takes w
  // first.
  auto quaternion = [](float x, float y, float z, float w) {
    return std::get<UnitQuaternion>(*container_of(TrackValueKind::UnitQuaternion,
                                                  {curve_of({{0, x}}), curve_of({{0, y}}), curve_of({{0, z}}),
                                                   curve_of({{0, w}})})
                                         .fetch(0.0f));
  };
  // The length of (0, 3, 0, 4) is 5, so the components become 3/5 and 4/5.
  const UnitQuaternion scaled = quaternion(0, 3, 0, 4);
  EXPECT_FLOAT_EQ(scaled.y, 0.6f);
  EXPECT_FLOAT_EQ(scaled.w, 0.8f);
  // A sample of length zero would give QUIET_NAN everywhere below the node; it stays the identity.
  for (const UnitQuaternion& q : {quaternion(0, 0, 0, 0), quaternion(QUIET_NAN, 0, 0, 1)}) {
    EXPECT_EQ(q, UnitQuaternion(1, 0, 0, 0));
  }
}

TEST(Track, MakersBindsAndSamples) {
  Track plain;
  EXPECT_EQ(binding_kind(plain.binding), ValueBindingKind::Position);
  EXPECT_TRUE(plain.frames.curves.empty());
  // The default kind needs three curves and there are none, so the container's empty result is
  // passed on by the track.
  EXPECT_FALSE(plain.fetch(0.0f));

  const Track position = Track::new_position(), rotation = Track::new_rotation(), scale = Track::new_scale();
  EXPECT_EQ(binding_kind(position.binding), ValueBindingKind::Position);
  EXPECT_EQ(position.frames.kind, TrackValueKind::Vector3);
  EXPECT_EQ(binding_kind(rotation.binding), ValueBindingKind::Rotation);
  EXPECT_EQ(rotation.frames.kind, TrackValueKind::UnitQuaternionEuler);
  EXPECT_EQ(binding_kind(scale.binding), ValueBindingKind::Scale);
  EXPECT_EQ(scale.frames.curves.size(), 3u);
  // Two tracks must not share an id, since bindings to nodes are looked up by it.
  EXPECT_NE(position.id, rotation.id);

  const ImmutableString path("a.b");
  // Linear from 0 at time 0 to 2 at time 1, so sampling at 0.5 gives 1. The binding names an F64
  // property, yet the sample remains a float TrackValue; conversion is left to apply_to_property.
  Track property(container_of(TrackValueKind::Real, {curve_of({{0, 0}, {1, 2}})}), property_binding(path, ValueType::F64));
  std::optional<BoundValue> sampled = property.fetch(0.5f);
  ASSERT_TRUE(sampled);
  EXPECT_EQ(sampled->binding, property.binding);
  EXPECT_EQ(std::get<PropertyBinding>(sampled->binding).name.data(), path.data());  // shared, not copied
  EXPECT_EQ(sampled->value, TrackValue(1.0f));
}

// ---- Writing values into properties.

template <class T>
bool apply(TrackValue value, ValueType type, T& property) {
  // The target property and its type are passed in directly, so one position binding serves for
  // every call.
  return BoundValue{position_binding(), value}.apply_to_property(reflect_ref(property), type);
}

// Bool is true for anything but zero of either sign, and that includes NaN. Integers drop the
// fraction towards zero, saturate at the limits of their type and turn NaN into 0.
TEST(ApplyToProperty, ConvertsEachComponentToTheElementType) {
  bool b = true;
  EXPECT_TRUE(apply(TrackValue(0.0f), ValueType::Bool, b));
  EXPECT_FALSE(b);
  EXPECT_TRUE(apply(TrackValue(-0.0f), ValueType::Bool, b));
  EXPECT_FALSE(b);
  EXPECT_TRUE(apply(TrackValue(0.25f), ValueType::Bool, b));
  EXPECT_TRUE(b);
  // Reset first, because the previous check left it true and a skipped write would go unnoticed.
  b = false;
  EXPECT_TRUE(apply(TrackValue(QUIET_NAN), ValueType::Bool, b));
  EXPECT_TRUE(b);

  glm::i8vec2 small;
  EXPECT_TRUE(apply(TrackValue(Vector2(1.5f, -1.5f)), ValueType::Vector2I8, small));
  EXPECT_EQ(small, glm::i8vec2(1, -1));
  // Each component is clamped on its own. A plain C++ cast of an out-of-range float to an integer
  // is undefined behaviour, so the limits have to be applied before converting.
  EXPECT_TRUE(apply(TrackValue(Vector2(200, -200)), ValueType::Vector2I8, small));
  EXPECT_EQ(small, glm::i8vec2(127, -128));

  uint16_t u16 = 1;
  int16_t i16 = 1;
  uint8_t u8 = 1;
  uint32_t u32 = 1;
  int64_t i64 = 1;
  EXPECT_TRUE(apply(TrackValue(70000.0f), ValueType::U16, u16));
  EXPECT_EQ(u16, 65535);
  EXPECT_TRUE(apply(TrackValue(70000.0f), ValueType::I16, i16));
  EXPECT_EQ(i16, 32767);
  EXPECT_TRUE(apply(TrackValue(300.7f), ValueType::U8, u8));
  EXPECT_EQ(u8, 255);
  EXPECT_TRUE(apply(TrackValue(-5.0f), ValueType::U32, u32));
  EXPECT_EQ(u32, 0u);
  // 1e20 lies above the int64_t maximum of about 9.2e18, so the result is that maximum.
  EXPECT_TRUE(apply(TrackValue(1e20f), ValueType::I64, i64));
  EXPECT_EQ(i64, std::numeric_limits<int64_t>::max());
  EXPECT_TRUE(apply(TrackValue(-7.9f), ValueType::I64, i64));
  EXPECT_EQ(i64, -7);
  EXPECT_TRUE(apply(TrackValue(QUIET_NAN), ValueType::U32, u32));
  EXPECT_EQ(u32, 0u);
  EXPECT_TRUE(apply(TrackValue(QUIET_NAN), ValueType::I64, i64));
  EXPECT_EQ(i64, 0);

  glm::dquat wide;
  // All four components are powers of two, exact in both float and double, so the widened
  // quaternion can be compared for equality.
  const UnitQuaternion q(2.0f, 0.5f, 0.25f, 0.125f);  // not unit: written as it is
  EXPECT_TRUE(apply(TrackValue(q), ValueType::UnitQuaternionF64, wide));
  EXPECT_EQ(wide, glm::dquat(2.0, 0.5, 0.25, 0.125));
  Vector3 v;
  EXPECT_TRUE(apply(TrackValue(Vector3(1, 2, 3)), ValueType::Vector3F32, v));
  EXPECT_EQ(v, Vector3(1, 2, 3));
}

TEST(ApplyToProperty, AValueOfTheWrongKindIsSkippedSilentlyAndAWrongPropertyIsLogged) {
  LogCapture log;
  Vector3 v(9.0f);
  // One number cannot fill a three-component type: the call returns false, leaves the property
  // alone and writes no log line.
  EXPECT_FALSE(apply(TrackValue(1.0f), ValueType::Vector3F32, v));
  EXPECT_EQ(v, Vector3(9.0f));
  EXPECT_TRUE(log.lines().empty());

  double wide = 4.0;
  // Here the value does fit the requested type, but the property is a double and not a float. That
  // mismatch is logged, and the property keeps its 4.
  EXPECT_FALSE(apply(TrackValue(1.0f), ValueType::F32, wide));
  EXPECT_EQ(wide, 4.0);
  Vector4 four(0.0f);
  EXPECT_FALSE(apply(TrackValue(Vector3(1.0f)), ValueType::Vector3F32, four));
  // Comparing the whole list also proves that each mismatch logs one line, in call order.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Animation: unable to set value of type f32! Types mismatch!",
                                                   "Animation: unable to set value of type glm::vec<3, f32>! Types mismatch!"}));

  // An inheritable property is reached through its value.
  InheritableVariable<float> inherited(1.0f);
  EXPECT_TRUE(apply(TrackValue(5.0f), ValueType::F32, inherited));
  EXPECT_EQ(*inherited, 5.0f);
}

TEST(ValueType, NamesFollowTheIdPattern) {
  // The casts tie names to numeric ids, so inserting an enumerator before one of these shifts its
  // number and fails the test.
  EXPECT_EQ(value_type_name(static_cast<ValueType>(21)), "Vector2I8");
  EXPECT_EQ(value_type_name(static_cast<ValueType>(22)), "Vector3Bool");
  EXPECT_EQ(value_type_name(static_cast<ValueType>(45)), "UnitQuaternionF64");
  // This second function gives the spelling of the stored type, the same form the mismatch
  // messages above contain.
  EXPECT_EQ(value_type_type_name(ValueType::I16), "i16");
  EXPECT_EQ(value_type_type_name(ValueType::Vector4U64), "glm::vec<4, u64>");
  EXPECT_EQ(value_type_type_name(ValueType::UnitQuaternionF32), "glm::qua<f32>");
}

}  // namespace
}  // namespace tesmo
