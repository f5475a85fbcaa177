/*
 * Lays out and paints a box whose stroke takes room from its children. Measuring and arranging
 * both subtract the same stroke thickness, so they must change together. Messages alter the stroke
 * or the corners at run time, and the builder settles their first values.
 */
#include "ui/border.hpp"

#include <algorithm>

#include "ui/draw.hpp"
#include "ui/style.hpp"
#include "ui/user_interface.hpp"

namespace tesmo::ui {

// Children share one area, so the largest counts, not the sum. With a uniform stroke of 1 and 100
// by 50 available, they are offered 98 by 48; a child wanting 40 by 20 makes the border ask for 42
// by 22.
Vector2 Border::measure_override(UserInterface& ui, Vector2 available) {
  const Thickness& t = stroke_thickness;
  const Vector2 inner = glm::max(available - Vector2(t.horizontal(), t.vertical()), Vector2(0.0f));
  Vector2 size{0.0f, 0.0f};
  for (WidgetHandle child : widget.children) {
    ui.measure(child, inner);
    size = glm::max(size, ui.node(child).widget().desired_size);
  }
  return size + Vector2(t.horizontal(), t.vertical());
}

// The inner rectangle is relative to the border's own corner. A size smaller than the stroke gives
// children zero room, not a negative one.
Vector2 Border::arrange_override(UserInterface& ui, Vector2 final_size) {
  const Thickness& t = stroke_thickness;
  const Rectf inner(t.left, t.top, std::max(final_size.x - t.horizontal(), 0.0f),
                    std::max(final_size.y - t.vertical(), 0.0f));
  for (WidgetHandle child : widget.children) ui.arrange(child, inner);
  return final_size;
}

// The fill is committed before the frame, so the stroke lies over the background's edge.
void Border::draw(DrawingContext& context, const DrawState& state) const {
  const Rectf bounds = widget.screen_bounds();
  context.push_rounded_rect(bounds, corner_radius);
  context.commit(state.clip, bounds, widget.background, std::monostate{}, widget.material, state.opacity);
  context.push_rounded_frame(bounds, stroke_thickness, corner_radius);
  context.commit(state.clip, bounds, widget.foreground, std::monostate{}, widget.material, state.opacity);
}

void Border::handle_message(UserInterface& ui, WidgetHandle self, UiMessage& message) {
  if (message.direction != MessageDirection::ToWidget || message.destination != self) return;
  if (const auto* m = message.data_as<border_message::StrokeThickness>()) {
    if (m->value == stroke_thickness) return;
    stroke_thickness = m->value;
    // The stroke sets the children's room, so layout must run again; the corner radius below
    // changes only the drawing.
    ui.invalidate_layout(self);
  } else if (const auto* m = message.data_as<border_message::CornerRadius>()) {
    if (m->value == corner_radius) return;
    corner_radius = m->value;
    ui.invalidate_visual();
  }
}

BorderBuilder& BorderBuilder::with_stroke_thickness(Thickness thickness) {
  stroke_thickness_ = thickness;
  return *this;
}

BorderBuilder& BorderBuilder::with_corner_radius(float radius) {
  corner_radius_ = radius;
  return *this;
}

WidgetHandle BorderBuilder::build(UserInterface& ui) const {
  auto border = std::make_unique<Border>();
  border->widget = widget_.build(ui, style_key::BRUSH_BORDER, style_key::BRUSH_BACKGROUND);
  // A value set on the builder wins, then the style's, then the constant. A corner radius set to 0
  // counts as set and beats the style.
  border->stroke_thickness = stroke_thickness_.value_or(
      ui.style_value<Thickness>(style_key::BORDER_STROKE_THICKNESS).value_or(Thickness::uniform(1.0f)));
  border->corner_radius =
      corner_radius_.value_or(ui.style_value<float>(style_key::BORDER_CORNER_RADIUS).value_or(0.0f));
  return ui.add_node(UiNode(std::move(border)));
}

}  // namespace tesmo::ui
