// The writer the sprite and the rectangle hand to push_triangles (four finished vertices and two
// triangles) and the push itself. Private to scene/.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/fatal.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_interface.hpp"
#include "scene/mesh/buffer.hpp"
#include "scene/render_data.hpp"

namespace tesmo {

// Appends the four vertices, then (0, 1, 2) and (0, 2, 3) offset by the vertex count found; one
// modification of each buffer, also on the way out of a stop. A buffer whose vertex size is not
// the vertex's stops the program before anything is appended.
template <class V>
void write_quad(const std::array<V, 4>& quad, VertexBuffer& vertices, TriangleBuffer& triangles) {
  auto vertex_edit = vertices.edit();
  auto triangle_edit = triangles.edit();
  const uint32_t first = vertex_edit.vertex_count();
  for (const V& vertex : quad) {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(&vertex), sizeof(V));
    if (vertex_edit.push_vertex_bytes(bytes).is_err()) fatal("called `Result::unwrap()` on an `Err` value");
  }
  triangle_edit.reserve(2);
  triangle_edit.push(TriangleDefinition(first, first + 1, first + 2));
  triangle_edit.push(TriangleDefinition(first, first + 2, first + 3));
}

// What the sprite and the rectangle do to hand their quad over: nothing when the should-render
// test refuses or the pass draws a shadow map, else the quad into a forward bundle of the
// material, sorted by the node's position. The collector always goes on into the children.
template <class V>
bool push_quad(const NodeInterface& node, RenderContext& context, const std::array<V, 4>& quad,
               const MaterialResource& material) {
  if (!node.render_filter(context.frustum, context.render_mask)) return false;
  if (is_shadow_render_pass(context.render_pass_name.view())) return false;
  const Base& base = node.base();
  const uint64_t sort_index = context.calculate_sorting_index(base.global_position());
  context.storage->push_triangles(*context.dynamic_surface_cache, V::layout(), material, RenderPath::Forward, sort_index,
                                  base.self_handle(), [&](VertexBuffer& vertices, TriangleBuffer& triangles) {
                                    write_quad(quad, vertices, triangles);
                                  },
                                  std::nullopt);
  return false;
}

}  // namespace tesmo
