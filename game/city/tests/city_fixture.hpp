// Test support of the city's tests: a resource manager over the file system that loads glTF
// models, the catalogue of the generated assets (loaded once per test program), hand-made
// catalogues and a scene to spawn into.
#pragma once

#include <memory>

#include "game/city/catalog.hpp"
#include "resource/manager.hpp"
#include "scene/scene_record.hpp"

namespace ravonta::test {

struct Loading {
  Loading();
  ~Loading();
  std::shared_ptr<tesmo::TaskPool> pool;
  tesmo::ResourceManager manager;
  std::string registry_folder;
};

// The game's generated assets, loaded from the build's "assets" folder (the tests' working
// directory) on first use.
const AssetCatalog& game_catalog();

// Runs load_assets with the working directory changed to `folder` for the call. Each folder
// needs a manager of its own: the manager knows its resources by their relative paths.
AssetCatalog load_assets_in(const std::string& folder, const Loading& loading);

// A model resource loaded from the generated assets by name.
ModelResource game_model(const std::string& name);

}  // namespace ravonta::test
