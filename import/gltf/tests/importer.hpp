// Test support: a resource manager over files held in memory, with the texture loader, and the
// import run to its end on the calling thread.
#pragma once

#include <memory>

#include "import/gltf/import.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/scene_record.hpp"

namespace tesmo::test {

struct Importer {
  Importer();
  ~Importer();

  Result<void, GltfLoadError> run(std::span<const uint8_t> bytes, Scene& scene, std::string path = "models/m.glb",
                                  ModelImportOptions options = {});
  // The error's display text, or "" after a success.
  std::string error(std::span<const uint8_t> bytes, std::string path = "models/m.glb", ModelImportOptions options = {});

  std::shared_ptr<MemoryIo> io;
  std::shared_ptr<TaskPool> pool;
  ResourceManager manager;
  // Handed to every import; empty leaves the animations out.
  AnimationImportStep animation_step;
};

}  // namespace tesmo::test
