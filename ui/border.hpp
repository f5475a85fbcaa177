// A bordered rectangle: filled with its background, stroked with its foreground, optionally
// with rounded corners; its children sit inside the stroke.
#pragma once

#include <optional>

#include "ui/widget.hpp"

namespace tesmo::ui {

class Border final : public ControlOf<Border> {
 public:
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x1d6f0c3e8a2b4f71ull, 0xa5e9c8d7b6f40312ull);
  static constexpr std::string_view TYPE_NAME = "tesmo_ui::border::Border";

  Thickness stroke_thickness = Thickness::uniform(1.0f);
  float corner_radius = 0.0f;

  Vector2 measure_override(UserInterface& ui, Vector2 available) override;
  Vector2 arrange_override(UserInterface& ui, Vector2 final_size) override;
  void draw(DrawingContext& context, const DrawState& state) const override;
  void handle_message(UserInterface& ui, WidgetHandle self, UiMessage& message) override;
  VisitResult visit_kind(Visitor& visitor) override;
};

class BorderBuilder {
 public:
  explicit BorderBuilder(WidgetBuilder widget) : widget_(std::move(widget)) {}
  BorderBuilder& with_stroke_thickness(Thickness thickness);
  BorderBuilder& with_corner_radius(float radius);
  // Unset brushes and sizes come from the style: "Brush.Background" fills, "Brush.Border"
  // strokes, "Border.StrokeThickness" and "Border.CornerRadius".
  WidgetHandle build(UserInterface& ui) const;

 private:
  WidgetBuilder widget_;
  std::optional<Thickness> stroke_thickness_;
  std::optional<float> corner_radius_;
};

}  // namespace tesmo::ui
