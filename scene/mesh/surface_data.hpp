// The shared geometry of a surface: a vertex buffer, a triangle buffer, optional blend shapes and
// the slot through which the renderer's geometry cache finds its GPU copy. Surfaces share one
// SurfaceData through a SurfaceResource, so the same geometry is stored and uploaded once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/math/types.hpp"
#include "core/reflect/reflect.hpp"
#include "core/uuid.hpp"
#include "resource/data.hpp"
#include "resource/resource.hpp"
#include "scene/mesh/buffer.hpp"
#include "scene/mesh/indexed_mesh.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

// A name and a default weight (0 to 100) of one blend shape.
struct BlendShape {
  float weight = 0.0f;
  std::string name;

  friend bool operator==(const BlendShape&, const BlendShape&) = default;
};

// Three IEEE half-precision floats, as their bit patterns.
using Half3 = std::array<uint16_t, 3>;

// What an importer hands over per shape: the offsets of the vertices the shape moves.
struct BlendShapeInput {
  std::string name;
  float default_weight = 0.0f;
  std::unordered_map<uint32_t, Half3> positions;
  std::unordered_map<uint32_t, Half3> normals;
  std::unordered_map<uint32_t, Half3> tangents;
};

// The blend shapes of a surface and their offsets packed into one RGB16F volume texture: vertex
// v of shape s is record s*W*H + v, three texels (position, normal, tangent offset) at columns
// 3*(v mod W) of row v div W in layer s, with W = min(n, 512) and H = ceil(n / W).
struct BlendShapesContainer {
  std::vector<BlendShape> blend_shapes;
  std::optional<TextureResource> blend_shape_storage;

  // Only the buffer's vertex count is used. A buffer without vertices, or a texture of more
  // than 2^32 - 1 records, gets the list of shapes but no storage (the latter is logged).
  static BlendShapesContainer from_lists(const VertexBuffer& vertex_buffer, std::span<const BlendShapeInput> shapes);

  bool operator==(const BlendShapesContainer&) const = default;
};

inline constexpr uint64_t GEOMETRY_CACHE_INDEX_UNASSIGNED = UINT64_MAX;
using GeometryCacheIndex = std::shared_ptr<std::atomic<uint64_t>>;
GeometryCacheIndex new_geometry_cache_index();

struct SurfaceBounds;

struct SurfaceData final : ResourceData {
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x8a23a414e66d4e12ull, 0x962892c6ab49c2f0ull);
  static constexpr std::string_view TYPE_NAME = "tesmo_impl::scene::mesh::surface::SurfaceData";

  VertexBuffer vertex_buffer;
  TriangleBuffer geometry_buffer;
  std::optional<BlendShapesContainer> blend_shapes_container;
  // Where the renderer keeps this data's GPU copy; set through a shared reference.
  GeometryCacheIndex cache_index = new_geometry_cache_index();
  // Where the vertex stage can place the vertices (surface_bounds.hpp), kept from their first
  // use; neither copied nor stored.
  mutable std::shared_ptr<const SurfaceBounds> bounds_cache;

  // No attributes, no vertices, no triangles, no blend shapes, unassigned cache index.
  SurfaceData() = default;
  SurfaceData(VertexBuffer vertices, TriangleBuffer triangles)
      : vertex_buffer(std::move(vertices)), geometry_buffer(std::move(triangles)) {}
  // A copy is other data as far as the renderer is concerned: it starts with a cache index of
  // its own, unassigned, or the renderer would draw one's GPU copy for the other.
  SurfaceData(const SurfaceData& other);
  SurfaceData& operator=(const SurfaceData& other);
  SurfaceData(SurfaceData&&) noexcept = default;
  SurfaceData& operator=(SurfaceData&&) noexcept = default;

  // The StaticVertex layout over the mesh's vertices; a layout or size error is a broken
  // invariant.
  static SurfaceData from_indexed_mesh(IndexedMesh<StaticVertex> mesh);

  // ---- Generated shapes (StaticVertex), each ending with calculate_tangents and then
  // transform_geometry of the given matrix. Counts must be at least 1.
  static SurfaceData make_torus(float major_radius, float minor_radius, uint32_t rings, uint32_t segments,
                                const Matrix4& transform);
  static SurfaceData make_sphere(uint32_t slices, uint32_t stacks, float radius, const Matrix4& transform);
  static SurfaceData make_cylinder(uint32_t sides, float radius, float height, bool caps, const Matrix4& transform);
  static SurfaceData make_cone(uint32_t sides, float radius, float height, const Matrix4& transform);
  static SurfaceData make_cube(const Matrix4& transform);
  static SurfaceData make_quad(const Matrix4& transform);
  // The renderer's quad over (0, 0)-(1, 1), facing +Z; tangents stay zero.
  static SurfaceData make_unit_xy_quad();

  // ---- Passes over the vertices. Every triangle index must be below the vertex count.
  // Tangent (direction, handedness) of every vertex from positions, texture coordinates and
  // normals. A triangle whose texture coordinates give no finite divisor adds nothing, and a
  // vertex no triangle reaches gets (0, 1, 0, 1).
  Result<void, AttributeFetchError> calculate_tangents();
  // A flat normal per triangle, written to its three corners.
  Result<void, AttributeFetchError> calculate_normals();
  // Moves positions by the matrix and normals and tangent directions by the 3x3 part of its
  // inverse transpose (zero when it has no inverse). Nothing is renormalised.
  Result<void, AttributeFetchError> transform_geometry(const Matrix4& matrix);

  // ---- As resource data. Stored: "VertexBuffer" and "GeometryBuffer"; blend shapes and the
  // cache index are not. A read whose triangles name vertices the buffer does not hold is
  // refused; a refused read leaves the data as it was.
  std::string debug_text() const override;
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  Uuid type_uuid() const override { return TYPE_UUID; }
  // The text form of the visitor format under "SurfaceData".
  Result<void, std::string> save(std::string_view path) override;
  bool can_be_saved() const override { return true; }
  std::unique_ptr<ResourceData> try_clone_box() const override;
  std::optional<ReflectRef> as_reflect() override;
};

using SurfaceResource = Resource<SurfaceData>;

// A new embedded resource in the state Ok with a fresh version-4 uuid.
SurfaceResource new_surface_resource(SurfaceData data);

template <>
struct TypePath<SurfaceData> {
  static constexpr std::string_view value = SurfaceData::TYPE_NAME;
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::SurfaceData>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::SurfaceResource>();
