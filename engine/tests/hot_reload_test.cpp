// Hot reload of a dynamic plugin built in three versions: what it owns is taken out as bytes,
// the library replaced, and everything read back under the same handles and slots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/test_plugin/ids.hpp"
#include "engine/tests/support.hpp"
#include "scene/pivot.hpp"

namespace tesmo::test {
namespace {

namespace fs = std::filesystem;

constexpr float STEP = 1.0f / 60.0f;

std::string version_file(int version) {
  return std::string(TEST_PLUGIN_DIR) + "/test_plugin_v" + std::to_string(version) + ".so";
}

class HotReload : public ::testing::Test {
 protected:
  void SetUp() override {
    install(1);
    auto loaded = DynamicLibraryPlugin::load("plugin.so");
    ASSERT_TRUE(loaded.is_ok()) << loaded.error();
    dynamic = loaded->get();
    dynamic->set_watch_file(false);
    engine().add_dynamic_plugin(std::move(loaded).value());
    engine().enable_plugins(std::nullopt, true, fixture.headless());

    // holder -> plugin node; scripted: [host script, plugin script]
    Scene scene;
    holder = PivotBuilder(BaseBuilder().with_name("holder")).build(scene.graph);
    std::optional<Node> node = engine().node_constructors->try_create(test_plugin::NODE_KIND);
    ASSERT_TRUE(node);
    (*node)->base_mut().set_name("plugin node");
    plugin_node = scene.graph.add_node(std::move(*node));
    scene.graph.link_nodes(plugin_node, holder);
    std::vector<ScriptRecord> slots;
    slots.emplace_back(Script(std::make_unique<RecordingScript>("host")));
    slots.emplace_back(Script(engine().serialization_context->script_constructors.try_create(test_plugin::SCRIPT_TYPE)));
    scripted = PivotBuilder(BaseBuilder().with_name("scripted").with_scripts(std::move(slots))).build(scene.graph);
    this->scene = engine().scenes.add(std::move(scene));
    engine().register_pending_scripted_scenes();
    for (int i = 0; i < 3; ++i) step();
  }

  void install(int version) {
    // A new file under the old name, as a build would leave it.
    fs::copy_file(version_file(version), "plugin.so.new", fs::copy_options::overwrite_existing);
    fs::rename("plugin.so.new", "plugin.so");
  }
  void reload_to(int version) {
    install(version);
    dynamic->request_reload();
    step();
  }
  void step() { fixture.step(STEP); }
  Engine& engine() { return fixture.engine(); }
  Graph& graph() { return engine().scenes[scene].graph; }
  int32_t node_field(std::string_view name) {
    int32_t out = -1;
    graph().node(plugin_node).get_field(name, [&](std::optional<ReflectCRef> field) {
      if (field)
        if (const int32_t* value = field->cast<int32_t>()) out = *value;
    });
    return out;
  }
  std::string script_text(size_t slot) {
    const auto& record = graph().node(scripted).base().scripts()[slot];
    return record.script ? record.script->instance().text() : "(empty)";
  }

