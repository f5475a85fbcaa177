// The steps of the scene loader, as tests need them until the model loaders land: the shared
// values on a reading visitor's blackboard, a blank scene, the read, waiting for the resources
// the scene uses, and the resolve. The model loaders replace this with the real loader.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/dyntype.hpp"
#include "core/node_mapping.hpp"
#include "core/visitor/visitor.hpp"
#include "resource/manager.hpp"
#include "scene/model.hpp"
#include "scene/scene_record.hpp"
#include "scene/serialization_context.hpp"

namespace tesmo::testing {

// A manager that reads embedded surface data, materials, shaders, textures, tile sets, brushes,
// tile-map data and tile colliders and knows the built-in shaders, shapes, the default texture
// and the sky-box faces. Its registry is loaded.
std::shared_ptr<ResourceManager> scene_reading_manager();

struct SceneLoadingContext {
  std::shared_ptr<SerializationContext> serialization;
  std::shared_ptr<DynTypeConstructorContainer> dyn_types;
  std::shared_ptr<ResourceManager> manager;
};
// The engine's registered node kinds and the probe node, the test script, and
// scene_reading_manager().
SceneLoadingContext scene_loading_context();

// The scene under "Scene", in the binary form or the text form.
std::vector<uint8_t> save_scene(Scene& scene, bool text);

// Reads a scene file into a blank scene, waits for every resource it uses to finish loading,
// then resolves it when asked to.
Result<Scene, VisitError> load_scene(std::span<const uint8_t> bytes, const SceneLoadingContext& context,
                                     bool resolve = true);

// A loaded model holding the scene, as a loader hands it over (External, Ok), listed in the
// manager so that scenes read through it find the same resource by its uuid.
Resource<Model> add_model_resource(ResourceManager& manager, NodeMapping mapping, Scene scene);

}  // namespace tesmo::testing
