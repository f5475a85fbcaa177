// The window-event handler: late enabling, graphics-context changes, redraws, resizes, close
// requests and the scripts' window events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "engine/tests/support.hpp"
#include "scene/pivot.hpp"

namespace tesmo::test {
namespace {

constexpr float HANDLER_STEP = 1.0f / 60.0f;

// Sends events to a real handler with a recording plugin and a clock that moves only when a test
// changes it. Plugins are off until the first event that finds the registry loaded, so many tests
// begin with a NewEvents.
class Handler : public ::testing::Test {
 protected:
  explicit Handler(bool load_registry = true) : fixture(load_registry) {
    auto recording = std::make_unique<RecordingPlugin>();
    // The engine owns the plugin; this pointer only lets tests set hooks later.
    plugin = recording.get();
    fixture.engine().add_plugin(std::move(recording));
    TickState tick;
    tick.fixed_time_step = HANDLER_STEP;
    tick.catch_up_threshold = 2 * HANDLER_STEP;
    tick.catch_up_frame_interval = 5;
    tick.previous_tick_time = now;
    // The engine moves into the handler here. From now on it is reached through engine() below, no
    // longer through the fixture.
    handler = std::make_unique<EventHandler>(std::move(fixture.engine_), tick, std::nullopt, [this] { return now; });
  }

  void send(const Event& event) { handler->handle_event(event, fixture.loop); }
  Engine& engine() { return handler->engine(); }
  // Needs an initialised graphics context, so a Resumed must have been sent before.
  WindowId window() { return engine().graphics_context.initialized()->window.id(); }
  // A scene added to the engine, with its scripts started by one step.
  Handle<Scene> scene_with(std::vector<Node> nodes) {
    Scene scene;
    for (Node& node : nodes) scene.graph.add_node(std::move(node));
    Handle<Scene> handle = engine().scenes.add(std::move(scene));
    // The script processor works on registered scenes, so this comes before the step that is to
    // start the scripts.
    engine().register_pending_scripted_scenes();
    engine().update(HANDLER_STEP, LoopController::headless(fixture.running), fixture.lag);
    return handle;
  }

