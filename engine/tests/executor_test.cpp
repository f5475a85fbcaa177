/*
 * Checks an Executor from outside, through recording plugins and scripts that write their calls to
 * a shared journal. The tests on the fixture set a command line and hooks, add a plugin and move
 * the executor into its run, which returns after a hook has asked the loop controller to exit.
 * What the engine looked like during the run must therefore be copied out by the hooks, while the
 * journal and the captured log are read afterwards. The remaining tests need no run: they look at
 * the built-in registrations, the audio output, the option parser and the file watcher directly.
 */
#include <algorithm>
// The executor: construction, the headless run from start-up to shutdown, the command line and
// the resource watcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/registration.hpp"
#include "engine/tests/support.hpp"
#include "scene/pivot.hpp"
#include "scene/testing/node_kind_table.hpp"

namespace tesmo::test {
namespace {

// An executor without an event loop, on the fake GL. The members are built in the order they stand
// and destroyed in reverse, so the fake GL is there before the executor and outlives it.
class Run : public ::testing::Test {
 protected:
  // The journal is shared by the tests and is emptied first. The command line is replaced so that
  // the arguments of the test binary play no part, and the sleep does nothing so that the loop
  // does not wait between its rounds.
  Run() : executor(std::nullopt, fake_graphics(gl)) {
    journal().clear();
    executor.resource_hot_reloading = false;
    executor.command_line = std::vector<std::string>{"game"};
    executor.sleep = [](float) {};
  }

  ScratchFolder folder;
  FakeGl gl;
  Executor executor;
  LogCapture log;
};

TEST_F(Run, HeadlessFromStartToShutdown) {
  executor.command_line = std::vector<std::string>{"game", "--override-scene", "levels/one.rgs"};
  auto plugin = std::make_unique<RecordingPlugin>();
  // Moving the unique_ptr later hands over the same object, so this reference stays good inside
  // the hooks for as long as the plugin lives.
  RecordingPlugin& recording = *plugin;
  int updates = 0;
  std::optional<std::string> init_scene;
  recording.init_hook = [&](PluginContext& context) {
    init_scene = recording.init_scene;
    Scene scene;
    scene.graph.add_node(scripted_node("n", {"s"}));
    context.scenes.add(std::move(scene));
    return HookResult{};
  };
  recording.update_hook = [&](PluginContext& context) {
    // The exit is asked for in the third update, so at least three updates run before the
    // shutdown.
    if (++updates == 3) context.loop_controller.exit();
    return HookResult{};
  };
  // Starts at a value the checks do not accept, so a hook that never ran cannot pass for one that
  // found nothing.
  size_t contexts_at_deinit = 99, scenes_at_deinit = 99;
  // By the time the plugin is de-initialised the scene and its sound context must be gone, which
  // is why both are counted here and not after the run.
  recording.on_deinit_hook = [&](PluginContext& context) {
    contexts_at_deinit = context.scenes.sound_engine().state()->contexts.size();
    scenes_at_deinit = context.scenes.len();
    return HookResult{};
  };
  executor.add_plugin(std::move(plugin));
  Engine& engine = executor.engine();
  EXPECT_FALSE(engine.graphics_context.is_initialized());
  EXPECT_FALSE(engine.plugins_enabled);
  EXPECT_EQ(engine.elapsed_time, 0.0f);
  EXPECT_TRUE(engine.scenes.sound_engine().same_engine(engine.sound_engine));

  // The executor is handed over here, so the engine reference taken above must not be used after
  // this line.
  Executor::run(std::move(executor));

  // A slow machine may fit two steps into one tick: the structure is fixed, not the count.
  const std::vector<std::string>& got = journal();
  // The first round writes five entries, two more updates write two each (plugin and script), and
  // the shutdown writes two: 5 + 4 + 2 = 11.
  ASSERT_GE(got.size(), 11u);
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 5),
            (std::vector<std::string>{"plugin:init", "plugin:update", "s:on_init", "s:on_start", "s:on_update"}));
  EXPECT_EQ(std::vector<std::string>(got.end() - 2, got.end()),
            (std::vector<std::string>{"s:on_deinit", "plugin:on_deinit"}));
  EXPECT_GE(journal_of("plugin:update").size(), 3u);
  // Each plugin update is followed by a script update, also in the step that asked for the exit.
  EXPECT_EQ(journal_of("plugin:update").size(), journal_of("s:on_update").size());
  EXPECT_EQ(init_scene, "levels/one.rgs");
  EXPECT_EQ(contexts_at_deinit, 0u);
  EXPECT_EQ(scenes_at_deinit, 0u);
  EXPECT_TRUE(log.has("[INFO]: Initializing resource registry."));
  EXPECT_FALSE(log.has("resource watcher"));
}

