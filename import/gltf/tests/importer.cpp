/*
 * Runs one glTF import to completion against in-memory files, through a manager whose pool has one
 * thread. run() fills the caller's scene, while error() imports into a throwaway scene and keeps
 * just the text.
 */
#include "import/gltf/tests/importer.hpp"

#include "texture/loader.hpp"

namespace tesmo::test {

// The manager is built from io and pool, so both must stay declared before it.
Importer::Importer()
    : io(std::make_shared<MemoryIo>()), pool(std::make_shared<TaskPool>(1)), manager(io, pool) {
  auto s = manager.state();
  set_loader(*lock_with_timeout(*s->loaders), std::make_unique<TextureLoader>());
}

Importer::~Importer() = default;

Result<void, GltfLoadError> Importer::run(std::span<const uint8_t> bytes, Scene& scene, std::string path,
                                          ModelImportOptions options) {
  return block_on(import_gltf(bytes, scene.graph, GltfLoadContext{std::move(path), std::move(options), io, manager, animation_step}));
}

std::string Importer::error(std::span<const uint8_t> bytes, std::string path, ModelImportOptions options) {
  Scene scene;
  auto r = run(bytes, scene, std::move(path), std::move(options));
  return r.is_err() ? r.error().to_string() : std::string();
}

}  // namespace tesmo::test
