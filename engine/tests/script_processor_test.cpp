// The script processor's passes and the delivery of script messages.
#include <gtest/gtest.h>

#include "engine/tests/support.hpp"
#include "scene/pivot.hpp"

namespace tesmo::test {

// The tests send it with its default value; what routes a message is the payload's type, through
// the TypeId given below, so the value plays no part.
struct Ping {
  int value = 0;
};

}  // namespace tesmo::test

template <>
struct tesmo::TypeIdOf<tesmo::test::Ping> {
  static constexpr TypeId value = type_id_from_path("tesmo_test::Ping");
};

namespace tesmo::test {
namespace {

class Scripts : public ::testing::Test {
 protected:
  Engine& engine() { return fixture.engine(); }
  Handle<Scene> add_scene() {
    Handle<Scene> handle = engine().scenes.add(Scene());
    // The Messages tests reach into the scene's script entry before their first run, so the entry
    // has to exist once add_scene returns.
    engine().register_pending_scripted_scenes();
    return handle;
  }
  Graph& graph(Handle<Scene> scene) { return engine().scenes[scene].graph; }
  Handle<Node> add(Handle<Scene> scene, Node node, Handle<Node> parent = {}) {
    Handle<Node> handle = graph(scene).add_node(std::move(node));
    if (parent.is_some()) graph(scene).link_nodes(handle, parent);
    return handle;
  }
  void run() { fixture.step(); }

