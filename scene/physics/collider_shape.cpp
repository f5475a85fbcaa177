/*
 * Turns a collider's shape into the engine's description, or into nothing, with a reason when the
 * shape is broken. A visitor checks the numbers of primitives and copies them; mesh shapes pass
 * the triangles of their source nodes through a vertex welder, in the collider's own space. Height
 * fields take two steps: the terrain is first read into a neutral HeightfieldSource, whose chunks
 * are then stitched into one grid. Source nodes are looked up by handle in the pool on each
 * conversion, so a missing one is an ordinary case.
 */
#include "scene/physics/collider_shape.hpp"

#include <cmath>
#include <cstring>

#include "core/log.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/mesh/vertex_welder.hpp"
#include "scene/physics/collider_shape_meta.hpp"
#include "scene/physics/sanitize.hpp"
#include "scene/terrain/terrain.hpp"

namespace tesmo {

namespace {

std::string name_of(const NodePool& nodes, Handle<Node> h) {
  auto found = nodes.try_borrow(h);
  return found.is_ok() ? std::string((*found.value())->base().name_view()) : std::string();
}

// Null when the pool cannot lend the node. The pointer does not own the node, so use it only
// within the conversion.
const NodeInterface* live(const NodePool& nodes, Handle<Node> h) {
  auto found = nodes.try_borrow(h);
  return found.is_ok() ? found.value()->get() : nullptr;
}

constexpr std::string_view BAD_SIZE = "a size is negative or not a finite number";
constexpr std::string_view BAD_SURFACE = "a surface's vertex or triangle buffer does not fit";

// Testing the sign bit also rejects -0.0, which `v >= 0` would accept; +0.0 passes, while NaN and
// infinities fail.
bool nonnegative(float v) { return std::isfinite(v) && !std::signbit(v); }
bool finite(const Vector3& v) { return sanitize::finite(v); }

// Without an argument the result means "not ready yet" and causes no warning; with a text it marks
// the shape as broken.
ShapeConversion nothing(std::string_view problem = {}) {
  ShapeConversion out;
  if (!problem.empty()) out.problem = std::string(problem);
  return out;
}

ShapeConversion shape(ShapeDescription3D s) { return ShapeConversion{std::move(s), std::nullopt}; }

// Feeds every triangle corner of the mesh's loaded surfaces, placed by `m`, into the welder;
// false when a surface's buffers do not fit together.
bool feed_mesh(const Mesh& mesh, const Matrix4& m, VertexWelder& welder) {
  for (const Surface& surface : mesh.surfaces()) {
    auto data = surface.data().data_ref();
    // A surface that is not loaded is skipped and is no error, so the result can hold only part of
    // the mesh.
    if (!data.header().state.is_ok()) continue;
    const VertexBuffer& vertices = data->vertex_buffer;
    for (const TriangleDefinition& t : data->geometry_buffer.triangles()) {
      for (uint32_t index : t.indices) {
        // On failure the welder keeps the corners pushed so far, so callers have to drop it.
        if (index >= vertices.vertex_count()) return false;
        auto position = vertices.vertex(index).read_f32x3(VertexAttributeUsage::Position);
        if (position.is_err()) return false;
        const Vector3 p = position.value();
        Vector4 h = m * Vector4(p, 1.0f);
        // An affine matrix leaves w at 1 and the division changes nothing; the test avoids
        // dividing by zero for other matrices.
        if (h.w != 0.0f) h /= h.w;
        welder.push_vertex(Vector3(h));
      }
    }
  }
  return true;
}

// One overload for each alternative of ColliderShape: a new variant without its own does not
// compile. The references are borrowed from the caller, so a Converter must not outlive the call.
struct Converter {
  const Matrix4& inverse;
  Handle<Node> collider;
  const NodePool& nodes;

