/*
 * Turns surface data into GPU geometry buffers and keeps them in step with it. The surface
 * overload of get locks the data and describes it as a GeometrySource; the other overload compares
 * that source's counters and layout hash with the cached entry and then builds, rewrites or leaves
 * the buffer alone. The counters in an entry are advanced after the matching upload, so they tell
 * what the GPU holds. Vertices about to be uploaded are first checked for positions that are not
 * finite.
 */
#include "renderer/cache/geometry_cache.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tesmo {

namespace {

// The cast below reads one type's array as the other's; with different sizes every triangle after
// the first would be read from the wrong place.
static_assert(sizeof(TriangleDefinition) == sizeof(TriangleIndices));

// A view into the buffer's own triangles: it must not outlive the buffer or a change to it.
std::span<const TriangleIndices> triangle_indices(const TriangleBuffer& triangles) {
  return {reinterpret_cast<const TriangleIndices*>(triangles.triangles().data()), triangles.size()};
}

AttributeKind attribute_kind(VertexAttributeDataType type) {
  switch (type) {
    case VertexAttributeDataType::F32: return AttributeKind::Float;
    case VertexAttributeDataType::U32: return AttributeKind::UnsignedInt;
    case VertexAttributeDataType::U16: return AttributeKind::UnsignedShort;
    case VertexAttributeDataType::U8: return AttributeKind::UnsignedByte;
  }
  // Reached only by a value outside the enumerators, as the switch returns for each of them.
  return AttributeKind::Float;
}

}  // namespace

// Positions in a format other than F32 are passed without a look, since integer components cannot
// be infinite or NaN.
bool vertex_positions_are_finite(const VertexBuffer& vertices) {
  const std::optional<VertexAttribute>& position = vertices.attribute(VertexAttributeUsage::Position);
  if (!position || position->data_type != VertexAttributeDataType::F32) return true;
  const std::span<const std::uint8_t> bytes = vertices.raw_data();
  const std::size_t stride = vertices.vertex_size();
  const std::size_t size = std::size_t{position->size} * sizeof(float);
  // A stride of zero would never advance, and the size test keeps a cut-off last vertex from being
  // read. With stride 32, offset 0 and three floats, 64 bytes are read at 0 and 32; at 64 the 12
  // bytes no longer fit.
  for (std::size_t at = position->offset; stride > 0 && at + size <= bytes.size(); at += stride) {
    float components[4] = {};
    // Copied out because the raw bytes need not be aligned for a float; no more than four
    // components are taken.
    std::memcpy(components, bytes.data() + at, std::min(size, sizeof components));
    for (std::size_t c = 0; c < std::min<std::size_t>(position->size, 4); ++c)
      if (!std::isfinite(components[c])) return false;
  }
  return true;
}

AttributeDefinition gpu_attribute_definition(const VertexAttribute& attribute) {
  return {attribute.shader_location, attribute_kind(attribute.data_type), attribute.size, attribute.normalized,
          attribute.divisor};
}

GpuResult<GeometryBuffer> geometry_buffer_from_surface_data(std::string_view name, const SurfaceData& data,
                                                            BufferUsage usage, GraphicsServer& server) {
  const VertexBuffer& vertices = data.vertex_buffer;
  VertexBufferDescriptor buffer;
  buffer.usage = usage;
  for (const VertexAttribute& attribute : vertices.layout()) buffer.attributes.push_back(gpu_attribute_definition(attribute));
  // The descriptor views the surface's bytes without copying them, so the data has to stay in
  // place until the server call below returns.
  buffer.data = {vertices.vertex_size(), vertices.raw_data()};
  GeometryBufferDescriptor desc;
  desc.name = std::string(name);
  desc.buffers.push_back(std::move(buffer));
  desc.elements = ElementsDescriptor::of_triangles(triangle_indices(data.geometry_buffer));
  desc.usage = usage;
  return server.create_geometry_buffer(desc);
}

