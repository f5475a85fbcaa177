// The interface as the runtime drives it: messages applied when polled or at the next update,
// input routed to widgets, the redraw flags, and the pool of interfaces.
#include <gtest/gtest.h>

#include "ui/border.hpp"
#include "ui/canvas.hpp"
#include "ui/text_widget.hpp"
#include "ui/user_interface.hpp"

namespace tesmo::ui {
namespace {

// The root canvas counts as a live node, which is why the other tests here expect one node after
// everything else is removed. A new interface asks for a redraw at once, as nothing of it has been
// drawn yet.
TEST(Interface, ANewInterfaceIsAHundredPixelsSquareWithARootCanvas) {
  UserInterface ui;
  EXPECT_EQ(ui.screen_size(), Vector2(100.0f, 100.0f));
  EXPECT_NE(ui.try_get_of_type<Canvas>(ui.root()), nullptr);
  EXPECT_EQ(ui.nodes().alive_count(), 1u);
  EXPECT_TRUE(ui.need_redraw());
  EXPECT_FALSE(ui.draw_on_demand());
}

TEST(Interface, MessagesApplyWhenPolledOrAtTheNextUpdate) {
  UserInterface ui(Vector2(640.0f, 480.0f));
  WidgetHandle text = TextBuilder(WidgetBuilder()).with_text("A").build(ui);
  ui.update({640.0f, 480.0f}, 0.0f);
  ui.send_message(UiMessage::to_widget(text, text_message::Text{"B"}));
  ui.send_message(UiMessage::to_widget(text, widget_message::DesiredPosition{{10.0f, 20.0f}}));
  EXPECT_EQ(ui.try_get_of_type<Text>(text)->text(), "A");  // nothing before a poll or an update
  // A poll takes one message off the front of the queue, applies it and also returns it. The text
  // therefore changes here, while the position sent after it still waits.
  auto polled = ui.poll_message();
  ASSERT_TRUE(polled);
  EXPECT_EQ(polled->data_as<text_message::Text>()->value, "B");
  EXPECT_EQ(ui.try_get_of_type<Text>(text)->text(), "B");
  ui.update({640.0f, 480.0f}, 0.0f);  // applies the position the poll left waiting
  // The update has emptied the queue, so there is nothing left to poll.
  EXPECT_FALSE(ui.poll_message());
  EXPECT_EQ(ui.node(text).widget().screen_position, Vector2(10.0f, 20.0f));
}

TEST(Interface, OnlyChangesAskForARedraw) {
  UserInterface ui(Vector2(640.0f, 480.0f));
  WidgetHandle text = TextBuilder(WidgetBuilder()).with_text("A").build(ui);
  ui.set_draw_on_demand(true);
  ui.update({640.0f, 480.0f}, 0.0f);
  ASSERT_TRUE(ui.need_redraw());
  // The flag stays set until it is cleared here, so without this call the check after the
  // unchanged messages would see the request of the first update.
  ui.clear_redraw_request();  // the renderer drew it
  const size_t vertices = ui.drawing_context().vertex_buffer().size();
  ui.send_message(UiMessage::to_widget(text, text_message::Text{"A"}));       // the same text
  // The builder was given no width, so this sends the value the widget already has.
  ui.send_message(UiMessage::to_widget(text, widget_message::Width{AUTO_SIZE}));  // the same width
  ui.update({640.0f, 480.0f}, 0.0f);
  EXPECT_FALSE(ui.need_redraw());
  ui.send_message(UiMessage::to_widget(text, widget_message::Foreground{Brush(Color::RED)}));
  ui.update({640.0f, 480.0f}, 0.0f);
  EXPECT_TRUE(ui.need_redraw());
  // A new colour redraws the same single glyph, so the buffer must be rebuilt to the same size; a
  // larger count would mean that the old vertices were kept.
  EXPECT_EQ(ui.drawing_context().vertex_buffer().size(), vertices);
  ui.clear_redraw_request();
  // No message is sent here: the size passed to update differs from the last one, and that alone
  // must raise the flag.
  ui.update({800.0f, 480.0f}, 0.0f);  // a new screen size lays out again
  EXPECT_TRUE(ui.need_redraw());
}

TEST(Interface, MessagesToRemovedWidgetsAreDropped) {
  UserInterface ui(Vector2(640.0f, 480.0f));
  WidgetHandle border = BorderBuilder(WidgetBuilder().with_width(50).with_height(50)).build(ui);
  WidgetHandle inner = TextBuilder(WidgetBuilder().with_name("inner")).build(ui);
  ASSERT_TRUE(ui.link_nodes(inner, border));
  // Linking the border under its own descendant would make a cycle cut off from the root. The root
  // itself can never become a child either, as the next check shows.
  EXPECT_FALSE(ui.link_nodes(border, inner));  // never below itself
  EXPECT_FALSE(ui.link_nodes(ui.root(), border));
  // The order matters: the removal is applied first and takes the inner text with it, so the text
  // message is still queued when its target is already gone. It must be skipped without harm.
  ui.send_message(UiMessage::to_widget(border, widget_message::Remove{}));
  ui.send_message(UiMessage::to_widget(inner, text_message::Text{"late"}));
  ui.update({640.0f, 480.0f}, 0.0f);
  EXPECT_FALSE(ui.is_valid(border));
  EXPECT_FALSE(ui.is_valid(inner));
  // Only the root canvas is left.
  EXPECT_EQ(ui.nodes().alive_count(), 1u);
  EXPECT_TRUE(ui.node(ui.root()).widget().children.empty());
  ui.remove_node(ui.root());  // the root stays
  EXPECT_TRUE(ui.is_valid(ui.root()));
}

// The panel covers 10 to 210 across and 10 to 110 down, with the label in its top left corner. So
// (20, 20) lies in both and the label wins, (150, 80) lies in the panel alone, and (300, 250) lies
// in neither.
TEST(Interface, InputGoesToTheTopmostWidgetAndUpItsAncestors) {
  UserInterface ui(Vector2(400.0f, 300.0f));
  WidgetHandle panel = BorderBuilder(WidgetBuilder().with_desired_position({10, 10}).with_width(200).with_height(100)).build(ui);
  WidgetHandle label = TextBuilder(WidgetBuilder().with_width(50).with_height(20)).with_text("A").build(ui);
  ui.link_nodes(label, panel);
  // Covers the whole window, so if hit testing counted invisible widgets, the point outside the
  // panel would find this one.
  WidgetHandle hidden = BorderBuilder(WidgetBuilder().with_width(400).with_height(300).with_visibility(false)).build(ui);
  ui.update({400.0f, 300.0f}, 0.0f);
  EXPECT_EQ(ui.hit_test({20.0f, 20.0f}), label);  // inside the panel's stroke
  EXPECT_EQ(ui.hit_test({150.0f, 80.0f}), panel);
  EXPECT_EQ(ui.hit_test({300.0f, 250.0f}), WidgetHandle::none());  // the invisible one takes nothing
  (void)hidden;

  // The cursor must move before the press: the button event carries no position, and the press
  // goes to the widget under the last known one. The MouseDown message below reports that same
  // point.
  EXPECT_TRUE(ui.process_os_event(os_event::CursorMoved{{20.0f, 20.0f}}));
  EXPECT_TRUE(ui.process_os_event(os_event::MouseInput{{}, ButtonState::Pressed}));
  // The press also gave the label the keyboard focus, which is what routes the key event that
  // follows.
  EXPECT_EQ(ui.keyboard_focus(), label);
  EXPECT_TRUE(ui.process_os_event(os_event::KeyboardInput{KeyCode::KeyW, ButtonState::Pressed, "w"}));
  // Returns false because no widget receives anything, yet the modifier state is stored for later
  // queries.
  EXPECT_FALSE(ui.process_os_event(os_event::Modifiers{{.shift = true}}));
  EXPECT_TRUE(ui.keyboard_modifiers().shift);
  std::vector<std::string> seen;
  // Draining the queue shows what the events produced: every message comes from the label, the
  // deepest widget hit, and none is addressed to the panel.
  while (auto m = ui.poll_message()) {
    EXPECT_EQ(m->direction, MessageDirection::FromWidget);
    EXPECT_EQ(m->destination, label);
    if (m->data_as<widget_message::MouseEnter>()) seen.push_back("enter");
    if (m->data_as<widget_message::MouseMove>()) seen.push_back("move");
    if (const auto* d = m->data_as<widget_message::MouseDown>()) {
      seen.push_back("down");
      EXPECT_EQ(d->position, Vector2(20.0f, 20.0f));
    }
    if (m->data_as<widget_message::KeyDown>()) seen.push_back("key");
    if (const auto* t = m->data_as<widget_message::TextInput>()) seen.push_back("text " + t->text);
  }
  // Entering is reported before moving, and one key press with text gives two messages, the key
  // and then its text. The modifier event leaves no trace here.
  EXPECT_EQ(seen, (std::vector<std::string>{"enter", "move", "down", "key", "text w"}));
  // A key without a focused widget reaches nobody.
  ui.process_os_event(os_event::CursorMoved{{300.0f, 250.0f}});
  // The label held the focus, so removing it must drop the focus too; otherwise the key would go
  // to a widget that no longer exists.
  ui.remove_node(label);
  EXPECT_FALSE(ui.process_os_event(os_event::KeyboardInput{KeyCode::KeyW, ButtonState::Pressed, "w"}));
}

// A kind that records what reaches it, to see messages pass ancestors on their way up.
class Recorder final : public ControlOf<Recorder> {
 public:
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(1, 2);
  static constexpr std::string_view TYPE_NAME = "Recorder";
  int seen = 0;
  // Copied into the message's handled flag, so setting it makes this widget the last one the
  // message reaches.
  bool stop = false;
  void handle_message(UserInterface&, WidgetHandle, UiMessage& message) override {
    // Messages sent to a widget are not counted, so the numbers cover only what travels upwards.
    if (message.direction != MessageDirection::FromWidget) return;
    ++seen;
    message.handled = stop;
  }
};

// The chain is outer, middle, leaf. The first message passes all three. Before the second, middle
// is told to stop, so leaf and middle end at 2 while outer stays at 1. The widget that sends the
// message sees it as well.
TEST(Interface, MessagesFromWidgetsPassEveryAncestorUntilOneHandlesThem) {
  UserInterface ui(Vector2(100.0f, 100.0f));
  WidgetHandle outer = ui.add_node(UiNode(std::make_unique<Recorder>()));
  WidgetHandle middle = ui.add_node(UiNode(std::make_unique<Recorder>()));
  WidgetHandle leaf = ui.add_node(UiNode(std::make_unique<Recorder>()));
  ui.link_nodes(middle, outer);
  ui.link_nodes(leaf, middle);
  ui.send_message(UiMessage::from_widget(leaf, widget_message::MouseEnter{}));
  ui.update({100.0f, 100.0f}, 0.0f);
  EXPECT_EQ(ui.node_mut(outer).cast<Recorder>()->seen, 1);
  ui.node_mut(middle).cast<Recorder>()->stop = true;
  ui.send_message(UiMessage::from_widget(leaf, widget_message::MouseEnter{}));
  ui.update({100.0f, 100.0f}, 0.0f);
  EXPECT_EQ(ui.node_mut(leaf).cast<Recorder>()->seen, 2);
  EXPECT_EQ(ui.node_mut(middle).cast<Recorder>()->seen, 2);
  EXPECT_EQ(ui.node_mut(outer).cast<Recorder>()->seen, 1);
}

TEST(Interface, UpdateSwitchesChooseTheNodesWhoseUpdateRuns) {
  UserInterface ui(Vector2(100.0f, 100.0f));
  // Nothing in this test completes the pending font, so the text keeps waiting through every
  // update.
  WidgetHandle waiting = TextBuilder(WidgetBuilder())
                             .with_font(FontResource::adopt(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External)))
                             .build(ui);
  ui.update({100.0f, 100.0f}, 0.0f);
  // Clears the request left by building and the first layout, so that the checks below see only
  // what the text's own update asks for.
  ui.clear_redraw_request();
  // The text waits for its font: its update asks for a new layout every step, unless switched off.
  ui.update({100.0f, 100.0f}, 0.0f, UiUpdateSwitches{std::unordered_set<WidgetHandle>{}});
  EXPECT_FALSE(ui.need_redraw());
  // An empty set runs no node's update, while a set with this handle runs just that one. The two
  // calls differ in nothing else, so the redraw must come from the text.
  ui.update({100.0f, 100.0f}, 0.0f, UiUpdateSwitches{std::unordered_set<WidgetHandle>{waiting}});
  EXPECT_TRUE(ui.need_redraw());
}

// Handles keep their meaning in a copy, so the same handle finds the text in both interfaces, and
// a message sent to one leaves the other as it was.
TEST(Interface, ACopyIsIndependent) {
  UserInterface ui(Vector2(100.0f, 100.0f));
  WidgetHandle text = TextBuilder(WidgetBuilder()).with_text("A").build(ui);
  UserInterface copy = ui;
  copy.send_message(UiMessage::to_widget(text, text_message::Text{"B"}));
  copy.update({100.0f, 100.0f}, 0.0f);
  EXPECT_EQ(copy.try_get_of_type<Text>(text)->text(), "B");
  EXPECT_EQ(ui.try_get_of_type<Text>(text)->text(), "A");
}

// The first interface is looked up on each call, so it moves on to the next live one when the
// first is removed. The old handle then gives null, and asking an empty container for its first
// interface ends the program, hence the death test.
TEST(UiContainer, TheFirstInterfaceIsTheFirstLiveOne) {
  UiContainer container;
  auto a = container.add(UserInterface(Vector2(10.0f, 10.0f)));
  auto b = container.add(UserInterface(Vector2(20.0f, 20.0f)));
  EXPECT_EQ(container.first().screen_size(), Vector2(10.0f, 10.0f));
  container.remove(a);
  EXPECT_EQ(container.first_mut().screen_size(), Vector2(20.0f, 20.0f));
  EXPECT_EQ(container.handles(), std::vector<UiContainer::InterfaceHandle>{b});
  EXPECT_EQ(container.try_get(a), nullptr);
  container.remove(b);
  EXPECT_DEATH(container.first(), "The container must have at least one user interface.");
}

TEST(KeyCodes, NamesRoundTrip) {
  EXPECT_EQ(key_code_name(KeyCode::NumpadEnter), "NumpadEnter");
  EXPECT_EQ(key_code_from_name("KeyW"), KeyCode::KeyW);
  EXPECT_EQ(key_code_from_name("F35"), KeyCode::F35);
  // Names are matched exactly, including upper and lower case, and an unknown name gives an empty
  // result.
  EXPECT_FALSE(key_code_from_name("keyw"));
}

}  // namespace
}  // namespace tesmo::ui
