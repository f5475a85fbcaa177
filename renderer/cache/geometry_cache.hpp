// GPU geometry of surface data, kept in step with the data: changed vertices or triangles are
// rewritten into the existing buffers, a changed vertex layout builds a new geometry buffer. The
// time to live of an entry is the caller's. Main thread only.
//
// The cache sees a surface only through GeometrySource, what the caller reads of it while it
// holds the surface locked; the surface-data side fills one per lookup.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/function_ref.hpp"
#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/geometry_buffer.hpp"
#include "graphics/server.hpp"
#include "renderer/cache/temporary_cache.hpp"

namespace tesmo {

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
};

class GeometryCache {
 public:
  Result<const GeometryCacheEntry*, FrameworkError> get(const GeometrySource& source, float time_to_live);
  void update(float dt) { cache_.update(dt); }

  TemporaryCache<GeometryCacheEntry>& entries() { return cache_; }

 private:
  TemporaryCache<GeometryCacheEntry> cache_;
};

}  // namespace tesmo
