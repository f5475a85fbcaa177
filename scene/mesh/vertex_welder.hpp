// VertexWelder: an indexed triangle list from pushed corner points. A point is the same as an
// earlier one only when its three coordinates have the same bits (so +0.0 and -0.0 differ and a
// NaN never matches); distinct points get the indices 0, 1, 2, ... in the order they first came.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/math/types.hpp"
#include "scene/mesh/indexed_mesh.hpp"

namespace tesmo {

class VertexWelder {
 public:
  // The counts are capacities only.
  explicit VertexWelder(size_t points = 0) : builder_(points, points) {}

  void push_vertex(const Vector3& point) { builder_.insert(point); }

  struct Welded {
    std::vector<Vector3> vertices;
    // Three recorded indices each, in push order; a remainder of one or two is dropped.
    std::vector<std::array<uint32_t, 3>> triangles;
  };
  Welded finish() && {
    IndexedMesh<Vector3> mesh = std::move(builder_).build();
    Welded out;
    out.vertices = std::move(mesh.vertices);
    out.triangles.reserve(mesh.triangles.size());
    for (const TriangleDefinition& t : mesh.triangles) out.triangles.push_back(t.indices);
    return out;
  }

 private:
  IndexedMeshBuilder<Vector3> builder_;
};

}  // namespace tesmo
