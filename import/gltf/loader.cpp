/*
 * Carries one glTF load from path to finished Model: import options, file bytes, import into a
 * fresh scene, then unique names. `load` copies the loader's settings into a free coroutine, which
 * therefore does not use the loader object while it runs. The scene is local to that coroutine, so
 * a failed load drops whatever was already added to it.
 */
#include "import/gltf/loader.hpp"

#include "core/utf8.hpp"
#include "import/gltf/import.hpp"
#include "import/gltf/node_names.hpp"
#include "scene/model.hpp"
#include "scene/scene_record.hpp"

namespace tesmo {

namespace {

LoaderFuture load_gltf(std::string path, std::shared_ptr<ResourceIo> io, ModelImportOptions defaults,
                       std::weak_ptr<Mutex<ResourceManagerState>> manager_state, AnimationImportStep animation_step) {
  std::shared_ptr<Mutex<ResourceManagerState>> state = manager_state.lock();
  // The weak handle finds nothing once the manager is gone; the load then ends before any file is
  // read.
  if (!state)
    co_return Err{load_error_from(VisitError::user("Resource manager must be available when loading models!"))};
  ResourceManager manager(std::move(state));
  auto read_options = try_read_import_options(path, io);
  std::optional<ModelImportOptions> options = co_await read_options;
  Scene scene;
  // Options found for the file replace the defaults as a whole; the two are not merged.
  GltfLoadContext context{path, options ? std::move(*options) : std::move(defaults), io, manager,
                          std::move(animation_step)};
  std::optional<std::string_view> file_name = path_file_name(path);
  if (!file_name) co_return Err{load_error_from(GltfLoadError::of(GltfLoadError::Kind::InvalidPath))};
  scene.graph.node(scene.graph.root()).base_mut().set_name(std::string_view(decode_utf8_lossy(*file_name)));
  auto load = io->load_file(path);
  auto bytes = co_await load;
  if (bytes.is_err()) co_return Err{load_error_from(GltfLoadError::from(std::move(bytes).error()))};
  auto import = import_gltf(*bytes, scene.graph, std::move(context));
  auto imported = co_await import;
  if (imported.is_err()) co_return Err{load_error_from(std::move(imported).error())};
  // Runs after the import because new names are built from the ancestors' names, the root's
  // included.
  make_node_names_unique(path, scene.graph);
  co_return std::unique_ptr<ResourceData>(std::make_unique<Model>(NodeMapping::UseNames, std::move(scene)));
}

}  // namespace

LoaderFuture GltfLoader::load(std::string path, std::shared_ptr<ResourceIo> io) {
  return load_gltf(std::move(path), std::move(io), default_options, manager_, animation_step);
}

}  // namespace tesmo
