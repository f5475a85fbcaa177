// The loader of native scene files ("rgs": a visitor file, text or binary, whose top region is
// "Scene"), in two stages: reading the file into a scene, then finishing it once every resource
// it uses has loaded.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/dyntype.hpp"
#include "core/task/task.hpp"
#include "core/visitor/error.hpp"
#include "resource/collect.hpp"
#include "resource/io.hpp"
#include "resource/manager.hpp"
#include "scene/scene_record.hpp"
#include "scene/serialization_context.hpp"

namespace tesmo {

// Adds every resource the scene uses to `out`, as collect_used_resources over the scene does.
void collect_scene_resources(const Scene& scene, ResourceSet& out);

class SceneLoader {
 public:
  // Refuses to read while the resource registry is not loaded; "TTAX" is tried before "TBAF".
  static Task<Result<SceneLoader, VisitError>> read_file(std::string path, std::shared_ptr<ResourceIo> io,
                                                         std::shared_ptr<SerializationContext> serialization,
                                                         std::shared_ptr<DynTypeConstructorContainer> dyn_types,
                                                         ResourceManager manager);
  // Puts the three shared values on the visitor's blackboard and reads a blank scene under
  // `region`.
  static Result<SceneLoader, VisitError> load_from_visitor(std::string_view region,
                                                           std::shared_ptr<SerializationContext> serialization,
                                                           std::shared_ptr<DynTypeConstructorContainer> dyn_types,
                                                           ResourceManager manager, Visitor& visitor,
                                                           std::optional<std::string> path);
  // Waits for every resource the scene uses (but those registered under the scene's own path)
  // and for the sky box's faces, logging each that failed, then resolves the scene. Never fails.
  static Task<Scene> finish(SceneLoader loader);

  std::optional<std::string> path;
  Scene scene;
  ResourceManager resource_manager;
};

}  // namespace tesmo
