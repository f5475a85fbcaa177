/*
 * Checks how a gradient turns a location into a color, and how it looks through reflection and in
 * debug text. The sampling test sends one table of gradients, locations and expected colors
 * through get_color. The reflection test adds a point through a type-erased reference and then
 * reads the gradient directly, so the change has to land in the object itself.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/color_gradient.hpp"
#include "core/color_gradient_meta.hpp"
#include "core/reflect/reflect_impl.hpp"

namespace tesmo {
namespace {

TEST(ColorGradient, Sampling) {
  const Color black{0, 0, 0, 255}, white{255, 255, 255, 255};
  struct Row { ColorGradient g; float x; Color expected; };
  const Color A{10, 0, 0, 255}, B{20, 0, 0, 255}, C{100, 0, 0, 255}, D{200, 0, 0, 255};
  // Two points share location 0.5, which makes a hard edge. At 0.49 red is 10 + 10 * 0.98 = 19.8,
  // cut to 19; at 0.75 it is 100 + 100 * 0.5 = 150.
  ColorGradient steps{{{0, A}, {0.5f, B}, {0.5f, C}, {1, D}}};
  for (const auto& [g, x, expected] : {
           // No points at all give white. Fractions are cut, not rounded: alpha 255 * 0.25 = 63.75
           // gives 63.
           Row{{}, 0.3f, white},
           Row{{{{0.5f, Color::RED}}}, -100.0f, Color::RED},
           Row{{{{0.5f, Color::RED}}}, 100.0f, Color::RED},
           Row{{{{0, black}, {1, white}}}, 0.5f, {127, 127, 127, 255}},
           Row{{{{0, black}, {1, white}}}, -1.0f, black},
           Row{{{{0, black}, {1, white}}}, 2.0f, white},
           Row{{{{0, black}, {1, white}}}, 1.0f, white},
           Row{{{{0, white}, {1, black}}}, 0.5f, {128, 128, 128, 255}},
           Row{{{{0, {255, 0, 0, 0}}, {1, {255, 0, 0, 255}}}}, 0.25f, {255, 0, 0, 63}},
           // A sharp step: just below the shared location blends A toward B, at it gives C.
           Row{steps, 0.49f, {19, 0, 0, 255}},
           Row{steps, 0.5f, C},
           Row{steps, 0.75f, {150, 0, 0, 255}},
           Row{{{{0, black}, {0, white}, {1, white}}}, 0.0f, black},
           Row{{{{0, black}, {1, white}}}, std::numeric_limits<float>::quiet_NaN(), black},
       }) {
    EXPECT_EQ(g.get_color(x), expected) << "x=" << x << " points=" << g.points.size();
  }
}

TEST(ColorGradient, ReflectionAndDebug) {
  ColorGradient g{{{0.25f, Color::RED}}};
  ReflectRef ref = reflect_ref(g);
  EXPECT_EQ(ref.type_name(), "tesmo_core::color_gradient::ColorGradient");
  ref.info->field_mut(ref.ptr, "points", [&](std::optional<ReflectRef> points) {
    ASSERT_TRUE(points);
    points->info->as_list_mut(points->ptr, [&](ListAccess* list) {
      ASSERT_NE(list, nullptr);
      EXPECT_TRUE(list->push(ReflectBox::make(GradientPoint{1, Color::BLUE})).is_ok());
    });
  });
  // Also catches callbacks that never ran, since an ASSERT inside a lambda leaves only that
  // lambda.
  ASSERT_EQ(g.points.size(), 2u);
  EXPECT_EQ(g.points[1].color, Color::BLUE);
  EXPECT_EQ(debug_text_of(g.points[0]),
            "GradientPoint { location: 0.25, color: Color { r: 255, g: 0, b: 0, a: 255 } }");
  EXPECT_EQ(debug_text_of(ColorGradient{}), "ColorGradient { points: [] }");
}

}  // namespace
}  // namespace tesmo
