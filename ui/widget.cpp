/*
 * Gives controls their fallback layout and hooks, and assembles the widget part that new controls
 * start from. In layout, a parent measures its children through the interface and reads back the
 * sizes stored on their nodes, then hands each child its rectangle. Building works on a private
 * widget that the chained setters fill in. The final step copies it and settles the two brushes
 * against the interface's style.
 */
#include "ui/widget.hpp"

#include <algorithm>

#include "ui/draw.hpp"
#include "ui/user_interface.hpp"

namespace tesmo::ui {

Widget::Widget() : material(default_widget_material()) {}

// Children overlap, so the result is the larger value on each axis, not a sum: desired sizes of 30
// by 80 and 50 by 20 give 50 by 80. Without children it is zero.
Vector2 Control::measure_override(UserInterface& ui, Vector2 available) {
  Vector2 size{0.0f, 0.0f};
  for (WidgetHandle child : widget.children) {
    ui.measure(child, available);
    // Read only after the measure call above, which brings this size up to date.
    size = glm::max(size, ui.node(child).widget().desired_size);
  }
  return size;
}

// The given size is returned whatever the children do with it.
Vector2 Control::arrange_override(UserInterface& ui, Vector2 final_size) {
  for (WidgetHandle child : widget.children) ui.arrange(child, Rectf(0.0f, 0.0f, final_size.x, final_size.y));
  return final_size;
}

void Control::draw(DrawingContext&, const DrawState&) const {}
void Control::handle_message(UserInterface&, WidgetHandle, UiMessage&) {}
void Control::update(UserInterface&, WidgetHandle, float) {}
VisitResult Control::visit_kind(Visitor&) { return {}; }

WidgetBuilder& WidgetBuilder::with_name(std::string name) {
  widget_.name = std::move(name);
  return *this;
}
WidgetBuilder& WidgetBuilder::with_desired_position(Vector2 position) {
  widget_.desired_position = position;
  return *this;
}
WidgetBuilder& WidgetBuilder::with_width(float width) {
  widget_.width = width;
  return *this;
}
WidgetBuilder& WidgetBuilder::with_height(float height) {
  widget_.height = height;
  return *this;
}
WidgetBuilder& WidgetBuilder::with_min_size(Vector2 size) {
  widget_.min_size = size;
  return *this;
}
WidgetBuilder& WidgetBuilder::with_max_size(Vector2 size) {
  widget_.max_size = size;
  return *this;
}
WidgetBuilder& WidgetBuilder::with_margin(Thickness margin) {
  widget_.margin = margin;
  return *this;
}
WidgetBuilder& WidgetBuilder::with_horizontal_alignment(HorizontalAlignment alignment) {
  widget_.horizontal_alignment = alignment;
  return *this;
}
WidgetBuilder& WidgetBuilder::with_vertical_alignment(VerticalAlignment alignment) {
  widget_.vertical_alignment = alignment;
  return *this;
}
WidgetBuilder& WidgetBuilder::with_foreground(Brush brush) {
  // Kept apart from the widget, whose own brush has a default and so could not show whether one
  // was chosen.
  foreground_ = std::move(brush);
  return *this;
}
WidgetBuilder& WidgetBuilder::with_background(Brush brush) {
  background_ = std::move(brush);
  return *this;
}
WidgetBuilder& WidgetBuilder::with_visibility(bool visible) {
  widget_.visibility = visible;
  return *this;
}
WidgetBuilder& WidgetBuilder::with_hit_test_visibility(bool visible) {
  widget_.hit_test_visibility = visible;
  return *this;
}
WidgetBuilder& WidgetBuilder::with_clip_to_bounds(bool clip) {
  widget_.clip_to_bounds = clip;
  return *this;
}
WidgetBuilder& WidgetBuilder::with_opacity(float opacity) {
  widget_.opacity = opacity;
  return *this;
}
WidgetBuilder& WidgetBuilder::with_material(MaterialResource material) {
  widget_.material = std::move(material);
  return *this;
}
WidgetBuilder& WidgetBuilder::with_child(WidgetHandle child) {
  // Only the handle is recorded; the child's parent link is not touched here.
  widget_.children.push_back(child);
  return *this;
}

Widget WidgetBuilder::build(const UserInterface& ui, std::string_view foreground_key,
                            std::string_view background_key) const {
  Widget widget = widget_;
  // A brush set on the builder wins, then the style's; with neither, the widget's default stays:
  // white here, transparent for the background.
  if (foreground_) widget.foreground = *foreground_;
  else if (auto brush = ui.style_value<Brush>(foreground_key)) widget.foreground = *brush;
  if (background_) widget.background = *background_;
  else if (auto brush = ui.style_value<Brush>(background_key)) widget.background = *brush;
  return widget;
}

}  // namespace tesmo::ui
