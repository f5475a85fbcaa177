// A user interface: a tree of widgets in a pool under one root canvas, the messages waiting for
// them, the input state, and the drawing output of its last update. One interface serves one
// screen (the window, or a texture the renderer draws it into).
//
// Each engine step: input arrives through process_os_event, plugins send messages and poll
// (polling applies each message and hands it over), then update applies what is left, lays
// the tree out for the screen size and, when anything changed, rebuilds the drawing output.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/pool/pool.hpp"
#include "resource/data.hpp"
#include "texture/texture_resource.hpp"
#include "ui/draw.hpp"
#include "ui/event.hpp"
#include "ui/font.hpp"
#include "ui/message.hpp"
#include "ui/style.hpp"
#include "ui/widget.hpp"

namespace tesmo::ui {

// Which nodes get their update hook this step; none: every node.
struct UiUpdateSwitches {
  std::optional<std::unordered_set<WidgetHandle>> node_overrides;
};

class UserInterface final : public ResourceData {
 public:
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x0d065c93ef9c4dd2ull, 0x9fe7e2b33c1a21b6ull);
  static constexpr std::string_view TYPE_NAME = "tesmo_ui::UserInterface";

  // A screen of 100 by 100 pixels.
  UserInterface();
  explicit UserInterface(Vector2 screen_size);
  UserInterface(const UserInterface&) = default;
  UserInterface& operator=(const UserInterface&) = default;
  UserInterface(UserInterface&&) noexcept = default;
  UserInterface& operator=(UserInterface&&) noexcept = default;

  // ---- screen, clock, drawing ----
  Vector2 screen_size() const { return screen_size_; }
  void set_screen_size(Vector2 size);
  float time() const { return time_; }
  void set_time(float seconds) { time_ = seconds; }
  // Draw only when something changed: the runtime skips an interface that is set so and has no
  // redraw request, and clears the request whenever it draws one.
  bool draw_on_demand() const { return draw_on_demand_; }
  void set_draw_on_demand(bool on) { draw_on_demand_ = on; }
  bool need_redraw() const { return need_redraw_; }
  void request_redraw() { need_redraw_ = true; }
  void clear_redraw_request() { need_redraw_ = false; }
  const DrawingContext& drawing_context() const { return drawing_context_; }
  // None: drawn over the window. Else the renderer draws the interface into this texture.
  const std::optional<TextureResource>& render_target() const { return render_target_; }
  void set_render_target(std::optional<TextureResource> target) { render_target_ = std::move(target); }

  const FontResource& default_font() const { return default_font_; }
  void set_default_font(FontResource font) { default_font_ = std::move(font); }
  const StyleResource& style() const { return style_; }
  void set_style(StyleResource style);
  // A value of the style, when it holds one of that type under the name.
  template <class T>
  std::optional<T> style_value(std::string_view name) const;

  // ---- messages and input ----
  void send_message(UiMessage message);
  // Applies the oldest waiting message and gives it back; none when nothing waits.
  std::optional<UiMessage> poll_message();
  // Routes input to the widget under the cursor (or the focused one, for keys) as messages
  // from that widget. Gives whether a widget got a message.
  bool process_os_event(const OsEvent& event);
  Vector2 cursor_position() const { return cursor_position_; }
  KeyboardModifiers keyboard_modifiers() const { return modifiers_; }
  WidgetHandle keyboard_focus() const { return keyboard_focus_; }
  WidgetHandle picked_node() const { return picked_; }

  // Applies every waiting message, runs the nodes' update hooks, lays the tree out for the
  // screen size and rebuilds the drawing output when anything changed.
  void update(Vector2 screen_size, float dt, const UiUpdateSwitches& switches = {});

