// The game's heads-up display as the toolkit must serve it: a translucent panel and six text
// widgets built once, then laid out for the window size by messages alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "ui/border.hpp"
#include "ui/builtin_fonts.hpp"
#include "ui/text_widget.hpp"
#include "ui/user_interface.hpp"

namespace tesmo::ui {
namespace {

// Keeps the unscaled values, as they are for a window 720 pixels high. layout_hud multiplies these
// each time and never writes back, so going through many window sizes does not pile up scale or
// rounding.
struct HudText {
  bool fixed_width;
  WidgetHandle widget;
  Vector2 position;
  float font_size;
  // Unscaled like the position, and read only when fixed_width is false; a fixed text ignores it.
  float right_margin;
};

struct Hud {
  WidgetHandle panel;
  std::array<HudText, 6> texts;  // status, best, popup, bank, combo, clock
};

// Builds one text at scale 1. A fixed text gets 700 pixels and ignores window_width; the others
// start at the full window width without their margin, which layout_hud subtracts later. The text
// starts empty, so a test that wants glyphs drawn must send some.
HudText build_hud_text(UserInterface& ui, float window_width, Vector2 position, bool fixed, float margin, float size,
                       Color color, HorizontalAlignment alignment) {
  WidgetHandle h = TextBuilder(WidgetBuilder()
                                   .with_desired_position(position)
                                   .with_width(fixed ? 700.0f : window_width)
                                   .with_foreground(Brush(color)))
                       .with_text("")
                       .with_font_size(size)
                       .with_horizontal_text_alignment(alignment)
                       .with_shadow(true)
                       .with_shadow_brush(Brush(Color(0, 0, 0, 220)))
                       .with_shadow_offset({3.0f, 3.0f})
                       .build(ui);
  return HudText{fixed, h, position, size, margin};
}

// Builds the panel before the texts, and the drawing test below expects the panel's commands
// first.
Hud build_hud(UserInterface& ui) {
  Hud hud;
  hud.panel = BorderBuilder(WidgetBuilder()
                                .with_desired_position({12.0f, 10.0f})
                                .with_width(470.0f)
                                .with_height(112.0f)
                                .with_background(Brush(Color(0, 0, 0, 150)))
                                .with_foreground(Brush(Color(255, 240, 120, 90))))
                  .with_stroke_thickness(Thickness::uniform(1.5f))
                  .with_corner_radius(10.0f)
                  .build(ui);
  const float w = ui.screen_size().x;
  using H = HorizontalAlignment;
  // The order is part of the contract: the expected values in each Case are matched to these
  // entries by index. Only the second entry has a margin, 24 on the right, to mirror the 24 that
  // the first text keeps on the left.
  hud.texts = {build_hud_text(ui, w, {24, 18}, true, 0, 26, Color(255, 240, 120, 255), H::Left),
               build_hud_text(ui, w, {0, 18}, false, 24, 26, Color(120, 230, 255, 255), H::Right),
               build_hud_text(ui, w, {0, 190}, false, 0, 40, Color(255, 60, 160, 255), H::Center),
               build_hud_text(ui, w, {0, 120}, false, 0, 34, Color(255, 255, 255, 255), H::Center),
               build_hud_text(ui, w, {0, 560}, false, 0, 30, Color(255, 210, 90, 255), H::Center),
               build_hud_text(ui, w, {0, 14}, false, 0, 46, Color(255, 255, 255, 255), H::Center)};
  return hud;
}

// Only queues messages, so nothing moves until the next update. It reads the screen size from the
// interface, which must therefore be set before this call. Stroke thickness, corner radius and
// shadow offset get no message and stay at their built values.
void layout_hud(const Hud& hud, UserInterface& ui) {
  const Vector2 screen = ui.screen_size();
  // The height alone decides the scale: 1080 / 720 gives 1.5, whatever the width. The floor keeps
  // the fonts from shrinking below half size, so a height of 300 gives 0.5 and not about 0.42.
  const float scale = std::max(screen.y / 720.0f, 0.5f);
  auto send = [&](WidgetHandle h, MessageData data) { ui.send_message(UiMessage::to_widget(h, std::move(data))); };
  send(hud.panel, widget_message::DesiredPosition{Vector2(12.0f, 10.0f) * scale});
  send(hud.panel, widget_message::Width{470.0f * scale});
  send(hud.panel, widget_message::Height{112.0f * scale});
  for (const HudText& t : hud.texts) {
    // A text that is not fixed reaches from its scaled left edge to its scaled right margin. For
    // the second text at 1920x1080 that is 1920 - (0 + 24) * 1.5 = 1884, while a fixed text gets
    // 700 * 1.5 = 1050. The lower limit of 1 keeps the width positive when the window is narrower
    // than the margins.
    const float width = t.fixed_width ? 700.0f * scale : std::max(screen.x - (t.position.x + t.right_margin) * scale, 1.0f);
    send(t.widget, text_message::FontSize{t.font_size * scale});
    send(t.widget, widget_message::DesiredPosition{t.position * scale});
    send(t.widget, widget_message::Width{width});
  }
}

// Final values in pixels, after scaling, written out by hand so that they do not repeat the
// formula of layout_hud.
struct Expected {
  Vector2 position;
  float width;
  float font_size;
};

struct Case {
  Vector2 screen;
  Rectf panel;
  std::array<Expected, 6> texts;
};

TEST(HudLayout, PanelAndTextsFollowTheWindowSize) {
  const Case cases[] = {
      {{1280, 720},
       {12, 10, 470, 112},
       {{{{24, 18}, 700, 26}, {{0, 18}, 1256, 26}, {{0, 190}, 1280, 40}, {{0, 120}, 1280, 34}, {{0, 560}, 1280, 30},
         {{0, 14}, 1280, 46}}}},
      {{1920, 1080},
       {18, 15, 705, 168},
       {{{{36, 27}, 1050, 39}, {{0, 27}, 1884, 39}, {{0, 285}, 1920, 60}, {{0, 180}, 1920, 51}, {{0, 840}, 1920, 45},
         {{0, 21}, 1920, 69}}}},
      // Scale 0.5, the floor, not 300 / 720.
      {{640, 300},
       {6, 5, 235, 56},
       {{{{12, 9}, 350, 13}, {{0, 9}, 628, 13}, {{0, 95}, 640, 20}, {{0, 60}, 640, 17}, {{0, 280}, 640, 15},
         {{0, 7}, 640, 23}}}},
  };
  // One interface goes through all the cases, so the second and third also show that a HUD already
  // laid out at another scale ends up right.
  UserInterface ui(Vector2(1280.0f, 720.0f));
  const Hud hud = build_hud(ui);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screen.x << "x" << c.screen.y);
    // The size comes first because layout_hud reads it; the update then applies the queued
    // messages and computes the positions and sizes checked below.
    ui.set_screen_size(c.screen);
    layout_hud(hud, ui);
    ui.update(c.screen, 1.0f / 60.0f);
    const Widget& panel = ui.node(hud.panel).widget();
    EXPECT_FLOAT_EQ(panel.screen_position.x, c.panel.position.x);
    EXPECT_FLOAT_EQ(panel.screen_position.y, c.panel.position.y);
    EXPECT_FLOAT_EQ(panel.actual_size.x, c.panel.size.x);
    EXPECT_FLOAT_EQ(panel.actual_size.y, c.panel.size.y);
    for (size_t i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      const Text& text = *ui.try_get_of_type<Text>(hud.texts[i].widget);
      EXPECT_FLOAT_EQ(text.widget.screen_position.x, c.texts[i].position.x);
      EXPECT_FLOAT_EQ(text.widget.screen_position.y, c.texts[i].position.y);
      EXPECT_FLOAT_EQ(text.widget.actual_size.x, c.texts[i].width);
      EXPECT_FLOAT_EQ(text.formatted_text.font_size(), c.texts[i].font_size);
      // An empty text is one line of the font at its size.
      const Font& font = *FontResource(default_font_built_in().resource).data_ref();
      EXPECT_FLOAT_EQ(text.widget.actual_size.y, font.line_height(c.texts[i].font_size));
    }
  }
}

