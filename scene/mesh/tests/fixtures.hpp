// Small helpers shared by the mesh tests: visitor round trips and hand-made stored buffers.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "core/visitor/visit.hpp"
#include "material/builtin/builtin_materials.hpp"
#include "material/builtin/builtin_shaders.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/mesh/builtin_surfaces.hpp"
#include "core/visitor/visitor.hpp"
#include "scene/mesh/buffer_meta.hpp"
#include "scene/mesh/surface_data.hpp"
#include "scene/testing/scene_loading.hpp"
#include "scene/testing/stored_forms.hpp"

namespace tesmo::test {

inline std::span<const uint8_t> text_bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The binary and the text form of what `write` puts into a fresh visitor.

// A vertex buffer's stored keys written one by one, so tests can store what no buffer holds.
struct StoredBuffer {
  std::vector<VertexAttribute> dense;
  SparseLayout sparse{};
  uint8_t vertex_size = 0;
  uint32_t vertex_count = 0;
  std::vector<uint8_t> bytes;
  uint32_t sparse_length = 22;

  static StoredBuffer of(const VertexBuffer& buffer) {
    StoredBuffer s;
    s.dense.assign(buffer.layout().begin(), buffer.layout().end());
    s.sparse = buffer.sparse_layout();
    s.vertex_size = buffer.vertex_size();
    s.vertex_count = buffer.vertex_count();
    s.bytes.assign(buffer.raw_data().begin(), buffer.raw_data().end());
    return s;
  }

  void write(Visitor& v, std::string_view name) {
    auto region = v.enter_region(name).value();
    ASSERT_TRUE(visit(dense, "DenseLayout", v).is_ok());
    {
      auto sparse_region = v.enter_region("SparseLayout").value();
      ASSERT_TRUE(visit(sparse_length, "Length", v).is_ok());
      for (uint32_t i = 0; i < sparse_length; ++i) {
        auto item = v.enter_region(item_name(i)).value();
        std::optional<VertexAttribute> slot = i < sparse.size() ? sparse[i] : std::nullopt;
        ASSERT_TRUE(visit(slot, "ItemData", v).is_ok());
      }
    }
    ASSERT_TRUE(visit(vertex_size, "VertexSize", v).is_ok());
    ASSERT_TRUE(visit(vertex_count, "VertexCount", v).is_ok());
    ASSERT_TRUE(visit_byte_storage(bytes, "Data", v).is_ok());
  }
};

// Four StaticVertex corners of the unit square in the XY plane facing +Z, texture v growing
// downward (or upward with flip_v), and its two triangles.
inline SurfaceData unit_square(bool flip_v = false) {
  const float v0 = flip_v ? 0.0f : 1.0f, v1 = flip_v ? 1.0f : 0.0f;
  std::vector<StaticVertex> vertices = {
      {{0, 0, 0}, {0, v0}, {0, 0, 1}, Vector4(0.0f)},
      {{1, 0, 0}, {1, v0}, {0, 0, 1}, Vector4(0.0f)},
      {{1, 1, 0}, {1, v1}, {0, 0, 1}, Vector4(0.0f)},
      {{0, 1, 0}, {0, v1}, {0, 0, 1}, Vector4(0.0f)},
  };
  return SurfaceData(VertexBuffer::new_typed(4, vertices).value(), TriangleBuffer({{0, 1, 2}, {0, 2, 3}}));
}

// A manager that reads embedded surface data and materials and knows the built-in shaders,
// materials and shapes; it goes on a reading visitor's blackboard.
inline std::shared_ptr<ResourceManager> reading_manager() { return testing::scene_reading_manager(); }

inline StaticVertex read_static(const VertexBuffer& buffer, uint32_t i) {
  StaticVertex v;
  std::memcpy(&v, buffer.vertex(i).bytes().data(), sizeof v);
  return v;
}

}  // namespace tesmo::test