GpuResult<GeometryBuffer> geometry_buffer_of_positions(std::string_view name, std::span<const float> positions,
                                                       std::uint32_t components,
                                                       std::span<const TriangleIndices> triangles,
                                                       GraphicsServer& server) {
  VertexBufferDescriptor buffer;
  buffer.usage = BufferUsage::StaticDraw;
  // The stride set below equals the size of this one attribute, so `positions` must be tightly
  // packed, `components` floats to a vertex.
  buffer.attributes.push_back(AttributeDefinition{0, AttributeKind::Float, components, false, 0});
  buffer.data = {sizeof(float) * components,
                 std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(positions.data()), positions.size_bytes())};
  GeometryBufferDescriptor desc;
  desc.name = std::string(name);
  desc.buffers.push_back(std::move(buffer));
  desc.elements = ElementsDescriptor::of_triangles(triangles);
  desc.usage = BufferUsage::StaticDraw;
  return server.create_geometry_buffer(desc);
}

Result<const GeometryCacheEntry*, FrameworkError> GeometryCache::get(GraphicsServer& server,
                                                                     const SurfaceResource& surface,
                                                                     float time_to_live) {
  // Held until the return: the spans in the source and the `build` callback all reach into the
  // locked data.
  auto locked = surface.data_ref();
  if (!locked.header().state.is_ok())
    return Err{FrameworkError::custom(fmt::format("Surface data {} is not loaded!", locked.header().uuid.to_string()))};
  const SurfaceData& data = locked.get();
  auto build = [&] { return geometry_buffer_from_surface_data("GeometryBuffer", data, BufferUsage::StaticDraw, server); };
  return get({data.cache_index, data.vertex_buffer.raw_data(), data.vertex_buffer.modifications_counter(),
              data.vertex_buffer.layout_hash(), triangle_indices(data.geometry_buffer),
              data.geometry_buffer.modifications_counter(), build, &data.vertex_buffer},
             time_to_live);
}

Result<const GeometryCacheEntry*, FrameworkError> GeometryCache::get(const GeometrySource& source,
                                                                     float time_to_live) {
  // A missing entry, another layout and newer vertices all lead to an upload; changed triangles
  // alone do not touch the positions.
  GeometryCacheEntry* entry = cache_.find(source.cache_index, time_to_live);
  // Checked only when the vertices are about to go up, not at every draw.
  const bool uploading = !entry || entry->layout_hash != source.layout_hash ||
                         source.vertex_modifications != entry->vertex_modifications;
  // Returns before anything is changed, so an existing entry keeps its buffer and its old
  // counters, and the next call checks the vertices again.
  if (uploading && source.vertices && !vertex_positions_are_finite(*source.vertices))
    return Err{FrameworkError::custom("A vertex position of the surface is not a finite number!")};
  if (!entry) {
    // A failed build returns here, before an entry is made, so the next call tries again.
    auto buffer = TESMO_TRY(source.build());
    entry = &cache_.spawn(GeometryCacheEntry{std::move(buffer), source.vertex_modifications,
                                             source.triangle_modifications, source.layout_hash},
                          source.cache_index, time_to_live);
    return entry;
  }
  if (entry->layout_hash != source.layout_hash) {
    // Another layout needs other attribute definitions: only a new buffer has them. On failure
    // the entry keeps drawing what it had.
    entry->geometry_buffer = TESMO_TRY(source.build());
    // The new buffer was built from the current vertices and triangles alike, so both counters are
    // taken over and the two partial updates below are skipped.
    entry->vertex_modifications = source.vertex_modifications;
    entry->triangle_modifications = source.triangle_modifications;
    entry->layout_hash = source.layout_hash;
    return entry;
  }
  if (source.vertex_modifications != entry->vertex_modifications) {
    entry->geometry_buffer->set_buffer_data(0, source.vertex_bytes);
    entry->vertex_modifications = source.vertex_modifications;
  }
  // Independent of the vertex update above: a call may rewrite either part, both or neither.
  if (source.triangle_modifications != entry->triangle_modifications) {
    entry->geometry_buffer->set_triangles(source.triangles);
    entry->triangle_modifications = source.triangle_modifications;
  }
  return entry;
}

}  // namespace tesmo
