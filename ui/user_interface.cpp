/*
 * Runs a retained tree of widgets kept in a pool and addressed by handles. Operating system events
 * become queued messages from the widget they hit; update() drains the queue, updates the nodes,
 * measures and arranges what is dirty, and then rebuilds the drawing lists if something visible
 * changed. Invalidation is the link between these steps: changes set flags, and the work happens
 * later in update(). Since a message can remove nodes, handles are checked before use. Parent and
 * child links are kept in step by link_nodes and unlink. UiContainer, at the end, keeps whole
 * interfaces in a pool of their own.
 */
#include "ui/user_interface.hpp"

#include <algorithm>
#include <cmath>

#include "core/fatal.hpp"
#include "ui/builtin_fonts.hpp"
#include "ui/canvas.hpp"

namespace tesmo::ui {
namespace {

// Joins several lambdas into one visitor: overload resolution picks the one for the alternative
// held, and a generic lambda takes whatever the others don't.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// NaN stands for a width or height that is not set. Plain comparison would call two unset values
// different and trigger a layout for nothing.
bool same_size(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool contains(const Rectf& r, Vector2 p) {
  // Left and top edges are inside, right and bottom edges are not, so a point on the border of two
  // adjoining widgets belongs to one of them.
  return p.x >= r.position.x && p.y >= r.position.y && p.x < r.position.x + r.size.x && p.y < r.position.y + r.size.y;
}

Rectf intersect(const Rectf& a, const Rectf& b) {
  const Vector2 lo = glm::max(a.position, b.position);
  const Vector2 hi = glm::min(a.position + a.size, b.position + b.size);
  // Rectangles that do not meet would give a negative size: spans 0 to 10 and 15 to 20 give 10 -
  // 15 = -5, which becomes 0, and an empty rectangle contains no point.
  const Vector2 size = glm::max(hi - lo, Vector2(0.0f));
  return Rectf(lo.x, lo.y, size.x, size.y);
}

Vector2 finite_or_zero(Vector2 v) {
  return Vector2(std::isfinite(v.x) ? v.x : 0.0f, std::isfinite(v.y) ? v.y : 0.0f);
}

}  // namespace

UserInterface::UserInterface() : UserInterface(Vector2(100.0f, 100.0f)) {}

UserInterface::UserInterface(Vector2 screen_size)
    : screen_size_(screen_size),
      default_font_(default_font_built_in().resource),
      style_(default_style_built_in().resource) {
  // The root has no parent and stays for good: remove_node and link_nodes both refuse it.
  root_ = nodes_.spawn(UiNode(std::make_unique<Canvas>()));
}

void UserInterface::set_screen_size(Vector2 size) {
  // update() calls this each time, so an unchanged size must not invalidate the layout.
  if (size == screen_size_) return;
  screen_size_ = size;
  invalidate_layout(root_);
}

void UserInterface::set_style(StyleResource style) { style_ = std::move(style); }

// ---- messages ----------------------------------------------------------------------------

void UserInterface::send_message(UiMessage message) { queue_.push_back(std::move(message)); }

std::optional<UiMessage> UserInterface::poll_message() {
  if (queue_.empty()) return std::nullopt;
  UiMessage message = std::move(queue_.front());
  // Removed from the queue before dispatch, so handlers can send further messages, which join at
  // the back. The caller gets the message after handling, with its handled flag as the handlers
  // left it.
  queue_.pop_front();
  dispatch(message);
  return message;
}

void UserInterface::dispatch(UiMessage& message) {
  // The destination may have been removed while the message waited; such a message is dropped.
  if (!nodes_.is_valid(message.destination)) return;
  if (message.direction == MessageDirection::FromWidget) {
    route_up(message);
    return;
  }
  apply_widget_message(message.destination, message);
  // The widget may be gone now (a Remove).
  if (UiNode* node = try_get_mut(message.destination)) node->get()->handle_message(*this, message.destination, message);
}

// Offers a message from a widget to that widget and then to its parents in turn, until one marks
// it handled or the root has seen it. These messages report events and do not pass through
// apply_widget_message.
void UserInterface::route_up(UiMessage& message) {
  WidgetHandle at = message.destination;
  // The depth bound keeps a broken link from looping; a valid tree is never deeper than the pool.
  for (uint32_t step = 0; step <= nodes_.record_count() && nodes_.is_valid(at); ++step) {
    UiNode& node = nodes_.borrow_mut(at);
    node->handle_message(*this, at, message);
    if (message.handled) return;
    at = node.widget().parent;
  }
}

void UserInterface::apply_widget_message(WidgetHandle handle, UiMessage& message) {
  Widget& w = nodes_.borrow_mut(handle).widget();
  // Properties are compared first, so repeated values cost nothing. Whatever can move or resize
  // widgets invalidates the layout, while brushes and opacity need only a redraw. Remove frees the
  // node w refers to, so w must not be used after the visit.
  std::visit(Overloaded{
                 [&](const widget_message::DesiredPosition& m) {
                   if (m.value == w.desired_position) return;
                   w.desired_position = m.value;
                   invalidate_layout(handle);
                 },
                 [&](const widget_message::Width& m) {
                   if (same_size(m.value, w.width)) return;
                   w.width = m.value;
                   invalidate_layout(handle);
                 },
                 [&](const widget_message::Height& m) {
                   if (same_size(m.value, w.height)) return;
                   w.height = m.value;
                   invalidate_layout(handle);
                 },
                 [&](const widget_message::Margin& m) {
                   if (m.value == w.margin) return;
                   w.margin = m.value;
                   invalidate_layout(handle);
                 },
                 [&](const widget_message::Foreground& m) {
                   if (m.value == w.foreground) return;
                   w.foreground = m.value;
                   invalidate_visual();
                 },
                 [&](const widget_message::Background& m) {
                   if (m.value == w.background) return;
                   w.background = m.value;
                   invalidate_visual();
                 },
                 [&](const widget_message::Visibility& m) {
                   if (m.value == w.visibility) return;
                   w.visibility = m.value;
                   invalidate_layout(handle);
                 },
                 [&](const widget_message::Opacity& m) {
                   if (same_size(m.value, w.opacity)) return;
                   w.opacity = m.value;
                   invalidate_visual();
                 },
                 [&](const widget_message::Remove&) { remove_node(handle); },
                 [&](const widget_message::LinkWith& m) { link_nodes(handle, m.parent); },
                 [&](const widget_message::Focus&) { keyboard_focus_ = handle; },
                 [](const auto&) {},
             },
             message.data);
}

void UserInterface::emit(WidgetHandle destination, MessageData data) {
  queue_.push_back(UiMessage::from_widget(destination, std::move(data)));
}

bool UserInterface::process_os_event(const OsEvent& event) {
  // emit() only appends and nothing is dispatched here, so a longer queue means the event reached
  // some widget.
  const size_t before = queue_.size();
  std::visit(
      Overloaded{
          [&](const os_event::CursorMoved& e) {
            cursor_position_ = e.position;
            const WidgetHandle under = hit_test(e.position);
            if (under != picked_) {
              // Leave is queued before Enter, so the old widget hears first. The old one may have
              // been removed since, hence the check.
              if (nodes_.is_valid(picked_)) emit(picked_, widget_message::MouseLeave{});
              if (nodes_.is_valid(under)) emit(under, widget_message::MouseEnter{});
              picked_ = under;
            }
            // While a button is held, moves go to the widget that was pressed, even with the
            // cursor outside it; a drag depends on this.
            const WidgetHandle target = nodes_.is_valid(captured_) ? captured_ : picked_;
            if (nodes_.is_valid(target)) emit(target, widget_message::MouseMove{e.position});
          },
          [&](const os_event::MouseInput& e) {
            if (e.state == ButtonState::Pressed) {
              // Tested again because layout may have moved widgets under a cursor that stood
              // still.
              picked_ = hit_test(cursor_position_);
              // A press that hits nothing leaves keyboard focus where it was.
              if (!nodes_.is_valid(picked_)) return;
              captured_ = picked_;
              keyboard_focus_ = picked_;
              emit(picked_, widget_message::MouseDown{cursor_position_, e.button});
            } else {
              // The release goes to the pressed widget if it still exists, so a press gets its
              // release wherever the cursor ends up.
              const WidgetHandle target = nodes_.is_valid(captured_) ? captured_ : hit_test(cursor_position_);
              captured_ = WidgetHandle::none();
              if (nodes_.is_valid(target)) emit(target, widget_message::MouseUp{cursor_position_, e.button});
            }
          },
          [&](const os_event::MouseWheel& e) {
            const WidgetHandle target = hit_test(cursor_position_);
            if (nodes_.is_valid(target)) emit(target, widget_message::MouseWheel{cursor_position_, e.delta.y});
          },
          [&](const os_event::KeyboardInput& e) {
            // Without a valid focus, key events are dropped.
            if (!nodes_.is_valid(keyboard_focus_)) return;
            if (e.state == ButtonState::Pressed) {
              emit(keyboard_focus_, widget_message::KeyDown{e.button});
              // The typed text follows its key press as a separate message, and only when the key
              // produced some.
              if (!e.text.empty()) emit(keyboard_focus_, widget_message::TextInput{e.text});
            } else {
              emit(keyboard_focus_, widget_message::KeyUp{e.button});
            }
          },
          [&](const os_event::Modifiers& e) { modifiers_ = e.modifiers; },
          [&](const os_event::Touch& e) {
            // Uses the touch's own location and leaves cursor, capture and focus alone.
            const WidgetHandle target = hit_test(e.location);
            if (nodes_.is_valid(target)) emit(target, widget_message::Touch{e.phase, e.location, e.force, e.id});
          },
      },
      event);
  return queue_.size() != before;
}

// ---- update, layout and drawing ------------------------------------------------------------

void UserInterface::update(Vector2 screen_size, float dt, const UiUpdateSwitches& switches) {
  // The size comes first, then messages, then node updates, so a single layout pass takes in all
  // three. Messages that handlers send are drained in the same loop; those sent by node updates
  // wait for the next call.
  set_screen_size(screen_size);
  while (!queue_.empty()) poll_message();
  // Handles are collected first because a node's update may add or remove nodes, which must not
  // happen during iteration. Each is looked up again before its turn.
  std::vector<WidgetHandle> handles;
  for (auto [handle, node] : nodes_.iter()) {
    (void)node;
    if (!switches.node_overrides || switches.node_overrides->count(handle)) handles.push_back(handle);
  }
  for (WidgetHandle h : handles)
    if (UiNode* node = try_get_mut(h)) node->get()->update(*this, h, dt);
  update_layout();
  if (visual_dirty_) {
    drawing_context_.clear();
    draw_node(root_, DrawState{Rectf(0.0f, 0.0f, screen_size_.x, screen_size_.y), 1.0f});
    visual_dirty_ = false;
    need_redraw_ = true;
  }
}

// Marks the widget and its whole chain of parents. Measure and arrange return early at a valid
// node, so a parent left valid would hide the dirty child below it.
void UserInterface::invalidate_layout(WidgetHandle handle) {
  for (uint32_t step = 0; step <= nodes_.record_count() && nodes_.is_valid(handle); ++step) {
    Widget& w = nodes_.borrow_mut(handle).widget();
    w.measure_valid = false;
    w.arrange_valid = false;
    handle = w.parent;
  }
  layout_dirty_ = visual_dirty_ = need_redraw_ = true;
}

// Works out desired_size, which includes the margin. With 200 available, margins of 10 on both
// sides and a fixed width of 50, the content is measured at 50 and the result is 70.
void UserInterface::measure(WidgetHandle handle, Vector2 available) {
  UiNode& node = nodes_.borrow_mut(handle);
  Widget& w = node.widget();
  if (w.measure_valid && w.last_available == available) return;
  w.last_available = available;
  // Set before the override runs, so an invalidation raised inside it is not overwritten.
  w.measure_valid = true;
  // A hidden widget takes no room, not even its margin, and its children are not measured.
  if (!w.visibility) {
    w.desired_size = Vector2(0.0f);
    return;
  }
  const Vector2 margin(w.margin.horizontal(), w.margin.vertical());
  Vector2 inner = glm::max(available - margin, Vector2(0.0f));
  if (!std::isnan(w.width)) inner.x = w.width;
  if (!std::isnan(w.height)) inner.y = w.height;
  inner = glm::clamp(inner, w.min_size, w.max_size);
  Vector2 size = node->measure_override(*this, inner);
  Widget& after = nodes_.borrow_mut(handle).widget();  // children may have grown the pool
  if (!std::isnan(after.width)) size.x = after.width;
  if (!std::isnan(after.height)) size.y = after.height;
  // The limits apply to the override's answer too, and an answer that is still infinite or NaN
  // becomes 0, so it cannot spread to the parent.
  size = finite_or_zero(glm::clamp(size, after.min_size, after.max_size));
  after.desired_size = glm::max(size + margin, Vector2(0.0f));
}

// Places the widget in a rectangle given in its parent's coordinates. In a width of 100 with
// margins of 10 on both sides the room is 80; a desired 50 less margins is 30, so a centred widget
// gets offset 25 and lands at x = 35.
void UserInterface::arrange(WidgetHandle handle, const Rectf& rect) {
  UiNode& node = nodes_.borrow_mut(handle);
  Widget& w = node.widget();
  if (w.arrange_valid && w.last_arrange_rect == rect) return;
  w.last_arrange_rect = rect;
  w.arrange_valid = true;
  if (!w.visibility) {
    w.actual_size = Vector2(0.0f);
    return;
  }
  const Vector2 origin = rect.position + Vector2(w.margin.left, w.margin.top);
  const Vector2 room = glm::max(rect.size - Vector2(w.margin.horizontal(), w.margin.vertical()), Vector2(0.0f));
  const Vector2 wanted = glm::max(w.desired_size - Vector2(w.margin.horizontal(), w.margin.vertical()), Vector2(0.0f));
  Vector2 size = room;
  // Stretch fills the room; other alignments take the measured size, cut to the room.
  if (w.horizontal_alignment != HorizontalAlignment::Stretch) size.x = std::min(wanted.x, room.x);
  if (w.vertical_alignment != VerticalAlignment::Stretch) size.y = std::min(wanted.y, room.y);
  // A fixed size wins over the room and may exceed it: 100 centred in 80 gives an offset of -10,
  // sticking out equally on both sides.
  if (!std::isnan(w.width)) size.x = w.width;
  if (!std::isnan(w.height)) size.y = w.height;
  size = finite_or_zero(glm::clamp(size, w.min_size, w.max_size));
  Vector2 offset(0.0f);
  switch (w.horizontal_alignment) {
    case HorizontalAlignment::Center: offset.x = 0.5f * (room.x - size.x); break;
    case HorizontalAlignment::Right: offset.x = room.x - size.x; break;
    default: break;
  }
  switch (w.vertical_alignment) {
    case VerticalAlignment::Center: offset.y = 0.5f * (room.y - size.y); break;
    case VerticalAlignment::Bottom: offset.y = room.y - size.y; break;
    default: break;
  }
  w.actual_local_position = finite_or_zero(origin + offset);
  const Vector2 arranged = node->arrange_override(*this, size);
  // The override decides the final size. The widget is fetched again by handle, as the reference
  // may no longer hold after it ran.
  nodes_.borrow_mut(handle).widget().actual_size = finite_or_zero(arranged);
}

void UserInterface::update_layout() {
  if (!layout_dirty_) return;
  // Cleared before the passes, so an invalidation during them survives for the next update.
  layout_dirty_ = false;
  measure(root_, screen_size_);
  arrange(root_, Rectf(0.0f, 0.0f, screen_size_.x, screen_size_.y));
  // Comes last because screen positions add up local positions that arranging has just set.
  update_screen_positions(root_, Vector2(0.0f));
}

void UserInterface::update_screen_positions(WidgetHandle handle, Vector2 parent_position) {
  Widget& w = nodes_.borrow_mut(handle).widget();
  // A parent at (5, 6) and a local position of (10, 0) give (15, 6).
  w.screen_position = parent_position + w.actual_local_position;
  const Vector2 position = w.screen_position;
  for (WidgetHandle child : std::vector<WidgetHandle>(w.children)) update_screen_positions(child, position);
}

// The state is passed by value, so what a node changes reaches its children but not its siblings.
// Opacity multiplies down the tree: 0.5 inside 0.5 draws at 0.25.
void UserInterface::draw_node(WidgetHandle handle, DrawState state) {
  const UiNode& node = nodes_.borrow(handle);
  const Widget& w = node.widget();
  if (!w.visibility) return;
  state.opacity *= w.opacity;
  // Off the clip entirely: nothing of it could show (a shadow of a few pixels aside).
  const Rectf visible = intersect(state.clip, w.screen_bounds());
  if (visible.size.x > 0.0f && visible.size.y > 0.0f) node->draw(drawing_context_, state);
  // Narrowed after the node has drawn, so the clip affects children only. They are visited even if
  // the node itself is off the clip, since without clip_to_bounds they may lie outside it.
  if (w.clip_to_bounds) state.clip = intersect(state.clip, w.screen_bounds());
  for (WidgetHandle child : w.children) draw_node(child, state);
}

WidgetHandle UserInterface::hit_test(Vector2 point) const {
  return hit_test_node(root_, point, Rectf(0.0f, 0.0f, screen_size_.x, screen_size_.y));
}

WidgetHandle UserInterface::hit_test_node(WidgetHandle handle, Vector2 point, Rectf clip) const {
  const Widget& w = nodes_.borrow(handle).widget();
  if (!w.visibility || !contains(clip, point)) return WidgetHandle::none();
  const Rectf child_clip = w.clip_to_bounds ? intersect(clip, w.screen_bounds()) : clip;
  // Runs backwards because later children are drawn on top, and asks children before the node
  // itself for the same reason.
  for (auto it = w.children.rbegin(); it != w.children.rend(); ++it)
    if (WidgetHandle found = hit_test_node(*it, point, child_clip); found.is_some()) return found;
  // The root is never a hit, so a point over empty space gives no widget.
  if (handle != root_ && w.hit_test_visibility && contains(w.screen_bounds(), point)) return handle;
  return WidgetHandle::none();
}

// ---- the tree --------------------------------------------------------------------------------

const UiNode* UserInterface::try_get(WidgetHandle handle) const {
  auto found = nodes_.try_borrow(handle);
  return found.is_ok() ? *found : nullptr;
}

UiNode* UserInterface::try_get_mut(WidgetHandle handle) {
  auto found = nodes_.try_borrow_mut(handle);
  return found.is_ok() ? *found : nullptr;
}

bool UserInterface::is_ancestor(WidgetHandle ancestor, WidgetHandle node) const {
  for (uint32_t step = 0; step <= nodes_.record_count() && nodes_.is_valid(node); ++step) {
    // A node counts as its own ancestor, which is how link_nodes refuses to link a node to itself.
    if (node == ancestor) return true;
    node = nodes_.borrow(node).widget().parent;
  }
  return false;
}

// Leaves the node in the pool without a parent; callers must link it again or free it.
void UserInterface::unlink(WidgetHandle child) {
  Widget& w = nodes_.borrow_mut(child).widget();
  const WidgetHandle parent = w.parent;
  w.parent = WidgetHandle::none();
  if (!nodes_.is_valid(parent)) return;
  auto& siblings = nodes_.borrow_mut(parent).widget().children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
  invalidate_layout(parent);
}

WidgetHandle UserInterface::add_node(UiNode node) {
  if (!node.is_some()) fatal("A user interface node must hold a control!");
  Widget& w = node.widget();
  std::vector<WidgetHandle> children;
  // The stored list may hold stale handles, duplicates or the root; these are dropped before
  // linking.
  for (WidgetHandle child : w.children)
    if (nodes_.is_valid(child) && child != root_ && std::find(children.begin(), children.end(), child) == children.end())
      children.push_back(child);
  // Both link directions are emptied and rebuilt through link_nodes, so a child's parent and the
  // parent's list agree and old parents lose the child.
  w.children.clear();
  WidgetHandle parent = nodes_.is_valid(w.parent) ? w.parent : root_;
  w.parent = WidgetHandle::none();
  w.measure_valid = w.arrange_valid = false;
  const WidgetHandle handle = nodes_.spawn(std::move(node));
  // Children are linked while the new node has no parent, so the ancestor check cannot refuse
  // them.
  for (WidgetHandle child : children) link_nodes(child, handle);
  link_nodes(handle, parent);
  return handle;
}

bool UserInterface::link_nodes(WidgetHandle child, WidgetHandle parent) {
  // Refuses a link that would form a loop, such as putting a node under its own descendant, and
  // leaves the tree unchanged.
  if (child == root_ || !nodes_.is_valid(child) || !nodes_.is_valid(parent) || is_ancestor(child, parent))
    return false;
  unlink(child);
  nodes_.borrow_mut(child).widget().parent = parent;
  // Added last, so it draws above its siblings; linking a child again to the same parent brings it
  // to the front.
  nodes_.borrow_mut(parent).widget().children.push_back(child);
  invalidate_layout(child);
  return true;
}

void UserInterface::remove_node(WidgetHandle handle) {
  if (handle == root_ || !nodes_.is_valid(handle)) return;
  // Unlinked first, so the parent's list does not keep a dead handle.
  unlink(handle);
  std::vector<WidgetHandle> stack{handle};
  while (!stack.empty()) {
    const WidgetHandle at = stack.back();
    stack.pop_back();
    // The freed node is held here so its child list can still be read; the subtree is freed with
    // an explicit stack instead of recursion.
    UiNode removed = nodes_.free(at);
    for (WidgetHandle child : removed.widget().children)
      if (nodes_.is_valid(child)) stack.push_back(child);
  }
  // Any of these may have pointed into the removed subtree.
  for (WidgetHandle* h : {&picked_, &keyboard_focus_, &captured_})
    if (!nodes_.is_valid(*h)) *h = WidgetHandle::none();
  invalidate_visual();
}

// ---- the container ---------------------------------------------------------------------------

std::optional<UserInterface> UiContainer::remove(InterfaceHandle handle) {
  // A stale handle gives an empty result instead of reaching free().
  if (!pool_.is_valid(handle)) return std::nullopt;
  return pool_.free(handle);
}

UserInterface* UiContainer::try_get_mut(InterfaceHandle handle) {
  auto found = pool_.try_borrow_mut(handle);
  return found.is_ok() ? *found : nullptr;
}

const UserInterface* UiContainer::try_get(InterfaceHandle handle) const {
  auto found = pool_.try_borrow(handle);
  return found.is_ok() ? *found : nullptr;
}

UserInterface& UiContainer::first_mut() {
  // Returns on the first pass, so this is the first interface in pool order; an empty pool falls
  // through to the fatal error.
  for (auto [handle, ui] : pool_.iter_mut()) {
    (void)handle;
    return ui;
  }
  fatal("The container must have at least one user interface.");
}

const UserInterface& UiContainer::first() const {
  for (auto [handle, ui] : pool_.iter()) {
    (void)handle;
    return ui;
  }
  fatal("The container must have at least one user interface.");
}

std::vector<UiContainer::InterfaceHandle> UiContainer::handles() const {
  std::vector<InterfaceHandle> out;
  for (auto [handle, ui] : pool_.iter()) {
    (void)ui;
    out.push_back(handle);
  }
  return out;
}

// Relies on the copy constructor, so members added to the interface must stay copyable.
std::unique_ptr<ResourceData> UserInterface::try_clone_box() const { return std::make_unique<UserInterface>(*this); }

}  // namespace tesmo::ui