  // Built before the log capture and destroyed after it; its constructor empties the shared
  // journal, so a test starts without the entries of the one before.
  EngineFixture fixture;
  LogCapture log;
};

// Phases go across the slots: both scripts finish on_init before either gets on_start. The second
// run has only updates, so init and start are not repeated.
TEST_F(Scripts, ANewNodesScriptsRunEachPhaseOnceInSlotOrder) {
  Handle<Scene> scene = add_scene();
  add(scene, scripted_node("n", {"a", "b"}));
  run();
  EXPECT_EQ(journal(), (std::vector<std::string>{"a:on_init", "b:on_init", "a:on_start", "b:on_start", "a:on_update",
                                                 "b:on_update"}));
  journal().clear();
  run();
  EXPECT_EQ(journal(), (std::vector<std::string>{"a:on_update", "b:on_update"}));
}

// A script whose on_init fails gets neither on_start nor on_update. The first run tries on_init
// twice and the next run once more, so an on_init that can fail must bear being called again.
TEST_F(Scripts, AFailingInitIsTriedOncePerMessageThenOncePerRun) {
  auto hooks = std::make_shared<RecordingScript::Hooks>();
  hooks->on_init = [](ScriptContext&) -> HookResult { return Err{GameError::text("no")}; };
  Handle<Scene> scene = add_scene();
  Handle<Node> node = add(scene, scripted_node("n", {"a"}, hooks));
  run();
  EXPECT_EQ(journal(), (std::vector<std::string>{"a:on_init", "a:on_init"}));
  EXPECT_EQ(engine().game_errors.size(), 2u);
  const auto& source = std::get<ScriptErrorSource>(engine().game_errors[0].source);
  EXPECT_EQ(source.method, "on_init");
  EXPECT_EQ(source.scene, scene);
  EXPECT_EQ(source.node, node);
  journal().clear();
  run();
  EXPECT_EQ(journal(), std::vector<std::string>{"a:on_init"});
}

// Unlike a failing on_init, a failing on_start does not hold the script back: the error is
// recorded and on_update follows in the same run.
TEST_F(Scripts, AFailingStartStillUpdates) {
  auto hooks = std::make_shared<RecordingScript::Hooks>();
  hooks->on_start = [](ScriptContext&) -> HookResult { return Err{GameError::text("no")}; };
  Handle<Scene> scene = add_scene();
  add(scene, scripted_node("n", {"a"}, hooks));
  run();
  EXPECT_EQ(journal(), (std::vector<std::string>{"a:on_init", "a:on_start", "a:on_update"}));
  EXPECT_EQ(std::get<ScriptErrorSource>(engine().game_errors[0].source).method, "on_start");
}

TEST_F(Scripts, NodesMadeDuringAnUpdateRunInTheSameRun) {
  auto spawner = std::make_shared<RecordingScript::Hooks>();
  bool spawned = false;
  spawner->on_update = [&](ScriptContext& context) {
    if (!spawned) context.scene.graph.add_node(scripted_node("child", {"c"}));
    spawned = true;
    return HookResult{};
  };
  Handle<Scene> scene = add_scene();
  add(scene, scripted_node("n", {"s"}, spawner));
  run();
  // s had its update before c existed, so the processor has to go round again for c, whose init,
  // start and update all come after s:on_update yet within one run.
  EXPECT_EQ(journal(), (std::vector<std::string>{"s:on_init", "s:on_start", "s:on_update", "c:on_init", "c:on_start",
                                                 "c:on_update"}));
}

TEST_F(Scripts, EndlessInstantiationIsCutAtSixtyFourCycles) {
  auto hooks = std::make_shared<RecordingScript::Hooks>();
  // Held weakly: a hook that held its own hooks would never be freed.
  hooks->on_init = [weak = std::weak_ptr(hooks)](ScriptContext& context) {
    // lock() yields the hooks object that the test still owns, so every new node repeats the spawn
    // and the init work never runs out by itself.
    context.scene.graph.add_node(scripted_node("again", {"x"}, weak.lock()));
    return HookResult{};
  };
  Handle<Scene> scene = add_scene();
  add(scene, scripted_node("n", {"x"}, hooks));
  run();
  EXPECT_EQ(log.count("[WARNING]: Infinite init loop detected! Most likely some of your scripts causing infinite "
                      "prefab instantiation!"),
            1u);
  EXPECT_GT(journal_of("x:on_update").size(), 0u);  // the run went on with the updates
}

TEST_F(Scripts, EndlessUpdateInstantiationIsCutAtSixtyFourPasses) {
  auto hooks = std::make_shared<RecordingScript::Hooks>();
  // Held weakly: a hook that held its own hooks would never be freed.
  hooks->on_update = [weak = std::weak_ptr(hooks)](ScriptContext& context) {
    context.scene.graph.add_node(scripted_node("again", {"x"}, weak.lock()));
    return HookResult{};
  };
  Handle<Scene> scene = add_scene();
  add(scene, scripted_node("n", {"x"}, hooks));
  run();
  EXPECT_EQ(log.count("[WARNING]: Infinite update loop detected! Most likely some of your scripts causing infinite "
                      "prefab instantiation!"),
            1u);
  // Each pass updates just the node added by the pass before, since a script is updated once per
  // run: 64 passes with one update each give 64 entries.
  EXPECT_EQ(journal_of("x:on_update").size(), 64u);
}

TEST_F(Scripts, RemovedScriptsAreDeinitialisedAfterTheMessagesOfTheirRun) {
  auto remover = std::make_shared<RecordingScript::Hooks>();
  Handle<Scene> scene = add_scene();
  Handle<Node> node = add(scene, scripted_node("n", {"k", "r"}, remover));
  run();
  // Set after the first run, so that both scripts have started. k and r share these hooks, and the
  // index check lets only r, in slot 1, be removed.
  remover->on_update = [&](ScriptContext& context) {
    if (context.script_index == 1) context.scene.graph.node(context.handle).base_mut().remove_script(1);
    return HookResult{};
  };
  auto& dispatcher = engine().script_processor.scripted_scene(scene)->message_dispatcher;
  dispatcher.subscribe_to<Ping>(node);
  // Queued here and delivered in the next run after its updates, by which time r has been removed
  // and only k can receive it.
  engine().script_processor.scripted_scene(scene)->message_sender.send_to_target(
      node, std::make_unique<TypedMessagePayload<Ping>>(Ping{}, "Ping"));
  journal().clear();
  run();
  // The message reaches the slot that is left; the removed script is de-initialised last.
  EXPECT_EQ(journal(), (std::vector<std::string>{"k:on_update", "r:on_update", "k:on_message", "r:on_deinit"}));
  // Removing r drops the subscription of the whole node, although k is still on it; the key itself
  // stays in the map with an empty set. To hear Ping again, the node would have to be subscribed
  // anew.
  EXPECT_TRUE(engine()
                  .script_processor.scripted_scene(scene)
                  ->message_dispatcher.subscriptions.at(SubscriptionKey::of_type(type_id_of<Ping>()))
                  .empty());
  journal().clear();
  run();
  EXPECT_EQ(journal(), std::vector<std::string>{"k:on_update"});
}

TEST_F(Scripts, ANodeRemovedBeforeItsScriptsStartedStillDeinitialisesThem) {
  Handle<Scene> scene = add_scene();
  Handle<Node> node = add(scene, scripted_node("n", {"a"}));
  // The node goes before any run, so on_init never happened, yet on_deinit is still called; a
  // script's on_deinit therefore cannot count on on_init having run.
  graph(scene).remove_node(node);
  run();
  EXPECT_EQ(journal(), std::vector<std::string>{"a:on_deinit"});
}

TEST_F(Scripts, ANodeDroppedByAnotherScriptLosesItsPendingUpdates) {
  auto killer = std::make_shared<RecordingScript::Hooks>();
  Handle<Scene> scene = add_scene();
  add(scene, scripted_node("killer", {"k"}, killer));
  Handle<Node> victim = add(scene, scripted_node("victim", {"v"}));
  run();
  killer->on_update = [&](ScriptContext& context) {
    if (context.scene.graph.is_valid_handle(victim)) context.scene.graph.remove_node(victim);
    return HookResult{};
  };
  journal().clear();
  run();
  EXPECT_EQ(journal(), (std::vector<std::string>{"k:on_update", "v:on_deinit"}));
}

TEST_F(Scripts, RemovedScenesDeinitialiseAfterTheOthersRan) {
  Handle<Scene> kept = add_scene();
  add(kept, scripted_node("k", {"k"}));
  Handle<Scene> gone = add_scene();
  add(gone, scripted_node("g", {"g"}));
  Node off = scripted_node("off", {"o"});
  // A script on a disabled node gets no on_deinit when its scene is removed: "o" is missing from
  // the entries expected below, while g, on an enabled node, is there.
  off->base_mut().set_enabled(false);
  add(gone, std::move(off));
  run();
  journal().clear();
  engine().scenes.remove(gone);
  run();
  EXPECT_EQ(journal(), (std::vector<std::string>{"k:on_update", "g:on_deinit"}));
  EXPECT_FALSE(engine().script_processor.has_scripted_scene(gone));
  EXPECT_TRUE(engine().scenes.destruction_list.empty());
}

TEST_F(Scripts, ADisabledSceneWaits) {
  Handle<Scene> scene = add_scene();
  add(scene, scripted_node("n", {"a"}));
  engine().scenes[scene].enabled.set_value_and_mark_modified(false);
  run();
  EXPECT_TRUE(journal().empty());
  engine().scenes[scene].enabled.set_value_and_mark_modified(true);
  run();
  EXPECT_EQ(journal(), (std::vector<std::string>{"a:on_init", "a:on_start", "a:on_update"}));
}

TEST_F(Scripts, ALoadingResourceHoldsEverythingBack) {
  // With one resource still loading, a run calls no script, and neither switching the plugins on
  // and off nor removing the scene changes that; the removed scene stays in destruction_list. Once
  // the resource settles, even by failing, the next run empties the list.
  UntypedResource pending = UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External);
  engine().resource_manager.state()->add_resource(pending);
  Handle<Scene> scene = add_scene();
  add(scene, scripted_node("n", {"a"}));
  run();
  bool stopped = false;
  engine().enable_plugins(std::nullopt, true, fixture.headless());
  engine().scenes.remove(scene);
  engine().enable_plugins(std::nullopt, false, LoopController::headless(stopped));
  EXPECT_TRUE(journal().empty());
  EXPECT_EQ(engine().scenes.destruction_list.size(), 1u);
  pending.commit_error("", "gone");  // failed counts as done
  run();
  EXPECT_TRUE(engine().scenes.destruction_list.empty());
}

TEST_F(Scripts, ASlotMarkedForDeletionWithItsScriptIsDroppedSilently) {
  Handle<Scene> scene = add_scene();
  Handle<Node> node = add(scene, scripted_node("n", {"a", "b"}));
  run();
  // Setting the flag by hand differs from remove_script, which leads to on_deinit: here the next
  // run drops the slot together with its script and makes no call.
  graph(scene).node(node).base_mut().scripts_mut()[0].should_be_deleted = true;
  journal().clear();
  run();
  EXPECT_EQ(journal(), std::vector<std::string>{"b:on_update"});
  EXPECT_EQ(graph(scene).node(node).base().script_count(), 1u);
}

// ---- Messages

class Messages : public Scripts {
 protected:
  void SetUp() override {
    scene = add_scene();
    root = graph(scene).root();
  }
  ScriptedScene& entry() { return *engine().script_processor.scripted_scene(scene); }
  // With no script names given, the node gets one script named after itself. The subscription is
  // per node, not per script, and all scripts made here share the fixture's hooks.
  Handle<Node> subscribed(std::string name, Handle<Node> parent, std::vector<std::string> scripts = {}) {
    if (scripts.empty()) scripts = {name};
    Handle<Node> node = add(scene, scripted_node(name, scripts, hooks), parent);
    entry().message_dispatcher.subscribe_to<Ping>(node);
    return node;
  }
  void send(ScriptMessageKind kind) {
    entry().message_sender.send({std::make_unique<TypedMessagePayload<Ping>>(Ping{}, "Ping"), kind});
  }
  // Runs one step and returns a copy of its journal. Updates are in there along with messages, so
  // tests that look only at delivery erase the entries without on_message.
  std::vector<std::string> deliveries() {
    journal().clear();
    run();
    return journal_of("");
  }

