// Every prefix and a few corrupted copies of surface-data files, in both forms: an error or
// sound data, never a crash (run under the address sanitizer to make overreads visible).
#include <gtest/gtest.h>

#include <random>

#include "scene/mesh/surface_data_loader.hpp"
#include "scene/mesh/tests/fixtures.hpp"

namespace tesmo {
namespace {

// What every accepted read must hold: the bytes fill the vertices and the triangles name them.
void expect_sound(const SurfaceData& data) {
  const VertexBuffer& vb = data.vertex_buffer;
  ASSERT_EQ(vb.raw_data().size(), size_t{vb.vertex_count()} * vb.vertex_size());
  size_t size = 0;
  for (const VertexAttribute& a : vb.layout()) {
    ASSERT_EQ(a.offset, size);
    size += a.byte_size();
  }
  ASSERT_EQ(size, vb.vertex_size());
  for (const TriangleDefinition& t : data.geometry_buffer.triangles())
    for (uint32_t i : t.indices) ASSERT_LT(i, vb.vertex_count());
  // The passes and the bounds walk may now run on it without reading out of range.
  SurfaceData copy = data;
  (void)copy.calculate_tangents();
  (void)copy.transform_geometry(Matrix4(2.0f));
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> files() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  SurfaceData cone = SurfaceData::make_cone(3, 1.0f, 1.0f, Matrix4(1.0f));
  for (auto& [form, bytes] : std::vector<std::pair<std::string, std::vector<uint8_t>>>{
           {"binary", test::both_forms([&](Visitor& v) { ASSERT_TRUE(cone.visit("SurfaceData", v).is_ok()); })[0]},
           {"text", test::both_forms([&](Visitor& v) { ASSERT_TRUE(cone.visit("SurfaceData", v).is_ok()); })[1]}})
    out.emplace_back(form, std::move(bytes));
  return out;
}

TEST(DamagedSurfaceFiles, EveryPrefixIsRefusedOrSound) {
  for (const auto& [form, file] : files()) {
    SCOPED_TRACE(form);
    ASSERT_TRUE(load_surface_data_from_bytes(file).is_ok());
    size_t accepted = 0;
    for (size_t n = 0; n < file.size(); ++n) {
      // Exact-size copies, so a read one past the end lands outside the allocation.
      const std::vector<uint8_t> prefix(file.begin(), file.begin() + n);
      auto read = load_surface_data_from_bytes(prefix);
      if (read.is_ok()) {
        ++accepted;
        expect_sound(*read);
      }
    }
    // The binary form has no terminator to lose; the text form's last lines may be optional.
    EXPECT_LE(accepted, 8u);
  }
}

TEST(DamagedSurfaceFiles, CorruptedBytesAreRefusedOrSound) {
  std::mt19937 random(20);
  for (const auto& [form, file] : files()) {
    SCOPED_TRACE(form);
    for (int round = 0; round < 3000; ++round) {
      std::vector<uint8_t> copy = file;
      const int changes = 1 + round % 4;
      for (int c = 0; c < changes; ++c) {
        const size_t at = random() % copy.size();
        copy[at] = round % 2 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(copy[at] ^ (1u << (random() % 8)));
      }
      auto read = load_surface_data_from_bytes(copy);
      if (read.is_ok()) expect_sound(*read);
    }
  }
}

}  // namespace
}  // namespace tesmo
