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
  explicit GltfLoader(ResourceManager resource_manager) : resource_manager(std::move(resource_manager)) {}

  std::vector<std::string_view> extensions() const override { return {"gltf", "glb"}; }
  LoaderFuture load(std::string path, std::shared_ptr<ResourceIo> io) override;

  ResourceManager resource_manager;
  // Empty until the animation system hands its step in: the files' animations are then left out.
  AnimationImportStep animation_step;
};

}  // namespace tesmo
