// A resource manager for reading scene data in tests: it makes the embedded surface data,
// materials, shaders and textures a stored value holds, and knows the built-in shaders and
// shapes. It goes on a reading visitor's blackboard; `more` adds constructors of other types.
#pragma once

#include <memory>

#include "core/function_ref.hpp"
#include "core/task/task_pool.hpp"
#include "material/builtin/builtin_shaders.hpp"
#include "material/material_data.hpp"
#include "resource/manager.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/mesh/builtin_surfaces.hpp"
#include "scene/mesh/surface_data.hpp"
#include "texture/texture_data.hpp"

namespace tesmo::test {

inline std::shared_ptr<ResourceManager> reading_manager(FunctionRef<void(ResourceManagerState&)> more = [](ResourceManagerState&) {}) {
  auto manager = std::make_shared<ResourceManager>(std::make_shared<MemoryIo>(), std::make_shared<TaskPool>(1));
  {
    auto state = manager->state();
    add_constructor<SurfaceData>(*state->constructors);
    add_constructor<Material>(*state->constructors);
    add_constructor<Shader>(*state->constructors);
    add_constructor<Texture>(*state->constructors);
    for (const BuiltInResource* record : builtin_shaders()) state->add_built_in(*record);
    for (const BuiltInResource* record : builtin_surfaces()) state->add_built_in(*record);
    more(*state);
  }
  manager->load_registry();
  return manager;
}

}  // namespace tesmo::test
