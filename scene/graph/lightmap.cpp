/*
 * Stores lightmaps in scene files and fits their baked geometry onto surface data. Lightmap's
 * visit opens a region and descends into the entries per node and the patches, whose lists go
 * through visit_blob_list as raw bytes. The content id hashes triangles and vertex bytes to give
 * the key of a patch. Applying a patch changes both of these, so the id has to be taken
 * beforehand. The patch is checked against the buffers before the first change to them.
 */
#include "scene/graph/lightmap.hpp"

#include <cstring>

#include <fmt/format.h>

#include "core/hash.hpp"
#include "core/visitor/visit.hpp"
#include "scene/mesh/surface_data.hpp"

namespace tesmo {

// Elements are copied to and from the blobs without swapping bytes, so a big-endian build would
// misread them; it fails to compile instead.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the blobs hold little-endian words");

namespace {

// A list of plain values as one blob of their bytes (whole elements only on reading).
template <class T>
VisitResult visit_blob_list(std::vector<T>& list, std::string_view name, Visitor& visitor) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::vector<uint8_t> bytes;
  if (!visitor.is_reading()) {
    bytes.resize(list.size() * sizeof(T));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(bytes.data(), list.data(), bytes.size());
  }
  TESMO_TRY_VOID(visit_blob_bytes(bytes, sizeof(T), name, visitor));
  if (visitor.is_reading()) {
    // The division leaves no remainder, as only whole elements are read: 12 bytes of uint32_t give
    // 3 elements.
    list.resize(bytes.size() / sizeof(T));
    if (!list.empty()) std::memcpy(list.data(), bytes.data(), list.size() * sizeof(T));
  }
  return {};
}

}  // namespace

VisitResult LightmapEntry::visit(std::string_view name, Visitor& visitor) {
  // The guard must stay a named local, since the region is open only while it lives.
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(tesmo::visit(texture, "Texture", visitor));
  return tesmo::visit(lights, "Lights", visitor);
}

VisitResult SurfaceDataPatch::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(tesmo::visit(data_id, "DataId", visitor));
  TESMO_TRY_VOID(visit_blob_list(triangles, "Triangles", visitor));
  TESMO_TRY_VOID(visit_blob_list(second_tex_coords, "SecondTexCoords", visitor));
  return visit_blob_list(additional_vertices, "AdditionalVertices", visitor);
}

VisitResult Lightmap::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  // Older files lack the two; they keep the values of the fresh lightmap.
  (void)tesmo::visit(texture_name, "TextureName", visitor);
  (void)tesmo::visit(second_tex_coord_location, "SecondTexCoordLocation", visitor);
  // From here on a failure ends the visit, unlike for the two fields above.
  TESMO_TRY_VOID(tesmo::visit(map, "Map", visitor));
  return tesmo::visit(patches, "Patches", visitor);
}

