/*
 * Turns a scene graph into the draw list of one pass. Collection first runs once over the node
 * pool, settling levels of detail, the observer's probe and the lights, then walks the tree from
 * the root, where nodes answer by pushing surfaces or generated triangles back into the storage.
 * Pushes with equal keys are merged through a map from key to bundle index, so the bundles may
 * only be sorted once the walk is over. Deferred pushes also leave their world boxes behind, which
 * later bound the area the lights have to shade.
 */
#include "renderer/bundle/render_data_bundle.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "core/fatal.hpp"
#include "core/math/frustum.hpp"
#include "scene/graph/graph.hpp"

namespace tesmo {

namespace {

// The faces count as inside. The test is written as a negated "within", so a coordinate that is
// not a number fails it and the point is outside.
bool box_contains(const AxisAlignedBoundingBox& box, const Vector3& point) {
  for (int i = 0; i < 3; ++i)
    if (!(box.min[i] <= point[i] && point[i] <= box.max[i])) return false;
  return true;
}

// Level-of-detail groups decide, per object they list, whether the observer's distance shows it.
void mark_levels_of_detail(const Graph& graph, const LodGroup& group, const ObserverInfo& observer,
                           std::vector<uint8_t>& visibility) {
  for (const LevelOfDetail& level : group.levels) {
    for (Handle<Node> object : level.objects) {
      const NodeInterface* node = graph.try_node(object);
      // A group may still list an object that is gone; it is passed over, and its byte stays as it
      // was.
      if (!node) continue;
      const float distance = glm::length(node->base().global_position() - observer.observer_position);
      // The distance as a fraction of the depth range: with planes 1 and 101, an object 26 away
      // gives 25 / 100 = 0.25. Both ends of a level are inclusive, so levels 0 to 0.25 and 0.25 to
      // 1 would both show it. Nearer than the near plane the fraction is negative, and a level
      // beginning at 0 hides the object.
      const float d = (distance - observer.z_near) / (observer.z_far - observer.z_near);
      visibility[object.index] = level.begin <= d && d <= level.end ? 1 : 0;
    }
  }
}

}  // namespace

// Copies what the passes need, so they read the light without going back to its node. The axes are
// taken from the matrix unnormalised and carry its scale.
LightSource LightSource::from_node(Handle<Node> handle, const NodeInterface& node, const LightProperties& properties) {
  const Base& base = node.base();
  LightSource light;
  light.kind = properties.kind;
  light.handle = handle;
  light.global_transform = base.global_transform();
  light.position = Vector3(light.global_transform[3]);
  light.side_vector = Vector3(light.global_transform[0]);
  light.up_vector = Vector3(light.global_transform[1]);
  light.look_vector = Vector3(light.global_transform[2]);
  light.local_scale = *base.local_transform().scale();
  light.color = properties.color;
  light.intensity = properties.intensity;
  light.scatter = properties.scatter;
  light.cast_shadows = *base.cast_shadows();
  light.scatter_enabled = properties.scatter_enabled;
  return light;
}

namespace {

bool finite(std::initializer_list<float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}
bool finite(const Vector3& v) { return finite({v.x, v.y, v.z}); }

}  // namespace

bool matrix_is_finite(const Matrix4& m) {
  for (int c = 0; c < 4; ++c)
    if (!finite({m[c].x, m[c].y, m[c].z, m[c].w})) return false;
  return true;
}

bool light_is_finite(const LightSource& light) {
  if (!matrix_is_finite(light.global_transform)) return false;
  if (!finite(light.position) || !finite(light.up_vector) || !finite(light.side_vector) ||
      !finite(light.look_vector) || !finite(light.local_scale) || !finite(light.scatter) || !finite({light.intensity}))
    return false;
  if (const auto* spot = std::get_if<SpotLightProperties>(&light.kind))
    return finite({spot->hotspot_cone_angle, spot->falloff_angle_delta, spot->shadow_bias, spot->distance});
  if (const auto* point = std::get_if<PointLightProperties>(&light.kind))
    return finite({point->shadow_bias, point->radius});
  // Only the directional kind is left here; std::get would throw for another alternative, so a new
  // light kind needs its own branch above.
  const CsmOptions& csm = std::get<DirectionalLightProperties>(light.kind).csm_options;
  // The split options hold either planes or fractions, three floats both ways; the member that
  // exists picks the branch at compile time. The spelled-out return type hands back a reference
  // into the light instead of a copy.
  const std::array<float, 3>& splits = std::visit([](const auto& s) -> const std::array<float, 3>& {
    if constexpr (requires { s.far_planes; }) return s.far_planes;
    else return s.fractions;
  }, csm.split_options);
  return finite({csm.shadow_bias, splits[0], splits[1], splits[2]});
}

RenderDataBundleStorage RenderDataBundleStorage::collect(Graph& graph, uint32_t render_mask, float elapsed_time,
                                                         const ObserverInfo& observer_info,
                                                         const ImmutableString& render_pass_name, bool collect_lights,
                                                         DynamicSurfaceCache& dynamic_surface_cache,
                                                         const ConvexVolume* caster_volume) {
  RenderDataBundleStorage storage;
  storage.observer_info = observer_info;
  const NodePool& pool = graph.pool();
  storage.bundles.reserve(pool.alive_count());
  storage.key_map_.reserve(pool.alive_count());

  const std::optional<Frustum> built =
      Frustum::from_view_projection(observer_info.projection_matrix * observer_info.view_matrix);
  const Frustum& frustum = built ? *built : Frustum::default_frustum();

  // One byte per pool record, indexed by handle index. All start at 1, so an object that no
  // level-of-detail group lists is shown.
  std::vector<uint8_t> visibility(pool.record_count(), 1);
  // This loop has to finish before the walk: a group may list objects anywhere in the graph, also
  // ones the walk would reach before the group's own node.
  for (auto [handle, node] : pool.iter()) {
    const Base& base = node->base();
    if (const std::optional<LodGroup>& group = *base.lod_group()) mark_levels_of_detail(graph, *group, observer_info, visibility);
    // Where probes overlap, the last one in pool order that holds the observer wins.
    if (std::optional<ReflectionProbeProperties> probe = node->reflection_probe_properties();
        probe && box_contains(unit_bounds_transformed(base.global_transform()), observer_info.observer_position))
      storage.environment_map = std::move(probe->render_target);
    // Stands after the probe test, so a pass that wants no lights still gets its environment.
    if (!collect_lights) continue;
    if (std::optional<LightProperties> light = node->light_properties();
        light && frustum.intersects_aabb(node->world_bounds()) && base.global_visibility() && base.global_enabled())
      storage.light_sources.push_back(LightSource::from_node(handle, *node, *light));
  }

  // The context points at locals of this function, the storage among them, so it is good only for
  // the walk below and nodes must not keep it.
  RenderContext context;
  context.observer_info = &storage.observer_info;
  context.storage = &storage;
  context.graph = &graph;
  context.render_pass_name = render_pass_name;
  context.dynamic_surface_cache = &dynamic_surface_cache;
  context.frustum = &frustum;
  context.caster_volume = caster_volume;
  context.render_mask = render_mask;
  context.elapsed_time = elapsed_time;
  // A graph without nodes has no root to walk from.
  if (!graph.root().is_none()) collect_render_data_recursive(graph.root(), graph, visibility, context);

  // Stability matters for equal indices: pushes with 5, 2, 5 come out as 2, then the two 5s in the
  // order they were made.
  std::stable_sort(storage.bundles.begin(), storage.bundles.end(),
                   [](const RenderDataBundle& a, const RenderDataBundle& b) { return a.sort_index < b.sort_index; });
  return storage;
}

void collect_render_data_recursive(Handle<Node> handle, Graph& graph, std::span<const uint8_t> visibility,
                                   RenderContext& context) {
  // An explicit stack, children pushed last first, keeps the pre-order of a recursive walk
  // without its depth limit.
  std::vector<Handle<Node>> stack{handle};
  while (!stack.empty()) {
    const Handle<Node> current = stack.back();
    stack.pop_back();
    // Tested before the node is looked up, so a hidden handle is dropped without being resolved.
    // An index beyond the span counts as visible.
    if (current.index < visibility.size() && visibility[current.index] == 0) continue;
    NodeInterface* node = graph.try_node(current);
    if (!node) fatal("called `Result::unwrap()` on an `Err` value");
    if (node->gather_render_data(context)) continue;
    const auto children = node->base().children();
    // For children A, B, C the stack receives C, B, A. A is popped next, and its own children land
    // above B, so A's whole subtree is done before B.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
}

// Both push methods call this before merging, so a draw that joins an existing bundle still adds
// its box. One deferred draw without usable bounds makes the total unknown for good; no later push
// restores it.
void RenderDataBundleStorage::note_deferred_bounds(RenderPath render_path,
                                                   const std::optional<AxisAlignedBoundingBox>& world_bounds) {
  if (render_path != RenderPath::Deferred) return;
  // A box that is not finite bounds nothing: the lights then take the whole of their own bounds.
  auto finite = [](const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
  if (!world_bounds || !finite(world_bounds->min) || !finite(world_bounds->max)) {
    deferred_bounds_known_ = false;
    return;
  }
  deferred_boxes_.push_back(*world_bounds);
}

std::optional<AxisAlignedBoundingBox> RenderDataBundleStorage::deferred_bounds() const {
  // Every box kept is finite (note_deferred_bounds), so only no box at all leaves them unknown.
  if (!deferred_bounds_known_ || deferred_boxes_.empty()) return std::nullopt;
  AxisAlignedBoundingBox bounds;
  for (const AxisAlignedBoundingBox& box : deferred_boxes_) {
    // The two opposite corners are enough, since the boxes are axis-aligned.
    bounds.add_point(box.min);
    bounds.add_point(box.max);
  }
  return bounds;
}

// The sort index is not part of the key: a surface pushed with index 3 and again with 8 stays one
// bundle at 3, holding both instances.
void RenderDataBundleStorage::push(const SurfaceResource& data, const MaterialResource& material,
                                   RenderPath render_path, uint64_t sort_index, SurfaceInstanceData instance) {
  note_deferred_bounds(render_path, instance.world_bounds);
  const uint64_t key = surface_bundle_key(material, data, render_path);
  // The size before the insertion is the index the new bundle is about to take. With two bundles
  // present, a new key maps to 2 and the push_back below fills slot 2; a known key leaves the map
  // alone.
  auto [it, added] = key_map_.try_emplace(key, bundles.size());
  if (added) bundles.push_back({{}, data, material, sort_index, render_path, BUNDLE_TIME_TO_LIVE});
  bundles[it->second].instances.push_back(std::move(instance));
}

// Unlike push, the sort index goes into the key, so the same material and layout at two indices
// give two bundles, each with geometry of its own.
void RenderDataBundleStorage::push_triangles(DynamicSurfaceCache& cache,
                                             std::span<const VertexAttributeDescriptor> layout,
                                             const MaterialResource& material, RenderPath render_path,
                                             uint64_t sort_index, Handle<Node> node_handle, TriangleWriter writer,
                                             std::optional<AxisAlignedBoundingBox> world_bounds) {
  note_deferred_bounds(render_path, world_bounds);
  const uint64_t key = triangles_bundle_key(material, layout, sort_index, render_path);
  auto [it, added] = key_map_.try_emplace(key, bundles.size());
  if (added) {
    // Generated geometry is written in world space: one instance, placed nowhere.
    SurfaceInstanceData instance;
    // The bundle carries the handle of the node that opened it; nodes that join later add
    // triangles but no instance.
    instance.node_handle = node_handle;
    bundles.push_back({{std::move(instance)}, cache.get_or_create(key, layout), material, sort_index, render_path,
                       BUNDLE_TIME_TO_LIVE});
  }
  // Runs for joining pushes too, so the buffers may already hold other nodes' triangles: a writer
  // has to append and to count its indices from the vertices already there. The surface data stays
  // borrowed until the writer returns.
  auto locked = bundles[it->second].data.data_ref();
  SurfaceData& data = locked.get_mut();
  writer(data.vertex_buffer, data.geometry_buffer);
}

}  // namespace tesmo
