// The resource loader of native scene files ("rgs") and FBX files ("fbx") as models. Native
// scenes go through the scene loader; FBX files through the importer the FBX module hands in.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/dyntype.hpp"
#include "core/visitor/error.hpp"
#include "resource/loader.hpp"
#include "resource/manager.hpp"
#include "import/model/options.hpp"
#include "scene/model.hpp"
#include "scene/serialization_context.hpp"

namespace tesmo {

// What the FBX import reports: its error's display and debug texts.
struct FbxImportError {
  std::string text;
  std::string debug;
};

// Fills the scene from the FBX file at `path`.
using FbxImporter = std::function<Task<Result<void, FbxImportError>>(
    Scene& scene, ResourceManager manager, std::shared_ptr<ResourceIo> io, std::string path, ModelImportOptions options)>;

struct ModelFileError {
  enum class Kind : uint8_t { Visit, NotSupported, Fbx };
  Kind kind = Kind::NotSupported;
  VisitError visit = VisitError::not_supported_format();
  std::string message;  // NotSupported
  FbxImportError fbx;

  // "An error occurred while reading a data source: {}", "Model format is not supported: {}", or
  // the FBX error's own text.
  std::string to_string() const;
  std::string debug_text() const;
};

// The lower-cased extension (full Unicode mapping, invalid bytes replaced), "" when there is none.
std::string model_extension(std::string_view path);

// The model of a native scene (UseHandles) or an FBX file (UseNames, its root named after the
// file, namesakes reported).
Task<Result<Model, ModelFileError>> load_model_file(std::string path, ModelImportOptions options,
                                                    std::shared_ptr<ResourceIo> io,
                                                    std::shared_ptr<SerializationContext> serialization,
                                                    std::shared_ptr<DynTypeConstructorContainer> dyn_types,
                                                    ResourceManager manager, FbxImporter fbx_importer);

class ModelLoader final : public ModelResourceLoader {
 public:
  // Holds the manager's state weakly: the manager owns its loaders, so a strong handle here
  // would keep both alive for ever.
  ModelLoader(const ResourceManager& manager, std::shared_ptr<SerializationContext> serialization,
              std::shared_ptr<DynTypeConstructorContainer> dyn_types)
      : serialization(std::move(serialization)), dyn_types(std::move(dyn_types)), manager_(manager.shared_state()) {}

  std::vector<std::string_view> extensions() const override { return {"rgs", "fbx"}; }
  bool is_native_extension(std::string_view extension) const override;
  LoaderFuture load(std::string path, std::shared_ptr<ResourceIo> io) override;

  std::shared_ptr<SerializationContext> serialization;
  std::shared_ptr<DynTypeConstructorContainer> dyn_types;
  // Empty until the FBX import is registered: FBX files then fail with an FBX error.
  FbxImporter fbx_importer;

 private:
  std::weak_ptr<Mutex<ResourceManagerState>> manager_;
};

}  // namespace tesmo
