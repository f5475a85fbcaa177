// The steps of the glTF import and what they hand each other, in the order the driver runs them:
// skins, meshes, nodes, links, animations. Private to import/gltf (and its tests).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/color.hpp"
#include "core/math/types.hpp"
#include "core/pool/handle.hpp"
#include "material/material_data.hpp"
#include "import/gltf/accessor.hpp"
#include "import/gltf/error.hpp"
#include "import/model/imported_animation.hpp"
#include "scene/graph/graph.hpp"
#include "scene/mesh/surface.hpp"
#include "texture/import_options.hpp"

namespace tesmo {

struct SkinJoint {
  Matrix4 inverse_bind_matrix{1.0f};
  uint64_t node_index = 0;
};

struct ImportedMesh {
  std::vector<Surface> surfaces;
  std::vector<BlendShape> blend_shapes;
};

struct ImportedNode {
  Handle<Node> handle;
  // (skin, joint pivot) for the skins whose matrix for this joint the node itself does not carry.
  std::vector<std::pair<uint64_t, Handle<Node>>> skin_bones;
};

// One list per skin; the shorter of joints and inverse bind matrices ends it. Never fails.
std::vector<std::vector<SkinJoint>> read_skin_joints(const gltf::Document& document, const gltf::BufferData& data);

// One per mesh. A primitive without material gives no surface; one whose material is past the
// list fails with InvalidIndex; a failed primitive fails with Surface.
Result<std::vector<ImportedMesh>, GltfLoadError> import_meshes(const gltf::Document& document,
                                                               std::span<const MaterialResource> materials,
                                                               const gltf::BufferData& data);

// The node's local transform by the glTF rules (a matrix decomposed, else TRS with defaults).
Transform gltf_node_transform(const gltf::Node& node);

// One engine node per glTF node (a Mesh or a Pivot), joint pivots for further inverse bind
// matrices, and the skins' bone lists on the meshes' surfaces.
Result<std::vector<ImportedNode>, GltfLoadError> import_nodes(const gltf::Document& document, Graph& graph,
                                                              std::span<const std::vector<SkinJoint>> skins,
                                                              std::span<const ImportedMesh> meshes);
Result<void, GltfLoadError> link_node_children(const gltf::Document& document, Graph& graph,
                                               std::span<const ImportedNode> nodes);

// The channels of every animation as read, in document order, for the animation step. An
// animation one of whose channels names a node past the list, or whose input or output cannot
// be read as the path needs (float times; float three-vectors for translation and scale; float
// or normalised four-vectors for rotation, scalars for weights), is marked unreadable and keeps
// no channels. A channel without a target node drives nothing and is passed over.
std::vector<ImportedAnimationSource> read_animation_sources(const gltf::Document& document,
                                                            const gltf::BufferData& data,
                                                            std::span<const ImportedNode> nodes);

// ---- Materials.

// trunc(clamp(clamp(c, 0, 1) * 255, 0, 255)) per channel; NaN gives 0.
Color gltf_color(const std::array<float, 4>& factor);
// The default texture options with the four fields a glTF sampler decides.
TextureImportOptions gltf_texture_options(const gltf::Sampler& sampler);
// A glTF material onto the glTF shader; InvalidIndex for a texture past the list.
Result<Material, GltfMaterialError> gltf_material(const gltf::Material& material,
                                                  std::span<const TextureResource> textures);

}  // namespace tesmo