  // ---- the tree ----
  WidgetHandle root() const { return root_; }
  // Adds a built node under its parent (the root when it names none); its children must be
  // nodes of this interface and move under it.
  WidgetHandle add_node(UiNode node);
  // Removes the node and everything below it. The root stays.
  void remove_node(WidgetHandle handle);
  // Moves a node to the end of another node's children. Refused (false) for the root, stale
  // handles and a parent below the node.
  bool link_nodes(WidgetHandle child, WidgetHandle parent);
  bool is_valid(WidgetHandle handle) const { return nodes_.is_valid(handle); }
  const UiNode& node(WidgetHandle handle) const { return nodes_.borrow(handle); }
  UiNode& node_mut(WidgetHandle handle) { return nodes_.borrow_mut(handle); }
  const UiNode* try_get(WidgetHandle handle) const;
  UiNode* try_get_mut(WidgetHandle handle);
  template <class T>
  const T* try_get_of_type(WidgetHandle handle) const {
    const UiNode* n = try_get(handle);
    return n ? n->cast<T>() : nullptr;
  }
  const Pool<UiNode>& nodes() const { return nodes_; }
  // The topmost visible, hit-test-visible widget under a point (not the root), or none.
  WidgetHandle hit_test(Vector2 point) const;

  // ---- layout, for controls laying out their children ----
  void measure(WidgetHandle handle, Vector2 available);
  void arrange(WidgetHandle handle, const Rectf& rect);
  // Marks a node's layout (and its ancestors') as needing a pass.
  void invalidate_layout(WidgetHandle handle);
  void invalidate_visual() { visual_dirty_ = need_redraw_ = true; }

  // ---- resource data ----
  std::string debug_text() const override;
  // "Nodes" (the pool) and "Root"; reading checks the tree and then lays it out anew.
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  Uuid type_uuid() const override { return TYPE_UUID; }
  // The visitor's text form, through a temporary file.
  Result<void, std::string> save(std::string_view path) override;
  bool can_be_saved() const override { return true; }
  std::unique_ptr<ResourceData> try_clone_box() const override;

 private:
  void dispatch(UiMessage& message);
  void apply_widget_message(WidgetHandle handle, UiMessage& message);
  void route_up(UiMessage& message);
  void update_layout();
  void update_screen_positions(WidgetHandle handle, Vector2 parent_position);
  void draw_node(WidgetHandle handle, DrawState state);
  WidgetHandle hit_test_node(WidgetHandle handle, Vector2 point, Rectf clip) const;
  void emit(WidgetHandle destination, MessageData data);
  bool is_ancestor(WidgetHandle ancestor, WidgetHandle node) const;
  void unlink(WidgetHandle child);

  Pool<UiNode> nodes_;
  WidgetHandle root_;
  Vector2 screen_size_{100.0f, 100.0f};
  float time_ = 0.0f;
  bool draw_on_demand_ = false;
  bool need_redraw_ = true;
  bool visual_dirty_ = true;
  bool layout_dirty_ = true;
  std::deque<UiMessage> queue_;
  DrawingContext drawing_context_;
  std::optional<TextureResource> render_target_;
  FontResource default_font_;
  StyleResource style_;
  Vector2 cursor_position_{0.0f, 0.0f};
  KeyboardModifiers modifiers_;
  WidgetHandle picked_;
  WidgetHandle keyboard_focus_;
  WidgetHandle captured_;  // takes the mouse from a press to its release
};

// The runtime's interfaces, in a pool so plugins keep handles to them.
class UiContainer {
 public:
  using InterfaceHandle = Handle<UserInterface>;

  InterfaceHandle add(UserInterface ui) { return pool_.spawn(std::move(ui)); }
  std::optional<UserInterface> remove(InterfaceHandle handle);
  bool is_valid(InterfaceHandle handle) const { return pool_.is_valid(handle); }
  UserInterface* try_get_mut(InterfaceHandle handle);
  const UserInterface* try_get(InterfaceHandle handle) const;
  // The first live interface in pool order; there must be one ("The container must have at
  // least one user interface.").
  UserInterface& first_mut();
  const UserInterface& first() const;
  // Live interfaces in pool order.
  std::vector<InterfaceHandle> handles() const;
  size_t len() const { return pool_.alive_count(); }
  Pool<UserInterface, BoxedPayload<UserInterface>>& pool() { return pool_; }
  const Pool<UserInterface, BoxedPayload<UserInterface>>& pool() const { return pool_; }

 private:
  Pool<UserInterface, BoxedPayload<UserInterface>> pool_;
};

template <class T>
std::optional<T> UserInterface::style_value(std::string_view name) const {
  HeaderGuard header = style_.untyped().lock();
  if (const auto* style = dynamic_cast<const Style*>(header->state.data())) return style->template get<T>(name);
  return std::nullopt;
}

}  // namespace tesmo::ui