// An exit is a request that takes effect after the current round: the journal still has one update
// between init and on_deinit.
TEST_F(Run, AnExitInInitStillFinishesTheIteration) {
  auto plugin = std::make_unique<RecordingPlugin>();
  plugin->init_hook = [](PluginContext& context) {
    context.loop_controller.exit();
    return HookResult{};
  };
  executor.add_plugin(std::move(plugin));
  Executor::run(std::move(executor));
  EXPECT_EQ(journal(), (std::vector<std::string>{"plugin:init", "plugin:update", "plugin:on_deinit"}));
}

TEST_F(Run, TheOverrideSceneReachesInit) {
  executor.command_line = std::vector<std::string>{"game", "-o", "levels/two.rgs"};
  auto plugin = std::make_unique<RecordingPlugin>();
  RecordingPlugin& recording = *plugin;
  std::optional<std::string> seen;
  plugin->init_hook = [&](PluginContext& context) {
    seen = recording.init_scene;
    context.loop_controller.exit();
    return HookResult{};
  };
  executor.add_plugin(std::move(plugin));
  Executor::run(std::move(executor));
  EXPECT_EQ(seen, "levels/two.rgs");
}

// The watcher is looked for inside init, which shows that it is already in place when the plugins
// start.
TEST_F(Run, TheResourceWatcherIsKeptByTheManager) {
  executor.resource_hot_reloading = true;
  std::shared_ptr<Mutex<ResourceManagerState>> state = executor.engine().resource_manager.shared_state();
  bool watched = false;
  auto plugin = std::make_unique<RecordingPlugin>();
  plugin->init_hook = [&](PluginContext& context) {
    watched = context.resource_manager.state()->watcher != nullptr;
    context.loop_controller.exit();
    return HookResult{};
  };
  executor.add_plugin(std::move(plugin));
  Executor::run(std::move(executor));
  EXPECT_TRUE(watched);
  EXPECT_FALSE(log.has("Unable to create resource watcher"));
}