  Handle<Scene> scene;
  Handle<Node> root;
  std::shared_ptr<RecordingScript::Hooks> hooks = std::make_shared<RecordingScript::Hooks>();
};

// The chain is root, A, B. The message starts at B and climbs, so the deeper node hears it first;
// the root is subscribed too.
TEST_F(Messages, UpGoesFromTheNodeToTheRoot) {
  Handle<Node> a = subscribed("A", root);
  Handle<Node> b = subscribed("B", a);
  Handle<Node> pivot = add(scene, PivotBuilder(BaseBuilder().with_name("R")).build_node());
  entry().message_dispatcher.subscribe_to<Ping>(root);
  (void)pivot;
  run();
  send(script_message_kind::Hierarchical{b, RoutingStrategy::Up});
  auto got = deliveries();
  std::erase_if(got, [](const std::string& e) { return e.find("on_message") == std::string::npos; });
  EXPECT_EQ(got, (std::vector<std::string>{"B:on_message", "A:on_message"}));  // the root holds no script
}

// The order is that of a stack walk: R is visited and its children A, B are pushed, B comes off
// first, then A, whose children A1, A2 are pushed and come off as A2, A1.
TEST_F(Messages, DownVisitsTheLastChildFirst) {
  Handle<Node> r = subscribed("R", root);
  Handle<Node> a = subscribed("A", r);
  subscribed("B", r);
  subscribed("A1", a);
  subscribed("A2", a);
  run();
  send(script_message_kind::Hierarchical{r, RoutingStrategy::Down});
  auto got = deliveries();
  std::erase_if(got, [](const std::string& e) { return e.find("on_message") == std::string::npos; });
  EXPECT_EQ(got, (std::vector<std::string>{"R:on_message", "B:on_message", "A:on_message", "A2:on_message",
                                           "A1:on_message"}));
}

TEST_F(Messages, DeliveryEndsAtTheFirstEmptySlotAndSkipsDisabledNodes) {
  Handle<Node> node = subscribed("n", root, {"s0", "s1", "s2"});
  Handle<Node> off = subscribed("off", root);
  run();
  graph(scene).node(off).base_mut().set_enabled(false);
  run();  // the disabled flag reaches the node's globals
  // The middle slot is out during this run, as a script is while it is called.
  std::optional<Script> out;
  hooks->on_update = [&](ScriptContext& context) {
    auto slots = context.scene.graph.node(context.handle).base_mut().scripts_mut();
    // Moving out of an optional leaves it engaged with a moved-from value, so reset() is what
    // makes slot 1 empty. This happens in s0's update, before the messages are delivered.
    if (context.handle == node && context.script_index == 0) out = std::move(slots[1].script), slots[1].script.reset();
    return HookResult{};
  };
  send(script_message_kind::Targeted{node});
  send(script_message_kind::Targeted{off});
  auto got = deliveries();
  std::erase_if(got, [](const std::string& e) { return e.find("on_message") == std::string::npos; });
  // s0 is called, the empty slot 1 ends the delivery, and s2 misses the message although its
  // script is in place. The disabled node gets nothing.
  EXPECT_EQ(got, std::vector<std::string>{"s0:on_message"});
}

TEST_F(Messages, UnsubscribedTargetsAndUnknownKeys) {
  subscribed("n", root);
  Handle<Node> other = add(scene, scripted_node("other", {"o"}));
  run();
  send(script_message_kind::Targeted{other});  // a set exists, without this node: no warning
  // No node has subscribed to int, so this key has no set at all, which is the case that logs the
  // warning. The second argument is the text shown there as the payload.
  entry().message_sender.send({std::make_unique<TypedMessagePayload<int>>(5, "Five"), script_message_kind::Global{}});
  auto got = deliveries();
  std::erase_if(got, [](const std::string& e) { return e.find("on_message") == std::string::npos; });
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(log.count("[WARNING]: Script message ScriptMessage { payload: Five, kind: Global } was sent, but there's "
                      "no receivers. Did you forgot to subscribe your script to the message?"),
            1u);
}

TEST_F(Messages, AnswersArriveInTheSameDispatch) {
  Handle<Node> node = subscribed("n", root);
  run();
  int calls = 0;
  hooks->on_message = [&](ScriptMessagePayload&, ScriptMessageContext& context) {
    // Only the first call answers, or the script would keep answering itself. The answer is
    // labelled Pong but is still a Ping by type, so the same subscription delivers it.
    if (++calls == 1) context.message_sender.send_to_target(node, std::make_unique<TypedMessagePayload<Ping>>(Ping{}, "Pong"));
    return HookResult{};
  };
  send(script_message_kind::Global{});
  run();
  EXPECT_EQ(calls, 2);
}

TEST_F(Messages, AScriptRemovingItselfWhileHandlingAMessageIsDestroyedNextRun) {
  Handle<Node> node = subscribed("n", root);
  run();
  hooks->on_message = [&](ScriptMessagePayload&, ScriptMessageContext& context) {
    context.scene.graph.node(context.handle).base_mut().remove_script(context.script_index);
    return HookResult{};
  };
  send(script_message_kind::Targeted{node});
  auto first = deliveries();
  EXPECT_EQ(first, (std::vector<std::string>{"n:on_update", "n:on_message"}));
  // A removal during a message comes too late for that run's on_deinit, unlike a removal during an
  // update, so on_deinit appears one run later and without another on_update.
  EXPECT_EQ(deliveries(), std::vector<std::string>{"n:on_deinit"});
}

TEST(ScriptMessage, DebugTexts) {
  ScriptMessage message{std::make_unique<TypedMessagePayload<Ping>>(Ping{}, "Ping"),
                        script_message_kind::Hierarchical{Handle<Node>(3, 2), RoutingStrategy::Down}};
  EXPECT_EQ(debug_text(message),
            "ScriptMessage { payload: Ping, kind: Hierarchical { root: [Idx: 3; Gen: 2], routing: Down } }");
  message.kind = script_message_kind::Targeted{Handle<Node>(1, 1)};
  EXPECT_EQ(debug_text(message), "ScriptMessage { payload: Ping, kind: Targeted([Idx: 1; Gen: 1]) }");
}

TEST(ScriptSlots, PuttingBackIntoAShortenedListStops) {
  Graph graph;
  Handle<Node> node = graph.add_node(scripted_node("n", {"a", "b"}));
  std::optional<Script> script = take_script(graph, node, 1);
  ASSERT_TRUE(script);
  // Slot 1 is empty once its script was taken, so this call drops it and the list shrinks from two
  // slots to one; index 1 then no longer exists for put_back_script.
  graph.node(node).base_mut().remove_unused_script_slots();
  EXPECT_DEATH(put_back_script(graph, node, 1, std::move(*script)), "Scripts array cannot be modified!");
}

}  // namespace
}  // namespace tesmo::test