TEST(HudLayout, ThePanelIsDrawnBehindTheTextsAndEachShadowBeforeItsText) {
  UserInterface ui(Vector2(1280.0f, 720.0f));
  const Hud hud = build_hud(ui);
  layout_hud(hud, ui);
  // An empty text has no glyphs to draw, so each one needs some content before the commands can be
  // counted.
  for (const HudText& t : hud.texts) ui.send_message(UiMessage::to_widget(t.widget, text_message::Text{"SCORE 12"}));
  ui.update({1280.0f, 720.0f}, 0.0f);
  const auto& commands = ui.drawing_context().command_buffer();
  // Panel fill and stroke, then per text its shadow and itself (one glyph page each).
  ASSERT_EQ(commands.size(), 2u + 6u * 2u);
  EXPECT_EQ(*commands[0].brush.solid_color(), Color(0, 0, 0, 150));
  EXPECT_EQ(*commands[1].brush.solid_color(), Color(255, 240, 120, 90));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(commands[0].texture));
  for (size_t i = 0; i < 6; ++i) {
    // Commands 0 and 1 belong to the panel, so text i has its shadow at 2 + 2i and its glyphs at 3
    // + 2i. The last text, i = 5, uses 12 and 13, the end of the 14 commands.
    const Command& shadow = commands[2 + 2 * i];
    const Command& text = commands[3 + 2 * i];
    EXPECT_EQ(*shadow.brush.solid_color(), Color(0, 0, 0, 220));
    EXPECT_TRUE(std::holds_alternative<FontPageTexture>(text.texture));
    // The window is 720 high, but the offset would be 3 at any scale, since layout_hud never
    // changes it.
    EXPECT_FLOAT_EQ(shadow.bounds.position.x, text.bounds.position.x + 3.0f);
    EXPECT_FLOAT_EQ(shadow.bounds.position.y, text.bounds.position.y + 3.0f);
  }
}

}  // namespace
}  // namespace tesmo::ui
