// A canvas places each child at the child's desired position with the child's own size. The
// root of every interface is one.
#pragma once

#include "ui/widget.hpp"

namespace tesmo::ui {

class Canvas final : public ControlOf<Canvas> {
 public:
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x6b8e5c2a1f2d4e0aull, 0x9c4b7d3e2a1f5b60ull);
  static constexpr std::string_view TYPE_NAME = "tesmo_ui::canvas::Canvas";

  Vector2 measure_override(UserInterface& ui, Vector2 available) override;
  Vector2 arrange_override(UserInterface& ui, Vector2 final_size) override;
};

class CanvasBuilder {
 public:
  explicit CanvasBuilder(WidgetBuilder widget) : widget_(std::move(widget)) {}
  WidgetHandle build(UserInterface& ui) const;

 private:
  WidgetBuilder widget_;
};

}  // namespace tesmo::ui
