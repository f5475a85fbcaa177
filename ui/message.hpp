// Messages: the one way a widget is changed and the way widgets report input. A message sent
// to a widget is applied when the interface next polls or updates; a message from a widget
// (input the interface routed to it) passes its widget and then every ancestor up to the root.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/math/types.hpp"
#include "core/pool/handle.hpp"
#include "ui/brush.hpp"
#include "ui/event.hpp"
#include "ui/font.hpp"
#include "ui/text.hpp"

namespace tesmo::ui {

class UiNode;
using WidgetHandle = Handle<UiNode>;

enum class MessageDirection : uint8_t { ToWidget, FromWidget };

// Messages every widget takes, and the input messages the interface sends from widgets.
namespace widget_message {
struct DesiredPosition { Vector2 value; };
struct Width { float value; };    // NaN: as wide as the content
struct Height { float value; };   // NaN: as high as the content
struct Margin { Thickness value; };
struct Foreground { Brush value; };
struct Background { Brush value; };
struct Visibility { bool value; };
struct Opacity { float value; };
struct Remove {};                            // the widget and all below it
struct LinkWith { WidgetHandle parent; };    // moves the widget under another parent, last
struct Focus {};                             // takes the keyboard focus

struct MouseDown { Vector2 position; MouseButton button; };
struct MouseUp { Vector2 position; MouseButton button; };
struct MouseMove { Vector2 position; };
struct MouseWheel { Vector2 position; float amount; };
struct MouseEnter {};
struct MouseLeave {};
struct KeyDown { KeyCode code; };
struct KeyUp { KeyCode code; };
struct TextInput { std::string text; };
struct Touch { TouchPhase phase; Vector2 position; std::optional<Force> force; uint64_t id; };
}  // namespace widget_message

namespace text_message {
struct Text { std::string value; };
struct FontSize { float value; };
struct Font { FontResource value; };
struct HorizontalAlignment { ui::HorizontalAlignment value; };
struct VerticalAlignment { ui::VerticalAlignment value; };
struct Shadow { bool value; };
struct ShadowBrush { Brush value; };
struct ShadowOffset { Vector2 value; };
}  // namespace text_message

namespace border_message {
struct StrokeThickness { Thickness value; };
struct CornerRadius { float value; };
}  // namespace border_message

using MessageData = std::variant<
    widget_message::DesiredPosition, widget_message::Width, widget_message::Height, widget_message::Margin,
    widget_message::Foreground, widget_message::Background, widget_message::Visibility, widget_message::Opacity,
    widget_message::Remove, widget_message::LinkWith, widget_message::Focus, widget_message::MouseDown,
    widget_message::MouseUp, widget_message::MouseMove, widget_message::MouseWheel, widget_message::MouseEnter,
    widget_message::MouseLeave, widget_message::KeyDown, widget_message::KeyUp, widget_message::TextInput,
    widget_message::Touch, text_message::Text, text_message::FontSize, text_message::Font,
    text_message::HorizontalAlignment, text_message::VerticalAlignment, text_message::Shadow,
    text_message::ShadowBrush, text_message::ShadowOffset, border_message::StrokeThickness,
    border_message::CornerRadius>;

struct UiMessage {
  WidgetHandle destination;
  MessageDirection direction = MessageDirection::ToWidget;
  MessageData data;
  // Set by a widget on the way up to stop a message from a widget reaching further ancestors.
  bool handled = false;

  static UiMessage to_widget(WidgetHandle destination, MessageData data) {
    return UiMessage{destination, MessageDirection::ToWidget, std::move(data), false};
  }
  static UiMessage from_widget(WidgetHandle destination, MessageData data) {
    return UiMessage{destination, MessageDirection::FromWidget, std::move(data), false};
  }

  template <class T>
  const T* data_as() const {
    return std::get_if<T>(&data);
  }
};

}  // namespace tesmo::ui
