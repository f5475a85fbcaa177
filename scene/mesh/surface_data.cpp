/*
 * Builds, reshapes and stores surface geometry: a vertex buffer, a triangle buffer that indexes
 * it, and optional blend shapes packed into a volume texture. Geometry enters from an indexed mesh
 * or a stored form, and the passes then rewrite positions, normals or tangents in place. The
 * tangent pass reads normals, so these must be present and current before it runs. A triangle
 * index out of range is fatal in the passes that walk triangles, but a returned error when
 * reading. Copies take the geometry but neither the cache index nor the cached bounds.
 */
#include "scene/mesh/surface_data.hpp"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "core/fatal.hpp"
#include "core/log.hpp"
#include "core/math/debug_forms.hpp"
#include "core/math/values_meta.hpp"
#include "core/reflect/debug.hpp"
#include "core/visitor/visitor.hpp"

namespace tesmo {

GeometryCacheIndex new_geometry_cache_index() {
  return std::make_shared<std::atomic<uint64_t>>(GEOMETRY_CACHE_INDEX_UNASSIGNED);
}

// cache_index and bounds_cache are left out on purpose: the copy may be edited separately, so it
// must not share the source's cache identity.
SurfaceData::SurfaceData(const SurfaceData& other)
    : ResourceData(other),
      vertex_buffer(other.vertex_buffer),
      geometry_buffer(other.geometry_buffer),
      blend_shapes_container(other.blend_shapes_container) {}

SurfaceData& SurfaceData::operator=(const SurfaceData& other) {
  if (this != &other) {
    vertex_buffer = other.vertex_buffer;
    geometry_buffer = other.geometry_buffer;
    blend_shapes_container = other.blend_shapes_container;
    // The contents are now different geometry, so a new index keeps them from being matched with
    // whatever was cached under the old one.
    cache_index = new_geometry_cache_index();
    // Buffer assignment may reuse the same memory, so the counter, count and address that
    // surface_bounds compares could still match the old geometry.
    bounds_cache.reset();
  }
  return *this;
}

SurfaceData SurfaceData::from_indexed_mesh(IndexedMesh<StaticVertex> mesh) {
  const auto count = static_cast<uint32_t>(mesh.vertices.size());
  auto buffer = VertexBuffer::new_typed(count, mesh.vertices);
  if (buffer.is_err()) fatal("called `Result::unwrap()` on an `Err` value");
  return SurfaceData(std::move(buffer).value(), TriangleBuffer(std::move(mesh.triangles)));
}

SurfaceResource new_surface_resource(SurfaceData data) {
  return SurfaceResource(UntypedResource::new_embedded(std::make_unique<SurfaceData>(std::move(data))));
}

// ---- Passes.

namespace {

using U = VertexAttributeUsage;
constexpr float EPSILON = std::numeric_limits<float>::epsilon();

// Guards the per-vertex arrays and vertex views that the passes index directly. With 3 vertices,
// indices 0 to 2 pass and 3 is fatal.
void check_triangle(const TriangleDefinition& t, uint32_t vertex_count) {
  for (uint32_t i : t.indices)
    if (i >= vertex_count)
      fatal(fmt::format("triangle index {} is out of range of {} vertices", i, vertex_count));
}

bool same_point(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

std::string vector_text(const Vector3& v) {
  return render_debug([&](DebugFormatter& f) { debug_value(f, v); });
}

}  // namespace

// Sums each triangle's texture-space directions onto its corners, then makes one tangent per
// vertex from the sums, so vertices shared by triangles get a blended tangent. Position, TexCoord0
// and Normal must be readable and Tangent writable in the formats used here, or the error is
// returned.
Result<void, AttributeFetchError> SurfaceData::calculate_tangents() {
  const uint32_t count = vertex_buffer.vertex_count();
  std::vector<Vector3> tan1(count, Vector3(0.0f)), tan2(count, Vector3(0.0f));
  std::vector<uint8_t> reached(count, 0);

  for (const TriangleDefinition& triangle : geometry_buffer.triangles()) {
    check_triangle(triangle, count);
    const uint32_t a = triangle[0], b = triangle[1], c = triangle[2];
    const Vector3 pa = TESMO_TRY(vertex_buffer.vertex(a).read_f32x3(U::Position));
    const Vector3 pb = TESMO_TRY(vertex_buffer.vertex(b).read_f32x3(U::Position));
    const Vector3 pc = TESMO_TRY(vertex_buffer.vertex(c).read_f32x3(U::Position));
    // This only warns. Whether the triangle contributes is decided below by its texture
    // coordinates.
    if (same_point(pa, pb) || same_point(pa, pc) || same_point(pb, pc)) {
      Log::warn("Degenerated triangle found when calculating tangents. Lighting may be incorrect! Triangle indices: " +
                render_debug([&](DebugFormatter& f) { debug_form(f, triangle); }) +
                ". Triangle vertices: " + vector_text(pa) + " " + vector_text(pb) + " " + vector_text(pc));
    }
    const Vector2 wa = TESMO_TRY(vertex_buffer.vertex(a).read_f32x2(U::TexCoord0));
    const Vector2 wb = TESMO_TRY(vertex_buffer.vertex(b).read_f32x2(U::TexCoord0));
    const Vector2 wc = TESMO_TRY(vertex_buffer.vertex(c).read_f32x2(U::TexCoord0));

    const Vector3 x1 = pb - pa, x2 = pc - pa;
    const float s1 = wb.x - wa.x, s2 = wc.x - wa.x;
    const float t1 = wb.y - wa.y, t2 = wc.y - wa.y;
    // Inverse of the doubled signed area in texture space. For positions (0,0,0), (1,0,0), (0,1,0)
    // with coordinates (0,0), (2,0), (0,2), r is 1/4, sdir is (0.5,0,0) and tdir is (0,0.5,0).
    const float r = 1.0f / (s1 * t2 - t1 * s2);
    // Texture coordinates on one line give no tangent frame; an infinite r would make the
    // corners' tangents NaN, and NaN lighting spreads through the frame's luminance.
    if (!std::isfinite(r)) continue;
    const Vector3 sdir = (t2 * x1 - t1 * x2) * r;
    const Vector3 tdir = (s1 * x2 - s2 * x1) * r;
    for (uint32_t i : triangle.indices) {
      tan1[i] += sdir;
      tan2[i] += tdir;
      reached[i] = 1;
    }
  }

  auto edit = vertex_buffer.edit();
  for (uint32_t i = 0; i < count; ++i) {
    const VertexViewMut vertex = edit.vertex(i);
    const Vector3 n = TESMO_TRY(vertex.read_f32x3(U::Normal));
    // Kept by vertices that no usable triangle reached.
    Vector4 tangent(0.0f, 1.0f, 0.0f, 1.0f);
    if (reached[i]) {
      const Vector3 t = tan1[i];
      // Removes the part of t along the normal, which assumes a unit normal: n (0,0,1) and t
      // (1,0,1) give g (1,0,0). If almost nothing is left, +Y stands in, avoiding a division by
      // zero.
      const Vector3 g = t - n * glm::dot(n, t);
      const float length = glm::length(g);
      const Vector3 direction = length <= EPSILON ? Vector3(0.0f, 1.0f, 0.0f) : g / length;
      const float side = glm::dot(glm::cross(n, t), tan2[i]);
      // The sign records mirrored texture mapping. With n (0,0,1) and t (1,0,0) the cross product
      // is (0,1,0), so a tan2 of (0,1,0) gives 1 and (0,-1,0) gives -1.
      const float w = std::isnan(side) ? side : (std::signbit(side) ? -1.0f : 1.0f);
      tangent = Vector4(direction, w);
    }
    TESMO_TRY_VOID(vertex.write_f32x4(U::Tangent, tangent));
  }
  return {};
}

// Writes flat face normals: a vertex shared by several triangles keeps the normal of the last one
// in the list. Corners running anticlockwise as seen by the viewer give a normal towards the
// viewer.
Result<void, AttributeFetchError> SurfaceData::calculate_normals() {
  const uint32_t count = vertex_buffer.vertex_count();
  auto edit = vertex_buffer.edit();
  for (const TriangleDefinition& triangle : geometry_buffer.triangles()) {
    check_triangle(triangle, count);
    const Vector3 pa = TESMO_TRY(edit.vertex(triangle[0]).read_f32x3(U::Position));
    const Vector3 pb = TESMO_TRY(edit.vertex(triangle[1]).read_f32x3(U::Position));
    const Vector3 pc = TESMO_TRY(edit.vertex(triangle[2]).read_f32x3(U::Position));
    const Vector3 normal = glm::normalize(glm::cross(pb - pa, pc - pa));
    for (uint32_t i : triangle.indices) TESMO_TRY_VOID(edit.vertex(i).write_f32x3(U::Normal, normal));
  }
  return {};
}

Result<void, AttributeFetchError> SurfaceData::transform_geometry(const Matrix4& matrix) {
  auto edit = vertex_buffer.edit();
  const uint32_t count = edit.vertex_count();
  if (count == 0) return {};
  // The inverse transpose keeps normals perpendicular under uneven scaling. Scaling x by 2 turns
  // normal (1,1,0) into (0.5,1,0), still at right angles to the surface direction (1,-1,0), which
  // becomes (2,-1,0). A matrix with determinant 0 has no inverse, so zero is used and directions
  // become zero vectors.
  const Matrix4 normal_matrix =
      glm::determinant(matrix) == 0.0f ? Matrix4(0.0f) : glm::transpose(glm::inverse(matrix));
  // Directions take the 3x3 part alone. Dividing them by the bottom row's product, which is not
  // zero whenever the matrix translates, would shrink or flip every normal of a moved shape.
  const Matrix3 basis(normal_matrix);
  for (uint32_t i = 0; i < count; ++i) {
    const VertexViewMut vertex = edit.vertex(i);
    const Vector3 p = TESMO_TRY(vertex.read_f32x3(U::Position));
    const Vector4 q = matrix * Vector4(p, 1.0f);
    Vector3 moved(q);
    // Affine matrices give w = 1 and are unaffected; the division matters for projective ones. A w
    // of 0 is left undivided.
    if (q.w != 0.0f) moved /= q.w;
    TESMO_TRY_VOID(vertex.write_f32x3(U::Position, moved));
    const Vector3 n = TESMO_TRY(vertex.read_f32x3(U::Normal));
    TESMO_TRY_VOID(vertex.write_f32x3(U::Normal, basis * n));
    const Vector4 t = TESMO_TRY(vertex.read_f32x4(U::Tangent));
    // The handedness in w is carried over unchanged.
    TESMO_TRY_VOID(vertex.write_f32x4(U::Tangent, Vector4(basis * Vector3(t), t.w)));
  }
  return {};
}

// ---- Stored form.

VisitResult SurfaceData::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  if (!visitor.is_reading()) {
    TESMO_TRY_VOID(vertex_buffer.visit("VertexBuffer", visitor));
    return geometry_buffer.visit("GeometryBuffer", visitor);
  }
  // Reading works on local copies, so a failed read or a bad index leaves the current geometry
  // untouched. Both buffers are replaced together once the check has passed.
  VertexBuffer vertices = vertex_buffer;
  TESMO_TRY_VOID(vertices.visit("VertexBuffer", visitor));
  TriangleBuffer triangles = geometry_buffer;
  TESMO_TRY_VOID(triangles.visit("GeometryBuffer", visitor));
  // The passes, the bounds and the GPU upload index vertices by these numbers.
  const uint32_t count = vertices.vertex_count();
  const auto& list = triangles.triangles();
  for (size_t t = 0; t < list.size(); ++t)
    for (uint32_t index : list[t].indices)
      if (index >= count)
        return Err{VisitError::user(fmt::format(
            "Triangle {} refers to vertex {}, but the vertex buffer holds {} vertices.", t, index, count))};
  vertex_buffer = std::move(vertices);
  geometry_buffer = std::move(triangles);
  return {};
}

Result<void, std::string> SurfaceData::save(std::string_view path) {
  // The data is gathered in memory first, so an error in visit returns before the file is written.
  Visitor visitor;
  if (auto r = visit("SurfaceData", visitor); r.is_err()) return Err{r.error().to_string()};
  if (auto r = save_text_to_file(visitor, std::filesystem::path(path)); r.is_err()) return Err{r.error().to_string()};
  return {};
}

// ---- Blend shapes.

BlendShapesContainer BlendShapesContainer::from_lists(const VertexBuffer& vertex_buffer,
                                                      std::span<const BlendShapeInput> shapes) {
  BlendShapesContainer container;
  container.blend_shapes.reserve(shapes.size());
  // Names and default weights are filled in before the early returns below, so they survive even
  // when no storage is made.
  for (const BlendShapeInput& shape : shapes) container.blend_shapes.push_back({shape.default_weight, shape.name});

  const uint32_t n = vertex_buffer.vertex_count();
  if (n == 0) return container;  // no vertices: nothing to look offsets up for
  // Vertices are laid out in rows of at most 512. For 1300 vertices the width is 512, the height 3
  // and a layer 1536 records, the last row being partly unused.
  const uint32_t width = std::min<uint32_t>(n, 512);
  const float rows = std::ceil(static_cast<float>(n) / static_cast<float>(width));
  // Saturating, as the layout of the texture is fixed to this rule.
  const uint32_t height = !(rows > 0.0f) ? 0u : rows >= 4294967296.0f ? UINT32_MAX : static_cast<uint32_t>(rows);
  const uint64_t layer = uint64_t{width} * height;
  // In 64 bits: importer data with many shapes of many vertices overflows 32.
  const uint64_t total = layer * shapes.size();
  if (total > UINT32_MAX) {
    Log::err(fmt::format("Blend shapes of {} vertices and {} shapes need {} texels, more than a texture holds; "
                         "they get no storage.",
                         n, shapes.size(), total));
    return container;
  }

  constexpr size_t RECORD = 18;  // three offsets of three halves
  // Zero filling gives unused records, and vertices a shape does not list, an offset of zero.
  std::vector<uint8_t> bytes(total * RECORD, 0);
  for (size_t s = 0; s < shapes.size(); ++s) {
    const uint64_t base = s * layer;
    auto put = [&](const std::unordered_map<uint32_t, Half3>& offsets, size_t at) {
      for (const auto& [vertex, offset] : offsets) {
        const uint64_t record = base + vertex;
        // Skips indices that would write past the end of the byte array.
        if (record >= total) continue;
        std::memcpy(bytes.data() + record * RECORD + at, offset.data(), 6);
      }
    };
    // The position offset must stay first in the record, since surface_bounds reads the first of
    // each vertex's three texels.
    put(shapes[s].positions, 0);
    put(shapes[s].normals, 6);
    put(shapes[s].tangents, 12);
  }
  // Each record spans three RGB16F texels of 6 bytes, hence the tripled width, with one depth
  // layer per shape. Four shapes of 1300 vertices make a 1536 by 3 by 4 texture of 110592 bytes,
  // equal to 6144 records of 18.
  auto texture = texture_resource::from_bytes(
      Uuid::new_v4(), TextureKind::Volume{3 * width, height, static_cast<uint32_t>(shapes.size())},
      TexturePixelKind::RGB16F, std::move(bytes), ResourceKind::Embedded);
  if (!texture) fatal("blend shape storage does not match its texture size");
  container.blend_shape_storage = std::move(*texture);
  return container;
}

// Goes through the copy constructor, so the clone does not take over the source's cache index or
// bounds.
std::unique_ptr<ResourceData> SurfaceData::try_clone_box() const { return std::make_unique<SurfaceData>(*this); }

}  // namespace tesmo
