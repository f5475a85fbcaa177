/*
 * Drives the FBX import steps over arbitrary bytes and throws their results away. The same bytes
 * go to both readers in turn, and run_scene takes each document that was read through scene
 * building and then visits its components.
 */
#include "import/fbx/testing/fuzz_entry.hpp"

#include "import/fbx/surface_builder.hpp"
#include "import/fbx/texture_slots.hpp"
#include "import/fbx/track_curves.hpp"

namespace tesmo::test {
namespace {

// Gives false only when no scene could be built; errors of the later steps do not count against
// it.
bool run_scene(const FbxDocument& document) {
  auto scene = FbxScene::from_document(document);
  if (scene.is_err()) return false;
  for (auto [handle, component] : scene->components.iter()) {
    if (const FbxModel* model = component.get<FbxModel>()) {
      for (Handle<FbxComponent> g : model->geoms) {
        const FbxMeshGeometry* geometry = scene->get<FbxMeshGeometry>(g);
        // A geoms handle may lead to no mesh geometry, so the lookup is checked before use.
        if (!geometry) continue;
        auto surfaces = fbx_build_geometry_surfaces(*scene, *model, *geometry);
        if (surfaces.is_err()) continue;
        for (const FbxSurfaceBuilder& surface : surfaces->surfaces) (void)fbx_surface_bones(surface.vertex_weights);
      }
      (void)fbx_model_track_curves(*scene, *model);
    } else if (const FbxTexture* texture = component.get<FbxTexture>()) {
      (void)texture->get_file_path(*scene);
    } else if (const FbxMaterial* material = component.get<FbxMaterial>()) {
      for (const auto& [name, t] : material->textures) (void)fbx_texture_slot(name);
    }
  }
  return true;
}

}  // namespace

int fbx_fuzz_one(std::span<const uint8_t> bytes) {
  int scenes = 0;
  // Each true adds one, so the sum is 0, 1 or 2.
  if (auto document = read_binary(bytes); document.is_ok()) scenes += run_scene(*document);
  if (auto document = read_ascii(bytes); document.is_ok()) scenes += run_scene(*document);
  return scenes;
}

}  // namespace tesmo::test
