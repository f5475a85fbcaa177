// A text widget: formatted text in its foreground brush, with an optional drop shadow drawn
// first at an offset in its own brush.
#pragma once

#include <optional>
#include <string>

#include "ui/text.hpp"
#include "ui/widget.hpp"

namespace tesmo::ui {

class Text final : public ControlOf<Text> {
 public:
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x22c7e9b45a8d4c3full, 0x8e6a1b2c3d4e5f70ull);
  static constexpr std::string_view TYPE_NAME = "tesmo_ui::text::Text";

  FormattedText formatted_text;
  bool shadow = false;
  Brush shadow_brush{Color::BLACK};
  Vector2 shadow_offset{1.0f, 1.0f};

  const std::string& text() const { return formatted_text.text(); }

  Vector2 measure_override(UserInterface& ui, Vector2 available) override;
  Vector2 arrange_override(UserInterface& ui, Vector2 final_size) override;
  void draw(DrawingContext& context, const DrawState& state) const override;
  void handle_message(UserInterface& ui, WidgetHandle self, UiMessage& message) override;
  void update(UserInterface& ui, WidgetHandle self, float dt) override;
  VisitResult visit_kind(Visitor& visitor) override;
};

class TextBuilder {
 public:
  explicit TextBuilder(WidgetBuilder widget) : widget_(std::move(widget)) {}
  TextBuilder& with_text(std::string text);
  TextBuilder& with_font(FontResource font);
  TextBuilder& with_font_size(float size);
  TextBuilder& with_horizontal_text_alignment(HorizontalAlignment alignment);
  TextBuilder& with_vertical_text_alignment(VerticalAlignment alignment);
  TextBuilder& with_shadow(bool shadow);
  TextBuilder& with_shadow_brush(Brush brush);
  TextBuilder& with_shadow_offset(Vector2 offset);
  // Without a font the interface's default font; unset foreground and size from the style
  // ("Brush.Text", "Text.FontSize").
  WidgetHandle build(UserInterface& ui) const;

 private:
  WidgetBuilder widget_;
  std::string text_;
  std::optional<FontResource> font_;
  std::optional<float> font_size_;
  HorizontalAlignment horizontal_ = HorizontalAlignment::Left;
  VerticalAlignment vertical_ = VerticalAlignment::Top;
  bool shadow_ = false;
  Brush shadow_brush_{Color::BLACK};
  Vector2 shadow_offset_{1.0f, 1.0f};
};

}  // namespace tesmo::ui