uint64_t surface_data_content_id(const SurfaceData& data) {
  // The triangle list as a list of three-index arrays: its length, then per triangle the array's
  // length and its twelve bytes (one 64-bit word and one 32-bit word).
  const std::vector<TriangleDefinition>& triangles = data.geometry_buffer.triangles();
  uint64_t t = fx_mix(0, triangles.size());
  for (const TriangleDefinition& triangle : triangles) {
    t = fx_mix(t, 3);
    // Indices 1 and 2 pack into 0x200000001. The widening comes before the shift because shifting
    // a 32-bit value by 32 is undefined.
    t = fx_mix(t, uint64_t{triangle.indices[0]} | uint64_t{triangle.indices[1]} << 32);
    t = fx_mix(t, triangle.indices[2]);
  }
  std::span<const uint8_t> bytes = data.vertex_buffer.raw_data();
  uint64_t v = fx_hash_bytes(fx_mix(0, bytes.size()),
                             std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // Ids are saved in scene files, so any change to this mixing would part stored patches from
  // their surfaces.
  return t ^ (v + 0x9e3779b9ull + (t << 6) + (t >> 2));
}

namespace {

// Why the patch cannot be applied to the buffers, or nothing when it fits.
std::optional<std::string> patch_misfit(const VertexBuffer& vertices, const SurfaceDataPatch& patch) {
  if (vertices.layout().empty()) return "the vertices have no attributes";
  const uint64_t count = vertices.vertex_count();
  for (uint32_t index : patch.additional_vertices)
    if (index >= count) return fmt::format("additional vertex {} is past the {} vertices", index, count);
  // With 100 vertices and 4 additional ones, 104 coordinates are needed and triangles may use
  // indices 0 to 103, while additional vertices may name only 0 to 99.
  const uint64_t final_count = count + patch.additional_vertices.size();
  if (final_count != patch.second_tex_coords.size())
    return fmt::format("{} vertices but {} second texture coordinates", final_count, patch.second_tex_coords.size());
  for (const TriangleDefinition& triangle : patch.triangles)
    for (uint32_t index : triangle.indices)
      if (index >= final_count) return fmt::format("triangle index {} is past the {} vertices", index, final_count);
  // An existing attribute is overwritten in place with a Vector2 per vertex, so it must have
  // exactly that form.
  if (const auto& existing = vertices.attribute(VertexAttributeUsage::TexCoord1)) {
    if (existing->data_type != VertexAttributeDataType::F32 || existing->size != 2)
      return std::string("its second texture coordinates are not two 32-bit floats");
  } else if (vertices.vertex_size() + 8u > 255u) {
    // 247 bytes still pass, as 247 + 8 = 255 fits the uint8_t size used when pushing vertices; 248
    // do not.
    return fmt::format("a vertex of {} bytes cannot take 8 more", vertices.vertex_size());
  }
  return std::nullopt;
}

}  // namespace

Result<void, std::string> apply_lightmap_patch(SurfaceData& data, const SurfaceDataPatch& patch,
                                               uint8_t second_tex_coord_location) {
  VertexBuffer& vertices = data.vertex_buffer;
  if (std::optional<std::string> misfit = patch_misfit(vertices, patch)) return Err{std::move(*misfit)};

  // Must come before the copies are taken, so that they already have the wider vertex.
  if (!vertices.has_attribute(VertexAttributeUsage::TexCoord1)) {
    VertexAttributeDescriptor second{VertexAttributeUsage::TexCoord1, VertexAttributeDataType::F32, 2, 0,
                                     second_tex_coord_location, false};
    if (auto added = vertices.append_zeroed_attribute(second); added.is_err()) return Err{added.error().to_string()};
  }
  data.geometry_buffer.edit().triangles() = patch.triangles;

  // Copies, coordinates and the one modification of the vertex bytes in one edit.
  auto edit = vertices.edit();
  const size_t size = edit.vertex_size();
  // Gathered in a separate buffer, because pushing can move the storage that raw points into.
  std::vector<uint8_t> copies;
  copies.reserve(patch.additional_vertices.size() * size);
  std::span<const uint8_t> raw = edit.raw_data();
  for (uint32_t index : patch.additional_vertices)
    copies.insert(copies.end(), raw.begin() + index * size, raw.begin() + (index + 1) * size);
  if (auto pushed = edit.push_vertices_bytes(copies, static_cast<uint8_t>(size)); pushed.is_err())
    return Err{pushed.error().to_string()};
  const size_t offset = vertices.attribute(VertexAttributeUsage::TexCoord1)->offset;
  // Fetched again after the push, to cover the new vertices. For 40-byte vertices with the
  // attribute at offset 32, vertex 3 is written at 3 * 40 + 32 = 152.
  std::span<uint8_t> bytes = edit.raw_data();
  for (size_t i = 0; i < patch.second_tex_coords.size(); ++i)
    std::memcpy(bytes.data() + i * size + offset, &patch.second_tex_coords[i], sizeof(Vector2));
  return {};
}

}  // namespace tesmo
