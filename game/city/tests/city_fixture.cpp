/*
 * Gives the tests real asset loading without touching the build folder. A Loading joins a task
 * pool to a resource manager, adds the texture and glTF loaders and keeps its registry in a
 * temporary folder. load_assets_in changes the working directory of the whole process, so nothing
 * else may use relative paths meanwhile. The shared catalogue is loaded through it once.
 */
#include "game/city/tests/city_fixture.hpp"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/task/task.hpp"
#include "core/task/task_pool.hpp"
#include "import/gltf/loader.hpp"
#include "resource/io.hpp"
#include "resource/loader.hpp"
#include "scene/model.hpp"
#include "texture/loader.hpp"

namespace ravonta::test {

Loading::Loading()
    : pool(std::make_shared<tesmo::TaskPool>(2)), manager(std::make_shared<tesmo::FsResourceIo>(), pool) {
  // mkdtemp writes the unique name over the X characters, so it needs a mutable string, and test
  // programs running side by side get separate folders.
  std::string folder = (std::filesystem::temp_directory_path() / "city-registry-XXXXXX").string();
  if (!::mkdtemp(folder.data())) std::abort();
  registry_folder = folder;
  auto state = manager.state();
  {
    auto loaders = tesmo::lock_with_timeout(*state->loaders);
    tesmo::set_loader(*loaders, std::make_unique<tesmo::TextureLoader>());
    tesmo::set_loader(*loaders, std::make_unique<tesmo::GltfLoader>(manager));
  }
  // No scan: it would write metadata files beside every resource of the build folder. The
  // registry starts empty and learns the model paths as they are requested.
  auto registry = tesmo::lock_with_timeout(*state->registry);
  registry->path = folder + "/test.registry";
  registry->loaded->store(true);
}

Loading::~Loading() {
  // With an error code remove_all reports failure instead of throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(registry_folder, ec);
}

AssetCatalog load_assets_in(const std::string& folder, const Loading& loading) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  AssetCatalog catalog = load_assets(loading.manager);
  std::filesystem::current_path(before);
  return catalog;
}

const AssetCatalog& game_catalog() {
  static Loading loading;
  static const AssetCatalog catalog = load_assets_in(TESMO_ASSETS_PARENT_DIR, loading);
  return catalog;
}

ModelResource game_model(const std::string& name) {
  const ModelResource* model = game_catalog().model(name);
  EXPECT_TRUE(model) << name;
  return *model;
}

}  // namespace ravonta::test
