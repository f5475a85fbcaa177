// The heads-up display: a translucent panel and six texts over the scene, laid out for the
// window size from base units of a 720-pixel-high window, and the street names it shows.
#pragma once

#include <cstdint>
#include <string>

#include "core/color.hpp"
#include "core/math/types.hpp"
#include "ui/fwd.hpp"
#include "ui/message.hpp"
#include "ui/text.hpp"

namespace ravonta::game {

struct HudText {
  uint32_t fixed_width = 0;
  float width = 700.0f;
  tesmo::ui::WidgetHandle widget;
  tesmo::Vector2 position{0.0f};
  float font_size = 0.0f;
  float right_margin = 0.0f;
  // The popup: its font shrinks below the scaled size where its text would not fit between its
  // top and the window's bottom and sides (the title's twelve lines do not at 1280 x 720).
  bool fit_to_window = false;
  std::string text;  // the last text set, kept for fitting
};

struct Hud {
  HudText status, best, popup, bank, combo, clock;
  tesmo::ui::WidgetHandle panel;
  tesmo::Vector2 panel_position{12.0f, 10.0f};
  tesmo::Vector2 panel_size{470.0f, 112.0f};
  tesmo::Vector2 screen_size{0.0f, 0.0f};
};

HudText build_hud_text(tesmo::ui::UserInterface& ui, float window_width, tesmo::Vector2 position, bool fixed_width,
                       float right_margin, float font_size, tesmo::Color colour,
                       tesmo::ui::HorizontalAlignment alignment);
// The panel first, so it is drawn behind the six texts; then one layout.
Hud build_hud(tesmo::ui::UserInterface& ui);
void layout_hud(Hud& hud, tesmo::ui::UserInterface& ui);
// A fitted text keeps its text and takes the font size it fits at; it must be set through the
// first form.
void set_text(tesmo::ui::UserInterface& ui, HudText& text, std::string value);
void set_text(tesmo::ui::UserInterface& ui, const HudText& text, std::string value);
// The font size a text shows at in the interface's current window: its base size scaled to the
// window height, and for a text fitted to the window no larger than its text leaves room for.
float shown_font_size(tesmo::ui::UserInterface& ui, const HudText& text);

std::string street_name(float x, float z, bool tunnel);
std::string row_street_name(int64_t row);

}  // namespace ravonta::game
