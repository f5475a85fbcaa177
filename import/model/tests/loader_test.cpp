// The model loader: its answers, the branch by extension, native scenes (also one a model saved),
// the FBX branch through the importer it is given, and the model data's own operations.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "import/model/loader.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/pivot.hpp"
#include "scene/scene_record.hpp"
#include "scene/testing/scene_loading.hpp"

namespace tesmo {
namespace {

// Runs the model loader on files held in memory and compares the models and error texts it gives.
// A path's extension picks the branch: native scenes are read directly and matched by handles, FBX
// goes to an importer function that a test can set, and anything else is an error. Loader, manager
// and tests share one file store, so what a test puts there is what the loader reads. The context
// has to be declared before the io and the loader, which are built from it.
struct Loading {
  testing::SceneLoadingContext context = testing::scene_loading_context();
  std::shared_ptr<test::MemoryIo> io = std::static_pointer_cast<test::MemoryIo>(context.manager->state()->resource_io);
  ModelLoader loader{*context.manager, context.serialization, context.dyn_types};

  void put(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The files belong to an io that the manager shares, so the map is changed under its mutex.
    std::lock_guard l(io->mutex);
    io->files[path] = bytes;
  }
  Result<std::unique_ptr<ResourceData>, LoadError> load(const std::string& path) { return block_on(loader.load(path, io)); }
  // A load that succeeds gives an empty string, so comparing with an expected message also fails
  // when no error came.
  std::string error(const std::string& path) {
    auto r = load(path);
    return r.is_err() ? r.error().display_text() : std::string();
  }
};

// The names "a" and "b" are what the tests look up after a round trip, to see that the nodes came
// through.
Scene two_pivots() {
  Scene scene;
  scene.sky_box.set_value_and_mark_modified(std::nullopt);
  PivotBuilder(BaseBuilder().with_name("a")).build(scene.graph);
  PivotBuilder(BaseBuilder().with_name("b")).build(scene.graph);
  return scene;
}

// Extensions are matched without regard to case. The loader's own default options are changed
// first, yet default_import_options still gives a fresh set of defaults.
TEST(ModelLoader, Answers) {
  Loading l;
  EXPECT_EQ(l.loader.extensions(), (std::vector<std::string_view>{"rgs", "fbx"}));
  EXPECT_TRUE(l.loader.is_native_extension("RGS"));
  EXPECT_FALSE(l.loader.is_native_extension("fbx"));
  EXPECT_TRUE(l.loader.supports_extension("Fbx"));
  EXPECT_EQ(l.loader.data_type_uuid(), Model::TYPE_UUID);
  l.loader.default_options.material_search_options.kind = MaterialSearchOptions::Kind::UsePathDirectly;
  EXPECT_EQ(static_cast<ModelImportOptionsRecord&>(*l.loader.default_import_options()).options, ModelImportOptions{});
  struct Case {
    std::string_view path, extension;
  } cases[] = {{"Tree.FBX", "fbx"}, {"scene.backup.rgs", "rgs"}, {"noext", ""}, {"dir/.fbx", ""}, {"a.ÄRGS", "ärgs"}};
  // The part after the last dot counts, in lower case, letters beyond ASCII included. A name that
  // merely starts with a dot, such as ".fbx", has no extension.
  for (const Case& c : cases) EXPECT_EQ(model_extension(c.path), c.extension) << c.path;
}

// The manager owns the loader and the loader refers back to the manager. A strong reference would
// close a ring and keep the state alive after the last handle.
TEST(ModelLoader, HoldsItsManagerWeakly) {
  auto io = std::make_shared<test::MemoryIo>();
  std::weak_ptr<Mutex<ResourceManagerState>> state;
  std::unique_ptr<ModelLoader> outliving;
  {
    ResourceManager manager(io, std::make_shared<TaskPool>(1));
    state = manager.shared_state();
    set_loader(*lock_with_timeout(*manager.state()->loaders),
               std::make_unique<ModelLoader>(manager, nullptr, nullptr));
    // This loader is not owned by the manager, so it survives the block and can be asked to load
    // when the manager is gone.
    outliving = std::make_unique<ModelLoader>(manager, nullptr, nullptr);
  }
  // The manager owns its loaders: its state goes with its last handle.
  EXPECT_TRUE(state.expired());
  // The weak reference can no longer be locked, which comes back as an error of the load, not as a
  // crash.
  auto loaded = block_on(outliving->load("a.rgs", io));
  ASSERT_TRUE(loaded.is_err());
  EXPECT_EQ(loaded.error().display_text(),
            "user defined error: Resource manager must be available when loading models!");
}

// The message ends with the extension that was found, so for a name without one it ends after the
// colon.
TEST(ModelLoader, UnsupportedExtensions) {
  Loading l;
  EXPECT_EQ(l.error("a.obj"), "Model format is not supported: Unsupported model resource format: obj");
  EXPECT_EQ(l.error("model"), "Model format is not supported: Unsupported model resource format: ");
  EXPECT_EQ(l.error(".fbx"), "Model format is not supported: Unsupported model resource format: ");
}

TEST(ModelLoader, NativeScenesAreModelsMatchedByHandles) {
  Loading l;
  Scene scene = two_pivots();
  // The flag false gives the binary form and true the text form.
  l.put("models/scene.backup.rgs", testing::save_scene(scene, false));
  auto loaded = l.load("models/scene.backup.rgs");
  ASSERT_TRUE(loaded.is_ok()) << loaded.error().display_text();
  const Model& model = static_cast<const Model&>(**loaded);
  EXPECT_EQ(model.mapping, NodeMapping::UseHandles);
  EXPECT_TRUE(model.scene().graph.find_by_name_from_root("b").has_value());
  EXPECT_EQ(l.error("models/none.rgs"),
            "An error occurred while reading a data source: file load error: Io(\"No such file or directory (os error 2)\")");
  // Three bytes are too few for the four-character mark that a scene starts with, so the format is
  // refused.
  l.put("models/short.rgs", {'T', 'B', 'A'});
  EXPECT_EQ(l.error("models/short.rgs"), "An error occurred while reading a data source: not supported format");
}

// The model is made with UseNames and comes back with UseHandles: the mapping follows from the
// branch that loads the file, not from what was saved.
TEST(ModelLoader, ASavedModelLoadsBack) {
  test::ScratchFolder scratch;
  Loading l;
  Model model(NodeMapping::UseNames, two_pivots());
  ASSERT_TRUE(model.can_be_saved());
  ASSERT_TRUE(model.save("saved.rgs").is_ok());
  // The model saves to the disk while the loader reads from memory, so the bytes are carried over
  // by hand.
  std::ifstream in("saved.rgs", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "TTAX");
  l.put("saved.rgs", bytes);
  auto loaded = l.load("saved.rgs");
  ASSERT_TRUE(loaded.is_ok()) << loaded.error().display_text();
  EXPECT_EQ(static_cast<const Model&>(**loaded).mapping, NodeMapping::UseHandles);
  EXPECT_TRUE(static_cast<const Model&>(**loaded).scene().graph.find_by_name_from_root("a").has_value());
}

TEST(ModelLoader, FbxGoesThroughTheImporter) {
  Loading l;
  // No importer has been set yet, and an FBX file then gives an error of its own kind.
  EXPECT_EQ(l.error("models/car.fbx"), "FBX: An error has occurred: FBX import is not available");
  int wheels = 2;
  // The lambda holds wheels by reference, so changing the number later affects the next load
  // without setting the importer again.
  l.loader.fbx_importer = [&](Scene& scene, ResourceManager, std::shared_ptr<ResourceIo>, std::string,
                              ModelImportOptions options) -> Task<Result<void, FbxImportError>> {
    // Holds because the options file put beside the model below is read before the importer is
    // called.
    EXPECT_EQ(options.material_search_options.kind, MaterialSearchOptions::Kind::UsePathDirectly);
    for (int i = 0; i < wheels; ++i) PivotBuilder(BaseBuilder().with_name("Wheel")).build(scene.graph);
    co_return Result<void, FbxImportError>{};
  };
  l.io->put("models/car.fbx.options", "(material_search_options: UsePathDirectly)");
  test::LogCapture log;
  auto loaded = l.load("models/car.fbx");
  ASSERT_TRUE(loaded.is_ok());
  const Model& model = static_cast<const Model&>(**loaded);
  EXPECT_EQ(model.mapping, NodeMapping::UseNames);
  // The root takes the file name without its folders.
  EXPECT_EQ(model.scene().graph.node(model.scene().graph.root()).base().name_view(), "car.fbx");
  // The first Wheel is no duplicate; each further one gives a line, so two wheels give one.
  EXPECT_EQ(log.count("[ERROR]: A node with existing name Wheel was found during the load of models/car.fbx resource!"), 1u);
  wheels = 3;
  (void)l.load("models/car.fbx");
  // The capture still holds the line of the first load, hence 1 + 2. The shorter search text
  // leaves out the path and matches both loads.
  EXPECT_EQ(log.count("[ERROR]: A node with existing name Wheel was found"), 1u + 2u);  // three wheels, two lines

  l.loader.fbx_importer = [](Scene&, ResourceManager, std::shared_ptr<ResourceIo>, std::string,
                             ModelImportOptions) -> Task<Result<void, FbxImportError>> {
    // The error carries two texts: the first is shown to users, the second appears inside the
    // debug form of the load error.
    co_return Err{FbxImportError{"FBX: Version is not supported: 6100", "UnsupportedVersion(6100)"}};
  };
  auto failed = l.load("models/car.fbx");
  ASSERT_TRUE(failed.is_err());
  EXPECT_EQ(failed.error().display_text(), "FBX: Version is not supported: 6100");
  EXPECT_EQ(failed.error().debug_text(), "LoadError(Some(Fbx(UnsupportedVersion(6100))))");
}

// Binary scenes are copied byte for byte and text scenes are rewritten as binary. A native file
// too short for its mark is an error, while an FBX file of the same three bytes is copied as it
// is, its content unread.
TEST(ModelLoader, ConvertCopiesOrTurnsTextIntoBinary) {
  Loading l;
  Scene scene = two_pivots();
  const std::vector<uint8_t> binary = testing::save_scene(scene, false);
  l.put("b.rgs", binary);
  l.put("t.rgs", testing::save_scene(scene, true));
  l.put("short.rgs", {1, 2, 3});
  l.put("car.fbx", {1, 2, 3});
  ASSERT_TRUE(block_on(l.loader.convert("b.rgs", "b2.rgs", l.io)).is_ok());
  EXPECT_EQ(*l.io->get("b2.rgs"), std::string(binary.begin(), binary.end()));
  ASSERT_TRUE(block_on(l.loader.convert("t.rgs", "t2.rgs", l.io)).is_ok());
  EXPECT_EQ(l.io->get("t2.rgs")->substr(0, 4), "TBAF");
  EXPECT_EQ(block_on(l.loader.convert("short.rgs", "s2.rgs", l.io)).error().to_string(), "Unknown format!");
  ASSERT_TRUE(block_on(l.loader.convert("car.fbx", "car2.fbx", l.io)).is_ok());
  EXPECT_EQ(*l.io->get("car2.fbx"), std::string("\x01\x02\x03"));
}

// Renaming a node in the copy must leave the original's node findable by its old name, which shows
// that the two scenes share no nodes.
TEST(ModelData, CloneIsIndependentAndItsOwnVisitIsEmpty) {
  Model model(NodeMapping::UseHandles, two_pivots());
  auto copy = model.try_clone_box();
  Model& c = static_cast<Model&>(*copy);
  EXPECT_EQ(c.mapping, NodeMapping::UseHandles);
  // Looked up in the copy, because the handle is used on the copy's graph.
  Handle<Node> b = c.scene().graph.find_by_name_from_root("b")->handle;
  c.scene().graph.node(b).base_mut().set_name(std::string_view("changed"));
  EXPECT_TRUE(model.scene().graph.find_by_name_from_root("b").has_value());
  Visitor writer;
  ASSERT_TRUE(model.visit("Model", writer).is_ok());
  // The written text holds no graph: visiting the model data does not store its scene.
  EXPECT_EQ(save_ascii_to_string(writer).find("Graph"), std::string::npos);
  EXPECT_EQ(model.debug_text().rfind("Model { mapping: UseHandles, scene: Scene {", 0), 0u);
}

}  // namespace
}  // namespace tesmo
