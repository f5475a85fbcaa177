/*
 * Carries scenes to bytes and back for tests. A context bundles the constructors for nodes,
 * scripts and dynamic types with a resource manager; load_scene puts all of them on the reader's
 * blackboard, reads, waits for resources and then resolves. Saving needs no context, only the
 * scene. A context can serve several loads, since load_scene takes it as const and shares its
 * pointers with the reader.
 */
#include "scene/testing/scene_loading.hpp"

#include "core/dyntype_constructors.hpp"
#include "core/task/task.hpp"
#include "material/builtin/builtin_shaders.hpp"
#include "material/material_data.hpp"
#include "material/shader/shader.hpp"
#include "resource/collect.hpp"
#include "scene/scene_loader.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/mesh/builtin_surfaces.hpp"
#include "scene/mesh/surface_data.hpp"
#include "scene/testing/test_nodes.hpp"
#include "scene/tilemap/brush.hpp"
#include "scene/tilemap/data.hpp"
#include "scene/tilemap/tileset.hpp"
#include "texture/loader.hpp"
#include "texture/texture_data.hpp"

namespace tesmo::testing {

std::shared_ptr<ResourceManager> scene_reading_manager() {
  auto manager = std::make_shared<ResourceManager>(std::make_shared<test::MemoryIo>(), std::make_shared<TaskPool>(1));
  {
    // The inner block ends the life of state before load_registry runs on the same manager.
    auto state = manager->state();
    add_constructor<SurfaceData>(*state->constructors);
    add_constructor<Material>(*state->constructors);
    add_constructor<Shader>(*state->constructors);
    add_constructor<Texture>(*state->constructors);
    add_constructor<CustomTileCollider>(*state->constructors);
    add_constructor<TileSet>(*state->constructors);
    add_constructor<TileMapBrush>(*state->constructors);
    add_constructor<TileMapData>(*state->constructors);
    for (const BuiltInResource* record : builtin_shaders()) state->add_built_in(*record);
    for (const BuiltInResource* record : builtin_surfaces()) state->add_built_in(*record);
    state->add_built_in(default_texture_built_in());
    for (const BuiltInSkyBoxFace& face : builtin_sky_box_faces())
      state->add_built_in(BuiltInResource{std::string(face.name), std::nullopt, face.texture.untyped()});
  }
  manager->load_registry();
  return manager;
}

SceneLoadingContext scene_loading_context() {
  SceneLoadingContext context;
  context.serialization = std::make_shared<SerializationContext>();
  context.serialization->node_constructors = NodeTypeRegistry::build();
  // The probe node is not one of the engine's kinds, so it is added by hand to let scenes that
  // hold one be read back.
  context.serialization->node_constructors.add(
      ProbeNode::KIND_UUID, NodeConstructor{{}, [] { return Node::make(ProbeNode()); }, "", "tesmo-impl"});
  context.serialization->script_constructors.add<TestScript>("TestScript");
  context.dyn_types = std::make_shared<DynTypeConstructorContainer>();
  context.manager = scene_reading_manager();
  return context;
}

// A scene that fails to write ends in fatal rather than in an error for the caller.
std::vector<uint8_t> save_scene(Scene& scene, bool text) {
  Visitor writer;
  VisitResult written = scene.visit("Scene", writer);
  if (written.is_err()) fatal("The test scene cannot be written: " + written.error().to_string());
  if (text) {
    std::string form = save_ascii_to_string(writer);
    return std::vector<uint8_t>(form.begin(), form.end());
  }
  return save_binary_to_vec(writer).value();
}

Result<Scene, VisitError> load_scene(std::span<const uint8_t> bytes, const SceneLoadingContext& context,
                                     bool resolve) {
  Visitor reader = TESMO_TRY(load_from_bytes(bytes));
  // The shared values must be on the blackboard before the visit, which looks them up while it
  // makes nodes, scripts and resources.
  reader.blackboard_insert(context.serialization);
  reader.blackboard_insert(context.dyn_types);
  reader.blackboard_insert(context.manager);
  Scene scene = Scene::new_blank();
  TESMO_TRY_VOID(scene.visit("Scene", reader));
  ResourceSet used;
  collect_scene_resources(scene, used);
  // The outcome of each wait is dropped: a resource that fails to load does not fail the scene.
  for (const UntypedResource& resource : used)
    if (resource.is_loading()) (void)block_on(resource);
  // Comes after the wait, so that resolving meets resources that are no longer loading. With
  // resolve false the caller gets the scene as read.
  if (resolve) scene.resolve();
  return scene;
}

// Each call draws a new uuid, so two calls with equal scenes give two separate resources. The
// manager is handed the resource before it is moved into the result.
Resource<Model> add_model_resource(ResourceManager& manager, NodeMapping mapping, Scene scene) {
  UntypedResource untyped = UntypedResource::new_ok(Uuid::new_v4(), ResourceKind::External,
                                                    std::make_unique<Model>(mapping, std::move(scene)));
  manager.state()->add_resource(untyped);
  return Resource<Model>(std::move(untyped));
}

}  // namespace tesmo::testing
