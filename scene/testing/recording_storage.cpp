/*
 * Keeps two views of what is pushed: the plain list of calls in order, and the bundles they merge
 * into. Both push methods compute a key and look it up in one shared index, which maps it to a
 * position in bundles. Entries of bundles must therefore not be removed or reordered between
 * pushes.
 */
#include "scene/testing/recording_storage.hpp"

namespace tesmo::test {

void RecordingStorage::push_triangles(DynamicSurfaceCache& cache, std::span<const VertexAttributeDescriptor> layout,
                                      const MaterialResource& material, RenderPath render_path, uint64_t sort_index,
                                      Handle<Node> node_handle, TriangleWriter writer,
                                      std::optional<AxisAlignedBoundingBox> world_bounds) {
  (void)world_bounds;
  const uint64_t key = triangles_bundle_key(material, layout, sort_index, render_path);
  auto it = index_.find(key);
  // Only the first push of a key makes an instance; three pushes under one key give three records
  // but one bundle with one instance.
  if (it == index_.end()) {
    SurfaceInstanceData instance;
    instance.node_handle = node_handle;
    bundles.push_back({cache.get_or_create(key, layout), material, render_path, sort_index, {std::move(instance)}});
    it = index_.emplace(key, bundles.size() - 1).first;
  }
  // Refers into bundles, so nothing may be added there until the writer has returned.
  const SurfaceResource& geometry = bundles[it->second].data;
  SurfaceInstanceData recorded;
  recorded.node_handle = node_handle;
  pushes.push_back({true, geometry, material, render_path, sort_index,
                    std::vector<VertexAttributeDescriptor>(layout.begin(), layout.end()), std::move(recorded)});
  auto data = geometry.data_ref();
  SurfaceData& target = data.get_mut();
  writer(target.vertex_buffer, target.geometry_buffer);
}

// The sort index is not part of the key: the same surface pushed with 1 and then 2 gives one
// bundle that keeps 1.
void RecordingStorage::push(const SurfaceResource& data, const MaterialResource& material, RenderPath render_path,
                            uint64_t sort_index, SurfaceInstanceData instance) {
  const uint64_t key = surface_bundle_key(material, data, render_path);
  auto it = index_.find(key);
  if (it == index_.end()) {
    bundles.push_back({data, material, render_path, sort_index, {}});
    it = index_.emplace(key, bundles.size() - 1).first;
  }
  // Records a copy, so it has to come before the move on the next line.
  pushes.push_back({false, data, material, render_path, sort_index, {}, instance});
  bundles[it->second].instances.push_back(std::move(instance));
}

}  // namespace tesmo::test
