// The resource loader of glTF files ("gltf", "glb"): a Model whose scene holds the imported
// nodes under a root named after the file, with unique node names.
#pragma once

#include <memory>
#include <string>

#include "resource/loader.hpp"
#include "resource/manager.hpp"
#include "import/model/imported_animation.hpp"
#include "import/model/options.hpp"

namespace tesmo {

class GltfLoader final : public ModelResourceLoader {
 public:
  // Holds the manager's state weakly: the manager owns its loaders, so a strong handle here
  // would keep both alive for ever.
  explicit GltfLoader(const ResourceManager& manager) : manager_(manager.shared_state()) {}

  std::vector<std::string_view> extensions() const override { return {"gltf", "glb"}; }
  LoaderFuture load(std::string path, std::shared_ptr<ResourceIo> io) override;

  // Empty until the animation system hands its step in: the files' animations are then left out.
  AnimationImportStep animation_step;

 private:
  std::weak_ptr<Mutex<ResourceManagerState>> manager_;
};

}  // namespace tesmo
