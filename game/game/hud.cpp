/*
 * Builds the panel and the six texts once, in base units, and afterwards changes them by sending
 * messages to their widgets. The records in Hud keep the unscaled positions and font sizes, and
 * layout_hud multiplies them by the window's scale when the window size has changed. set_text
 * hands new words to a widget and, for a text fitted to the window, works out its font size again
 * through shown_font_size. Apart from the widgets, street_name turns a position on the city grid
 * into a name.
 */
#include "game/game/hud.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "game/game/numeric.hpp"
#include "ui/border.hpp"
#include "ui/text.hpp"
#include "ui/text_widget.hpp"
#include "ui/user_interface.hpp"
#include "ui/widget.hpp"
#include "core/fatal.hpp"

namespace ravonta::game {

namespace ui = tesmo::ui;
using tesmo::Vector2;

// The widget starts with unscaled values; the returned record keeps them, so layout_hud scales
// from the base again at a new window size and rounding does not pile up.
HudText build_hud_text(ui::UserInterface& interface, float window_width, Vector2 position, bool fixed_width,
                       float right_margin, float font_size, tesmo::Color colour, ui::HorizontalAlignment alignment) {
  ui::WidgetBuilder widget;
  widget.with_desired_position(position).with_width(fixed_width ? 700.0f : window_width).with_foreground(colour);
  ui::TextBuilder text(std::move(widget));
  text.with_text("")
      .with_font(interface.default_font())
      .with_font_size(font_size)
      .with_horizontal_text_alignment(alignment)
      .with_shadow(true)
      .with_shadow_brush(tesmo::Color(0, 0, 0, 220))
      .with_shadow_offset(Vector2{3.0f, 3.0f});
  HudText record;
  record.fixed_width = fixed_width ? 1 : 0;
  record.widget = text.build(interface);
  record.position = position;
  record.font_size = font_size;
  record.right_margin = right_margin;
  return record;
}

Hud build_hud(ui::UserInterface& interface) {
  Hud hud;
  ui::WidgetBuilder panel;
  panel.with_desired_position(hud.panel_position)
      .with_width(hud.panel_size.x)
      .with_height(hud.panel_size.y)
      .with_background(tesmo::Color(0, 0, 0, 150))
      .with_foreground(tesmo::Color(255, 240, 120, 90));
  ui::BorderBuilder border(std::move(panel));
  border.with_stroke_thickness(ui::Thickness::uniform(1.5f)).with_corner_radius(10.0f);
  hud.panel = border.build(interface);

  const float w = interface.screen_size().x;
  using A = ui::HorizontalAlignment;
  hud.status = build_hud_text(interface, w, {24, 18}, true, 0, 26, {255, 240, 120, 255}, A::Left);
  hud.best = build_hud_text(interface, w, {0, 18}, false, 24, 26, {120, 230, 255, 255}, A::Right);
  hud.popup = build_hud_text(interface, w, {0, 190}, false, 0, 40, {255, 60, 160, 255}, A::Center);
  // From here on the popup has to be set through the set_text that takes a mutable record; the
  // const one ends in a fatal error.
  hud.popup.fit_to_window = true;
  hud.bank = build_hud_text(interface, w, {0, 120}, false, 0, 34, {255, 255, 255, 255}, A::Center);
  hud.combo = build_hud_text(interface, w, {0, 560}, false, 0, 30, {255, 210, 90, 255}, A::Center);
  hud.clock = build_hud_text(interface, w, {0, 14}, false, 0, 46, {255, 255, 255, 255}, A::Center);
  // screen_size is still zero here, so a real window size differs from it and the first layout
  // goes through.
  layout_hud(hud, interface);
  return hud;
}

namespace {

// 1 at a height of 720 and 1.5 at 1080; below 360 pixels it stays at 0.5.
float hud_scale(Vector2 screen) { return std::max(screen.y / 720.0f, 0.5f); }

// Room kept free between a fitted text and the window's sides and bottom, in base units.
constexpr float FIT_MARGIN = 16.0f;

Vector2 text_extent(ui::UserInterface& interface, std::string_view text, float font_size) {
  ui::FormattedText formatted;
  formatted.set_font(interface.default_font());
  formatted.set_font_size(font_size);
  formatted.set_text(text);
  return formatted.build();
}

}  // namespace

// Measures the text at its scaled size and shrinks it by the tighter of the two ratios. For a base
// size of 40 at y 190 in a 1280 x 720 window the room is 1248 x 514; a text measuring 900 x 600
// gets floor(40 * 514 / 600) = 34.
float shown_font_size(ui::UserInterface& interface, const HudText& text) {
  const Vector2 screen = interface.screen_size();
  const float scale = hud_scale(screen);
  const float scaled = text.font_size * scale;
  if (!text.fit_to_window || text.text.empty()) return scaled;
  const Vector2 room{screen.x - 2.0f * FIT_MARGIN * scale, screen.y - (text.position.y + FIT_MARGIN) * scale};
  // A window too small to leave room would give a zero or negative ratio, so the scaled size
  // stands.
  if (room.x <= 0.0f || room.y <= 0.0f) return scaled;
  const Vector2 extent = text_extent(interface, text.text, scaled);
  if (extent.x <= room.x && extent.y <= room.y) return scaled;
  // The extent grows nearly in proportion with the size; whole pixels, and a step down while
  // the rounding of the glyph metrics still leaves it too large.
  float size = std::floor(scaled * std::min(room.x / std::max(extent.x, 1.0f), room.y / std::max(extent.y, 1.0f)));
  // At most four steps down bound the number of measurements made for one text.
  for (int tries = 0; size > 1.0f && tries < 4; ++tries, size -= 1.0f) {
    const Vector2 fitted = text_extent(interface, text.text, size);
    if (fitted.x <= room.x && fitted.y <= room.y) break;
  }
  return std::max(size, 1.0f);
}

void layout_hud(Hud& hud, ui::UserInterface& interface) {
  const Vector2 size = interface.screen_size();
  const float dx = size.x - hud.screen_size.x, dy = size.y - hud.screen_size.y;
  // The comparison is with the size last laid out, so slow changes add up until they reach half a
  // pixel.
  if (std::sqrt(dx * dx + dy * dy) < 0.5f) return;
  hud.screen_size = size;
  const float scale = hud_scale(size);
  auto send = [&](ui::WidgetHandle widget, ui::MessageData data) {
    interface.send_message(ui::UiMessage::to_widget(widget, std::move(data)));
  };
  send(hud.panel, ui::widget_message::DesiredPosition{hud.panel_position * scale});
  send(hud.panel, ui::widget_message::Width{hud.panel_size.x * scale});
  send(hud.panel, ui::widget_message::Height{hud.panel_size.y * scale});
  for (const HudText* text : {&hud.status, &hud.best, &hud.popup, &hud.bank, &hud.combo, &hud.clock}) {
    // A text without fixed width reaches from its position to the right margin: at 1920 x 1080 the
    // best score gets 1920 - 24 * 1.5 = 1884 pixels. The alignment then works within that width.
    const float width = text->fixed_width == 1 ? text->width * scale
                                                : std::max(size.x - (text->position.x + text->right_margin) * scale, 1.0f);
    send(text->widget, ui::text_message::FontSize{shown_font_size(interface, *text)});
    send(text->widget, ui::widget_message::DesiredPosition{text->position * scale});
    send(text->widget, ui::widget_message::Width{width});
  }
}

void set_text(ui::UserInterface& interface, HudText& text, std::string value) {
  // Measuring is skipped for an unchanged text. The record has to take the new value first, since
  // shown_font_size reads it from there.
  if (text.fit_to_window && value != text.text) {
    text.text = value;
    interface.send_message(
        ui::UiMessage::to_widget(text.widget, ui::text_message::FontSize{shown_font_size(interface, text)}));
  }
  interface.send_message(ui::UiMessage::to_widget(text.widget, ui::text_message::Text{std::move(value)}));
}

void set_text(ui::UserInterface& interface, const HudText& text, std::string value) {
  // A const record cannot keep the new text, and later layouts would fit the font to the old one.
  if (text.fit_to_window) tesmo::fatal("A text fitted to the window is set through its record.");
  interface.send_message(ui::UiMessage::to_widget(text.widget, ui::text_message::Text{std::move(value)}));
}

// Numbered streets run one ahead of their row: row 0 has a name of its own and row 1 is W 2ND ST.
// From row 54 on the twelve suburb names repeat, so rows 54 and 66 are both MAPLE LN.
std::string row_street_name(int64_t row) {
  static constexpr std::array<const char*, 12> SUBURB_STREETS = {
      "MAPLE LN", "OAK ST",   "BIRCH RD",    "CEDAR CT",    "WILLOW WAY", "PINE ST",
      "ASPEN DR", "CHESTNUT ST", "HICKORY LN", "SPRUCE ST", "LINDEN AVE", "POPLAR RD"};
  if (row == 0) return "HARBOR DR";
  if (row == 50) return "RIVERFRONT DR";
  if (row > 53) return SUBURB_STREETS[static_cast<size_t>((row - 54) % 12)];
  const int64_t n = row + 1;
  // 11, 12 and 13 keep TH despite their last digit: row 10 gives W 11TH ST, row 20 gives W 21ST
  // ST.
  const int64_t last = n % 10, last_two = n % 100;
  const char* suffix = "TH";
  if (last_two < 11 || last_two > 13) {
    if (last == 1) suffix = "ST";
    else if (last == 2) suffix = "ND";
    else if (last == 3) suffix = "RD";
  }
  return "W " + std::to_string(n) + suffix + " ST";
}

// Avenues lie 110 apart in x and streets 58 apart in z; the nearest of both is found by rounding.
// At x 118, z 120 that is column 1 and row 2, 8 and 4 away, so within both half widths: AMSTERDAM
// AVE & W 3RD ST. The tunnel and the river band come first because they override the grid.
std::string street_name(float x, float z, bool tunnel) {
  static constexpr std::array<const char*, 5> CITY_AVENUES = {"FIRST AVE", "LEXINGTON AVE", "BROADWAY",
                                                              "AMSTERDAM AVE", "RIVERSIDE DR"};
  static constexpr std::array<const char*, 5> SUBURB_AVENUES = {"ELM AVE", "ROUTE 9", "MAIN ST", "COLLEGE AVE",
                                                                "RIVER RD"};
  if (tunnel) return "LEXINGTON TUNNEL";
  if (z > 2909.0f && z < 3123.0f) return std::fabs(x) < 15.3f ? "NORTH RIVER BRIDGE" : "THE RIVER";
  // Keeps the index c + 2 within the five names. Beyond the outer avenues the distance dx simply
  // grows: x 400 is 180 from column 2 and so on no avenue.
  const int64_t c = std::clamp<int64_t>(round_i64(x / 110.0f), -2, 2);
  const int64_t r = round_i64(z / 58.0f);
  const float dx = std::fabs(x - 110.0f * static_cast<float>(c));
  const float dz = std::fabs(z - 58.0f * static_cast<float>(r));
  const std::string avenue = (z > 3123.0f ? SUBURB_AVENUES : CITY_AVENUES)[static_cast<size_t>(c + 2)];
  // An alley runs midway between two avenues, 3.5 to either side: x 57 falls in column 0, whose
  // middle is 55.
  auto alley = [&]() -> std::string {
    const int64_t column = floor_i64((x - 13.3f) / 110.0f);
    const int64_t row = floor_i64((z - 9.0f) / 58.0f);
    if (row <= 53 && std::fabs(x - (110.0f * static_cast<float>(column) + 55.0f)) <= 3.5f) return "ALLEY";
    return "";
  };
  const bool on_avenue = dx <= 13.3f;
  // A negative row, from z -29 downwards, has no street name; there the avenue or the alley
  // decides alone.
  if (r >= 0 && r != 51 && r != 52 && r != 53) {
    const bool on_street = dz <= 9.0f;
    if (on_avenue && on_street) return avenue + " & " + row_street_name(r);
    if (on_avenue) return avenue;
    if (on_street) return row_street_name(r);
    return alley();
  }
  return on_avenue ? avenue : alley();
}

}  // namespace ravonta::game
