// The scene loader: reading native scene files in either form, and finishing them once the
// resources they use have loaded.
#include <gtest/gtest.h>

#include "resource/testing/fakes.hpp"
#include "scene/pivot.hpp"
#include "scene/scene_loader.hpp"
#include "scene/testing/scene_loading.hpp"
#include "scene/testing/test_nodes.hpp"

namespace tesmo {
namespace {


// The io here is the same object the manager uses, so a file put into it is seen both by read_file
// and by the manager's own requests. Keep context declared above io: members are initialized in
// declaration order, and io is taken out of the manager's state. The static cast relies on that
// state holding a MemoryIo.
struct Files {
  testing::SceneLoadingContext context = testing::scene_loading_context();
  std::shared_ptr<test::MemoryIo> io = std::static_pointer_cast<test::MemoryIo>(context.manager->state()->resource_io);

  void put(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::lock_guard l(io->mutex);
    io->files[path] = bytes;
  }
  // Runs only the first half of a load and hands back the result unopened, so that tests of
  // refused files can check the error text.
  Result<SceneLoader, VisitError> read(const std::string& path) {
    return block_on(SceneLoader::read_file(path, io, context.serialization, context.dyn_types, *context.manager));
  }
  Scene load(const std::string& path) {
    auto loader = read(path);
    // The streamed message is evaluated only when the expectation fails, so error() is not called
    // on a successful result.
    EXPECT_TRUE(loader.is_ok()) << loader.error().to_string();
    return block_on(SceneLoader::finish(std::move(loader).value()));
  }
};

// A root and one pivot, no sky box: a scene that uses no resource.
Scene named_scene() {
  Scene scene;
  // A fresh Scene carries the built-in sky box, whose faces would be collected as used resources.
  // Without it, the resource counts in the tests below come only from what each test adds.
  scene.sky_box.set_value_and_mark_modified(std::nullopt);
  PivotBuilder(BaseBuilder().with_name("first")).build(scene.graph);
  return scene;
}

TEST(SceneLoader, BothFormsRead) {
  Files f;
  Scene scene = named_scene();
  f.put("text.rgs", testing::save_scene(scene, true));
  f.put("binary.rgs", testing::save_scene(scene, false));
  // Both files have the same extension, so the loader has to tell text from binary by the
  // contents.
  for (const char* path : {"text.rgs", "binary.rgs"}) {
    Scene loaded = f.load(path);
    EXPECT_TRUE(loaded.graph.find_by_name_from_root("first").has_value()) << path;
  }
}

TEST(SceneLoader, RefusedFiles) {
  Files f;
  // Dereferencing the unique_ptr turns the temporary scene into an lvalue that lives until the end
  // of this statement, by which time the bytes have been produced.
  std::vector<uint8_t> text = testing::save_scene(*std::make_unique<Scene>(named_scene()), true);
  std::vector<uint8_t> other = text;
  // Only the first four bytes change and the rest stays a valid text scene, so it is the start of
  // the file that decides the refusal.
  std::copy_n("XXXX", 4, other.begin());
  // Three bytes, one fewer than the four overwritten above: a file too short to hold the full
  // marker gets the same error as a wrong one.
  f.put("short.rgs", {'T', 'T', 'A'});
  f.put("other.rgs", other);
  EXPECT_EQ(f.read("short.rgs").error().to_string(), "not supported format");
  EXPECT_EQ(f.read("other.rgs").error().to_string(), "not supported format");
  EXPECT_EQ(f.read("none.rgs").error().to_string(),
            "file load error: Io(\"No such file or directory (os error 2)\")");
  // A default-constructed Visitor is in write mode, which load_from_visitor refuses before it
  // looks for any scene data.
  Visitor writing;
  auto not_reading = SceneLoader::load_from_visitor("Scene", f.context.serialization, f.context.dyn_types,
                                                    *f.context.manager, writing, std::nullopt);
  EXPECT_EQ(not_reading.error().to_string(), "user defined error: Visitor must be in read mode!");

  // Before the registry is loaded nothing is read.
  auto io = std::make_shared<test::MemoryIo>();
  // This io holds no none.rgs either, yet the expected error names the registry and not the file,
  // so the registry check must come before the file is read.
  ResourceManager unloaded(io, std::make_shared<TaskPool>(1));
  auto early = block_on(SceneLoader::read_file("none.rgs", io, f.context.serialization, f.context.dyn_types, unloaded));
  EXPECT_EQ(early.error().to_string(),
            "user defined error: Unable to load a scene from none.rgs path, because the resource registry isn't loaded!");
}

TEST(SceneLoader, FinishLogsAndResolves) {
  Files f;
  f.put("plain.rgs", testing::save_scene(*std::make_unique<Scene>(named_scene()), true));
  // Capture starts after the scene is saved, because the comparison below covers every captured
  // line in exact order.
  test::LogCapture log;
  f.load("plain.rgs");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "[INFO]: SceneLoader::finish() - Collecting resources used by the scene...",
                             "[INFO]: SceneLoader::finish() - 0 resources collected. Waiting them to load...",
                             "[INFO]: SceneLoader::finish() - All 0 resources have finished loading.",
                             "[INFO]: Starting resolve...",
                             "[INFO]: Resolving graph...",
                             "[INFO]: Original handles resolved!",
                             "[INFO]: Checking integrity...",
                             "[INFO]: Integrity restored for 0 instances! 0 new nodes were added!",
                             "[INFO]: Graph resolved successfully!",
                             "[INFO]: Resolve succeeded!",
                         }));
}

