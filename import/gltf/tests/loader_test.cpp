// The glTF loader through the resource manager: extensions, the root name, import options,
// failures as load errors, and the game's own models.
#include <gtest/gtest.h>

#include <filesystem>

#include "import/gltf/loader.hpp"
#include "import/gltf/testing/gltf_writer.hpp"
#include "import/gltf/tests/importer.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/model.hpp"
#include "texture/loader.hpp"

namespace tesmo {
namespace {

using test::GltfWriter;
using test::json;

struct Loading : test::Importer {
  Loading() {
    set_loader(*lock_with_timeout(*manager.state()->loaders), std::make_unique<GltfLoader>(manager));
    manager.load_registry();
  }
  Result<UntypedResource, LoadError> load(const std::string& path) {
    auto requested = manager.request<Model>(path);
    EXPECT_TRUE(requested.is_ok());
    return test::wait(requested->untyped());
  }
  void put(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::lock_guard l(io->mutex);
    io->files[path] = bytes;
  }
};

GltfWriter two_namesakes() {
  GltfWriter w;
  w.mesh({{"POSITION", w.floats(test::triangle_positions(), "VEC3")}});
  w.node({{"name", "Wheel"}, {"mesh", 0}});
  w.node({{"name", "Wheel"}, {"mesh", 0}});
  return w;
}

TEST(GltfLoader, Answers) {
  test::Importer i;
  GltfLoader loader(i.manager);
  EXPECT_EQ(loader.extensions(), (std::vector<std::string_view>{"gltf", "glb"}));
  EXPECT_TRUE(loader.supports_extension("GLB"));
  EXPECT_TRUE(loader.supports_extension("Gltf"));
  EXPECT_FALSE(loader.supports_extension(*extension_of("car.glb.bak")));
  EXPECT_FALSE(loader.is_native_extension("glb"));
  EXPECT_EQ(loader.data_type_uuid().to_string(), "44cd768f-b4ca-4804-a98c-0adf85577ada");
  auto options = loader.default_import_options();
  ASSERT_TRUE(options);
  EXPECT_EQ(static_cast<ModelImportOptionsRecord&>(*options).options, ModelImportOptions{});
}

TEST(GltfLoader, HoldsItsManagerWeakly) {
  auto io = std::make_shared<test::MemoryIo>();
  std::weak_ptr<Mutex<ResourceManagerState>> state;
  std::unique_ptr<GltfLoader> outliving;
  {
    ResourceManager manager(io, std::make_shared<TaskPool>(1));
    state = manager.shared_state();
    set_loader(*lock_with_timeout(*manager.state()->loaders), std::make_unique<GltfLoader>(manager));
    outliving = std::make_unique<GltfLoader>(manager);
  }
  // The manager owns its loaders: its state goes with its last handle.
  EXPECT_TRUE(state.expired());
  auto loaded = block_on(outliving->load("models/car.glb", io));
  ASSERT_TRUE(loaded.is_err());
  EXPECT_EQ(loaded.error().display_text(),
            "user defined error: Resource manager must be available when loading models!");
}

TEST(GltfLoader, ModelWithRootNamedAfterTheFileAndUniqueNames) {
  Loading l;
  l.put("models/car.glb", two_namesakes().glb());
  test::LogCapture log;
  auto loaded = l.load("models/car.glb");
  ASSERT_TRUE(loaded.is_ok()) << loaded.error().display_text();
  Resource<Model> model(*loaded);
  auto data = model.data_ref();
  EXPECT_EQ(data->mapping, NodeMapping::UseNames);
  const Graph& g = data->scene().graph;
  EXPECT_EQ(g.node(g.root()).base().name_view(), "car.glb");
  EXPECT_EQ(g.node_count(), 3u);
  // The two wheels hang from the root, so their level-1 names are alike: they stay and are reported.
  EXPECT_EQ(log.count("A node with existing name Wheel was found during the load of models/car.glb resource!"), 1u);
}

TEST(GltfLoader, OptionsFileDecidesTheTextureSearch) {
  Loading l;
  GltfWriter w = two_namesakes();
  w.add("images", {{"uri", "textures/a.png"}});
  w.add("textures", {{"source", 0}});
  w.doc["materials"][0] = {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}};
  l.put("models/car.glb", w.glb());
  test::LogCapture log;
  auto plain = l.load("models/car.glb");
  ASSERT_TRUE(plain.is_err());
  EXPECT_EQ(plain.error().display_text(), "Texture not found: \"textures/a.png\"");
  EXPECT_FALSE(log.has("options"));

