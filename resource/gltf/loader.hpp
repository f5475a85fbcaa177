// The resource loader of glTF files ("gltf", "glb"): a Model whose scene holds the imported
// nodes under a root named after the file, with unique node names.
#pragma once

#include <memory>
#include <string>

#include "resource/loader.hpp"
#include "resource/manager.hpp"
#include "resource/model/options.hpp"

namespace tesmo {

class GltfLoader final : public ResourceLoader {
 public:
  explicit GltfLoader(ResourceManager resource_manager) : resource_manager(std::move(resource_manager)) {}

  std::vector<std::string_view> extensions() const override { return {"gltf", "glb"}; }
  Uuid data_type_uuid() const override;
  LoaderFuture load(std::string path, std::shared_ptr<ResourceIo> io) override;
  Task<std::unique_ptr<ImportOptions>> try_load_import_settings(std::string path,
                                                                std::shared_ptr<ResourceIo> io) override;
  std::unique_ptr<ImportOptions> default_import_options() const override;

  ModelImportOptions default_options;
  ResourceManager resource_manager;
};

}  // namespace tesmo
