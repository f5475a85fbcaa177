// GPU geometry of surface data, kept in step with the data: changed vertices or triangles are
// rewritten into the existing buffers, a changed vertex layout builds a new geometry buffer. The
// time to live of an entry is the caller's. Main thread only.
//
// The cache itself sees a surface only through GeometrySource, what is read of it while it is
// locked; GeometryCache::get over a surface resource fills one under the surface's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/function_ref.hpp"
#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/geometry_buffer.hpp"
#include "graphics/server.hpp"
#include "renderer/cache/temporary_cache.hpp"
#include "scene/mesh/surface_data.hpp"

namespace tesmo {

// The GPU form of one vertex attribute: F32, U32, U16 and U8 components become Float,
// UnsignedInt, UnsignedShort and UnsignedByte; count, location, divisor and the normalised flag
// are taken as they are. The GPU places attributes one after another in the dense layout's
// order, so the offset is not passed.
AttributeDefinition gpu_attribute_definition(const VertexAttribute& attribute);

// A geometry buffer holding the surface as it is now: one vertex buffer of the dense layout with
// the vertex size as stride, and the triangles.
GpuResult<GeometryBuffer> geometry_buffer_from_surface_data(std::string_view name, const SurfaceData& data,
                                                            BufferUsage usage, GraphicsServer& server);

// A static geometry buffer of float positions alone, `components` floats a vertex at location 0,
// and the triangles over them.
GpuResult<GeometryBuffer> geometry_buffer_of_positions(std::string_view name, std::span<const float> positions,
                                                       std::uint32_t components,
                                                       std::span<const TriangleIndices> triangles,
                                                       GraphicsServer& server);

struct GeometryCacheEntry {
  std::shared_ptr<GeometryBuffer> geometry_buffer;
  // The surface's counters when its bytes and triangles were last written, and the layout
  // hash the buffer was built for.
  std::uint64_t vertex_modifications = 0;
  std::uint64_t triangle_modifications = 0;
  std::uint64_t layout_hash = 0;
};

struct GeometrySource {
  const CacheIndexCell& cache_index;
  std::span<const std::uint8_t> vertex_bytes;
  std::uint64_t vertex_modifications = 0;
  std::uint64_t layout_hash = 0;
  std::span<const TriangleIndices> triangles;
  std::uint64_t triangle_modifications = 0;
  // Builds a new geometry buffer holding the surface as it is now.
  FunctionRef<GpuResult<GeometryBuffer>()> build;
  // When given, vertex data whose positions are not all finite numbers is refused before it is
  // uploaded: no draw may carry such a vertex.
  const VertexBuffer* vertices = nullptr;
};

// Whether every position of the vertices is a finite number (true without positions).
bool vertex_positions_are_finite(const VertexBuffer& vertices);

class GeometryCache {
 public:
  Result<const GeometryCacheEntry*, FrameworkError> get(const GeometrySource& source, float time_to_live);
  // The surface locked for the whole call; new buffers are named "GeometryBuffer" and drawn
  // with StaticDraw. Surface data that is not loaded is an error, and no entry is made.
  Result<const GeometryCacheEntry*, FrameworkError> get(GraphicsServer& server, const SurfaceResource& surface,
                                                        float time_to_live);
  void update(float dt) { cache_.update(dt); }

  TemporaryCache<GeometryCacheEntry>& entries() { return cache_; }

 private:
  TemporaryCache<GeometryCacheEntry> cache_;
};

}  // namespace tesmo