  EngineFixture fixture;
  RecordingPlugin* plugin;
  Instant now = std::chrono::steady_clock::now();
  std::unique_ptr<EventHandler> handler;
};

// The same handler with the registry not loaded, which keeps the plugins off until a test loads
// it.
class HandlerBeforeTheRegistry : public Handler {
 protected:
  HandlerBeforeTheRegistry() : Handler(false) {}
};

TEST_F(HandlerBeforeTheRegistry, ContextChangesWaitForThePluginsInOrder) {
  send(Resumed{});
  send(Suspended{});
  EXPECT_FALSE(engine().plugins_enabled);
  // False stands for a context that was made and true for one that was destroyed, in the order of
  // the two events. They are kept because no plugin can be told yet.
  EXPECT_EQ(handler->pending_graphics_notifications, (std::deque<bool>{false, true}));
  EXPECT_TRUE(journal().empty());

  engine().resource_manager.load_registry();
  send(NewEvents{});
  EXPECT_TRUE(engine().plugins_enabled);
  EXPECT_TRUE(handler->pending_graphics_notifications.empty());
  // The kept changes are delivered after init and in their old order, although the context they
  // speak of is already gone again.
  EXPECT_EQ(journal(), (std::vector<std::string>{"plugin:init", "plugin:on_graphics_context_initialized",
                                                 "plugin:on_graphics_context_destroyed"}));
  send(NewEvents{});
  EXPECT_EQ(journal_of("plugin:init").size(), 1u);
}

TEST_F(HandlerBeforeTheRegistry, ARedrawBeforeAnyContextCountsTheFrameOnly) {
  send(window_event(window_event::RedrawRequested{}));
  EXPECT_EQ(handler->tick().frame_counter, 1u);
  EXPECT_TRUE(journal_of("plugin:before_rendering").empty());  // plugins still off
}

// With the registry loaded there is nothing to wait for: the plugins are initialised before the
// event is handled, so the context change is told directly.
TEST_F(Handler, TheFirstEventEnablesThePluginsAndResumingNotifiesAtOnce) {
  send(Resumed{});
  EXPECT_TRUE(engine().plugins_enabled);
  EXPECT_TRUE(engine().graphics_context.is_initialized());
  EXPECT_EQ(journal(), (std::vector<std::string>{"plugin:init", "plugin:on_graphics_context_initialized"}));
  EXPECT_EQ(fixture.loop.control_flow(), ControlFlow::Wait);
}

TEST_F(Handler, RedrawsDrawOnlyWithAContext) {
  send(window_event(window_event::RedrawRequested{}));
  // The plugins' hook before rendering runs, and the frame counts, even though there is nothing to
  // draw with.
  EXPECT_EQ(journal_of("plugin:before_rendering").size(), 1u);
  EXPECT_EQ(handler->tick().frame_counter, 1u);
  EXPECT_EQ(fixture.gl.count("glClear"), 0u);

  send(Resumed{});
  fixture.gl.clear_calls();
  send(window_event(window_event::RedrawRequested{}, window()));
  EXPECT_EQ(handler->tick().frame_counter, 2u);
  // The bracket limits the match to glClear itself and leaves out longer names such as
  // glClearColor.
  EXPECT_EQ(fixture.gl.count("glClear("), 1u);
  // The one frame may stand in either number, depending on whether the statistics have already
  // turned their count into a rate, so the sum is checked.
  EXPECT_EQ(engine().graphics_context.initialized()->renderer->statistics().frame_counter +
                engine().graphics_context.initialized()->renderer->statistics().frames_per_second,
            1u);
}

TEST_F(Handler, AZeroSizedFrameSkipsDrawingButCountsAndSwaps) {
  GraphicsContextParams params = engine().graphics_context.params();
  params.renderer_constructor = std::make_shared<const RendererConstructor>(
      [](SharedGraphicsServer server, uint32_t, uint32_t, const ResourceManager&)
          -> Result<std::unique_ptr<FrameRenderer>, FrameworkError> {
        // The renderer reports a width of 0 whatever size the window has.
        return std::unique_ptr<FrameRenderer>(std::make_unique<ClearingRenderer>(std::move(server), 0, 720));
      });
  // Set before the Resumed, because the constructor is used when the context is made.
  engine().graphics_context.set_uninitialized(params);
  send(Resumed{});
  fixture.gl.clear_calls();
  send(window_event(window_event::RedrawRequested{}, window()));
  EXPECT_EQ(fixture.gl.count("glClear("), 0u);
  EXPECT_EQ(handler->tick().frame_counter, 1u);
  const RenderStatistics& statistics = engine().graphics_context.initialized()->renderer->statistics();
  EXPECT_EQ(statistics.frame_counter + statistics.frames_per_second, 1u);
}

// Each side is raised to at least 1 on its own: 640 by 0 becomes 640 by 1, and the side that was
// fine is kept.
TEST_F(Handler, AResizeToNothingKeepsTheRendererAtOnePixel) {
  send(Resumed{});
  send(window_event(window_event::Resized{0, 0}, window()));
  EXPECT_EQ(engine().graphics_context.initialized()->renderer->frame_size(), (WindowSize{1, 1}));
  send(window_event(window_event::Resized{640, 0}, window()));
  EXPECT_EQ(engine().graphics_context.initialized()->renderer->frame_size(), (WindowSize{640, 1}));
}

TEST_F(Handler, SuspendAndResumeKeepTheWindowDescription) {
  engine().graphics_context.set_uninitialized([&] {
    GraphicsContextParams params = engine().graphics_context.params();
    params.window_attributes.min_inner_size = WindowSize{320, 200};
    return params;
  }());
  send(Resumed{});
  send(window_event(window_event::Resized{800, 500}, window()));
  send(Suspended{});
  const WindowAttributes& kept = engine().graphics_context.params().window_attributes;
  // The size is that of the last resize, not the one the window began with. The title and the
  // minimum size come through the suspend unchanged, and the next window is made from this
  // description.
  EXPECT_EQ(kept.inner_size, (WindowSize{800, 500}));
  EXPECT_EQ(kept.title, "test window");
  EXPECT_EQ(kept.min_inner_size, (WindowSize{320, 200}));
  send(Resumed{});
  EXPECT_EQ(engine().graphics_context.initialized()->renderer->frame_size(), (WindowSize{800, 500}));
  // The name matches by its beginning, so it covers both kinds of notice: initialised, destroyed
  // and initialised again.
  EXPECT_EQ(journal_of("plugin:on_graphics_context").size(), 3u);
}

TEST_F(Handler, ContextErrorsCarryTheirTexts) {
  EXPECT_EQ(engine().destroy_graphics_context().error().message(),
            FrameworkError::custom("Graphics context is already destroyed!").message());
  ASSERT_TRUE(engine().initialize_graphics_context(fixture.loop).is_ok());
  EXPECT_EQ(engine().initialize_graphics_context(fixture.loop).error().message(),
            FrameworkError::custom("Graphics context is already initialized!").message());
}

// The failed start leaves nothing half done: the error is returned, the context stays
// uninitialised and no window remains in the loop's list.
TEST_F(Handler, ARendererThatFailsTakesTheWindowWithIt) {
  GraphicsContextParams params = engine().graphics_context.params();
  params.renderer_constructor = std::make_shared<const RendererConstructor>(
      [](SharedGraphicsServer, uint32_t, uint32_t, const ResourceManager&)
          -> Result<std::unique_ptr<FrameRenderer>, FrameworkError> { return Err{FrameworkError::custom("no")}; });
  engine().graphics_context.set_uninitialized(params);
  EXPECT_TRUE(engine().initialize_graphics_context(fixture.loop).is_err());
  EXPECT_FALSE(engine().graphics_context.is_initialized());
  EXPECT_TRUE(fixture.loop.shared()->windows.empty());
}

TEST_F(Handler, NoAudioDeviceIsOneErrorLineAndTheContextStillComes) {
  const char* before = std::getenv("SDL_AUDIODRIVER");
  // Copied into a string because the pointer from getenv may no longer be valid once the variable
  // is changed.
  std::string saved = before ? before : "";
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  LogCapture log;
  send(Resumed{});
  // The environment belongs to the whole process, so the old driver is put back for the later
  // tests. A variable that was not set before is removed, not left empty.
  if (before) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  else unsetenv("SDL_AUDIODRIVER");
  EXPECT_TRUE(engine().graphics_context.is_initialized());
  EXPECT_EQ(log.count("Unable to initialize audio output device! Reason: "), 1u);
  EXPECT_EQ(journal_of("plugin:on_graphics_context_initialized").size(), 1u);
}

// The request is passed on as an ordinary event first, plugins before scripts, and the loop is
// asked to end as well.
TEST_F(Handler, ACloseRequestReachesPluginsAndScriptsThenEndsTheLoop) {
  send(NewEvents{});
  scene_with({scripted_node("n", {"a"})});
  journal().clear();
  send(window_event(window_event::CloseRequested{}));
  EXPECT_TRUE(fixture.loop.exiting());
  EXPECT_EQ(journal(), (std::vector<std::string>{"plugin:on_os_event", "a:on_os_event"}));
}

TEST_F(Handler, ScriptsGetEventsUpToTheirNodesFirstEmptySlot) {
  send(NewEvents{});
  Node disabled = scripted_node("off", {"d"});
  disabled->base_mut().set_enabled(false);
  Handle<Scene> first = scene_with({scripted_node("n", {"a", "b", "c"}), std::move(disabled)});
  Handle<Scene> second = scene_with({scripted_node("m", {"x"})});
  // Switched off only after the scene's scripts were started, so "x" is a running script that gets
  // no event because of its scene.
  engine().scenes[second].enabled.set_value_and_mark_modified(false);
  // The middle slot empties between two runs of the processor (its script out, as during a call).
  Graph& graph = engine().scenes[first].graph;
  Handle<Node> n = graph.find_by_name_from_root("n")->handle;
  // Takes "b" out of slot 1. Delivery on a node stops at the first empty slot, so "a" hears the
  // key and "c" behind the gap does not; "d" is left out because its node is disabled.
  std::optional<Script> out = take_script(graph, n, 1);
  ASSERT_TRUE(out);
  journal().clear();
  send(key_event(KeyCode::KeyA, ElementState::Pressed));
  EXPECT_EQ(journal(), (std::vector<std::string>{"plugin:on_os_event", "a:on_os_event"}));
}

TEST_F(Handler, AScriptRemovingItsNodeIsDestroyedAndItsErrorNamesNoNode) {
  send(NewEvents{});
  auto hooks = std::make_shared<RecordingScript::Hooks>();
  hooks->on_os_event = [](const Event&, ScriptContext& context) -> HookResult {
    // Removes the node while its own script is being called, so the error returned next has no
    // living node to point to.
    context.scene.graph.remove_node(context.handle);
    return Err{GameError::text("gone")};
  };
  Handle<Scene> scene = scene_with({scripted_node("n", {"a"}, hooks)});
  journal().clear();
  // NewEvents is itself an event for the scripts and sets off the hook.
  send(NewEvents{});
  ASSERT_EQ(engine().game_errors.size(), 1u);
  const auto& source = std::get<ScriptErrorSource>(engine().game_errors[0].source);
  EXPECT_EQ(source.method, "on_os_event");
  EXPECT_EQ(source.scene, scene);
  EXPECT_TRUE(source.node.is_none());
  // The removed script is de-initialised by the processor in the next step, exactly once, and not
  // during the event.
  engine().update(HANDLER_STEP, LoopController::headless(fixture.running), fixture.lag);
  EXPECT_EQ(journal_of("a:on_deinit").size(), 1u);
}

// The signal number reaches the plugins unchanged, and the loop ends without any plugin asking for
// it.
TEST_F(Handler, ATerminationRequestReachesThePluginsAndEndsTheLoop) {
  send(NewEvents{});
  journal().clear();
  int seen = 0;
  plugin->os_event_hook = [&](const Event& event, PluginContext&) {
    if (const auto* request = std::get_if<TerminationRequested>(&event)) seen = request->signal;
    return HookResult{};
  };
  send(TerminationRequested{15});
  EXPECT_TRUE(fixture.loop.exiting());
  EXPECT_EQ(seen, 15);
}

// A second of lag is sixty fixed steps in one tick (no catch-up in the first frames). Events
// that come in meanwhile are taken before every step, so input and quitting never wait for the
// whole series.
class HandlerDuringALongTick : public Handler {
 protected:
  void SetUp() override {
    send(Resumed{});  // the end of each step with a context clears its keys
    plugin->update_hook = [this](PluginContext& context) {
      // Counted from 1 before the keys are looked at, so the lists hold the number of the update
      // that saw the key.
      ++updates;
      if (context.input_state.is_key_pressed(KeyCode::Space)) pressed_in.push_back(updates);
      if (context.input_state.is_key_down(KeyCode::Space)) down_in.push_back(updates);
      if (context.input_state.is_key_pressed(KeyCode::Escape)) context.loop_controller.exit();
      return HookResult{};
    };
    // One pump comes before each step, so events stored under number n arrive just before update
    // n. They are sent to the handler while it is still busy with the tick.
    fixture.loop.shared()->pump_events = [this] {
      ++pumps;
      if (auto it = arriving.find(pumps); it != arriving.end())
        for (const Event& event : it->second) send(event);
    };
  }
  void tick_one_second() {
    now += std::chrono::seconds(1);
    send(AboutToWait{});
  }

