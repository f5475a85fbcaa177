// Hot reload of a dynamic plugin built in three versions: what it owns is taken out as bytes,
// the library replaced, and everything read back under the same handles and slots.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/test_plugin/ids.hpp"
#include "engine/tests/support.hpp"
#include "scene/pivot.hpp"

namespace tesmo::test {
namespace {

namespace fs = std::filesystem;

constexpr float RELOAD_STEP = 1.0f / 60.0f;

std::string version_file(int version) {
  return std::string(TEST_PLUGIN_DIR) + "/test_plugin_v" + std::to_string(version) + ".so";
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies of the first version that are no whole shared library for this machine: cut short at
// telling places (the mappings of a library cut inside a segment fault when they are touched),
// or with one header field changed.
struct BrokenLibrary {
  std::string name;
  std::string bytes;
  std::string reason;
};

std::vector<BrokenLibrary> broken_libraries() {
  const std::string whole = file_text(version_file(1));
  Elf64_Ehdr header;
  std::memcpy(&header, whole.data(), sizeof header);
  size_t last_begin = 0, last_end = 0;
  // Linkers differ in what comes first among the program headers (mold puts the headers' own
  // entry there): the patch below moves the first loaded segment.
  size_t first_load = header.e_phnum;
  for (size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    std::memcpy(&segment, whole.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type == PT_LOAD && first_load == header.e_phnum) first_load = i;
    if (segment.p_type == PT_LOAD && segment.p_offset + segment.p_filesz > last_end) {
      last_begin = segment.p_offset;
      last_end = segment.p_offset + segment.p_filesz;
    }
  }
  const std::string SHORT = "it is cut short", FOREIGN = "it is not built for this machine";
  auto cut = [&](std::string name, size_t length) { return BrokenLibrary{std::move(name), whole.substr(0, length), SHORT}; };
  auto patched = [&](std::string name, size_t at, auto value, std::string reason) {
    std::string bytes = whole;
    std::memcpy(bytes.data() + at, &value, sizeof value);
    return BrokenLibrary{std::move(name), std::move(bytes), std::move(reason)};
  };
  return {
      {"empty", "", "it is not an ELF file"},
      cut("inside the identification", 10),
      cut("inside the header", sizeof(Elf64_Ehdr) - 1),
      cut("inside the program headers", header.e_phoff + header.e_phnum * sizeof(Elf64_Phdr) - 1),
      cut("inside the segments", last_end / 2),
      cut("at the page where the last segment begins", last_begin / 4096 * 4096),
      cut("one byte short of the last segment's end", last_end - 1),
      cut("inside the section headers", whole.size() - 1),
      patched("for another machine", offsetof(Elf64_Ehdr, e_machine), static_cast<Elf64_Half>(header.e_machine + 1),
              FOREIGN),
      patched("of 32 bits", EI_CLASS, static_cast<unsigned char>(ELFCLASS32), FOREIGN),
      patched("big-endian", EI_DATA, static_cast<unsigned char>(ELFDATA2MSB), FOREIGN),
      patched("a program, not a library", offsetof(Elf64_Ehdr, e_type), static_cast<Elf64_Half>(ET_EXEC),
              "it is not a shared library"),
      patched("program headers past the end", offsetof(Elf64_Ehdr, e_phoff), static_cast<Elf64_Off>(whole.size()),
              SHORT),
      patched("section headers past the end", offsetof(Elf64_Ehdr, e_shoff), static_cast<Elf64_Off>(whole.size()),
              SHORT),
      patched("a segment past the end", header.e_phoff + first_load * sizeof(Elf64_Phdr) + offsetof(Elf64_Phdr, p_offset),
              static_cast<Elf64_Off>(whole.size()), SHORT),
  };
}

// The copies the loader makes go to TMPDIR: a folder of the test's own, to see them all gone.
struct OwnTemporaryFolder {
  OwnTemporaryFolder() {
    fs::create_directory("tmp");
    previous = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    setenv("TMPDIR", fs::absolute("tmp").c_str(), 1);
  }
  ~OwnTemporaryFolder() {
    if (previous) setenv("TMPDIR", previous->c_str(), 1);
    else unsetenv("TMPDIR");
  }
  bool empty() const { return fs::is_empty("tmp"); }
  std::optional<std::string> previous;
};

TEST(DynamicLibrary, WhatIsNoWholeLibraryForThisMachineIsRefusedUnloaded) {
  ScratchFolder folder;
  OwnTemporaryFolder temporary;
  for (const BrokenLibrary& broken : broken_libraries()) {
    std::ofstream("broken.so", std::ios::binary) << broken.bytes;
    auto loaded = DynamicLibraryPlugin::load("broken.so");
    ASSERT_TRUE(loaded.is_err()) << broken.name;
    EXPECT_EQ(loaded.error(), "Unable to load plugin broken.so: " + broken.reason) << broken.name;
    EXPECT_TRUE(temporary.empty()) << broken.name;
  }
  // The whole file loads, and its copy goes too.
  fs::copy_file(version_file(1), "whole.so");
  auto loaded = DynamicLibraryPlugin::load("whole.so");
  ASSERT_TRUE(loaded.is_ok()) << loaded.error();
  EXPECT_TRUE(temporary.empty());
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
  void step() { fixture.step(RELOAD_STEP); }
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

// Every node of a graph with its parent and its children in order, one line each.
std::string tree_shape(const Graph& g) {
  std::string out;
  for (auto [handle, node] : g.pool().iter()) {
    out += short_text(handle) + " under " + short_text(node->base().parent()) + ":";
    for (Handle<Node> child : node->base().children()) out += " " + short_text(child);
    out += "\n";
  }
  return out;
}

// Plugin nodes one inside the other, in both orders of their records: the outer one with a
// sibling on each side, the inner one beside an ordinary node and above another.
TEST_F(HotReload, PluginNodesInsideEachOtherComeBackWhereTheyWere) {
  int version = 1;
  for (bool outer_first : {true, false}) {
    SCOPED_TRACE(outer_first ? "the outer node's record first" : "the inner node's record first");
    Handle<Scene> nested = engine().scenes.add(Scene());
    Graph& g = engine().scenes[nested].graph;
    auto plugin = [&] { return g.add_node(std::move(*engine().node_constructors->try_create(test_plugin::NODE_KIND))); };
    auto pivot = [&](std::string_view name) { return PivotBuilder(BaseBuilder().with_name(name)).build(g); };
    Handle<Node> outer, inner;
    if (outer_first) {
      outer = plugin();
      inner = plugin();
    } else {
      inner = plugin();
      outer = plugin();
    }
    Handle<Node> before = pivot("before"), after = pivot("after"), beside = pivot("beside"), below = pivot("below");
    g.link_nodes(before, g.root());
    g.link_nodes(outer, g.root());
    g.link_nodes(after, g.root());
    g.link_nodes(inner, outer);
    g.link_nodes(beside, outer);
    g.link_nodes(below, inner);
    const std::string was = tree_shape(g);

    reload_to(++version);
    EXPECT_TRUE(log.has("[INFO]: Plugin 0 was successfully reloaded!"));
    ASSERT_EQ(tree_shape(g), was);
    g.remove_node(outer);
    for (Handle<Node> h : {outer, inner, beside, below}) EXPECT_FALSE(g.is_valid_handle(h)) << short_text(h);
    EXPECT_EQ(g.node_count(), 3u);
  }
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

TEST_F(HotReload, AVersionThatIsNoWholeLibraryLeavesTheOldOneRunning) {
  OwnTemporaryFolder temporary;
  for (const BrokenLibrary& broken : broken_libraries()) {
    const std::string line = "[ERROR]: Unable to reload dynamic plugins. Reason: Unable to load plugin plugin.so: " +
                             broken.reason;
    const size_t failures = log.count(line);
    std::ofstream("plugin.so.new", std::ios::binary) << broken.bytes;
    fs::rename("plugin.so.new", "plugin.so");
    dynamic->request_reload();
    step();
    EXPECT_EQ(log.count(line), failures + 1) << broken.name;
    EXPECT_TRUE(temporary.empty()) << broken.name;
  }
  ASSERT_TRUE(graph().is_valid_handle(plugin_node));
  EXPECT_EQ(node_field("version"), 1);
  reload_to(2);
  EXPECT_TRUE(log.has("[INFO]: Plugin 0 was successfully reloaded!"));
  EXPECT_EQ(node_field("version"), 2);
  EXPECT_TRUE(temporary.empty());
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
  EXPECT_EQ(graph().node(plugin_node).base().parent(), holder);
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
