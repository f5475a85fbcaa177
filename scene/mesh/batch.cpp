/*
 * Merges many surfaces into few by keeping one growing batch per 64-bit key of vertex layout and
 * material identity. Both push paths work out a key, look it up with find, make an empty batch
 * through add on a miss, and then append to that batch's buffers. The index maps a key to a
 * position in the batch list, not to a pointer, so it stays right when the list reallocates.
 */
#include "scene/mesh/batch.hpp"

#include <cstring>

#include "core/fatal.hpp"

namespace tesmo {

void append_transformed_surface(const SurfaceData& source, const Matrix4& transform, VertexBuffer& vertices,
                                TriangleBuffer& triangles, std::string_view size_mismatch_message) {
  const VertexBuffer& from = source.vertex_buffer;
  auto edit = vertices.edit();
  // Read before the push raises the count. It marks where the new vertices start and how far the
  // indices shift: with 100 vertices present, triangle (0, 1, 2) becomes (100, 101, 102).
  const uint32_t base = edit.vertex_count();
  // Every source vertex has the source's size: one check and one copy stand for the per-vertex
  // ones, and the copies are moved in place.
  if (edit.push_vertices_bytes(from.raw_data(), from.vertex_size()).is_err()) fatal(size_mismatch_message);
  // The span is taken after the push, which may reallocate the bytes. With base 100 and 48-byte
  // vertices the transform starts at byte 4800, so vertices merged earlier are not moved again.
  VertexBuffer::transform_vertices(edit.raw_data().subspan(size_t{base} * from.vertex_size()), from.vertex_size(),
                                   from.sparse_layout(), transform);
  auto triangle_edit = triangles.edit();
  // Each triangle is copied by value, so the shift leaves the source's indices as they were.
  for (TriangleDefinition t : source.geometry_buffer.triangles()) {
    for (uint32_t& index : t.indices) index += base;
    triangle_edit.push(t);
  }
}

uint64_t BatchContainer::triangles_key(std::span<const VertexAttributeDescriptor> layout,
                                       const MaterialResource& material) {
  return fx_mix(hash_vertex_descriptors(layout), resource_identity_word(material.untyped()));
}

uint64_t BatchContainer::surface_key(std::span<const VertexAttribute> layout, const MaterialResource& material) {
  return fx_mix(hash_vertex_attributes(layout), resource_identity_word(material.untyped()));
}

// The pointer leads into the batch list and holds until the next add or clear.
Batch* BatchContainer::find(uint64_t key) {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &batches_[it->second];
}

Batch& BatchContainer::add(uint64_t key, Batch batch) {
  // The size before push_back is the position the new batch gets. emplace keeps an existing entry
  // for the key, so callers call find first.
  index_.emplace(key, batches_.size());
  batches_.push_back(std::move(batch));
  return batches_.back();
}

void BatchContainer::clear() {
  // List and index are emptied together; a leftover entry would lead past the end of the list.
  batches_.clear();
  index_.clear();
}

void BatchContainer::push_triangles(DynamicSurfaceCache& cache, std::span<const VertexAttributeDescriptor> layout,
                                    const MaterialResource& material, RenderPath render_path, uint64_t sort_index,
                                    Handle<Node> node_handle, TriangleWriter writer,
                                    std::optional<AxisAlignedBoundingBox> world_bounds) {
  (void)cache, (void)render_path, (void)sort_index, (void)node_handle, (void)world_bounds;
  const uint64_t key = triangles_key(layout, material);
  Batch* batch = find(key);
  if (!batch) {
    // Layouts come from the system's own vertex buffers; one that fails is a broken invariant.
    auto vertices = VertexBuffer::new_with_layout(layout, 0, BytesStorage::with_capacity(4096));
    if (vertices.is_err()) fatal("called `Result::unwrap()` on an `Err` value");
    TriangleBuffer triangles;
    // Counts triangles, 4096 x 12 = 49152 bytes, whereas the 4096 given to the vertex storage
    // counts bytes.
    triangles.reserve(4096);
    batch = &add(key, Batch{new_surface_resource(SurfaceData(std::move(vertices).value(), std::move(triangles))),
                            material});
  }
  auto data = batch->data.data_ref();
  SurfaceData& target = data.get_mut();
  // The writer works on the batch's own buffers; unlike push, no transform is applied here.
  writer(target.vertex_buffer, target.geometry_buffer);
}

void BatchContainer::push(const SurfaceResource& data, const MaterialResource& material, RenderPath render_path,
                          uint64_t sort_index, SurfaceInstanceData instance) {
  (void)render_path, (void)sort_index;
  // The source's lock, then the batch's; released in reverse.
  ResourceDataRef<SurfaceData> source_ref(data.untyped().lock());
  // Leaving before the key lookup also keeps an unloaded source from creating an empty batch.
  if (!source_ref.header().state.is_ok()) return;
  const SurfaceData& source = source_ref.get();
  const uint64_t key = surface_key(source.vertex_buffer.layout(), material);
  Batch* batch = find(key);
  if (!batch) {
    TriangleBuffer triangles;
    triangles.reserve(4096);
    // Cloning the layout gives the batch the source's vertex size, which the append below
    // requires.
    batch = &add(key, Batch{new_surface_resource(SurfaceData(source.vertex_buffer.clone_layout_empty(4096),
                                                              std::move(triangles))),
                            material});
  }
  auto target_ref = batch->data.data_ref();
  SurfaceData& target = target_ref.get_mut();
  append_transformed_surface(source, instance.world_transform, target.vertex_buffer, target.geometry_buffer,
                             "Vertex size must match!");
}

}  // namespace tesmo
