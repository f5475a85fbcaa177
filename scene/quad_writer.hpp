// The writer the sprite and the rectangle hand to push_triangles: four finished vertices and two
// triangles. Private to scene/.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/fatal.hpp"
#include "scene/mesh/buffer.hpp"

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

}  // namespace tesmo