  ShapeConversion operator()(const collider_shape::Ball& s) {
    if (!nonnegative(s.value.radius)) return nothing(BAD_SIZE);
    return shape(shape3d::Ball{s.value.radius});
  }
  ShapeConversion operator()(const collider_shape::Cylinder& s) {
    if (!nonnegative(s.value.half_height) || !nonnegative(s.value.radius)) return nothing(BAD_SIZE);
    return shape(shape3d::Cylinder{s.value.half_height, s.value.radius});
  }
  ShapeConversion operator()(const collider_shape::Cone& s) {
    if (!nonnegative(s.value.half_height) || !nonnegative(s.value.radius)) return nothing(BAD_SIZE);
    return shape(shape3d::Cone{s.value.half_height, s.value.radius});
  }
  ShapeConversion operator()(const collider_shape::Cuboid& s) {
    const Vector3& h = s.value.half_extents;
    if (!nonnegative(h.x) || !nonnegative(h.y) || !nonnegative(h.z)) return nothing(BAD_SIZE);
    return shape(shape3d::Cuboid{h});
  }
  ShapeConversion operator()(const collider_shape::Capsule& s) {
    if (!finite(s.value.begin) || !finite(s.value.end) || !nonnegative(s.value.radius)) return nothing(BAD_SIZE);
    return shape(shape3d::Capsule{s.value.begin, s.value.end, s.value.radius});
  }
  ShapeConversion operator()(const collider_shape::Segment& s) {
    if (!finite(s.value.begin) || !finite(s.value.end)) return nothing(BAD_SIZE);
    return shape(shape3d::Segment{s.value.begin, s.value.end});
  }
  ShapeConversion operator()(const collider_shape::Triangle& s) {
    if (!finite(s.value.a) || !finite(s.value.b) || !finite(s.value.c)) return nothing(BAD_SIZE);
    return shape(shape3d::Triangle{s.value.a, s.value.b, s.value.c});
  }
  ShapeConversion operator()(const collider_shape::Trimesh& s) {
    if (s.value.sources.empty()) return nothing();
    VertexWelder welder;
    for (const GeometrySource& source : s.value.sources) {
      const NodeInterface* n = live(nodes, source.handle);
      const Mesh* mesh = n ? n->component<Mesh>() : nullptr;
      // A dead handle or a node without a mesh is passed over, and the remaining sources still
      // count.
      if (!mesh) continue;
      // Takes vertices from mesh space to world space and then into the collider's space. With the
      // collider at x = 10 and the mesh at x = 12, both unrotated and unscaled, a vertex at x = 1
      // goes to 13 and then to 3. The mesh's scale ends up in the vertices. One bad surface
      // rejects the whole shape.
      if (!feed_mesh(*mesh, inverse * n->base().global_transform(), welder)) return nothing(BAD_SURFACE);
    }
    VertexWelder::Welded welded = std::move(welder).finish();
    shape3d::TriMesh mesh{std::move(welded.vertices), std::move(welded.triangles)};
    if (mesh.triangles.empty()) {
      Log::warn("Failed to create triangle mesh collider for " + name_of(nodes, collider) + ", it has no vertices!");
      // Puts in a single triangle whose corners are all vertex 0, so the collider still gets a
      // shape with a non-empty mesh. This also happens when no source yielded a mesh.
      mesh.vertices = {Vector3(0.0f)};
      mesh.triangles = {{0, 0, 0}};
    }
    return shape(std::move(mesh));
  }
  ShapeConversion operator()(const collider_shape::Heightfield& s) {
    const NodeInterface* n = live(nodes, s.value.geometry_source.handle);
    if (!n) return nothing();
    std::optional<HeightfieldSource> source = terrain_heightfield_source(*n);
    // A missing node or one that is no terrain gives a silent nothing; only unusable terrain data
    // is reported as a problem.
    if (!source) return nothing();
    return heightfield_from_source(*source);
  }
  ShapeConversion operator()(const collider_shape::Polyhedron& s) {
    const NodeInterface* n = live(nodes, s.value.geometry_source.handle);
    const Mesh* mesh = n ? n->component<Mesh>() : nullptr;
    if (!mesh) return nothing();
    VertexWelder welder;
    if (!feed_mesh(*mesh, inverse * n->base().global_transform(), welder)) return nothing(BAD_SURFACE);
    VertexWelder::Welded welded = std::move(welder).finish();
    return shape(shape3d::ConvexDecomposition{std::move(welded.vertices), std::move(welded.triangles)});
  }
};

// The pixel kinds whose level 0 is read as one little-endian f32 a pixel.
bool four_bytes_a_pixel(TexturePixelKind kind) {
  // Only the pixel size matters: an RGBA8 pixel passes, and its four bytes are taken as the bits
  // of one float.
  switch (kind) {
    case TexturePixelKind::RGBA8:
    case TexturePixelKind::RG16:
    case TexturePixelKind::BGRA8:
    case TexturePixelKind::LuminanceAlpha16:
    case TexturePixelKind::R32F:
    case TexturePixelKind::SRGBA8:
      return true;
    default:
      return false;
  }
}

std::optional<std::vector<float>> heights_of(const TextureResource& texture, size_t count) {
  auto data = texture.data_ref();
  if (!data.header().state.is_ok() || !four_bytes_a_pixel(data->pixel_kind)) return std::nullopt;
  const std::vector<uint8_t>& bytes = data->bytes.bytes;
  // Extra bytes are allowed and ignored. A 259 x 259 map needs 67,081 floats, or 268,324 bytes.
  if (bytes.size() / 4 < count) return std::nullopt;
  std::vector<float> heights(count);
  std::memcpy(heights.data(), bytes.data(), count * 4);  // little-endian, as the platform
  return heights;
}

std::optional<std::vector<uint8_t>> mask_of(const TextureResource& texture, size_t count) {
  auto data = texture.data_ref();
  if (!data.header().state.is_ok()) return std::nullopt;
  if (data->pixel_kind != TexturePixelKind::R8 && data->pixel_kind != TexturePixelKind::Luminance8) return std::nullopt;
  const std::vector<uint8_t>& bytes = data->bytes.bytes;
  if (bytes.size() < count) return std::nullopt;
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

// Larger height fields are refused rather than allocated.
constexpr uint64_t MAX_HEIGHTFIELD_POINTS = uint64_t(1) << 26;

}  // namespace

ShapeConversion collider_shape_to_native(const ColliderShape& shape, const Matrix4& inverse, Handle<Node> collider,
                                         const NodePool& nodes) {
  return std::visit(Converter{inverse, collider, nodes}, shape);
}

std::optional<HeightfieldSource> terrain_heightfield_source(const NodeInterface& node) {
  const Terrain* terrain = node.component<Terrain>();
  if (!terrain) return std::nullopt;
  HeightfieldSource source;
  source.chunks.reserve(terrain->chunks().size());
  for (const TerrainChunk& chunk : terrain->chunks())
    source.chunks.push_back({chunk.grid_position(), chunk.heightmap(), chunk.hole_mask()});
  source.chunk_size = terrain->chunk_size();
  source.height_map_size = terrain->height_map_size();
  source.holes_enabled = terrain->holes_enabled();
  // The terrain's own scale only; the scales of its parents are not included.
  source.local_scale = *terrain->base.local_transform().scale();
  return source;
}

ShapeConversion heightfield_from_source(const HeightfieldSource& source) {
  constexpr std::string_view UNUSABLE = "the terrain's height maps cannot make a height field";
  const uint32_t hx = source.height_map_size.x;
  const uint32_t hy = source.height_map_size.y;
  // Each side loses three to become a cell count, so 4 is the least that leaves one cell; a
  // smaller value would give zero or wrap around.
  if (source.chunks.empty() || hx < 4 || hy < 4) return nothing(UNUSABLE);
  // 64-bit, so that the span between the extreme 32-bit grid positions cannot overflow.
  int64_t min_x = source.chunks[0].grid_position.x, max_x = min_x;
  int64_t min_y = source.chunks[0].grid_position.y, max_y = min_y;
  for (const HeightfieldChunk& c : source.chunks) {
    min_x = std::min<int64_t>(min_x, c.grid_position.x);
    max_x = std::max<int64_t>(max_x, c.grid_position.x);
    min_y = std::min<int64_t>(min_y, c.grid_position.y);
    max_y = std::max<int64_t>(max_y, c.grid_position.y);
  }
  const uint64_t cx = static_cast<uint64_t>(max_x - min_x + 1);
  const uint64_t cy = static_cast<uint64_t>(max_y - min_y + 1);
  const uint64_t cells_x = hx - 3, cells_y = hy - 3;
  // Points number one more than cells. Two chunks side by side in x with 259-pixel maps have 256
  // cells each way, giving 2 * 256 + 1 = 513 columns and 257 rows.
  const uint64_t rows = cy * cells_y + 1;
  const uint64_t columns = cx * cells_x + 1;
  // The span counts even where no chunk lies: chunks at x = 0 and x = 100,000,000 are refused by
  // `cx` alone.
  if (cx > MAX_HEIGHTFIELD_POINTS || cy > MAX_HEIGHTFIELD_POINTS || rows * columns > MAX_HEIGHTFIELD_POINTS)
    return nothing(UNUSABLE);
  shape3d::HeightField field;
  field.rows = static_cast<uint32_t>(rows);
  field.columns = static_cast<uint32_t>(columns);
  // Grid places without a chunk keep height zero.
  field.heights.assign(rows * columns, 0.0f);
  if (source.holes_enabled) field.removed_cells.assign((rows - 1) * (columns - 1), false);
  for (const HeightfieldChunk& chunk : source.chunks) {
    if (!chunk.heightmap) return nothing(UNUSABLE);
    std::optional<std::vector<float>> heights = heights_of(*chunk.heightmap, uint64_t(hx) * hy);
    if (!heights) return nothing(UNUSABLE);
    // Offsets are relative to the smallest position, so negative ones work: with min_y = -1 and
    // 256 cells, a chunk at y = 1 starts at row 512.
    const uint64_t row0 = static_cast<uint64_t>(chunk.grid_position.y - min_y) * cells_y;
    const uint64_t column0 = static_cast<uint64_t>(chunk.grid_position.x - min_x) * cells_x;
    // The inclusive bounds take in the shared edge: column 256 is written by both chunk 0 and
    // chunk 1, and the later one in the list wins. For a 259-pixel map, x runs from 0 to 256 and
    // reads pixels 1 to 257, leaving out 0 and 258.
    for (uint64_t z = 0; z <= cells_y; ++z)
      for (uint64_t x = 0; x <= cells_x; ++x)
        field.heights[(row0 + z) * columns + column0 + x] = (*heights)[(z + 1) * hx + x + 1] * source.local_scale.y;
    // A chunk without a mask keeps all its cells.
    if (source.holes_enabled && chunk.hole_mask) {
      std::optional<std::vector<uint8_t>> mask = mask_of(*chunk.hole_mask, cells_x * cells_y);
      if (!mask) return nothing(UNUSABLE);
      for (uint64_t z = 0; z < cells_y; ++z)
        for (uint64_t x = 0; x < cells_x; ++x)
          field.removed_cells[(row0 + z) * (columns - 1) + column0 + x] = (*mask)[z * cells_x + x] < 128;
    }
  }
  // The scale is the size of the whole field: two chunks of 16 at scale 1 give 32. Its y is 1
  // because the heights were already multiplied by the local scale. The y of `chunk_size` lies
  // along z.
  field.scale = Vector3(static_cast<float>(cx) * (source.chunk_size.x * source.local_scale.x), 1.0f,
                        static_cast<float>(cy) * (source.chunk_size.y * source.local_scale.z));
  return shape(std::move(field));
}

}  // namespace tesmo

// Each shape appears twice in this list, as its record and as its variant wrapper, so a new shape
// needs both lines.
TESMO_REFLECT_VISIT(tesmo::GeometrySource)
TESMO_REFLECT_VISIT(tesmo::BallShape)
TESMO_REFLECT_VISIT(tesmo::CylinderShape)
TESMO_REFLECT_VISIT(tesmo::ConeShape)
TESMO_REFLECT_VISIT(tesmo::CuboidShape)
TESMO_REFLECT_VISIT(tesmo::CapsuleShape)
TESMO_REFLECT_VISIT(tesmo::SegmentShape)
TESMO_REFLECT_VISIT(tesmo::TriangleShape)
TESMO_REFLECT_VISIT(tesmo::TrimeshShape)
TESMO_REFLECT_VISIT(tesmo::HeightfieldShape)
TESMO_REFLECT_VISIT(tesmo::ConvexPolyhedronShape)
TESMO_REFLECT_VISIT(tesmo::collider_shape::Ball)
TESMO_REFLECT_VISIT(tesmo::collider_shape::Cylinder)
TESMO_REFLECT_VISIT(tesmo::collider_shape::Cone)
TESMO_REFLECT_VISIT(tesmo::collider_shape::Cuboid)
TESMO_REFLECT_VISIT(tesmo::collider_shape::Capsule)
TESMO_REFLECT_VISIT(tesmo::collider_shape::Segment)
TESMO_REFLECT_VISIT(tesmo::collider_shape::Triangle)
TESMO_REFLECT_VISIT(tesmo::collider_shape::Trimesh)
TESMO_REFLECT_VISIT(tesmo::collider_shape::Heightfield)
TESMO_REFLECT_VISIT(tesmo::collider_shape::Polyhedron)
TESMO_REFLECT_VISIT(tesmo::ColliderShape)
