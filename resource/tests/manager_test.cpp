#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>

#include "resource/manager.hpp"
#include "resource/testing/fakes.hpp"

namespace tesmo {
namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void write_text(const std::string& path, std::string_view text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Each test runs in its own working folder with a manager over the real file system.
class ResourceManagerTest : public ::testing::Test {
 protected:
  ResourceManagerTest()
      : io(std::make_shared<FsResourceIo>()), pool(std::make_shared<TaskPool>(2)), manager(io, pool) {
    auto s = manager.state();
    set_loader(*lock_with_timeout(*s->loaders), std::make_unique<test::TextLoader>());
    set_loader(*lock_with_timeout(*s->loaders), std::make_unique<test::OtherLoader>());
  }

  test::ScratchFolder scratch;
  test::LogCapture log;
  std::shared_ptr<FsResourceIo> io;
  std::shared_ptr<TaskPool> pool;
  ResourceManager manager;
};

TEST_F(ResourceManagerTest, ScanWritesMetadataAndRegistryByteExactThenNothing) {
  write_text("data/a.txt", "A");
  write_text("data/sub/b.TXT", "B");
  write_text("data/skip.png", "x");
  write_text("data/noext", "x");
  Uuid known = Uuid::parse("00000000-0000-4000-8000-000000000001").value();
  write_text("data/sub/b.TXT.meta", "ResourceMetadata(resource_id: \"" + known.to_string() + "\", extra: 5)");
  manager.load_registry();
  EXPECT_TRUE(manager.registry_is_loaded());

  std::string meta = read_text("data/a.txt.meta");
  ASSERT_EQ(meta.size(), 62u);
  EXPECT_EQ(meta.substr(0, 21), "(\r\n    resource_id: \"");
  EXPECT_EQ(meta.substr(57), "\",\r\n)");
  Uuid a = Uuid::parse(meta.substr(21, 36)).value();
  EXPECT_FALSE(std::filesystem::exists("data/skip.png.meta"));
  EXPECT_FALSE(std::filesystem::exists("data/noext.meta"));
  EXPECT_NE(read_text("data/sub/b.TXT.meta").find("extra: 5"), std::string::npos);  // kept as it was

  std::string first = "    \"" + known.to_string() + "\": \"data/sub/b.TXT\",\r\n";
  std::string second = "    \"" + a.to_string() + "\": \"data/a.txt\",\r\n";
  EXPECT_EQ(read_text("data/resources.registry"), "{\r\n" + first + second + "}");
  EXPECT_EQ(log.count("was registered with"), 2u);

  // Nothing changed: no file is written, nothing is registered again.
  auto stamp = std::filesystem::last_write_time("data/resources.registry");
  size_t lines = log.lines().size();
  manager.load_registry();
  EXPECT_EQ(std::filesystem::last_write_time("data/resources.registry"), stamp);
  EXPECT_EQ(log.count("was registered with"), 2u);
  EXPECT_EQ(log.count("successfully saved"), 1u);
  EXPECT_GT(log.lines().size(), lines);
  // No temporary file of a save is left to be taken for a resource.
  for (auto& e : std::filesystem::directory_iterator("data"))
    EXPECT_EQ(e.path().filename().string().find(".tesmo-save"), std::string::npos);
}

TEST_F(ResourceManagerTest, MalformedMetadataIsReplacedAndCollisionsWarned) {
  write_text("data/bad.txt", "x");
  write_text("data/bad.txt.meta", "(resource_id: \"not-a-uuid\")");
  write_text("data/one.txt", "1");
  write_text("data/two.txt", "2");
  std::string same = "(resource_id: \"00000000-0000-4000-8000-000000000002\")";
  write_text("data/one.txt.meta", same);
  write_text("data/two.txt.meta", same);
  manager.load_registry();
  EXPECT_NE(read_text("data/bad.txt.meta").find("resource_id"), std::string::npos);
  EXPECT_TRUE(Uuid::parse(read_text("data/bad.txt.meta").substr(21, 36)).is_ok());
  EXPECT_TRUE(log.has("Unable to load metadata for \"data/bad.txt\" resource. Reason: Unable to deserialize"));
  EXPECT_EQ(log.count("Resource UUID collision between"), 1u);
}

// A malformed metadata file is replaced, not rewritten in place: a reader never finds it cut
// short, and a second name of the old file keeps the old content.
TEST_F(ResourceManagerTest, MalformedMetadataIsReplacedWhole) {
  write_text("data/bad.txt", "x");
  write_text("data/bad.txt.meta", "(resource_id: \"not-a-uuid\")");
  std::filesystem::create_hard_link("data/bad.txt.meta", "old.meta");
  manager.load_registry();
  EXPECT_EQ(read_text("old.meta"), "(resource_id: \"not-a-uuid\")");
  EXPECT_TRUE(Uuid::parse(read_text("data/bad.txt.meta").substr(21, 36)).is_ok());
  for (auto& e : std::filesystem::directory_iterator("data"))
    EXPECT_EQ(e.path().filename().string().find(".tesmo-save"), std::string::npos);
}

// A save killed half way leaves its temporary file, under the writer's pid; the next scan
// removes those of writers that are gone, in every folder it walks, and nothing else.
TEST_F(ResourceManagerTest, TheScanRemovesTheTemporariesOfKilledSavesOnly) {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const pid_t live = ::fork();
  if (live == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(live, 0);
  const std::string dead = ".tesmo-save-" + std::to_string(gone);
  write_text("data/a.txt", "A");
  const std::vector<std::string> removed = {"data/" + dead + "-3", "data/sub/deeper/" + dead + "-41"};
  const std::vector<std::string> kept = {"data/.tesmo-save-" + std::to_string(live) + "-3", "data/" + dead + "-3.bak",
                                         "data/sub/" + dead, "data/a.txt"};
  for (const std::string& path : removed) write_text(path, "half");
  for (const std::string& path : kept)
    if (!std::filesystem::exists(path)) write_text(path, "mine");
  manager.load_registry();
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
  for (const std::string& path : removed) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  for (const std::string& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_TRUE(std::filesystem::is_directory("data/sub/deeper"));
  EXPECT_EQ(log.count("was registered with"), 1u);
}

TEST(ResourceRegistryScan, UnreadableMetadataKeepsItsFileAndIdentity) {
  auto io = std::make_shared<test::MemoryIo>();
  io->put("data/a.txt", "A");
  io->put("data/a.txt.meta", "(resource_id: \"00000000-0000-4000-8000-000000000003\")");
  io->read_failures.insert("data/a.txt.meta");
  io->put("data/b.txt", "B");
  test::LogCapture log;
  ResourceManager manager(io, std::make_shared<TaskPool>(1));
  set_loader(*lock_with_timeout(*manager.state()->loaders), std::make_unique<test::TextLoader>());
  manager.load_registry();
  EXPECT_EQ(io->get("data/a.txt.meta").value(), "(resource_id: \"00000000-0000-4000-8000-000000000003\")");
  EXPECT_TRUE(log.has("left out of the registry"));
  auto s = manager.state();
  auto reg = lock_with_timeout(*s->registry);
  EXPECT_EQ(reg->paths.size(), 1u);
  EXPECT_EQ(reg->paths.begin()->second, "data/b.txt");
}

// A power loss must not leave the registry naming a uuid whose metadata file is empty: each new
// metadata file is saved whole, all of them are put on the disk by one flush, and only then is
// the registry saved. A scan that makes no metadata file flushes nothing.
TEST(ResourceRegistryScan, NewMetadataIsOnTheDiskBeforeTheRegistryNamesIt) {
  auto io = std::make_shared<test::MemoryIo>();
  io->put("data/a.txt", "A");
  io->put("data/sub/b.txt", "B");
  io->put("data/c.txt", "C");
  io->put("data/c.txt.meta", "(resource_id: \"00000000-0000-4000-8000-000000000004\")");
  test::LogCapture log;
  ResourceManager manager(io, std::make_shared<TaskPool>(1));
  set_loader(*lock_with_timeout(*manager.state()->loaders), std::make_unique<test::TextLoader>());
  manager.load_registry();

  const std::vector<std::string>& events = io->events;
  ASSERT_EQ(events.size(), 4u) << ::testing::PrintToString(events);
  std::vector<std::string> saves(events.begin(), events.begin() + 2);
  const std::string flush = "flush " + saves[0].substr(15) + " " + saves[1].substr(15);
  std::sort(saves.begin(), saves.end());
  EXPECT_EQ(saves, (std::vector<std::string>{"save unflushed data/a.txt.meta", "save unflushed data/sub/b.txt.meta"}));
  EXPECT_EQ(events[2], flush);
  EXPECT_EQ(events[3], "save data/resources.registry");

  io->events.clear();
  manager.load_registry();
  EXPECT_TRUE(io->events.empty()) << ::testing::PrintToString(io->events);
}

// The scan's metadata saves are made beside it, so a save that fails is told once the walk is
// over, under the resource's own path, before the scan reports the registry loaded. The resource
// keeps its new uuid for this run, and the flush is left the files that were saved.
TEST(ResourceRegistryScan, AMetadataFileThatCannotBeSavedIsToldAtTheEnd) {
  auto io = std::make_shared<test::MemoryIo>();
  io->put("data/a.txt", "A");
  io->put("data/b.txt", "B");
  io->write_failures.insert("data/b.txt.meta");
  test::LogCapture log;
  ResourceManager manager(io, std::make_shared<TaskPool>(1));
  set_loader(*lock_with_timeout(*manager.state()->loaders), std::make_unique<test::TextLoader>());
  manager.load_registry();

  const std::vector<std::string>& lines = log.lines();
  auto first = [&](std::string_view needle) {
    return std::find_if(lines.begin(), lines.end(),
                        [needle](const std::string& line) { return line.find(needle) != std::string::npos; });
  };
  auto told = first("Unable to save resource \"data/b.txt\" metadata. Reason: Io error: Permission denied (os error 13)");
  ASSERT_NE(told, lines.end()) << ::testing::PrintToString(lines);
  EXPECT_EQ(log.count("Unable to save resource"), 1u);
  EXPECT_LT(told, first("Resource registry finished loading."));
  EXPECT_EQ(io->events, (std::vector<std::string>{"save unflushed data/a.txt.meta", "flush data/a.txt.meta",
                                                  "save data/resources.registry"}));
  auto reg = lock_with_timeout(*manager.state()->registry);
  std::vector<std::string> paths;
  for (const auto& [uuid, path] : reg->paths) paths.push_back(path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"data/a.txt", "data/b.txt"}));
}

TEST_F(ResourceManagerTest, OnePathOneHandleAndLoads) {
  write_text("data/a.txt", "hello");
  manager.load_registry();
  Receiver<ResourceEvent> events = manager.subscribe();
  int before = test::TextLoader::loads.load();
  auto a = manager.request<test::TextData>("data/a.txt").value();
  auto b = manager.request<test::TextData>("data\\./a.txt").value();
  auto c = manager.request<test::TextData>(scratch.path() + "/data/a.txt").value();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  ASSERT_TRUE(test::wait(a.untyped()).is_ok());
  EXPECT_EQ(a.data_ref()->text, "hello");
  EXPECT_EQ(test::TextLoader::loads.load() - before, 1);
  EXPECT_EQ(events.recv()->kind, ResourceEvent::Kind::Added);
  EXPECT_EQ(events.recv()->kind, ResourceEvent::Kind::Loaded);
  // The worker logs after it has committed the data and sent the event, so give it a moment.
  bool logged = false;
  for (int i = 0; i < 200 && !logged; ++i) {
    logged = log.has("Resource data/a.txt was loaded successfully!");
    if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(logged);
  // The wrong type and a path out of the working folder are errors, not stops.
  const std::string wanted = Uuid(test::OtherData::TYPE_UUID).to_string();
  EXPECT_EQ(manager.request<test::OtherData>("data\\a.txt").error(),
            "Unable to get a resource of type " + wanted + " from \"data\\\\a.txt\"! The resource has no "
            "associated loader for its extension and its actual data has some other data type!");
  auto other = Resource<test::OtherData>::adopt(a.untyped());
  EXPECT_EQ(manager.resolve(other).error(),
            "Unable to get a resource of type " + wanted + " from resource UUID " + a.resource_uuid().to_string() +
                "! The resource is loaded but its actual data has type " +
                Uuid(test::TextData::TYPE_UUID).to_string() + "!");
  EXPECT_EQ(manager.request<test::TextData>("../x.txt").error(), "Path may not start with ..");
}

TEST_F(ResourceManagerTest, UnsupportedAndBeforeScan) {
  auto a = manager.request_untyped("data/x.png").value();
  auto b = manager.request_untyped("data/x.png").value();
  EXPECT_NE(a, b);
  EXPECT_EQ(test::wait(a).error().display_text(), "Unable to load resource data/x.png because it is not supported!");
  EXPECT_TRUE(manager.state()->resources.empty());
  // Before the first scan a supported path is registered and saved, and fails at once.
  auto early = manager.request_untyped("data/y.txt").value();
  EXPECT_EQ(test::wait(early).error().display_text(), "The resource registry is unavailable!");
  EXPECT_TRUE(log.has("[ERROR]: The resource registry is unavailable!"));
  EXPECT_NE(read_text("data/resources.registry").find("data/y.txt"), std::string::npos);
  EXPECT_EQ(manager.state()->resources.size(), 1u);
}

TEST_F(ResourceManagerTest, APathThatIsNotTextIsRegisteredAsTextAndTheRegistryStillSaves) {
  manager.load_registry();
  auto broken = manager.request_untyped("data/\xff.txt").value();
  auto later = manager.request_untyped("data/b.txt").value();
  const std::string registry = read_text("data/resources.registry");
  EXPECT_NE(registry.find("\"data/\xEF\xBF\xBD.txt\""), std::string::npos) << registry;
  EXPECT_NE(registry.find("\"data/b.txt\""), std::string::npos) << registry;
  EXPECT_EQ(log.count("Unable to write the resource registry"), 0u);
}

TEST_F(ResourceManagerTest, FailuresAndReloadKeepingOldData) {
  write_text("data/a.txt", "one");
  write_text("data/bad.txt", "fail");
  manager.load_registry();
  auto bad = manager.request_untyped("data/bad.txt").value();
  EXPECT_EQ(test::wait(bad).error().display_text(), "bad content");
  EXPECT_TRUE(log.has("Resource \"data/bad.txt\" failed to load. Reason: bad content"));

  auto a = manager.request<test::TextData>("data/a.txt").value();
  ASSERT_TRUE(test::wait(a.untyped()).is_ok());
  write_text("data/a.txt", "fail");
  manager.state()->reload(a.untyped());
  for (int i = 0; i < 500 && !log.has("failed to reload, keeping"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(log.has("Resource \"data/a.txt\" failed to reload, keeping the existing version. Reason: bad content"));
  EXPECT_EQ(a.data_ref()->text, "one");
  write_text("data/a.txt", "two");
  Receiver<ResourceEvent> events = manager.subscribe();
  manager.state()->reload(a.untyped());
  EXPECT_EQ(events.recv()->kind, ResourceEvent::Kind::Reloaded);
  EXPECT_EQ(a.data_ref()->text, "two");
}

TEST_F(ResourceManagerTest, ExpiryAfterSixtySecondsOfUpdates) {
  write_text("data/a.txt", "x");
  manager.load_registry();
  Receiver<ResourceEvent> events = manager.subscribe();
  {
    auto a = manager.request_untyped("data/a.txt").value();
    ASSERT_TRUE(test::wait(a).is_ok());
    manager.state()->update(59.0f);  // held here: the count restarts
  }
  (void)events.recv();
  (void)events.recv();
  for (int i = 0; i < 200 && manager.state()->resources.front().resource.use_count() > 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the load task lets go
  manager.state()->update(30.0f);
  manager.state()->update(29.5f);
  EXPECT_EQ(manager.state()->resources.size(), 1u);
  manager.state()->update(0.5f);
  EXPECT_TRUE(manager.state()->resources.empty());
  auto removed = events.recv();
  EXPECT_EQ(removed->kind, ResourceEvent::Kind::Removed);
  EXPECT_EQ(removed->path, "data/a.txt");
  EXPECT_TRUE(log.has("Resource \"data/a.txt\" destroyed because it is not used anymore!"));
}

TEST_F(ResourceManagerTest, BuiltInsAreFoundByIdWithoutTheRegistry) {
  UntypedResource shader = UntypedResource::new_ok(Uuid::new_v4(), ResourceKind::External,
                                                   std::make_unique<test::TextData>("builtin"));
  manager.state()->add_built_in({"Default Shader", std::nullopt, shader});
  EXPECT_EQ(manager.request_untyped("Default Shader").value(), shader);
  EXPECT_TRUE(manager.state()->resources.empty());
  EXPECT_EQ(manager.state()->uuid_to_path(shader.resource_uuid()), "Default Shader");

  // A built-in's content held in the program is entered by reference: the copies the manager
  // keeps point at the same bytes and share the one resource.
  static const uint8_t content[] = {'a', 'b', 0, 'c'};
  BuiltInResource material{"Default Material", DataSource{"material", std::span<const uint8_t>(content)},
                           UntypedResource::new_ok(Uuid::new_v4(), ResourceKind::External,
                                                   std::make_unique<test::TextData>("m"))};
  manager.state()->add_built_in(material);
  const BuiltInResourceEntry& entry = manager.state()->built_in_resources.back();
  ASSERT_TRUE(entry.source);
  EXPECT_EQ(entry.source->bytes.data(), content);
  EXPECT_EQ(entry.source->bytes.size(), sizeof(content));
  EXPECT_EQ(entry.source->extension, "material");
  EXPECT_EQ(entry.resource, material.resource);
}

TEST(ResourceTables, BuiltInContentCopies) {
  static const uint8_t program[] = {1, 2, 3};
  const DataSource referenced{"png", std::span<const uint8_t>(program)};
  const DataSource owned{"png", SourceBytes(std::vector<uint8_t>{4, 5, 0, 6})};
  for (const DataSource* source : {&referenced, &owned}) {
    DataSource copy = *source;
    SCOPED_TRACE(source->bytes.is_owned() ? "owned" : "referenced");
    EXPECT_EQ(copy.bytes.is_owned(), source->bytes.is_owned());
    // A reference stays the same reference; an owned buffer gets one of its own.
    EXPECT_EQ(copy.bytes.data() == source->bytes.data(), !source->bytes.is_owned());
    EXPECT_TRUE(std::ranges::equal(copy.bytes.span(), source->bytes.span()));
    EXPECT_EQ(copy.extension, source->extension);
    DataSource moved = std::move(copy);
    EXPECT_TRUE(std::ranges::equal(moved.bytes.span(), source->bytes.span()));
    DataSource assigned = referenced;
    assigned = moved;
    EXPECT_TRUE(std::ranges::equal(assigned.bytes.span(), source->bytes.span()));
    EXPECT_EQ(assigned.bytes.data() == moved.bytes.data(), !source->bytes.is_owned());
  }
  EXPECT_EQ(referenced.bytes.data(), program);
}

using ResourceTablesDeathTest = ::testing::Test;
TEST(ResourceTablesDeathTest, SecondConstructorStops) {
  Mutex<ConstructorTable> table;
  add_constructor<test::TextData>(table);
  EXPECT_DEATH(add_constructor<test::TextData>(table), "assertion failed: previous.is_none\\(\\)");
}

TEST(ResourceTables, SetLoaderReplacesInPlace) {
  LoaderList list;
  EXPECT_EQ(set_loader(list, std::make_unique<test::TextLoader>()), nullptr);
  EXPECT_EQ(set_loader(list, std::make_unique<test::OtherLoader>()), nullptr);
  EXPECT_NE(set_loader(list, std::make_unique<test::TextLoader>()), nullptr);
  ASSERT_EQ(list.loaders.size(), 2u);
  EXPECT_EQ(list.loaders[0]->type_id(), typeid(test::TextLoader));
  EXPECT_TRUE(list.loaders[0]->supports_extension("TEXT"));
  EXPECT_FALSE(list.loaders[0]->supports_extension("tex"));
}

// The request index against the walks it stands for: the first listed resource whose registered
// path equals the asked one, and the first uuid in uuid order at that path, through requests,
// renames (two uuids at one path among them), writes straight into the map and removals.
TEST(ResourceRequestIndex, GivesTheWalksAnswers) {
  auto io = std::make_shared<test::MemoryIo>();
  for (int i = 0; i < 24; ++i) io->put("data/" + std::to_string(i) + ".txt", "x");
  test::LogCapture log;
  ResourceManager manager(io, std::make_shared<TaskPool>(1));
  set_loader(*lock_with_timeout(*manager.state()->loaders), std::make_unique<test::TextLoader>());
  manager.load_registry();

  auto s = manager.state();
  auto walk_listed = [&](std::string_view path) -> ListedResource* {
    auto reg = lock_with_timeout(*s->registry);
    for (ListedResource& listed : s->resources) {
      const std::string* p = reg->uuid_to_path(listed.resource.resource_uuid());
      if (p && path_eq(*p, path)) return &listed;
    }
    return nullptr;
  };
  auto walk_uuid = [&](std::string_view path) -> std::optional<Uuid> {
    auto reg = lock_with_timeout(*s->registry);
    for (const auto& [uuid, stored] : reg->paths)
      if (path_eq(stored, path)) return uuid;
    return std::nullopt;
  };
  const std::vector<std::string> asked = {
      "data/0.txt", "data//1.txt/", "data/./2.txt", "data\\3.txt", "./data/4.txt", "/data/5.txt",
      "data/5.txt", "data/6.txt", "data/7.txt", "data/renamed.txt", "data/direct.txt", "data/none.txt",
      "data", "", "data/23.txt"};
  auto check = [&](const char* step) {
    for (const std::string& path : asked) {
      EXPECT_EQ(s->find_by_path(path), walk_listed(path)) << step << ": " << path;
      // The guard is let go before the walk takes the registry's lock again: both arguments of
      // one call may be evaluated in either order.
      const auto found = lock_with_timeout(*s->registry)->path_to_uuid(path);
      EXPECT_EQ(found, walk_uuid(path)) << step << ": " << path;
    }
  };

  std::vector<UntypedResource> held;
  for (int i = 0; i < 24; ++i) held.push_back(s->request_untyped("data/" + std::to_string(i) + ".txt"));
  check("requested");
  // A second request of an equal path gives the listed resource, not a new one.
  EXPECT_EQ(s->request_untyped("data//7.txt"), held[7]);
  EXPECT_EQ(s->resources.size(), 24u);

  {
    auto reg = lock_with_timeout(*s->registry);
    auto modifier = reg->modify();
    modifier.register_path(held[3].resource_uuid(), "data/renamed.txt");
    modifier.register_path(held[4].resource_uuid(), "data/5.txt");
    modifier.register_path(held[6].resource_uuid(), "data/./6.txt");
  }
  lock_with_timeout(*s->registry)->paths[held[8].resource_uuid()] = "data/direct.txt";
  lock_with_timeout(*s->registry)->paths[Uuid::new_v4()] = "data/6.txt";
  check("renamed");

  // Removal: the unused ones leave the list; their paths stay registered. Loads hold handles
  // until they finish.
  for (const UntypedResource& r : held) (void)test::wait(r);  // done either way
  for (int i = 0; i < 24; i += 2) held[i] = UntypedResource();
  s->update(1000.0f);
  EXPECT_EQ(s->resources.size(), 12u);
  check("removed");
  held.push_back(s->request_untyped("data/0.txt"));
  check("requested again");
}

}  // namespace
}  // namespace tesmo