TEST(Executor, RegistersTheEngineKinds) {
  ScratchFolder folder;
  Executor executor(std::nullopt, GraphicsContextParams{});
  Engine& engine = executor.engine();
  auto state = engine.resource_manager.state();
  EXPECT_EQ(state->built_in_resources.size(), 36u);
  // The comparison below is ordered, so a resource added in the middle shifts the ones behind it.
  // The two ids checked by index belong to "GltfShader" at 8 and "Torus Surface" at 35, the last
  // of the 36.
  std::vector<std::string> first{"Default Shader", "2D Shader", "Particle System Shader", "Sprite Shader",
                                 "Terrain Shader", "Two Sides Shader", "Tile Shader", "Widget Shader", "GltfShader",
                                 "Skybox Front Face", "Skybox Back Face", "Skybox Top Face", "Skybox Bottom Face",
                                 "Skybox Left Face", "Skybox Right Face", "Default Font", "Bold Font", "Italic Font",
                                 "Bold Italic Font", "Default Texture", "Pure Color Texture", "Default Style",
                                 "Light Style", "Default Material", "2D Material", "Sprite Material",
                                 "Terrain Material", "Two Sides Material", "Particle SystemMaterial",
                                 "Widget Material", "Cube Surface", "Quad Surface", "Cylinder Surface",
                                 "Sphere Surface", "Cone Surface", "Torus Surface"};
  std::vector<std::string> ids;
  for (const auto& entry : state->built_in_resources) ids.push_back(entry.id);
  EXPECT_EQ(ids, first);
  EXPECT_EQ(state->built_in_resources[8].uuid.to_string(), "33ee0142-f345-4c0a-9aca-d1f684a3485b");
  EXPECT_EQ(state->built_in_resources[35].uuid.to_string(), "d2bb5455-c72e-475d-90da-e3a7bd5b7d07");
  EXPECT_EQ(lock_with_timeout(*state->constructors)->size(), 16u);
  auto loaders = lock_with_timeout(*state->loaders);
  ASSERT_EQ(loaders->loaders.size(), 14u);
  std::vector<std::string> first_extensions;
  // The first extension stands for the whole loader, so this list fixes the order of the loaders
  // and not the full set of extensions they accept.
  for (const auto& loader : loaders->loaders) first_extensions.emplace_back(loader->extensions().front());
  EXPECT_EQ(first_extensions, (std::vector<std::string>{"gltf", "rgs", "jpg", "wav", "shader", "curve", "hrir", "material", "ttf", "ui",
                                                        "surface", "tileset", "tile_map_brush", "style"}));
  // Index 2 is the loader listed as "jpg". The upper-case name shows that the case of the
  // extension does not matter and that a loader may serve more than its first one.
  EXPECT_EQ(loaders->find_loader("image.DDS"), loaders->loaders[2].get());

  // All 25 kinds, all of the engine's package, and the loaders see the same table.
  EXPECT_EQ(engine.node_constructors.get(), &engine.serialization_context->node_constructors);
  EXPECT_EQ(engine.node_constructors->len(), 25u);
  std::vector<Uuid> engine_kinds = engine.node_constructors->uuids_of_assembly(ENGINE_ASSEMBLY_NAME);
  EXPECT_EQ(engine_kinds.size(), 25u);
  EXPECT_TRUE(std::is_sorted(engine_kinds.begin(), engine_kinds.end()));
  // Every listed kind, each as its row says.
  EXPECT_EQ(tesmo::testing::expect_registry_as_listed(*engine.node_constructors).size(),
            tesmo::testing::listed_engine_node_kinds().size());
  std::optional<Node> pivot = engine.node_constructors->try_create(Pivot::KIND_UUID);
  ASSERT_TRUE(pivot);
  EXPECT_EQ((*pivot)->kind_uuid(), Pivot::KIND_UUID);
  // An id without a registered kind gives an empty optional, not a failure.
  EXPECT_FALSE(engine.node_constructors->try_create(Uuid::from_u128(1, 1)));
  // A second registration of the same kind aborts the program. The death test runs the statement
  // in a child process, so the table here is unchanged, and the brackets are escaped because the
  // text is a regular expression.
  EXPECT_DEATH(engine.node_constructors->add_kind<Pivot>("", "again"), "assertion failed: previous.is_none\\(\\)");
}

TEST(Executor, DroppingTheEngineClosesTheAudioOutput) {
  ScratchFolder folder;
  FakeGl gl;
  auto engine = std::make_unique<Engine>(fake_graphics(gl));
  ActiveEventLoop loop;
  ASSERT_TRUE(engine->initialize_graphics_context(loop).is_ok());
  // A second handle to the same sound state that outlives the engine. The checks after the reset
  // thus show that dropping the engine closes the output, even while someone still holds the
  // state.
  SoundEngine sound = engine->sound_engine;
  ASSERT_TRUE(sound.state()->output_device);  // the dummy driver
  engine->scenes.add(Scene());
  EXPECT_EQ(sound.state()->contexts.size(), 1u);
  engine.reset();
  EXPECT_FALSE(sound.state()->output_device);
  EXPECT_TRUE(sound.state()->contexts.empty());
}

