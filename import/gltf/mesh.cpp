// The mesh and skin steps of the glTF import.
#include "core/log.hpp"
#include "import/gltf/primitive.hpp"
#include "import/gltf/steps.hpp"

namespace tesmo {

// Gives one list per skin, empty ones included, so that a list's position is the glTF skin index
// that import_nodes compares with.
std::vector<std::vector<SkinJoint>> read_skin_joints(const gltf::Document& d, const gltf::BufferData& data) {
  std::vector<std::vector<SkinJoint>> skins;
  skins.reserve(d.skins.size());
  for (const gltf::Skin& skin : d.skins) {
    std::vector<SkinJoint> joints;
    std::optional<gltf::AccessorReader> matrices;
    if (skin.inverse_bind_matrices)
      matrices = gltf::AccessorReader::open(d, *skin.inverse_bind_matrices, data, gltf::ReadKind::Matrix);
    joints.reserve(skin.joints.size());
    for (uint32_t node : skin.joints) {
      SkinJoint joint;
      joint.node_index = node;
      // Matrices are read in step with the joints. When they run out the list ends early without
      // an error: 4 joints with 3 matrices give 3 entries. A skin without matrices keeps the
      // initial matrix of SkinJoint.
      if (matrices && !matrices->next(joint.inverse_bind_matrix)) break;
      joints.push_back(joint);
    }
    skins.push_back(std::move(joints));
  }
  return skins;
}

// Puts out one entry per glTF mesh, even when no surface came of it, because nodes refer to meshes
// by index.
Result<std::vector<ImportedMesh>, GltfLoadError> import_meshes(const gltf::Document& d,
                                                               std::span<const MaterialResource> materials,
                                                               const gltf::BufferData& data) {
  std::vector<ImportedMesh> meshes;
  meshes.reserve(d.meshes.size());
  for (const gltf::Mesh& mesh : d.meshes) {
    std::vector<float> weights;
    weights.reserve(mesh.weights.size());
    // Weights are scaled by 100 here, so 0.25 becomes 25.
    for (float w : mesh.weights) weights.push_back(w * 100.0f);
    std::vector<std::string> names;
    if (mesh.target_names) {
      names = *mesh.target_names;
    } else if (mesh.extras) {
      Log::warn("glTF: Unable to extract blend shape names from JSON: " + *mesh.extras);
    }
    ImportedMesh imported;
    for (const gltf::Primitive& primitive : mesh.primitives) {
      auto converted = import_primitive(d, primitive, names, weights, data);
      if (converted.is_err()) return Err{GltfLoadError::from(std::move(converted).error())};
      // A conversion can succeed and still yield no surface; such a primitive is passed over.
      if (!converted->has_value()) continue;
      SurfaceData& surface_data = **converted;
      std::vector<BlendShape> shapes;
      // Copied now because the surface data is moved into its resource below.
      if (surface_data.blend_shapes_container) shapes = surface_data.blend_shapes_container->blend_shapes;
      if (!primitive.material) continue;
      if (*primitive.material >= materials.size()) return Err{GltfLoadError::of(GltfLoadError::Kind::InvalidIndex)};
      SurfaceResource resource(UntypedResource::new_ok(Uuid::new_v4(), ResourceKind::External,
                                                       std::make_unique<SurfaceData>(std::move(surface_data))));
      Surface surface = SurfaceBuilder(std::move(resource)).with_material(materials[*primitive.material]).build();
      surface.set_material(materials[*primitive.material]);
      // The blend shapes of the first surface kept serve the whole mesh. The test has to come
      // before the push, after which the list is no longer empty.
      if (imported.surfaces.empty()) imported.blend_shapes = std::move(shapes);
      imported.surfaces.push_back(std::move(surface));
    }
    meshes.push_back(std::move(imported));
  }
  return meshes;
}

}  // namespace tesmo
