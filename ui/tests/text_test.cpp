// Text measurement against DejaVu Sans' own metrics (2048 units per em, ascender 1901,
// descender 483; advances A 1401, B 1405, C 1430, D 1577, V 1401, space and middle dot 651;
// kerning A-V -131, B-C -36).
#include <gtest/gtest.h>

#include "ui/builtin_fonts.hpp"
#include "ui/text.hpp"
#include "ui/text_widget.hpp"
#include "ui/user_interface.hpp"

namespace tesmo::ui {
namespace {

constexpr float EM = 2048.0f;
// Converts font units to pixels: units(1401, 20) is 1401 * 20 / 2048, about 13.68. Expected values
// below are built from the font's own integers, so they don't repeat the layout code's arithmetic.
float units(float u, float size) { return u * size / EM; }

// Setters only mark the text as changed, so callers must run build() before they read lines or
// glyphs. Vertical alignment stays Top and the constraint stays infinite unless a test sets them.
FormattedText text_of(std::string_view s, float size, HorizontalAlignment h = HorizontalAlignment::Left) {
  FormattedText t;
  t.set_font(FontResource(default_font_built_in().resource));
  t.set_font_size(size);
  t.set_horizontal_alignment(h);
  t.set_text(s);
  return t;
}

TEST(Text, LinesMeasureByAdvancesKerningAndFontHeight) {
  struct Case {
    std::string_view text;
    float size;
    float width;
    size_t lines;
  };
  // Widths are those of the widest line. In "ABCD" the B-C pair alone is kerned, hence the single
  // -36. A line feed ends a line and the rest still counts as one, so "A\n\nA\n" has four lines
  // and the empty string has one.
  const Case cases[] = {
      {"A", 20, units(1401, 20), 1},
      {"ABCD", 32, units(1401 + 1405 + 1430 + 1577 - 36, 32), 1},
      {"AV", 40, units(1401 + 1401 - 131, 40), 1},
      {"A B", 10, units(1401 + 651 + 1405, 10), 1},
      {"AB\nABCD", 26, units(1401 + 1405 + 1430 + 1577 - 36, 26), 2},
      {"A\n\nA\n", 26, units(1401, 26), 4},
      {"", 26, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FormattedText t = text_of(c.text, c.size);
    const Vector2 size = t.build();
    EXPECT_NEAR(size.x, c.width, 1e-3f);
    EXPECT_EQ(t.lines().size(), c.lines);
    EXPECT_NEAR(t.line_height(), units(1901 + 483, c.size), 1e-4f);
    EXPECT_NEAR(size.y, float(c.lines) * units(1901 + 483, c.size), 1e-3f);
  }
}

TEST(Text, AlignmentPlacesEveryLineInsideTheBox) {
  const float size = 26.0f, box = 700.0f;
  // At size 26 these are about 35.62 and 73.34 pixels, so in the 700 pixel box "AB" starts at
  // 332.19 when centred, and "ABCD" starts at 626.66 when aligned right.
  const float ab = units(1401 + 1405, size), abcd = units(1401 + 1405 + 1430 + 1577 - 36, size);
  struct Case {
    HorizontalAlignment alignment;
    float first, second;
  };
  const Case cases[] = {{HorizontalAlignment::Left, 0, 0},
                        {HorizontalAlignment::Center, (box - ab) / 2, (box - abcd) / 2},
                        {HorizontalAlignment::Right, box - ab, box - abcd}};
  for (const Case& c : cases) {
    FormattedText t = text_of("AB\nABCD", size, c.alignment);
    t.set_constraint({box, 300.0f});
    t.build();
    ASSERT_EQ(t.lines().size(), 2u);
    EXPECT_NEAR(t.lines()[0].position.x, c.first, 1e-3f);
    EXPECT_NEAR(t.lines()[1].position.x, c.second, 1e-3f);
    EXPECT_NEAR(t.lines()[1].position.y, t.line_height(), 1e-4f);
  }
  FormattedText bottom = text_of("A\nB", size);
  bottom.set_vertical_alignment(VerticalAlignment::Bottom);
  bottom.set_constraint({box, 300.0f});
  bottom.build();
  // Two lines of about 30.27 pixels end at the box's lower edge, which puts the top of the first
  // near 239.47.
  EXPECT_NEAR(bottom.lines()[0].position.y, 300.0f - 2.0f * bottom.line_height(), 1e-3f);
}

TEST(Text, GlyphsSitOnTheBaselineWithTheirPictures) {
  FormattedText t = text_of("·A", 40);
  t.build();
  ASSERT_EQ(t.glyphs().size(), 2u);  // the middle dot is in the font: no missing-glyph box
  // Glyph positions are measured downwards from the top of the line, so the baseline lies one
  // ascender down, about 37.13 pixels here.
  const float baseline = units(1901, 40);
  for (const TextGlyph& g : t.glyphs()) {
    EXPECT_GT(g.size.x, 0.0f);
    EXPECT_LE(g.position.y, baseline);  // the pictures stand on (or above) the baseline
    EXPECT_LT(g.tex_min.x, g.tex_max.x);
  }
  EXPECT_NEAR(t.lines()[0].width, units(651 + 1401, 40), 1e-3f);
}

TEST(Text, DamagedUtf8IsRepairedAndCarriageReturnsTakeNoRoom) {
  FormattedText t = text_of(std::string("A\xff") + "\r\nB", 20);
  // The byte 0xFF cannot occur in UTF-8 and becomes U+FFFD, stored as EF BF BD. The carriage
  // return stays in the text; layout skips it and breaks at the line feed.
  EXPECT_EQ(t.text(), "A\xEF\xBF\xBD\r\nB");
  t.build();
  EXPECT_EQ(t.lines().size(), 2u);
  EXPECT_NEAR(t.lines()[1].width, units(1405, 20), 1e-3f);
}

TEST(Text, AFontStillLoadingLaysOutEmptyLinesAndTriesAgain) {
  FormattedText t;
  t.set_font(FontResource::adopt(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External)));
  t.set_font_size(30.0f);
  t.set_text("AB\nC");
  // Without a font a line has no width and is as high as the font size: two lines of 30 give 60.
  EXPECT_EQ(t.build(), Vector2(0.0f, 60.0f));
  EXPECT_TRUE(t.waits_for_font());
  // Commits a copy of the built-in font into the very resource the text already holds. No setter
  // runs, so the next build lays out again only because the text still waits for its font.
  t.font().untyped().commit_ok(std::make_unique<Font>(*FontResource(default_font_built_in().resource).data_ref()));
  // "AB" at 2806 units is wider than "C" at 1430, so the expected width is about 41.10.
  EXPECT_NEAR(t.build().x, units(1430, 30) > units(1401 + 1405, 30) ? units(1430, 30) : units(1401 + 1405, 30), 1e-3f);
  EXPECT_FALSE(t.waits_for_font());
}

TEST(Text, AWidgetGrowsWithItsTextAndAlignsInItsFixedWidth) {
  UserInterface ui(Vector2(800.0f, 600.0f));
  WidgetHandle free = TextBuilder(WidgetBuilder().with_desired_position({5, 6})).with_text("AB").with_font_size(20).build(ui);
  WidgetHandle fixed = TextBuilder(WidgetBuilder().with_width(300))
                           .with_text("AB\nABCD")
                           .with_font_size(20)
                           .with_horizontal_text_alignment(HorizontalAlignment::Right)
                           .build(ui);
  // Building only adds the nodes; sizes and screen positions exist after the first update.
  ui.update({800.0f, 600.0f}, 0.0f);
  const Text& a = *ui.try_get_of_type<Text>(free);
  EXPECT_NEAR(a.widget.actual_size.x, units(1401 + 1405, 20), 1e-3f);
  EXPECT_EQ(a.widget.screen_position, Vector2(5, 6));
  const Text& b = *ui.try_get_of_type<Text>(fixed);
  EXPECT_FLOAT_EQ(b.widget.actual_size.x, 300.0f);
  EXPECT_NEAR(b.widget.actual_size.y, 2.0f * units(1901 + 483, 20), 1e-3f);
  // The line is about 56.42 pixels wide, so its left edge lies near 243.58 in the fixed width of
  // 300.
  EXPECT_NEAR(b.formatted_text.lines()[1].position.x, 300.0f - units(1401 + 1405 + 1430 + 1577 - 36, 20), 1e-3f);
  // The message waits in the queue until the next update, which applies it and then lays out in
  // the same call.
  ui.send_message(UiMessage::to_widget(free, text_message::Text{"ABCD"}));
  ui.update({800.0f, 600.0f}, 0.0f);
  EXPECT_NEAR(ui.node(free).widget().actual_size.x, units(1401 + 1405 + 1430 + 1577 - 36, 20), 1e-3f);
}

}  // namespace
}  // namespace tesmo::ui
