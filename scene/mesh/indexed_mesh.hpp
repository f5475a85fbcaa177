// Building indexed geometry corner by corner: equal vertices share one index. Generators and
// importers emit every triangle corner separately and get shared vertices wherever all
// components agree, separate ones along seams.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/hash.hpp"
#include "core/math/values.hpp"

namespace tesmo {

template <class V>
struct IndexedMesh {
  std::vector<V> vertices;  // in index order
  std::vector<TriangleDefinition> triangles;
};

// V is a record of 32-bit floats (StaticVertex, a bare position). Two vertices merge when every
// component compares equal as a float: a vertex with a NaN component never merges.
template <class V>
class IndexedMeshBuilder {
  static_assert(std::is_trivially_copyable_v<V> && sizeof(V) % 4 == 0);
  static constexpr size_t FLOATS = sizeof(V) / 4;
  static constexpr uint32_t EMPTY = UINT32_MAX;

 public:
  // The counts are capacities only.
  IndexedMeshBuilder(size_t vertex_count, size_t index_count) {
    vertices_.reserve(vertex_count);
    hashes_.reserve(vertex_count);
    indices_.reserve(index_count);
    size_t slots = 16;
    while (slots < vertex_count * 2) slots *= 2;
    slots_.assign(slots, EMPTY);
  }

  // Appends one index; true when the vertex was new.
  bool insert(const V& vertex) {
    const uint64_t hash = fx_hash_bytes(0, {reinterpret_cast<const char*>(&vertex), sizeof(V)});
    size_t mask = slots_.size() - 1;
    for (size_t at = slot_of(hash);; at = (at + 1) & mask) {
      const uint32_t index = slots_[at];
      if (index == EMPTY) break;
      if (hashes_[index] == hash && equal(vertices_[index], vertex)) {
        indices_.push_back(index);
        return false;
      }
    }
    const auto index = static_cast<uint32_t>(vertices_.size());
    vertices_.push_back(vertex);
    hashes_.push_back(hash);
    indices_.push_back(index);
    if (vertices_.size() * 2 > slots_.size()) {
      grow();
    } else {
      place(index);
    }
    return true;
  }

  // The distinct vertices in index order and the indices cut into triples; indices beyond the
  // last whole triple are dropped.
  IndexedMesh<V> build() && {
    IndexedMesh<V> mesh;
    mesh.vertices = std::move(vertices_);
    mesh.triangles.reserve(indices_.size() / 3);
    for (size_t i = 0; i + 3 <= indices_.size(); i += 3)
      mesh.triangles.emplace_back(indices_[i], indices_[i + 1], indices_[i + 2]);
    return mesh;
  }

 private:
  static bool equal(const V& a, const V& b) {
    float fa[FLOATS], fb[FLOATS];
    std::memcpy(fa, &a, sizeof(V));
    std::memcpy(fb, &b, sizeof(V));
    for (size_t i = 0; i < FLOATS; ++i)
      if (!(fa[i] == fb[i])) return false;
    return true;
  }
  // The high bits of the hash are the well mixed ones.
  size_t slot_of(uint64_t hash) const { return static_cast<size_t>(hash >> 32) & (slots_.size() - 1); }
  void place(uint32_t index) {
    const size_t mask = slots_.size() - 1;
    size_t at = slot_of(hashes_[index]);
    while (slots_[at] != EMPTY) at = (at + 1) & mask;
    slots_[at] = index;
  }
  void grow() {
    slots_.assign(slots_.size() * 2, EMPTY);
    for (uint32_t i = 0; i < vertices_.size(); ++i) place(i);
  }

  std::vector<V> vertices_;
  std::vector<uint64_t> hashes_;
  std::vector<uint32_t> indices_;
  std::vector<uint32_t> slots_;
};

}  // namespace tesmo
