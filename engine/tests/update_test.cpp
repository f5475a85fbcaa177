// One engine step: the hand-over of hook errors, task results, user interface messages; plugins
// switched on and off; resource changes.
#include <gtest/gtest.h>

#include <thread>

#include "engine/tests/support.hpp"
#include "scene/model.hpp"
#include "scene/pivot.hpp"
#include "texture/texture_data.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo::test {
namespace {

constexpr float UPDATE_STEP = 1.0f / 60.0f;

// Finishes without suspending, so the pool has the value as soon as it runs the task; the 7 comes
// back below as the "s7" the handler writes.
Task<int> seven_later() { co_return 7; }

using Update = EngineTest;

// Each step makes two errors, the plugin's update first and the script's after it, so newest first
// puts "script broke" ahead of "plugin broke". The first step only queues its pair; the second,
// with a graphics context, hands out all four.
TEST_F(Update, HookErrorsAreOfferedNewestFirstAndLoggedByEveryPluginThatLeavesThem) {
  RecordingPlugin& first = add("first");
  RecordingPlugin& second = add("second");
  // Only `first` leaves the errors untaken, so each record gives one log line: two lines for each
  // text, where two leaving plugins would give four.
  second.takes_errors = true;
  enable();
  auto hooks = std::make_shared<RecordingScript::Hooks>();
  hooks->on_update = [](ScriptContext&) -> HookResult { return Err{GameError::text("script broke")}; };
  add_scene({scripted_node("walker", {"s"}, hooks)});
  first.update_hook = [](PluginContext&) -> HookResult { return Err{GameError::text("plugin broke")}; };

  fixture.step();  // no graphics context: everything waits
  EXPECT_EQ(engine().game_errors.size(), 2u);
  EXPECT_EQ(log.count("An error occurred"), 0u);

  ASSERT_TRUE(engine().initialize_graphics_context(fixture.loop).is_ok());
  journal().clear();
  fixture.step();
  EXPECT_TRUE(engine().game_errors.empty());
  // Four records: the waiting two, then this step's two, taken newest first.
  EXPECT_EQ(journal_of("second:on_game_error"),
            (std::vector<std::string>{"second:on_game_error:script broke", "second:on_game_error:plugin broke",
                                      "second:on_game_error:script broke", "second:on_game_error:plugin broke"}));
  // Capture is off in this test, so the notice takes the backtrace's place; counting the whole
  // text checks that it follows the reason directly.
  const std::string unavailable =
      "\nBacktrace is unavailable, call `enable_backtrace_capture(true)` to enable backtrace capture. Keep in mind "
      "that it may be very slow!";
  EXPECT_EQ(log.count("[ERROR]: An error occurred in update plugin method. Reason: plugin broke" + unavailable), 2u);
  EXPECT_EQ(log.count("[ERROR]: An error occurred during on_update call in 1:1 node (name: walker). Reason: "
                      "script broke" + unavailable),
            2u);
}

// The error outlives what it speaks of: the handle is still printed from the record, and only the
// name has to be looked up.
TEST_F(Update, ARecordOfAGoneNodeNamesItUndefinedAndNoPluginsMeansNoLine) {
  RecordingPlugin& plugin = add("plugin");
  enable();
  ASSERT_TRUE(engine().initialize_graphics_context(fixture.loop).is_ok());
  // Pushed by hand, because no scene was added here and so neither handle leads anywhere. Index 3
  // and generation 2 print as 3:2.
  engine().game_errors.push(
      GameErrorRecord{GameError::text("late"), ScriptErrorSource{"on_start", Handle<Scene>(7, 1), Handle<Node>(3, 2)}});
  fixture.step();
  EXPECT_EQ(log.count("An error occurred during on_start call in 3:2 node (name: <undefined>). Reason: late"), 1u);
  (void)plugin;

  bool stopped = false;
  engine().enable_plugins(std::nullopt, false, LoopController::headless(stopped));
  // Queued while there is no plugin, so the next step has nobody to offer it to. It must still
  // leave the queue, and without a log line.
  engine().game_errors.push(GameErrorRecord{GameError::text("nobody"), PluginErrorSource{"update"}});
  engine().enable_plugins(std::nullopt, true, fixture.headless());  // the list is empty now
  fixture.step();
  EXPECT_TRUE(engine().game_errors.empty());
  EXPECT_EQ(log.count("nobody"), 0u);
}

// Three tasks finish with 7, but only one still has its script at the step: node b is removed and
// slot 4 of node a was never there. The results of the other two are dropped without a call and
// without an error.
TEST_F(Update, NodeTasksReachOnlyTheirScript) {
  add("plugin");
  enable();
  auto hooks = std::make_shared<RecordingScript::Hooks>();
  Handle<Scene> scene = add_scene({scripted_node("a", {"s"}, hooks), scripted_node("b", {"t"}, hooks)});
  fixture.step();
  Graph& graph = engine().scenes[scene].graph;
  Handle<Node> a = graph.find_by_name_from_root("a")->handle;
  Handle<Node> b = graph.find_by_name_from_root("b")->handle;
  std::vector<std::string> got;
  // Fails on purpose after noting the script's name and the value, so that one call shows both the
  // delivery and the way its error takes.
  auto handler = [&](int value, ScriptTrait& script, ScriptContext& context) -> HookResult {
    got.push_back(static_cast<RecordingScript&>(script).name + std::to_string(value));
    // Lent out: the slot is empty for the call.
    EXPECT_FALSE(context.scene.graph.node(context.handle).base().scripts()[0].script);
    return Err{GameError::text("task failed")};
  };
  engine().task_pool.spawn_script_task(scene, a, 0, seven_later(), handler);
  engine().task_pool.spawn_script_task(scene, b, 0, seven_later(), handler);
  engine().task_pool.spawn_script_task(scene, a, 4, seven_later(), handler);  // no such slot
  // Removed after its task was spawned and before the step that delivers the result, so the task
  // holds a handle that no longer leads to a node.
  graph.remove_node(b);
  // Gives the tasks time to finish: the single step below can only hand over results that are
  // there by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  fixture.step();
  EXPECT_EQ(got, std::vector<std::string>{"s7"});
  // The script lent to the handler is back in its slot although the handler returned an error.
  EXPECT_TRUE(graph.node(a).base().scripts()[0].script);
  ASSERT_EQ(engine().game_errors.size(), 1u);
  // A failing task handler is recorded under a plugin method's name, not as an error of the script
  // it was called for.
  EXPECT_EQ(std::get<PluginErrorSource>(engine().game_errors[0].source).method, "handle_async_tasks");
}

// Three messages wait, two for the first interface and one for the second. Remover takes an
// interface away at its first message, so the first one's second message is never delivered: two
// calls, not three.
TEST_F(Update, APluginRemovingAnInterfaceEndsItsMessages) {
  RecordingPlugin& plugin = add("plugin");
  enable();
  auto first = engine().user_interfaces.add(ui::UserInterface());
  auto second = engine().user_interfaces.add(ui::UserInterface());
  for (auto handle : {first, first, second}) {
    ui::UserInterface& ui = *engine().user_interfaces.try_get_mut(handle);
    ui.send_message(ui::UiMessage::to_widget(ui.root(), ui::widget_message::Focus{}));
  }
  int seen = 0;
  plugin.update_hook = nullptr;
  // A local class cannot use the test's own variables, so the counter reaches it through a
  // pointer.
  struct Remover final : Plugin {
    TypeId type_id() const override { return type_id_from_path("tesmo_test::Remover"); }
    std::string_view assembly_name() const override { return "tesmo-test"; }
    HookResult on_ui_message(PluginContext& c, const ui::UiMessage&, Handle<ui::UserInterface> h) override {
      ++*seen;
      c.user_interfaces.remove(h);
      return {};
    }
    int* seen;
  };
  auto remover = std::make_unique<Remover>();
  // Set before the plugin is moved into the engine, and before the step, since the hook writes
  // through it unchecked.
  remover->seen = &seen;
  engine().add_plugin(std::move(remover));
  journal().clear();
  fixture.step();
  EXPECT_EQ(seen, 2);  // one message of each interface
  // The recording plugin also hears one message of each interface; the removal costs it neither of
  // them.
  EXPECT_EQ(journal_of("plugin:on_ui_message").size(), 2u);
}

// Goes through one whole life of the list: enabled, enabled again, stepped, disabled, enabled once
// more. An error from one plugin's init or on_deinit must not keep the next plugin from its own
// call.
TEST_F(Update, SwitchingPluginsOnAndOff) {
  RecordingPlugin& failing = add("failing");
  add("second");
  failing.init_hook = [](PluginContext& context) -> HookResult {
    EXPECT_EQ(context.dt, 0.0f);
    context.lag = 5.0f;  // only a local zero
    return Err{GameError::text("no init")};
  };
  // Neither zero nor the hook's 5, so a write that got through to the caller's lag would show in
  // the check below.
  fixture.lag = 0.25f;
  enable();
  // The second call finds the plugins already enabled and changes nothing: the journal holds one
  // init for each.
  enable();
  EXPECT_EQ(journal(), (std::vector<std::string>{"failing:init", "second:init"}));
  EXPECT_EQ(fixture.lag, 0.25f);
  ASSERT_EQ(engine().game_errors.size(), 1u);
  EXPECT_EQ(std::get<PluginErrorSource>(engine().game_errors[0].source).method, "init");
  fixture.step();
  EXPECT_EQ(journal_of("failing:update").size(), 1u);  // a failed init stays in the list

  failing.on_deinit_hook = [](PluginContext& context) -> HookResult {
    EXPECT_EQ(context.dt, 0.0f);
    EXPECT_EQ(context.lag, 0.0f);
    return Err{GameError::text("no deinit")};
  };
  bool stopped = false;
  engine().enable_plugins(std::nullopt, false, LoopController::headless(stopped));
  EXPECT_EQ(journal_of("second:on_deinit").size(), 1u);  // after a failing one
  EXPECT_TRUE(engine().plugins.empty());
  // Disabling emptied the list, so this brings back no plugin and the count of inits stays at one.
  enable();
  EXPECT_EQ(journal_of("failing:init").size(), 1u);
}

// Of the four events only the two reloads of the model count: the texture is of another type, and
// the third event is a first load. Each of the two gives one line of either text.
TEST_F(Update, ModelReloadsAreAnnouncedTwoLinesEach) {
  // The two numbers are the upper and lower halves of the id, so 0x1234 ends the third group and
  // 0x5678 the last one in the expected line.
  auto model = UntypedResource::new_ok(Uuid::from_u128(0x1234, 0x5678), ResourceKind::External, std::make_unique<Model>());
  auto texture = texture_resource::from_bytes(Uuid::new_v4(), TextureKind{TextureKind::Rectangle{1, 1}},
                                              TexturePixelKind::RGBA8, std::vector<uint8_t>(4), ResourceKind::External);
  // The events are broadcast by hand, so no file has to change on disk; the step picks them up.
  auto broadcaster = engine().resource_manager.state()->event_broadcaster;
  broadcaster->broadcast({ResourceEvent::Kind::Reloaded, model, {}});
  broadcaster->broadcast({ResourceEvent::Kind::Reloaded, texture->untyped(), {}});
  broadcaster->broadcast({ResourceEvent::Kind::Loaded, model, {}});
  broadcaster->broadcast({ResourceEvent::Kind::Reloaded, model, {}});
  fixture.step();
  EXPECT_EQ(log.count("[INFO]: A model resource 00000000-0000-1234-0000-000000005678 was reloaded, propagating "
                      "changes..."),
            2u);
  EXPECT_EQ(log.count("[INFO]: Propagating changes to active scenes..."), 2u);
}

// The request succeeds before anything is loaded, and that is enough to be known to the manager.
// The scene added afterwards gets a wait list with this one resource in it.
TEST_F(Update, ARegisteredSceneWaitsForEveryKnownResource) {
  auto listed = engine().resource_manager.request_untyped("nothing/here.png");
  ASSERT_TRUE(listed.is_ok());
  Handle<Scene> scene = add_scene({});
  ASSERT_EQ(engine().script_processor.wait_list.size(), 1u);
  EXPECT_EQ(engine().script_processor.wait_list[0].size(), 1u);
  // add_scene has registered the scene already, and a second registration aborts. The death test
  // runs it in a child process, and the brackets are escaped because the text is a regular
  // expression.
  EXPECT_DEATH(engine().register_scripted_scene(scene), "assertion failed: !self.has_scripted_scene\\(scene\\)");
}

TEST(LoopController, ExitsByItsKind) {
  LogCapture log;
  bool running = true;
  LoopController::headless(running).exit();
  EXPECT_FALSE(running);
  ActiveEventLoop loop;
  LoopController::event_loop(loop).exit();
  EXPECT_TRUE(loop.exiting());
  // There is no loop to stop yet, so the call only leaves the warning counted below.
  LoopController::inactive().exit();
  EXPECT_EQ(log.count("[WARNING]: Can't exit the loop until it is activated!"), 1u);
}

TEST(GameErrors, DisplayTextsAndTheBound) {
  EXPECT_EQ(GameError::pool(PoolError::invalid_index(4)).kind_text(), PoolError::invalid_index(4).message());
  EXPECT_EQ(GameError::resource_load(LoadError()).kind_text(), "None");
  EXPECT_EQ(GameError::no_script("Mover", "3:1").kind_text(), "There's no script Mover on the scene node 3:1");
  // The trace is taken when the error is made, so it is still there after the switch goes off
  // again. The switch is global: left on, it would change the lines that other tests compare.
  enable_backtrace_capture(true);
  GameError captured = GameError::text("with trace");
  enable_backtrace_capture(false);
  ASSERT_TRUE(captured.backtrace());
  // Searching backwards from position 0 can only match at the very start, so this is a test for a
  // prefix.
  EXPECT_EQ(captured.display_text().rfind("with trace\nBacktrace:\n", 0), 0u);

  LogCapture log;
  GameErrorQueue queue;
  // Three records too many, numbered from 0: records 0, 1 and 2 are pushed out and "3" becomes the
  // oldest. The three losses share a single warning.
  for (size_t i = 0; i < GameErrorQueue::MAX_RECORDS + 3; ++i)
    queue.push(GameErrorRecord{GameError::text(std::to_string(i)), PluginErrorSource{"update"}});
  EXPECT_EQ(queue.size(), GameErrorQueue::MAX_RECORDS);
  EXPECT_EQ(queue[0].error.kind_text(), "3");  // the oldest went
  EXPECT_EQ(log.count("[WARNING]: More than 4096 hook errors"), 1u);
}

TEST_F(Update, AStaticPluginCannotBeReloaded) {
  add("plugin");
  EXPECT_EQ(engine().hot_reload_plugin(0, UPDATE_STEP, fixture.headless(), fixture.lag).error(),
            "Plugin 0 is static and cannot be reloaded!");
}

}  // namespace
}  // namespace tesmo::test