  EngineFixture fixture;
  LogCapture log;
  DynamicLibraryPlugin* dynamic = nullptr;
  Handle<Scene> scene;
  Handle<Node> holder, plugin_node, scripted;
};

TEST_F(HotReload, TheNewVersionKeepsStateHandlesAndSlots) {
  EXPECT_TRUE(log.has("[INFO]: TestPlugin 1: registered counter 0"));
  EXPECT_EQ(node_field("value"), 3);
  EXPECT_EQ(script_text(1), "PluginScript v1 value 3");

  reload_to(2);
  EXPECT_TRUE(log.has("[INFO]: Plugin 0 was serialized successfully!"));
  EXPECT_TRUE(log.has("[INFO]: TestPlugin 2: registered counter 0"));
  EXPECT_TRUE(log.has("[INFO]: Node " + short_text(plugin_node) + " was successfully deserialized."));
  EXPECT_TRUE(log.has("[INFO]: Script 1 of node " + short_text(scripted) + " was successfully deserialized."));
  EXPECT_TRUE(log.has("[INFO]: TestPlugin 2: loaded counter 4"));
  EXPECT_TRUE(log.has("[INFO]: Plugin 0 was successfully reloaded!"));
  EXPECT_FALSE(log.has("Unable to reload"));

  // The same handle, made by the new library, holding the old value; under its old parent.
  ASSERT_TRUE(graph().is_valid_handle(plugin_node));
  EXPECT_EQ(node_field("version"), 2);
  EXPECT_EQ(node_field("value"), 4);
  EXPECT_EQ(graph().node(plugin_node).base().parent(), holder);
  EXPECT_EQ(graph().node(holder).base().children().size(), 1u);
  EXPECT_EQ(script_text(0), "RecordingScript(host)");
  EXPECT_EQ(script_text(1), "PluginScript v2 value 4");
  EXPECT_EQ(engine().node_constructors->uuids_of_assembly(test_plugin::ASSEMBLY), std::vector<Uuid>{test_plugin::NODE_KIND});

  journal().clear();
  step();  // the restored script is new: it is initialised and started again
  EXPECT_EQ(journal(), std::vector<std::string>{"host:on_update"});
  EXPECT_EQ(script_text(1), "PluginScript v2 value 5");
  EXPECT_EQ(node_field("value"), 5);
}

TEST_F(HotReload, AFailureBeforeTheUnloadPutsEverythingBack) {
  std::ofstream("plugin.so.new") << "not a library";
  fs::rename("plugin.so.new", "plugin.so");
  dynamic->request_reload();
  step();
  EXPECT_TRUE(log.has("[ERROR]: Unable to reload dynamic plugins. Reason: Unable to load plugin plugin.so: "));
  // The step's update ran before its reload pass.
  ASSERT_TRUE(graph().is_valid_handle(plugin_node));
  EXPECT_EQ(node_field("version"), 1);
  EXPECT_EQ(node_field("value"), 4);
  EXPECT_EQ(graph().node(plugin_node).base().parent(), holder);
  EXPECT_EQ(script_text(1), "PluginScript v1 value 4");
  EXPECT_EQ(engine().node_constructors->uuids_of_assembly(test_plugin::ASSEMBLY), std::vector<Uuid>{test_plugin::NODE_KIND});
  EXPECT_EQ(engine().serialization_context->script_constructors.uuids_of_assembly(test_plugin::ASSEMBLY).size(), 1u);
  step();
  EXPECT_EQ(node_field("value"), 5);  // and it runs on

  reload_to(3);
  EXPECT_TRUE(log.has("[INFO]: TestPlugin 3: loaded counter 6"));
  EXPECT_EQ(node_field("version"), 3);
}

class PoisonedHotReload : public HotReload {
 protected:
  void SetUp() override {
    setenv(test_plugin::POISON_VARIABLE, "1", 1);
    HotReload::SetUp();
    unsetenv(test_plugin::POISON_VARIABLE);
  }
};

TEST_F(PoisonedHotReload, AnUnreadableStateKeepsTheContentUntilAVersionReadsIt) {
  reload_to(2);
  EXPECT_TRUE(log.has("[ERROR]: Unable to reload dynamic plugins. Reason: user defined error: this state cannot be read"));
  // Out, its slot held: the handle names nothing now, and nothing else can take it.
  EXPECT_FALSE(graph().is_valid_handle(plugin_node));
  EXPECT_EQ(script_text(1).rfind("ScriptAwaitingReload(", 0), 0u);
  for (int i = 0; i < 3; ++i) step();  // the engine runs on, with the second version
  EXPECT_FALSE(log.has("TestPlugin 2: loaded"));
  Handle<Node> other = PivotBuilder(BaseBuilder().with_name("newcomer")).build(graph());
  EXPECT_NE(other.index, plugin_node.index);

  reload_to(3);
  EXPECT_TRUE(log.has("[INFO]: TestPlugin 3: loaded counter 4"));  // the first version's state
  ASSERT_TRUE(graph().is_valid_handle(plugin_node));
  EXPECT_EQ(node_field("version"), 3);
  EXPECT_EQ(node_field("value"), 4);  // as it was taken out
  EXPECT_EQ(script_text(1), "PluginScript v3 value 4");
}

TEST_F(PoisonedHotReload, ShuttingDownWithContentOutFreesItsSlots) {
  reload_to(2);
  ASSERT_FALSE(graph().is_valid_handle(plugin_node));
  fixture.engine_.reset();  // would stop the program if a ticket were dropped
  SUCCEED();
}

TEST_F(HotReload, NothingOfThePluginElsewhereIsTouched) {
  Handle<Scene> plain = engine().scenes.add(Scene());
  Graph& other = engine().scenes[plain].graph;
  Handle<Node> lone = PivotBuilder(BaseBuilder().with_name("lone")).build(other);
  reload_to(2);
  EXPECT_TRUE(other.is_valid_handle(lone));
  EXPECT_EQ(log.count("was successfully deserialized."), 2u);  // the node and the script only
}

}  // namespace
}  // namespace tesmo::test