// The parser gives a scene only when the whole command line is valid. An unknown option, a stray
// argument, a missing value or a repeated option drops a scene that was already named.
TEST(CommandLine, OneOptionOrNothing) {
  using Args = std::vector<std::string>;
  struct Row {
    Args args;
    std::optional<std::string> scene;
  };
  // The first argument is the program and is not looked at. An empty value after the equals sign
  // is a scene with an empty name, which differs from no scene, and the word after "-o" is taken
  // as the value even when it looks like an option.
  const Row rows[] = {
      {{"game"}, std::nullopt},
      {{"game", "--override-scene", "a.rgs"}, "a.rgs"},
      {{"game", "--override-scene=a.rgs"}, "a.rgs"},
      {{"game", "-o", "a.rgs"}, "a.rgs"},
      {{"game", "-oa.rgs"}, "a.rgs"},
      {{"game", "--unknown"}, std::nullopt},
      {{"game", "--unknown", "-o", "a.rgs"}, std::nullopt},
      {{"game", "-o"}, std::nullopt},
      {{"game", "--override-scene"}, std::nullopt},
      {{"game", "a.rgs"}, std::nullopt},
      {{"game", "-o", "a.rgs", "extra"}, std::nullopt},
      {{"game", "-o", "a.rgs", "-o", "b.rgs"}, std::nullopt},
      {{"game", "-o", std::string("\xff\xfe", 2)}, std::nullopt},
      {{"game", "--help"}, std::nullopt},
      // Only the whole long name: no abbreviation of it, nothing longer.
      {{"game", "--o", "a.rgs"}, std::nullopt},
      {{"game", "--over=a.rgs"}, std::nullopt},
      {{"game", "--override", "a.rgs"}, std::nullopt},
      {{"game", "--override-scenes", "a.rgs"}, std::nullopt},
      {{"game", "--override-scene="}, ""},
      {{"game", "-o", "--override-scene"}, "--override-scene"},
      {{"game", "--", "-o", "a.rgs"}, std::nullopt},
      {{"game", "-o", "a.rgs", "--"}, "a.rgs"},
      {{"game", "-x"}, std::nullopt},
      {{"game", "-"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Row& row : rows) {
    std::string shown;
    for (const auto& a : row.args) shown += a + " ";
    EXPECT_EQ(parse_override_scene(row.args), row.scene) << shown;
  }
  // The real command line holds at least the program's name.
  EXPECT_FALSE(process_command_line().empty());
}

TEST(FileWatcher, SeesChangesBelowTheFolderAndInNewFolders) {
  ScratchFolder folder;
  std::filesystem::create_directories("a/b");
  auto [sender, receiver] = make_channel<FileSystemEvent>();
  auto watcher = FileWatcher::watch_recursive(".", std::move(sender));
  ASSERT_TRUE(watcher.is_ok());
  // One watch for each folder: the root, "a" and "a/b".
  EXPECT_EQ((*watcher)->watch_count(), 3u);
  std::ofstream("a/b/file.txt") << "x";
  std::filesystem::create_directories("new");
  // Gives the watcher time to notice the new folder and watch it before a file is made inside.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ofstream("new/inside.txt") << "y";
  std::vector<std::string> paths;
  // Waits at most 200 rounds of 5 ms, about a second, and stops early once the file made last has
  // been reported.
  for (int i = 0; i < 200 && std::find(paths.begin(), paths.end(), "./new/inside.txt") == paths.end(); ++i) {
    while (auto event = receiver.try_recv()) paths.push_back(event->path);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(std::find(paths.begin(), paths.end(), "./a/b/file.txt"), paths.end());
  EXPECT_NE(std::find(paths.begin(), paths.end(), "./new/inside.txt"), paths.end());

  // A missing root comes back as an error result whose text carries the system's code 2, not as a
  // watcher that sees nothing.
  auto missing = FileWatcher::watch_recursive("no-such-folder", make_channel<FileSystemEvent>().first);
  ASSERT_TRUE(missing.is_err());
  EXPECT_EQ(missing.error().debug_text(), "Io(\"No such file or directory (os error 2)\")");
}

}  // namespace
}  // namespace tesmo::test
