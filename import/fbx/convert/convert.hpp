// The FBX object graph into engine scene nodes: materials on the standard shader with their
// textures, one node per FBX model (a mesh, a light or a pivot) with its transform, the model
// hierarchy, skinned surfaces bound to the nodes of their bones, and the models' animation
// curves handed to the animation step as one animation. The model loader reaches it through
// fbx_importer().
#pragma once

#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/pool/handle.hpp"
#include "core/task/task.hpp"
#include "material/material_data.hpp"
#include "import/fbx/error.hpp"
#include "import/fbx/scene/scene.hpp"
#include "resource/manager.hpp"
#include "import/model/imported_animation.hpp"
#include "import/model/loader.hpp"
#include "import/model/options.hpp"
#include "scene/base.hpp"
#include "scene/fwd.hpp"

namespace tesmo {

using FbxMaterialMap = std::unordered_map<Handle<FbxComponent>, MaterialResource>;

// Fills the scene's graph under its root. On an error the conversion stops at once and the
// caller drops the scene with what was added so far. Without an animation step the curves are
// not imported.
Task<Result<void, FbxError>> convert_fbx_scene(const FbxScene& fbx, ResourceManager manager, Scene& scene,
                                               std::string model_path, MaterialSearchOptions search,
                                               AnimationImportStep animation_step = {});

// One embedded material per FBX material. A texture handle naming no Texture fails the whole
// step with UnexpectedType; a texture that is not found, or whose embedded image does not
// decode, is logged and left unbound.
Task<Result<FbxMaterialMap, FbxError>> convert_fbx_materials(const FbxScene& fbx, ResourceManager manager,
                                                            std::string model_path, MaterialSearchOptions search);

// The node of one model, added to the graph under its root: a mesh when it has geometry, else
// a light when it names one, else a pivot.
Result<Handle<Node>, FbxError> convert_fbx_model(const FbxScene& fbx, const FbxModel& model, Graph& graph,
                                                 const FbxMaterialMap& materials);
Handle<Node> convert_fbx_light(const FbxLight& light, BaseBuilder base, Graph& graph);
// The mesh of a model's geometries, one surface per model material and geometry. Skinned
// surfaces carry their bones' FBX handles until bind_fbx_skins swaps in the bones' nodes.
Result<Handle<Node>, FbxError> convert_fbx_mesh(BaseBuilder base, const FbxScene& fbx, const FbxModel& model,
                                                Graph& graph, const FbxMaterialMap& materials);
// Each skinned surface's bone list and weights, from FBX models to the nodes made for them;
// UnableToRemapModelToNode when a bone model made no node.
Result<void, FbxError> bind_fbx_skins(const std::unordered_map<Handle<FbxComponent>, Handle<Node>>& model_nodes,
                                      Graph& graph);

// The animation of the converted models, named "Animation": a position, a rotation (Euler
// angles in radians) and a scale channel for each model with curve nodes, in model order,
// bound to its node, with the keys as read; its slice ends at the latest key. None when no
// model has curve nodes. `models` pairs each model with the node made for it.
std::vector<ImportedAnimationSource> fbx_animation_sources(
    const FbxScene& fbx, std::span<const std::pair<const FbxModel*, Handle<Node>>> models);

// The node base of a model: its name, its transform (rotations from FBX Euler degrees) and its
// inverse bind pose.
BaseBuilder fbx_node_base(const FbxModel& model);

// Reads the file at `path` (binary or text by its first bytes), builds its object graph and
// converts it into the scene, then logs the time each stage took.
Task<Result<void, FbxError>> import_fbx_file(Scene& scene, ResourceManager manager, std::shared_ptr<ResourceIo> io,
                                             std::string path, ModelImportOptions options,
                                             AnimationImportStep animation_step = {});

// What the model loader's fbx_importer is set to; the importer hands its animation to the step.
FbxImporter fbx_importer(AnimationImportStep animation_step = {});

}  // namespace tesmo
