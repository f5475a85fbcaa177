// FBX materials onto the standard shader, with their textures found beside the model or decoded
// from the file.
#include "core/log.hpp"
#include "import/fbx/convert/convert.hpp"
#include "import/fbx/texture_slots.hpp"
#include "import/model/texture_search.hpp"
#include "resource/path.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

// Goes through all components and picks out the materials, waiting for each texture search before
// starting the next. The map is keyed by the material's component handle, which convert_fbx_mesh
// looks up from the model's material list. The task holds fbx by reference across its waits, so
// the scene has to outlive it.
Task<Result<FbxMaterialMap, FbxError>> convert_fbx_materials(const FbxScene& fbx, ResourceManager manager,
                                                            std::string model_path, MaterialSearchOptions search) {
  FbxMaterialMap map;
  std::shared_ptr<ResourceIo> io = manager.state()->resource_io;
  for (auto [handle, component] : fbx.components.iter()) {
    const FbxMaterial* fbx_material = component.get<FbxMaterial>();
    if (!fbx_material) continue;
    Material material = Material::standard();
    // A fresh material has no texture under "properties", so this cannot fail.
    (void)material.set_property("diffuseColor", MaterialColor(fbx_material->diffuse_color));

    for (const auto& [property, texture_handle] : fbx_material->textures) {
      const FbxTexture* texture = fbx.get<FbxTexture>(texture_handle);
      if (!texture) co_return Err{FbxError::of(FbxError::Kind::UnexpectedType)};
      const std::string path = texture->get_file_path(fbx);
      std::optional<std::string_view> file_name = path_file_name(path);
      // Without a file name the texture is skipped and nothing is logged. The test comes before
      // the look at content, so it applies to embedded images too.
      if (!file_name || file_name->empty()) continue;

      // Filled by one of the two branches below. Each failure there goes on to the next texture,
      // so past them it holds a value.
      std::optional<TextureResource> resource;
      // Embedded content takes precedence: when there is any, no file is searched for, even if
      // decoding fails.
      if (!texture->content.empty()) {
        auto decoded = texture_resource::load_from_memory(Uuid::new_v4(), ResourceKind::External, texture->content,
                                                          TextureImportOptions{});
        if (decoded.is_err()) {
          Log::warn("Unable to decode the texture " + std::string(*file_name) + " embedded in 3D model " + model_path +
                    ": " + decoded.error().text());
          continue;
        }
        resource = std::move(decoded).value();
      } else {
        auto find = find_model_texture(std::string(*file_name), path, model_path, search, io);
        std::optional<std::string> found = co_await find;
        if (!found) {
          Log::warn("Unable to find a texture " + std::string(*file_name) + " for 3D model " + model_path + " using " +
                    search.debug_text() + " option!");
          continue;
        }
        // Loads in the background; a file that fails leaves its error state bound.
        auto requested = manager.request<Texture>(*found);
        if (requested.is_err()) {
          Log::warn("Unable to request a texture " + *found + " for 3D model " + model_path + ": " +
                    requested.error());
          continue;
        }
        resource = std::move(requested).value();
      }
      // A property that fbx_texture_slot does not map binds nothing, and its resource is let go at
      // the end of this turn.
      if (std::optional<std::string_view> slot = fbx_texture_slot(property)) material.bind(*slot, std::move(resource));
    }
    // The material is moved in only now, once its textures are bound, and its resource is created
    // already loaded under a fresh id.
    map.emplace(handle, MaterialResource(UntypedResource::new_ok(Uuid::new_v4(), ResourceKind::Embedded,
                                                                 std::make_unique<Material>(std::move(material)))));
  }
  co_return map;
}

}  // namespace tesmo
