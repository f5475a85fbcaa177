// FBX models into nodes: the node base with its transform, the node kind, the hierarchy and the
// skin binding.
#include "core/log.hpp"
#include "import/fbx/convert/convert.hpp"
#include "import/fbx/transform.hpp"
#include "scene/graph/graph.hpp"
#include "scene/light/directional.hpp"
#include "scene/light/point.hpp"
#include "scene/light/spot.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/pivot.hpp"
#include "scene/scene_record.hpp"

namespace tesmo {

using ModelNodes = std::unordered_map<Handle<FbxComponent>, Handle<Node>>;

// Gathers the parts common to every node kind, so meshes, lights and pivots all start from the
// same transform. The three rotations are Euler triples in the model and go through the same
// quaternion conversion. The inverse bind transform is set on each model, whether or not a skin
// uses it as a bone.
BaseBuilder fbx_node_base(const FbxModel& model) {
  Transform transform = TransformBuilder()
                            .with_local_position(model.translation)
                            .with_local_scale(model.scale)
                            .with_local_rotation(quat_from_fbx_euler(model.rotation))
                            .with_pre_rotation(quat_from_fbx_euler(model.pre_rotation))
                            .with_post_rotation(quat_from_fbx_euler(model.post_rotation))
                            .with_rotation_offset(model.rotation_offset)
                            .with_rotation_pivot(model.rotation_pivot)
                            .with_scaling_offset(model.scaling_offset)
                            .with_scaling_pivot(model.scaling_pivot)
                            .build();
  BaseBuilder base;
  base.with_name(model.name).with_local_transform(std::move(transform)).with_inv_bind_pose_transform(
      model.inv_bind_transform);
  return base;
}

// Takes over the base and wraps it in a light base, which one of three builders then consumes.
// Colour comes from the FBX light with alpha set to 255; scatter, intensity and shadow bias are
// fixed here and not read from the file.
Handle<Node> convert_fbx_light(const FbxLight& light, BaseBuilder base, Graph& graph) {
  BaseLightBuilder base_light(std::move(base));
  base_light.with_color(Color{light.color.r, light.color.g, light.color.b, 255})
      .with_scatter(Vector3(0.03f))
      .with_scatter_enabled(true)
      .with_intensity(1.0f);
  switch (light.light_type) {
    case 1: {
      CsmOptions csm;
      csm.split_options = frustum_split::Absolute{{5.0f, 25.0f, 64.0f}};
      csm.shadow_bias = 0.00025f;
      return DirectionalLightBuilder(std::move(base_light)).with_csm_options(csm).build(graph);
    }
    case 2:
      return SpotLightBuilder(std::move(base_light))
          .with_hotspot_cone_angle(light.hot_spot_cone_angle)
          .with_falloff_angle_delta(light.falloff_angle_delta)
          .with_distance(light.radius)
          .with_shadow_bias(0.00005f)
          .build(graph);
    default:
      // 0 is a point light; the area and volume kinds (3, 4) have no kind of their own here.
      return PointLightBuilder(std::move(base_light)).with_radius(light.radius).with_shadow_bias(0.025f).build(graph);
  }
}

// Picks the node kind in order: geometry, then light, then pivot. Each branch moves the base away,
// so exactly one of them may run for a model.
Result<Handle<Node>, FbxError> convert_fbx_model(const FbxScene& fbx, const FbxModel& model, Graph& graph,
                                                 const FbxMaterialMap& materials) {
  BaseBuilder base = fbx_node_base(model);
  // Geometry wins over a light the model also names.
  if (!model.geoms.empty()) return convert_fbx_mesh(std::move(base), fbx, model, graph, materials);
  if (model.light.is_some()) {
    const FbxLight* light = fbx.get<FbxLight>(model.light);
    // The handle is set but does not lead to a light, for example because it names a geometry.
    // This ends the whole conversion rather than falling back to a pivot.
    if (!light) return Err{FbxError::of(FbxError::Kind::UnexpectedType)};
    return convert_fbx_light(*light, std::move(base), graph);
  }
  // A model with neither geometry nor light still needs a node, since child models and skin
  // clusters may refer to it.
  return PivotBuilder(std::move(base)).build(graph);
}

// Until this runs, the effectors and bone lists of skinned surfaces hold FBX component handles in
// node handle form. Each is looked up in the map and replaced by the node made from that model. It
// must run once, after every model has its node: a second pass would look up node handles as if
// they were FBX handles.
Result<void, FbxError> bind_fbx_skins(const ModelNodes& model_nodes, Graph& graph) {
  for (const auto& [model, node] : model_nodes) {
    Mesh* mesh = graph.typed_component<Mesh>(node);
    if (!mesh) continue;
    bool bound = false;
    for (Surface& surface : mesh->surfaces_mut()) {
      if (surface.bones().empty()) continue;
      // Reads the stored handle back as an FBX one. A bone whose model made no node is an error,
      // not a skipped weight.
      auto node_of = [&](ErasedHandle bone) -> Result<Handle<Node>, FbxError> {
        auto found = model_nodes.find(Handle<FbxComponent>(bone));
        if (found == model_nodes.end()) return Err{FbxError::of(FbxError::Kind::UnableToRemapModelToNode)};
        return found->second;
      };
      for (VertexWeightSet& set : surface.vertex_weights_mut())
        for (size_t k = 0; k < set.count; ++k) set.weights[k].effector = TESMO_TRY(node_of(set.weights[k].effector));
      // Works on a copy and hands it back whole. Order is kept, because vertices address bones by
      // their position in this list.
      std::vector<Handle<Node>> bones = surface.bones();
      for (Handle<Node>& bone : bones) bone = TESMO_TRY(node_of(bone));
      surface.set_bones(std::move(bones));
      bound = true;
    }
    if (bound) mesh->invalidate_local_bounding_box();
  }
  return {};
}

// The scene and the FBX data are taken by reference, so both must outlive the task. An error can
// leave the scene partly filled, as nodes are added while models are converted.
Task<Result<void, FbxError>> convert_fbx_scene(const FbxScene& fbx, ResourceManager manager, Scene& scene,
                                               std::string model_path, MaterialSearchOptions search,
                                               AnimationImportStep animation_step) {
  auto convert_materials = convert_fbx_materials(fbx, std::move(manager), std::move(model_path), std::move(search));
  auto converted = co_await convert_materials;
  if (converted.is_err()) co_return Err{std::move(converted).error()};
  const FbxMaterialMap materials = std::move(converted).value();

  Graph& graph = scene.graph;
  ModelNodes model_nodes;
  // Models in pool order, each first under the root.
  std::vector<std::pair<Handle<FbxComponent>, const FbxModel*>> models;
  std::vector<std::pair<const FbxModel*, Handle<Node>>> animated;
  for (auto [handle, component] : fbx.components.iter()) {
    const FbxModel* model = component.get<FbxModel>();
    if (!model) continue;
    auto node = convert_fbx_model(fbx, *model, graph, materials);
    if (node.is_err()) co_return Err{std::move(node).error()};
    graph.link_nodes(*node, graph.root());
    model_nodes.emplace(handle, *node);
    models.emplace_back(handle, model);
    animated.emplace_back(model, *node);
  }

  // A second pass, because a child may come later in the pool than its parent. Linking a child
  // here takes it from the root to its parent; children that are not models have no entry and are
  // passed over.
  for (const auto& [handle, model] : models) {
    const Handle<Node> parent = model_nodes.at(handle);
    for (Handle<FbxComponent> child : model->children) {
      auto found = model_nodes.find(child);
      if (found != model_nodes.end()) graph.link_nodes(found->second, parent);
    }
  }
  // The player goes under the root after the models that have no parent model.
  if (animation_step) {
    std::vector<ImportedAnimationSource> sources = fbx_animation_sources(fbx, animated);
    if (!sources.empty()) animation_step(std::move(sources), graph);
  }
  // Global transforms depend on the final hierarchy, so they are computed only after all linking
  // is done.
  graph.update_subtree_globals(graph.root());

  auto bound = bind_fbx_skins(model_nodes, graph);
  if (bound.is_err()) co_return Err{std::move(bound).error()};
  co_return Result<void, FbxError>{};
}

}  // namespace tesmo