  int updates = 0, pumps = 0;
  std::vector<int> pressed_in, down_in;
  std::map<int, std::vector<Event>> arriving;  // by the pump that finds them
};

// Press and release arrive together at pump 3: update 3 sees the press but no held key, and update
// 4 sees neither. Escape is acted on by the plugin inside update 7, so that update still counts
// and the rest of the sixty are dropped.
TEST_F(HandlerDuringALongTick, ATapIsSeenOnceAndEscapeEndsTheSeriesAfterItsUpdate) {
  arriving[3] = {key_event(KeyCode::Space, ElementState::Pressed), key_event(KeyCode::Space, ElementState::Released)};
  arriving[7] = {key_event(KeyCode::Escape, ElementState::Pressed)};
  tick_one_second();
  EXPECT_EQ(pressed_in, std::vector<int>{3});
  EXPECT_TRUE(down_in.empty());  // released before its update ran
  EXPECT_EQ(updates, 7);
  EXPECT_TRUE(fixture.loop.exiting());
}

// These requests come from the pump and not from an update. The one found by pump 4 stops the
// series before update 4, which leaves three.
TEST_F(HandlerDuringALongTick, ACloseOrATerminationRequestRunsNoFurtherUpdate) {
  struct Case {
    Event event;
  } cases[] = {{window_event(window_event::CloseRequested{})}, {TerminationRequested{2}}};
  for (const Case& c : cases) {
    // Both counts start again so that the event is found at pump 4 in the second case too, and the
    // exit flag is cleared because a set one would already end the loop.
    updates = pumps = 0;
    fixture.loop.shared()->exit_requested = false;
    arriving = {{4, {c.event}}};
    tick_one_second();
    EXPECT_EQ(updates, 3) << c.event.index();
    EXPECT_TRUE(fixture.loop.exiting());
  }
}

TEST_F(Handler, AboutToWaitTicks) {
  send(NewEvents{});
  // 20 ms is more than one step of about 16.7 ms and less than the threshold of two, so exactly
  // one fixed update runs.
  now += std::chrono::milliseconds(20);
  send(AboutToWait{});
  EXPECT_EQ(journal_of("plugin:update").size(), 1u);
}

}  // namespace
}  // namespace tesmo::test
