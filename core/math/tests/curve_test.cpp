/*
 * Checks curves built from keys: the value fetched at a position, the sorting and identity that
 * from_keys gives, the bounding rectangle, and the reflected and debug-text forms. Most cases are
 * rows of a table that pair a curve with its expected result, compared exactly where the numbers
 * come out exact in floats. Two small helpers build the curves and cubic keys. The overshoot case
 * has no fixed expected height; it compares bounds with a dense sampling of fetch, so the two must
 * agree.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/math/curve.hpp"
#include "core/math/curve_meta.hpp"
#include "core/math/debug_forms.hpp"
#include "core/reflect/reflect_impl.hpp"

namespace tesmo {
namespace {

using Kind = CurveKeyKind;

// Stores the keys as given, without the sorting of Curve::from_keys, so the tests list them by
// ascending location themselves.
Curve curve_of(std::vector<CurveKey> keys) {
  Curve c;
  c.keys = std::move(keys);
  return c;
}

Kind cubic(float left, float right) { return Kind::Cubic{left, right}; }

TEST(Curve, Fetch) {
  Curve linear = curve_of({{0, 0, Kind::Linear{}}, {1, 10, Kind::Linear{}}});
  Curve constant = curve_of({{0, 1, Kind::Constant{}}, {1, 5, Kind::Constant{}}, {2, 9, Kind::Constant{}}});
  struct Row { Curve curve; float x; float expected; };
  // The cubic rows follow the Hermite form, with tangents multiplied by the absolute value
  // difference. At x = 0.5 the end values weigh 0.5 each and the tangents 0.125 and -0.125, so
  // values 0 and 10 with a right tangent of 1 on the first key give 5 + 0.125 * 10 = 6.25. Equal
  // values cancel the tangents, which is why the last row stays at 5.
  for (const auto& [curve, x, expected] : {
           Row{curve_of({}), 3, 0}, Row{curve_of({{2, 7, Kind::Linear{}}}), -100, 7},
           Row{curve_of({{2, 7, Kind::Linear{}}}), 100, 7},
           Row{linear, 0.25f, 2.5f}, Row{linear, -5, 0}, Row{linear, 7, 10},
           Row{constant, 0.999f, 1}, Row{constant, 1, 5}, Row{constant, 1.5f, 5},
           Row{curve_of({{0, 0, cubic(0, 0)}, {1, 10, cubic(0, 0)}}), 0.5f, 5},
           Row{curve_of({{0, 0, cubic(0, 1)}, {1, 10, cubic(0, 0)}}), 0.5f, 6.25f},
           Row{curve_of({{0, 0, cubic(0, 0)}, {1, 10, cubic(1, 0)}}), 0.5f, 3.75f},
           // The right key's tangent counts only when that key is cubic itself.
           Row{curve_of({{0, 0, cubic(0, 0)}, {1, 10, Kind::Linear{}}}), 0.5f, 5},
           // Tangents scale by the absolute value difference: a falling segment is lifted.
           Row{curve_of({{0, 10, cubic(0, 1)}, {1, 0, cubic(0, 0)}}), 0.5f, 6.25f},
           Row{curve_of({{0, 5, cubic(3, 7)}, {1, 5, cubic(-4, 2)}}), 0.3f, 5},
       }) {
    EXPECT_EQ(curve.fetch(x), expected) << "x=" << x << " keys=" << curve.keys.size();
  }
  // Many keys: the bisection finds each segment.
  std::vector<CurveKey> many;
  for (int i = 0; i < 37; ++i) many.emplace_back(float(i), float(i * 2), Kind::Linear{});
  Curve ramp = curve_of(many);
  // Covers the first and last segments, a position exactly on a key and one just short of the end.
  for (float x : {0.5f, 1.0f, 17.25f, 35.5f, 35.999f})
    EXPECT_FLOAT_EQ(ramp.fetch(x), 2 * x) << x;
}

TEST(Curve, FromKeysSortsStably) {
  std::vector<CurveKey> keys = {{2, 20, {}}, {0, 1, {}}, {1, 10, {}}, {0, 2, {}},
                                {std::numeric_limits<float>::quiet_NaN(), 99, {}}};
  // Two keys share location 0. The id taken before sorting shows that the earlier one stays first
  // and keeps its identity; the NaN location is expected at the end.
  Uuid first_zero = keys[1].id;
  Curve c = Curve::from_keys(keys);
  ASSERT_EQ(c.keys.size(), 5u);
  EXPECT_EQ(c.keys[0].value, 1);
  EXPECT_EQ(c.keys[0].id, first_zero);
  EXPECT_EQ(c.keys[1].value, 2);
  EXPECT_EQ(c.keys[2].value, 10);
  EXPECT_EQ(c.keys[3].value, 20);
  EXPECT_EQ(c.keys[4].value, 99);
  EXPECT_TRUE(c.name.empty());
  EXPECT_FALSE(c.id.is_nil());
  EXPECT_NE(c.id, Curve::from_keys({}).id);
}

TEST(Curve, Bounds) {
  struct Row { Curve curve; Rectf expected; };
  // Rectangles read x, y, width, height: keys at x 0 to 2 with values 0, 10 and 5 give a width of
  // 2 and a height of 10. In the last row both values are 0, so the strong tangents scale to
  // nothing and the height is 0.
  for (const auto& [curve, expected] : {
           Row{curve_of({}), {0, 0, 0, 0}},
           Row{curve_of({{2, 3, Kind::Linear{}}}), {2, 3, 0, 0}},
           Row{curve_of({{0, 0, Kind::Linear{}}, {1, 10, Kind::Linear{}}, {2, 5, Kind::Constant{}}}),
               {0, 0, 2, 10}},
           Row{curve_of({{0, 0, cubic(0, 0)}, {1, 10, cubic(0, 0)}}), {0, 0, 1, 10}},
           Row{curve_of({{0, 0, cubic(0, 5)}, {1, 0, cubic(-5, 0)}}), {0, 0, 1, 0}},
       }) {
    EXPECT_EQ(curve.bounds(), expected) << curve.keys.size();
  }
  // A strong tangent overshoots inside the segment: the turning point widens the rectangle.
  Curve overshoot = curve_of({{0, 0, cubic(0, 5)}, {1, 1, cubic(0, 0)}});
  // With t along the segment the curve is 3t^3 - 7t^2 + 5t. Its slope is zero at t = 5/9, where
  // the value is about 1.132, above both keys.
  Rectf r = overshoot.bounds();
  EXPECT_EQ(r.position.y, 0.0f);
  float peak = 0;
  // Steps of 0.001 land close enough to the turning point to miss the true peak by less than 1e-6,
  // well inside the tolerance below.
  for (int i = 1; i < 1000; ++i) peak = std::max(peak, overshoot.fetch(i / 1000.0f));
  EXPECT_GT(peak, 1.1f);
  EXPECT_NEAR(r.size.y, peak, 1e-5f);
}

TEST(Curve, ReflectionAndDebug) {
  Curve c = curve_of({});
  ReflectRef ref = reflect_ref(c);
  EXPECT_EQ(ref.type_name(), "tesmo_math::curve::Curve");
  ref.info->fields(ref.ptr, [](std::span<const FieldEntry> f) { EXPECT_TRUE(f.empty()); });

  Kind kind = cubic(1, 2);
  ReflectRef k = reflect_ref(kind);
  EXPECT_EQ(k.type_name(), "tesmo_math::curve::CurveKeyKind");
  std::string names;
  k.info->fields(k.ptr, [&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& f : fields)
      names += std::string(f.descriptor->name) + "/" + std::string(f.descriptor->display_name) + ";";
  });
  EXPECT_EQ(names, "Cubic@left_tangent/Left Tangent;Cubic@right_tangent/Right Tangent;");
  // Fields of a variant are addressed as "Variant@field". Writing one must leave the other alone,
  // hence cubic(1, 5) afterwards.
  k.info->set_field(k.ptr, "Cubic@right_tangent", ReflectBox::make(5.0f),
                    [](SetFieldResult r) { EXPECT_TRUE(r.is_ok()); });
  EXPECT_EQ(kind, cubic(1, 5));

  kind = Kind::Linear{};
  // Starts as true so that the check also fails if the callback is not run at all.
  bool found = true;
  k.info->field(k.ptr, "Cubic@left_tangent", [&](std::optional<ReflectCRef> f) { found = f.has_value(); });
  EXPECT_FALSE(found);

  EXPECT_EQ(debug_text_of(Kind{}), "Constant");
  EXPECT_EQ(debug_text_of(Kind{Kind::Linear{}}, true), "Linear");
  EXPECT_EQ(debug_text_of(cubic(0, 0)), "Cubic { left_tangent: 0.0, right_tangent: 0.0 }");

  c.name = "n";
  // Cleared so that the printed text is the same on each run.
  c.id = Uuid::nil();
  EXPECT_EQ(debug_text_of(c), "Curve { id: 00000000-0000-0000-0000-000000000000, name: \"n\", keys: [] }");
  CurveKey key;
  key.location = 1;
  EXPECT_EQ(debug_text_of(key), "CurveKey { id: 00000000-0000-0000-0000-000000000000, location: 1.0, "
                                "value: 0.0, kind: Constant }");
  EXPECT_EQ(debug_text_of(Rectf(1, 2, 3, 4)), "Rect { position: [[1.0, 2.0]], size: [[3.0, 4.0]] }");
}

}  // namespace
}  // namespace tesmo