TEST(SceneLoader, AFailedResourceIsLoggedOnceAndTheSceneStillResolves) {
  Files f;
  Scene scene = named_scene();
  // Two nodes instantiated from one model file that no loader reads.
  UntypedResource missing = f.context.manager->request_untyped("models/gone.rgs").value();
  (void)test::wait(missing);
  // Both pivots hold the same resource, so it is collected once, giving 1 and not 2, and its
  // failure is logged once.
  for (int i = 0; i < 2; ++i) {
    Handle<Node> h = PivotBuilder(BaseBuilder()).build(scene.graph);
    scene.graph.node(h).base_mut().set_resource(Resource<Model>::adopt(missing));
  }
  f.put("uses.rgs", testing::save_scene(scene, true));
  test::LogCapture log;
  Scene loaded = f.load("uses.rgs");
  EXPECT_EQ(log.count("[INFO]: SceneLoader::finish() - 1 resources collected. Waiting them to load..."), 1u);
  EXPECT_EQ(log.count("[ERROR]: Scene resource loading error: LoadError("), 1u);
  // A failed resource does not stop finish: the scene is resolved all the same.
  EXPECT_EQ(log.count("[INFO]: Resolve succeeded!"), 1u);
}

TEST(SceneLoader, TheSkyBoxFacesAreWaitedFor) {
  Files f;
  Scene scene = named_scene();
  // The first dereference reaches the optional and the second the sky box, which is copied before
  // the temporary Scene is destroyed.
  SkyBox sky = **Scene().sky_box;
  sky.left.reset();
  sky.right.reset();
  sky.top.reset();
  sky.bottom.reset();
  scene.sky_box.set_value_and_mark_modified(sky);
  f.put("sky.rgs", testing::save_scene(scene, true));
  test::LogCapture log;
  Scene loaded = f.load("sky.rgs");
  // Clearing left, right, top and bottom leaves two faces with a texture, hence 2.
  EXPECT_EQ(log.count("[INFO]: SceneLoader::finish() - 2 resources collected. Waiting them to load..."), 1u);
  ASSERT_TRUE(loaded.sky_box->has_value());
  EXPECT_TRUE((*loaded.sky_box)->front.has_value());
  EXPECT_FALSE((*loaded.sky_box)->left.has_value());
}

TEST(SceneLoader, TheScenesOwnResourceIsNotWaitedFor) {
  Files f;
  // The loader must be registered before the request below, so that it is there when self.txt is
  // looked up.
  set_loader(*lock_with_timeout(*f.context.manager->state()->loaders), std::make_unique<test::TextLoader>());
  Scene scene = named_scene();
  // A node linked to the resource registered under the scene file's own path.
  UntypedResource own = f.context.manager->request_untyped("self.txt").value();
  (void)test::wait(own);
  Handle<Node> h = PivotBuilder(BaseBuilder()).build(scene.graph);
  scene.graph.node(h).base_mut().set_resource(Resource<Model>::adopt(own));
  // The scene is saved under the very path its node's resource was requested with. That resource
  // is the only one in use, so leaving it out brings the count to 0 where it would otherwise be 1.
  f.put("self.txt", testing::save_scene(scene, true));
  test::LogCapture log;
  f.load("self.txt");
  EXPECT_EQ(log.count("[INFO]: SceneLoader::finish() - 0 resources collected. Waiting them to load..."), 1u);
}

}  // namespace
}  // namespace tesmo
