#include "renderer/cache/geometry_cache.hpp"

namespace tesmo {

Result<const GeometryCacheEntry*, FrameworkError> GeometryCache::get(const GeometrySource& source,
                                                                     float time_to_live) {
  GeometryCacheEntry* entry = cache_.find(source.cache_index, time_to_live);
  if (!entry) {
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
    entry->vertex_modifications = source.vertex_modifications;
    entry->triangle_modifications = source.triangle_modifications;
    entry->layout_hash = source.layout_hash;
    return entry;
  }
  if (source.vertex_modifications != entry->vertex_modifications) {
    entry->geometry_buffer->set_buffer_data(0, source.vertex_bytes);
    entry->vertex_modifications = source.vertex_modifications;
  }
  if (source.triangle_modifications != entry->triangle_modifications) {
    entry->geometry_buffer->set_triangles(source.triangles);
    entry->triangle_modifications = source.triangle_modifications;
  }
  return entry;
}

}  // namespace tesmo
