// Test support: FBX text or bytes converted into a fresh scene by a resource manager over files
// held in memory (with the texture loader), run to its end on the calling thread.
#pragma once

#include <memory>
#include <string>

#include "import/fbx/convert/convert.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/scene_record.hpp"

namespace tesmo::test {

struct Converter {
  Converter();
  ~Converter();

  // The text fixture read as it stands.
  Result<void, FbxError> run(std::string_view text, Scene& scene, std::string path = "models/m.fbx",
                             MaterialSearchOptions search = {});
  Result<void, FbxError> run_scene(const FbxScene& fbx, Scene& scene, std::string path = "models/m.fbx",
                                   MaterialSearchOptions search = {});

  std::shared_ptr<MemoryIo> io;
  std::shared_ptr<TaskPool> pool;
  ResourceManager manager;
};

// The node of that name below the root, which must be there.
Handle<Node> node_named(const Scene& scene, std::string_view name);

}  // namespace tesmo::test
