// The static-batching container of a mesh: the geometry of its descendants, moved into world
// space and merged into one batch per (vertex layout, material), baked once and then drawn
// instead of the descendants.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "scene/render_data.hpp"

namespace tesmo {

struct Batch {
  SurfaceResource data;
  MaterialResource material;
};

// Appends every vertex of `source`, moved by the transform (VertexBuffer::transform_positions),
// and every triangle offset to the appended copies; one modification of each target buffer. A
// vertex of another size than the target's stops the program with `size_mismatch_message`.
void append_transformed_surface(const SurfaceData& source, const Matrix4& transform, VertexBuffer& vertices,
                                TriangleBuffer& triangles, std::string_view size_mismatch_message);

class BatchContainer final : public RenderDataStorage {
 public:
  // Keyed by the descriptors and the material. The batch is the container's own surface data,
  // never the renderer's per-frame cache entry: that one is emptied every redraw and shared
  // with other storages, and a baked batch must keep what it was given.
  void push_triangles(DynamicSurfaceCache& cache, std::span<const VertexAttributeDescriptor> layout,
                      const MaterialResource& material, RenderPath render_path, uint64_t sort_index,
                      Handle<Node> node_handle, TriangleWriter writer,
                      std::optional<AxisAlignedBoundingBox> world_bounds) override;
  // Keyed by the source's attribute layout and the material: the source's vertices moved by the
  // instance's world transform, and its triangles offset to them, join the key's batch. Only
  // the world transform of the instance is used. An unloaded source adds nothing.
  void push(const SurfaceResource& data, const MaterialResource& material, RenderPath render_path,
            uint64_t sort_index, SurfaceInstanceData instance) override;

  bool empty() const { return batches_.empty(); }
  size_t size() const { return batches_.size(); }
  void clear();
  // The batches in the order they were made.
  const std::vector<Batch>& batches() const { return batches_; }

  // Batch keys: the layout's hash continued with the material's identity word. Descriptor and
  // attribute lists of one layout give different keys, so the two pushes never share a batch.
  static uint64_t triangles_key(std::span<const VertexAttributeDescriptor> layout, const MaterialResource& material);
  static uint64_t surface_key(std::span<const VertexAttribute> layout, const MaterialResource& material);

 private:
  Batch* find(uint64_t key);
  Batch& add(uint64_t key, Batch batch);

  std::vector<Batch> batches_;
  std::unordered_map<uint64_t, size_t> index_;
};

}  // namespace tesmo
