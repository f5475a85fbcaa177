/*
 * Fills the tables the engine later draws on for resources and node kinds. One function passes the
 * node-type registry on to the animation module; the other works on the resource manager's state
 * in three stages: ready-made resources, constructors and loader objects. Both return nothing, so
 * their effect shows only in the objects they are given. Loaders that need the manager, the
 * serialization context or the constructor containers get them from the caller's arguments, so
 * those must exist before the call.
 */
#include "engine/registration.hpp"

#include "material/builtin/builtin_materials.hpp"
#include "material/builtin/builtin_shaders.hpp"
#include "material/material_data.hpp"
#include "material/material_loader.hpp"
#include "material/shader/shader.hpp"
#include "animation/import.hpp"
#include "animation/node_kinds.hpp"
#include "animation/record.hpp"
#include "resource/curve/curve_resource.hpp"
#include "import/fbx/convert/convert.hpp"
#include "import/gltf/loader.hpp"
#include "import/model/loader.hpp"
#include "scene/mesh/builtin_surfaces.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/mesh/surface_data.hpp"
#include "scene/mesh/surface_data_loader.hpp"
#include "scene/model.hpp"
#include "scene/pivot.hpp"
#include "scene/skybox.hpp"
#include "scene/tilemap/brush.hpp"
#include "scene/tilemap/data.hpp"
#include "scene/tilemap/tileset.hpp"
#include "sound/buffer.hpp"
#include "sound/hrtf.hpp"
#include "sound/loader.hpp"
#include "texture/loader.hpp"
#include "texture/texture_data.hpp"
#include "ui/builtin_fonts.hpp"
#include "ui/font_loader.hpp"
#include "ui/style.hpp"
#include "ui/ui_loader.hpp"
#include "ui/user_interface.hpp"
#include "core/dyntype_constructors.hpp"

namespace tesmo {

// The scene's kinds are registered by NodeTypeRegistry::build(); the kinds of modules above the
// scene join here.
void register_engine_node_kinds(NodeTypeRegistry& registry) { register_animation_node_kinds(registry); }

namespace {

// Turns a sky box face into the record add_built_in takes: name and extension are copied into
// strings of their own, the PNG bytes become the data source, and the typed texture is handed over
// untyped, since one record type serves shaders, fonts and surfaces as well.
BuiltInResource sky_box_face_record(const BuiltInSkyBoxFace& face) {
  return BuiltInResource{std::string(face.name), DataSource{std::string(face.extension), SourceBytes(face.png)},
                         face.texture.untyped()};
}

}  // namespace

// The built-ins, the sixteen data constructors and the fourteen loaders, each in its fixed order.
void register_engine_resource_types(const ResourceManager& resource_manager,
                                    const std::shared_ptr<SerializationContext>& serialization_context,
                                    const std::shared_ptr<ui::WidgetConstructorContainer>& widget_constructors,
                                    const std::shared_ptr<DynTypeConstructorContainer>& dyn_type_constructors) {
  // Held until the function returns, so the whole registration, loader construction included,
  // happens in one go. It is declared before the loaders' lock and therefore released after it.
  auto state = resource_manager.state();

  // This list and the materials below hold pointers that are dereferenced unchecked, so neither
  // may contain a null entry.
  for (const BuiltInResource* shader : builtin_shaders()) state->add_built_in(*shader);
  state->add_built_in(builtin_gltf_shader());
  // The faces do not come as finished records, so each is converted on the way in.
  for (const BuiltInSkyBoxFace& face : builtin_sky_box_faces()) state->add_built_in(sky_box_face_record(face));
  state->add_built_in(ui::default_font_built_in());
  state->add_built_in(ui::bold_font_built_in());
  state->add_built_in(ui::italic_font_built_in());
  state->add_built_in(ui::bold_italic_font_built_in());
  state->add_built_in(default_texture_built_in());
  state->add_built_in(pure_color_built_in());
  state->add_built_in(ui::default_style_built_in());
  state->add_built_in(ui::light_style_built_in());
  for (const BuiltInResource* material : builtin_materials()) state->add_built_in(*material);
  state->add_built_in(builtin_cube_surface());
  state->add_built_in(builtin_quad_surface());
  state->add_built_in(builtin_cylinder_surface());
  state->add_built_in(builtin_sphere_surface());
  state->add_built_in(builtin_cone_surface());
  state->add_built_in(builtin_torus_surface());

  // Passed on as the mutex, not as a locked table: unlike for the loaders below, no lock taken
  // here spans the calls.
  Mutex<ConstructorTable>& constructors = *state->constructors;
  add_constructor<Texture>(constructors);
  add_constructor<Shader>(constructors);
  add_constructor<Model>(constructors);
  add_constructor<CurveResourceState>(constructors);
  add_constructor<SoundBuffer>(constructors);
  add_constructor<HrirSphereResourceData>(constructors);
  add_constructor<Material>(constructors);
  add_constructor<ui::Font>(constructors);
  add_constructor<ui::UserInterface>(constructors);
  add_constructor<SurfaceData>(constructors);
  add_constructor<TileSet>(constructors);
  add_constructor<TileMapBrush>(constructors);
  // A data type can have a constructor without a loader of its own in the list below, as
  // TileMapData and CustomTileCollider show.
  add_constructor<TileMapData>(constructors);
  add_constructor<CustomTileCollider>(constructors);
  add_constructor<AnimationTracksData>(constructors);
  add_constructor<ui::Style>(constructors);

  auto loaders = lock_with_timeout(*state->loaders);
  // Kept in a variable first, because the animation step has to be set while the pointer still
  // owns the loader: after the std::move into set_loader it is null.
  auto gltf = std::make_unique<GltfLoader>(resource_manager);
  gltf->animation_step = add_imported_animations;
  (void)set_loader(*loaders, std::move(gltf));
  auto model = std::make_unique<ModelLoader>(resource_manager, serialization_context, dyn_type_constructors);
  // The FBX importer gets the same function as the glTF loader, so both formats share one way of
  // adding animations.
  model->fbx_importer = fbx_importer(add_imported_animations);
  (void)set_loader(*loaders, std::move(model));
  (void)set_loader(*loaders, std::make_unique<TextureLoader>(TextureImportOptions{}));
  (void)set_loader(*loaders, std::make_unique<SoundBufferLoader>());
  (void)set_loader(*loaders, std::make_unique<ShaderLoader>());
  (void)set_loader(*loaders, std::make_unique<CurveLoader>());
  (void)set_loader(*loaders, std::make_unique<HrirSphereLoader>());
  (void)set_loader(*loaders, std::make_unique<MaterialLoader>(resource_manager));
  (void)set_loader(*loaders, std::make_unique<ui::FontLoader>(ui::FontImportOptions{}, resource_manager));
  (void)set_loader(*loaders, std::make_unique<ui::UiSceneLoader>(resource_manager, widget_constructors,
                                                                 dyn_type_constructors));
  (void)set_loader(*loaders, std::make_unique<SurfaceDataLoader>());
  (void)set_loader(*loaders, std::make_unique<TileSetLoader>(resource_manager));
  (void)set_loader(*loaders, std::make_unique<TileMapBrushLoader>(resource_manager));
  (void)set_loader(*loaders, std::make_unique<ui::StyleLoader>(resource_manager));
}

}  // namespace tesmo
