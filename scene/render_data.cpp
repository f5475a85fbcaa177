/*
 * Supplies the shared parts of a draw collection: reusable surfaces for geometry written anew each
 * frame, sort indices from view depth, and the hashes draws are grouped by. A sort index goes from
 * RenderContext through the free function and, for generated triangles, on into the bundle key.
 * Surfaces outlive a redraw, so clear_all must run between redraws or old triangles stay in them.
 */
#include "scene/render_data.hpp"

#include <cmath>
#include <limits>

#include "core/fatal.hpp"
#include "core/hash.hpp"

namespace tesmo {

SurfaceResource DynamicSurfaceCache::get_or_create(uint64_t key, std::span<const VertexAttributeDescriptor> layout) {
  // On a hit the layout argument is ignored, so a key must already stand for one layout;
  // triangles_bundle_key mixes the layout in.
  if (auto it = surfaces_.find(key); it != surfaces_.end()) return it->second;
  auto vertices = VertexBuffer::new_with_layout(layout, 0, BytesStorage::with_capacity(4096));
  if (vertices.is_err()) fatal("called `Result::unwrap()` on an `Err` value");
  TriangleBuffer triangles;
  triangles.reserve(12288);
  SurfaceResource surface = new_surface_resource(SurfaceData(std::move(vertices).value(), std::move(triangles)));
  surfaces_.emplace(key, surface);
  return surface;
}

void DynamicSurfaceCache::clear_all() {
  for (auto& [key, surface] : surfaces_) {
    auto data = surface.data_ref();
    SurfaceData& d = data.get_mut();
    d.vertex_buffer.clear();
    d.geometry_buffer.clear();
  }
}

uint64_t calculate_sorting_index(const Matrix4& view_matrix, const Vector3& point) {
  const Vector4 in_view = view_matrix * Vector4(point, 1.0f);
  float depth = in_view.w == 0.0f ? in_view.z : in_view.z / in_view.w;
  depth = depth * 1000.0f;
  constexpr float LIMIT = 9223372036854775808.0f;  // 2^63
  int64_t i = 0;
  // Converting NaN or an out-of-range float to an integer is undefined, so these tests come before
  // the cast. Exactly -2^63 fits and reaches it.
  if (std::isnan(depth)) {
    i = 0;
  } else if (depth >= LIMIT) {
    i = std::numeric_limits<int64_t>::max();
  } else if (depth < -LIMIT) {
    i = std::numeric_limits<int64_t>::min();
  } else {
    i = static_cast<int64_t>(depth);
  }
  // Unsigned, (2^63 - 1) + 2^63 would be 2^64 - 1, the largest index, for the most negative depth;
  // returning 0 keeps the order.
  if (i == std::numeric_limits<int64_t>::min()) return 0;
  return static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + static_cast<uint64_t>(i);
}

uint64_t RenderContext::calculate_sorting_index(const Vector3& point) const {
  return tesmo::calculate_sorting_index(observer_info->view_matrix, point);
}

const RenderPassNames& render_pass_names() {
  static const RenderPassNames names{ImmutableString(GBUFFER_PASS), ImmutableString(SPOT_SHADOW_PASS),
                                     ImmutableString(POINT_SHADOW_PASS), ImmutableString(DIRECTIONAL_SHADOW_PASS)};
  return names;
}

bool is_shadow_render_pass(std::string_view pass_name) {
  return pass_name == SPOT_SHADOW_PASS || pass_name == POINT_SHADOW_PASS || pass_name == DIRECTIONAL_SHADOW_PASS;
}

uint64_t resource_identity_word(const UntypedResource& resource) {
  // An address identifies a resource only while its block lives; a later block may reuse it.
  return fx_mix(0, reinterpret_cast<uintptr_t>(resource.block().get()));
}

uint64_t surface_bundle_key(const MaterialResource& material, const SurfaceResource& data, RenderPath render_path) {
  uint64_t key = fx_mix(0, resource_identity_word(material.untyped()));
  key = fx_mix(key, resource_identity_word(data.untyped()));
  return fx_mix(key, static_cast<uint64_t>(render_path));
}

uint64_t triangles_bundle_key(const MaterialResource& material, std::span<const VertexAttributeDescriptor> layout,
                              uint64_t sort_index, RenderPath render_path) {
  uint64_t key = hash_vertex_descriptors(layout, fx_mix(0, resource_identity_word(material.untyped())));
  key = fx_mix(key, sort_index);
  return fx_mix(key, static_cast<uint64_t>(render_path));
}

}  // namespace tesmo
