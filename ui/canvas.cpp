/*
 * Gives children unlimited room and puts each where it asks to be, so they may overlap or reach
 * past the canvas.
 */
#include "ui/canvas.hpp"

#include <limits>

#include "ui/user_interface.hpp"

namespace tesmo::ui {

Vector2 Canvas::measure_override(UserInterface& ui, Vector2) {
  constexpr float INF = std::numeric_limits<float>::infinity();
  for (WidgetHandle child : widget.children) ui.measure(child, Vector2(INF, INF));
  // Asks for no space of its own, whatever the children want.
  return Vector2(0.0f, 0.0f);
}

Vector2 Canvas::arrange_override(UserInterface& ui, Vector2 final_size) {
  for (WidgetHandle child : widget.children) {
    const Widget& w = ui.node(child).widget();
    // Uses the size found by the measure pass, which must have run first.
    ui.arrange(child, Rectf(w.desired_position.x, w.desired_position.y, w.desired_size.x, w.desired_size.y));
  }
  return final_size;
}

WidgetHandle CanvasBuilder::build(UserInterface& ui) const {
  auto canvas = std::make_unique<Canvas>();
  canvas->widget = widget_.build(ui, {}, {});
  return ui.add_node(UiNode(std::move(canvas)));
}

}  // namespace tesmo::ui
