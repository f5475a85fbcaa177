/*
 * Lets tests convert FBX text or a parsed scene synchronously, with files held in memory. Text is
 * parsed first and then takes the same path as a parsed scene, so both use one manager and its
 * texture loader.
 */
#include "import/fbx/convert/tests/converter.hpp"

#include <gtest/gtest.h>

#include "import/fbx/testing/binary_writer.hpp"
#include "import/fbx/testing/scene_text.hpp"
#include "texture/loader.hpp"

namespace tesmo::test {

// The manager is built from io and pool, so both must be initialised before it.
Converter::Converter() : io(std::make_shared<MemoryIo>()), pool(std::make_shared<TaskPool>(1)), manager(io, pool) {
  auto s = manager.state();
  set_loader(*lock_with_timeout(*s->loaders), std::make_unique<TextureLoader>());
}

Converter::~Converter() = default;

Result<void, FbxError> Converter::run(std::string_view text, Scene& scene, std::string path,
                                      MaterialSearchOptions search) {
  auto fbx = read_fbx_scene(bytes_of(text));
  if (fbx.is_err()) return Err{std::move(fbx).error()};
  return run_scene(*fbx, scene, std::move(path), std::move(search));
}

Result<void, FbxError> Converter::run_scene(const FbxScene& fbx, Scene& scene, std::string path,
                                            MaterialSearchOptions search) {
  // Blocking here keeps the borrowed scenes alive until the task ends.
  return block_on(convert_fbx_scene(fbx, manager, scene, std::move(path), std::move(search)));
}

Handle<Node> node_named(const Scene& scene, std::string_view name) {
  auto found = scene.graph.find_by_name_from_root(name);
  // Records a failure without stopping the test; the caller then gets an empty handle.
  EXPECT_TRUE(found.has_value()) << name;
  return found ? found->handle : Handle<Node>();
}

}  // namespace tesmo::test
