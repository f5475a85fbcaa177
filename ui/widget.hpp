// The widget tree. Every node of an interface is a Control: the Widget part every kind has
// (placement, size rules, brushes, visibility, links) and the kind's own data and behaviour.
// The interface holds nodes in a pool and addresses them by handle.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/math/rect.hpp"
#include "core/math/types.hpp"
#include "core/pool/handle.hpp"
#include "core/uuid.hpp"
#include "core/visitor/error.hpp"
#include "material/material_data.hpp"
#include "ui/brush.hpp"
#include "ui/message.hpp"
#include "ui/text.hpp"

namespace tesmo {
class Visitor;
}

namespace tesmo::ui {

class DrawingContext;
class UserInterface;

inline constexpr float AUTO_SIZE = std::numeric_limits<float>::quiet_NaN();

struct Widget {
  std::string name;
  // Where a canvas places the widget: its top left in the canvas, in pixels.
  Vector2 desired_position{0.0f, 0.0f};
  float width = AUTO_SIZE;  // NaN: the content's size
  float height = AUTO_SIZE;
  Vector2 min_size{0.0f, 0.0f};
  Vector2 max_size{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
  Thickness margin;
  HorizontalAlignment horizontal_alignment = HorizontalAlignment::Stretch;
  VerticalAlignment vertical_alignment = VerticalAlignment::Stretch;
  Brush foreground{Color::WHITE};
  Brush background{Color(0, 0, 0, 0)};
  bool visibility = true;
  bool hit_test_visibility = true;
  // Children are drawn and picked only inside the widget's rectangle.
  bool clip_to_bounds = true;
  float opacity = 1.0f;
  MaterialResource material;  // the built-in widget material unless set
  WidgetHandle parent;
  std::vector<WidgetHandle> children;

  // Results of the last layout, never stored.
  Vector2 desired_size{0.0f, 0.0f};  // with the margin
  Vector2 actual_local_position{0.0f, 0.0f};
  Vector2 actual_size{0.0f, 0.0f};
  Vector2 screen_position{0.0f, 0.0f};
  bool measure_valid = false;
  bool arrange_valid = false;
  Vector2 last_available{AUTO_SIZE, AUTO_SIZE};
  Rectf last_arrange_rect{AUTO_SIZE, AUTO_SIZE, AUTO_SIZE, AUTO_SIZE};

  Widget();
  Rectf screen_bounds() const { return Rectf(screen_position.x, screen_position.y, actual_size.x, actual_size.y); }
};

// What a control draws with: the clip rectangle its parents leave it and its opacity with theirs.
struct DrawState {
  Rectf clip;
  float opacity = 1.0f;
};

class Control {
 public:
  Widget widget;

  virtual ~Control() = default;
  virtual Uuid type_uuid() const = 0;
  virtual std::string_view type_name() const = 0;
  virtual std::unique_ptr<Control> clone() const = 0;

  // Layout, in the widget's own space without its margin. The defaults lay the children over
  // each other in the whole rectangle and want the largest child's size.
  virtual Vector2 measure_override(UserInterface& ui, Vector2 available);
  virtual Vector2 arrange_override(UserInterface& ui, Vector2 final_size);
  virtual void draw(DrawingContext& context, const DrawState& state) const;
  // A message for this widget (`self`), or one from a descendant on its way up. The widget
  // part has already taken the messages every widget takes.
  virtual void handle_message(UserInterface& ui, WidgetHandle self, UiMessage& message);
  virtual void update(UserInterface& ui, WidgetHandle self, float dt);
  // The kind's own stored fields, in the node's region beside the widget part.
  virtual VisitResult visit_kind(Visitor& visitor);
};

template <class Derived>
class ControlOf : public Control {
 public:
  Uuid type_uuid() const override { return Derived::TYPE_UUID; }
  std::string_view type_name() const override { return Derived::TYPE_NAME; }
  std::unique_ptr<Control> clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

// A node of the pool: one boxed control; copies clone it.
class UiNode {
 public:
  UiNode() = default;
  explicit UiNode(std::unique_ptr<Control> control) : control_(std::move(control)) {}
  UiNode(const UiNode& other) : control_(other.control_ ? other.control_->clone() : nullptr) {}
  UiNode& operator=(const UiNode& other) {
    if (this != &other) control_ = other.control_ ? other.control_->clone() : nullptr;
    return *this;
  }
  UiNode(UiNode&&) noexcept = default;
  UiNode& operator=(UiNode&&) noexcept = default;

  bool is_some() const { return control_ != nullptr; }
  Control* get() { return control_.get(); }
  const Control* get() const { return control_.get(); }
  Control* operator->() { return control_.get(); }
  const Control* operator->() const { return control_.get(); }
  Widget& widget() { return control_->widget; }
  const Widget& widget() const { return control_->widget; }
  template <class T>
  T* cast() {
    return dynamic_cast<T*>(control_.get());
  }
  template <class T>
  const T* cast() const {
    return dynamic_cast<const T*>(control_.get());
  }

  // "TypeUuid", the widget part as "Widget" and the kind's fields. Reading makes the control
  // through the widget constructors on the visitor's blackboard.
  VisitResult visit(std::string_view name, Visitor& visitor);

 private:
  std::unique_ptr<Control> control_;
};

// The widget part of every builder. Brushes left unset take the interface's style.
class WidgetBuilder {
 public:
  WidgetBuilder& with_name(std::string name);
  WidgetBuilder& with_desired_position(Vector2 position);
  WidgetBuilder& with_width(float width);
  WidgetBuilder& with_height(float height);
  WidgetBuilder& with_min_size(Vector2 size);
  WidgetBuilder& with_max_size(Vector2 size);
  WidgetBuilder& with_margin(Thickness margin);
  WidgetBuilder& with_horizontal_alignment(HorizontalAlignment alignment);
  WidgetBuilder& with_vertical_alignment(VerticalAlignment alignment);
  WidgetBuilder& with_foreground(Brush brush);
  WidgetBuilder& with_background(Brush brush);
  WidgetBuilder& with_visibility(bool visible);
  WidgetBuilder& with_hit_test_visibility(bool visible);
  WidgetBuilder& with_clip_to_bounds(bool clip);
  WidgetBuilder& with_opacity(float opacity);
  WidgetBuilder& with_material(MaterialResource material);
  WidgetBuilder& with_child(WidgetHandle child);

  // The widget with the style's brushes for the unset ones (the keys name Brush properties).
  Widget build(const UserInterface& ui, std::string_view foreground_key, std::string_view background_key) const;

 private:
  Widget widget_;
  std::optional<Brush> foreground_;
  std::optional<Brush> background_;
};

}  // namespace tesmo::ui