  l.put("models/van.glb", w.glb());
  l.io->put("models/van.glb.options", "(material_search_options: UsePathDirectly)");
  EXPECT_TRUE(l.load("models/van.glb").is_ok());

  l.put("models/bus.glb", w.glb());
  l.io->put("models/bus.glb.options", "(material_search_options: Sideways)");
  EXPECT_TRUE(l.load("models/bus.glb").is_err());  // a malformed file falls back to RecursiveUp
  EXPECT_TRUE(log.has("[WARNING]: Malformed options file \"models/bus.glb.options\", fallback to defaults!"));
}

TEST(GltfLoader, FailuresBecomeLoadErrors) {
  Loading l;
  auto missing = l.load("models/none.glb");
  ASSERT_TRUE(missing.is_err());
  EXPECT_EQ(missing.error().display_text(), "Io error: No such file or directory (os error 2)");
  GltfWriter w = two_namesakes();
  w.doc["nodes"][0]["mesh"] = 7;
  l.put("models/bad.glb", w.glb());
  auto bad = l.load("models/bad.glb");
  ASSERT_TRUE(bad.is_err());
  EXPECT_EQ(bad.error().display_text(), "nodes[0].mesh: invalid index 7");
  EXPECT_EQ(bad.error().debug_text(), "LoadError(Some(Gltf(\"nodes[0].mesh: invalid index 7\")))");
}

// Every model the game ships imports, with meshes and without an error line. Their textures
// are files beside them, found as the game finds them: through a manager over the file system,
// from the folder above "assets".
TEST(GltfLoader, TheGamesModelsImport) {
  const std::filesystem::path parent = TESMO_ASSETS_PARENT_DIR;
  ASSERT_TRUE(std::filesystem::is_directory(parent / "assets")) << parent;
  auto io = std::make_shared<FsResourceIo>();
  ResourceManager manager(io, std::make_shared<TaskPool>(1));
  set_loader(*lock_with_timeout(*manager.state()->loaders), std::make_unique<TextureLoader>());
  // No scan (it would write metadata beside the build's files): the registry starts empty, in
  // a scratch folder, and learns the texture paths as they are requested.
  test::ScratchFolder scratch;  // gives the working folder back when the test ends
  {
    auto registry = lock_with_timeout(*manager.state()->registry);
    registry->path = (std::filesystem::path(scratch.path()) / "test.registry").string();
    registry->loaded->store(true);
  }
  std::filesystem::current_path(parent);
  GltfLoader loader(manager);
  size_t models = 0;
  for (const auto& entry : std::filesystem::directory_iterator("assets")) {
    if (entry.path().extension() != ".glb") continue;
    ++models;
    test::LogCapture log;
    auto loaded = block_on(loader.load(entry.path().string(), io));
    ASSERT_TRUE(loaded.is_ok()) << entry.path() << ": " << loaded.error().display_text();
    const Model& model = static_cast<const Model&>(**loaded);
    size_t meshes = 0, surfaces = 0;
    for (auto [h, node] : model.scene().graph.pool().iter())
      if (const Mesh* m = node->component<Mesh>()) {
        ++meshes;
        surfaces += m->surfaces().size();
      }
    EXPECT_GT(model.scene().graph.node_count(), 1u) << entry.path();
    EXPECT_GT(meshes, 0u) << entry.path();
    EXPECT_GT(surfaces, 0u) << entry.path();
    for (const std::string& line : log.lines()) EXPECT_NE(line.rfind("[ERROR]", 0), 0u) << entry.path() << ": " << line;
  }
  EXPECT_EQ(models, 80u);
}

}  // namespace
}  // namespace tesmo
