/*
 * Turns one glTF primitive into a surface: interleaved vertex bytes, a triangle list, sparse
 * blend-shape offsets and, where needed, computed normals and tangents. The attributes present
 * pick one of three layouts, and that choice fixes the vertex size, the byte offsets and the
 * descriptor table together. The position count then governs the rest: other attributes must
 * supply as many values and indices must stay below it. Blend shapes and computed attributes come
 * last because they work on the finished vertex and triangle buffers. An error returns at once, so
 * no partly built surface leaves.
 */
#include "import/gltf/primitive.hpp"

#include <cstring>
#include <vector>

namespace tesmo {

using gltf::AccessorReader;
using gltf::ReadKind;

// The index advances for skipped vectors too, so keys stay vertex numbers: (0,0,0), (1,0,0) gives
// a single entry under key 1. The zero test runs on the 32-bit values, before the conversion, so
// an offset too small for a half float still gets an entry.
std::unordered_map<uint32_t, Half3> collect_blend_shape_offsets(AccessorReader reader) {
  std::unordered_map<uint32_t, Half3> out;
  Vector3 v;
  for (uint32_t index = 0; reader.next(v); ++index) {
    if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f) continue;
    out.emplace(index, Half3{f32_to_f16(v.x), f32_to_f16(v.y), f32_to_f16(v.z)});
  }
  return out;
}

namespace {

using U = VertexAttributeUsage;
using D = VertexAttributeDataType;
using Kind = GltfSurfaceError::Kind;

// The order and sizes must match the byte offsets written in import_primitive: position at 0,
// texture coordinate at 12, normal at 20, tangent at 32, 48 bytes in all. SKINNED adds weights at
// 48 and four index bytes at 64, which makes 68. Change a table and the writes together.
constexpr VertexAttributeDescriptor STATIC[] = {
    {U::Position, D::F32, 3, 0, 0, false},
    {U::TexCoord0, D::F32, 2, 0, 1, false},
    {U::Normal, D::F32, 3, 0, 2, false},
    {U::Tangent, D::F32, 4, 0, 3, false},
};
constexpr VertexAttributeDescriptor SKINNED[] = {
    {U::Position, D::F32, 3, 0, 0, false},   {U::TexCoord0, D::F32, 2, 0, 1, false},
    {U::Normal, D::F32, 3, 0, 2, false},     {U::Tangent, D::F32, 4, 0, 3, false},
    {U::BoneWeight, D::F32, 4, 0, 4, false}, {U::BoneIndices, D::U8, 4, 0, 5, false},
};
constexpr VertexAttributeDescriptor POSITION_ONLY[] = {{U::Position, D::F32, 3, 0, 0, false}};

enum class Layout { Static, Skinned, PositionOnly };

// An accessor the primitive does not name and one the reader does not open both come back empty.
// Code that has to tell them apart must look at the attribute itself.
std::optional<AccessorReader> open(const gltf::Document& d, const std::optional<uint32_t>& accessor,
                                   const gltf::BufferData& data, ReadKind kind) {
  if (!accessor) return std::nullopt;
  return AccessorReader::open(d, *accessor, data, kind);
}

// n counts floats, not bytes. Callers pass the address of a vector's x, so this relies on the
// components lying next to each other in memory.
void put(uint8_t* at, const float* values, size_t n) { std::memcpy(at, values, n * 4); }

// The triangles of n indices (or vertex numbers) by the topology, keeping the file's winding.
Result<TriangleBuffer, GltfSurfaceError> build_triangles(TriangleTopology topology, const std::vector<uint32_t>* indices,
                                                         uint32_t n) {
  // Without an index list the position in the sequence is itself the vertex number, so the cases
  // below serve both kinds of primitive.
  auto at = [&](uint32_t k) { return indices ? (*indices)[k] : k; };
  std::vector<TriangleDefinition> triangles;
  switch (topology) {
    case TriangleTopology::Triangles:
      if (n == 0 || n % 3 != 0) return Err{GltfSurfaceError::invalid_vertex_count(topology, n)};
      triangles.reserve(n / 3);
      for (uint32_t t = 0; t < n / 3; ++t) triangles.emplace_back(at(3 * t), at(3 * t + 1), at(3 * t + 2));
      break;
    case TriangleTopology::TriangleStrip:
      // This check also protects the reserve below: with n under 2 the unsigned n - 2 would wrap
      // to a huge count.
      if (n < 3) return Err{GltfSurfaceError::invalid_vertex_count(topology, n)};
      triangles.reserve(n - 2);
      // Each step forward in a strip reverses the winding, so odd triangles swap their last two
      // corners to face the same way. Five entries give (0,1,2), (1,3,2), (2,3,4).
      for (uint32_t k = 0; k + 2 < n; ++k) {
        if (k % 2 == 0) triangles.emplace_back(at(k), at(k + 1), at(k + 2));
        else triangles.emplace_back(at(k), at(k + 2), at(k + 1));
      }
      break;
    case TriangleTopology::TriangleFan:
      if (n < 3) return Err{GltfSurfaceError::invalid_vertex_count(topology, n)};
      triangles.reserve(n - 2);
      // Every triangle shares entry 0, placed last; the rotation leaves the winding unchanged.
      // Five entries give (1,2,0), (2,3,0), (3,4,0).
      for (uint32_t m = 2; m < n; ++m) triangles.emplace_back(at(m - 1), at(m), at(0));
      break;
  }
  return TriangleBuffer(std::move(triangles));
}

}  // namespace

Result<std::optional<SurfaceData>, GltfSurfaceError> import_primitive(const gltf::Document& d,
                                                                      const gltf::Primitive& p,
                                                                      std::span<const std::string> target_names,
                                                                      std::span<const float> default_weights,
                                                                      const gltf::BufferData& data) {
  TriangleTopology topology;
  // Points and lines (modes 0 to 3) and unknown values end here as a success without a surface,
  // before any accessor is opened.
  switch (p.mode) {
    case 4: topology = TriangleTopology::Triangles; break;
    case 5: topology = TriangleTopology::TriangleStrip; break;
    case 6: topology = TriangleTopology::TriangleFan; break;
    default: return std::optional<SurfaceData>();
  }
  const gltf::Attributes& a = p.attributes;

  std::optional<AccessorReader> weights = open(d, a.weights0, data, ReadKind::Weight);
  std::optional<AccessorReader> positions = open(d, a.position, data, ReadKind::Vec3);
  std::optional<AccessorReader> normals = open(d, a.normal, data, ReadKind::Vec3);
  std::optional<AccessorReader> tangents, tex_coords, joints;
  Layout layout;
  bool computed_normals = false;
  // Readable weights decide for the skinned layout whatever else is present, and from then on
  // positions and joints are mandatory. Texture coordinates and tangents stay optional and fall
  // back to defaults.
  if (weights) {
    layout = Layout::Skinned;
    if (!positions) return Err{GltfSurfaceError::of(Kind::MissingPosition)};
    tangents = open(d, a.tangent, data, ReadKind::Vec4);
    tex_coords = open(d, a.tex_coord0, data, ReadKind::TexCoord);
    joints = open(d, a.joints0, data, ReadKind::Joint);
    if (!joints) return Err{GltfSurfaceError::of(Kind::MissingBoneIndex)};
    // Without normals in the file the stored (0, 1, 0) is replaced when texture coordinates ask
    // for tangents.
    computed_normals = !a.normal.has_value();
  } else if (normals || a.tex_coord0) {
    // Texture coordinates without usable normals keep the static layout; the normals are computed.
    layout = Layout::Static;
    if (!positions) return Err{GltfSurfaceError::of(Kind::MissingPosition)};
    tangents = open(d, a.tangent, data, ReadKind::Vec4);
    tex_coords = open(d, a.tex_coord0, data, ReadKind::TexCoord);
    // Getting here without normals means TEXCOORD_0 is named, so the computation at the end, which
    // depends on that attribute, does run.
    computed_normals = !normals.has_value();
  } else {
    // Tangents alone do not lift a primitive out of this layout; they are not even opened.
    layout = Layout::PositionOnly;
    if (!positions) return Err{GltfSurfaceError::of(Kind::MissingPosition)};
  }

  const uint32_t vertex_count = positions->count();
  const size_t vertex_size = layout == Layout::Skinned ? 68 : layout == Layout::Static ? 48 : 12;
  // Widening the count first keeps the product from being worked out in 32 bits, where a large
  // mesh would wrap and leave the buffer too short for the writes below.
  std::vector<uint8_t> bytes(size_t{vertex_count} * vertex_size);
  uint8_t* out = bytes.data();
  Vector3 position, normal;
  Vector2 uv;
  Vector4 tangent, weight;
  std::array<uint16_t, 4> joint{};
  for (uint32_t v = 0; v < vertex_count; ++v, out += vertex_size) {
    // The result needs no check because the loop runs exactly as often as this reader's own count.
    // The other readers may be shorter, which is a CountMismatch; surplus values in them are
    // ignored.
    positions->next(position);
    put(out, &position.x, 3);
    if (layout == Layout::PositionOnly) continue;
    // Defaults are set again for each vertex because an absent attribute never writes to its
    // variable.
    uv = Vector2(0.0f);
    if (tex_coords && !tex_coords->next(uv)) return Err{GltfSurfaceError::of(Kind::CountMismatch)};
    normal = layout == Layout::Skinned ? Vector3(0.0f, 1.0f, 0.0f) : Vector3(0.0f);
    if (normals && !normals->next(normal)) return Err{GltfSurfaceError::of(Kind::CountMismatch)};
    tangent = Vector4(0.0f);
    if (tangents && !tangents->next(tangent)) return Err{GltfSurfaceError::of(Kind::CountMismatch)};
    put(out + 12, &uv.x, 2);
    put(out + 20, &normal.x, 3);
    put(out + 32, &tangent.x, 4);
    if (layout != Layout::Skinned) continue;
    if (!weights->next(weight)) return Err{GltfSurfaceError::of(Kind::CountMismatch)};
    if (!joints->next(joint)) return Err{GltfSurfaceError::of(Kind::CountMismatch)};
    put(out + 48, &weight.x, 4);
    for (size_t i = 0; i < 4; ++i) {
      // Joints are read as 16 bits but stored in 8; without this check 300 would silently become
      // bone 44. The refused value travels in the error's count. All four slots are checked,
      // including those with zero weight.
      if (joint[i] > 255) {
        GltfSurfaceError e = GltfSurfaceError::of(Kind::InvalidBoneIndex);
        e.count = joint[i];
        return Err{e};
      }
      out[64 + i] = static_cast<uint8_t>(joint[i]);
    }
  }

  std::span<const VertexAttributeDescriptor> descriptors =
      layout == Layout::Skinned ? std::span<const VertexAttributeDescriptor>(SKINNED)
      : layout == Layout::Static ? std::span<const VertexAttributeDescriptor>(STATIC)
                                 : std::span<const VertexAttributeDescriptor>(POSITION_ONLY);
  auto vertices = VertexBuffer::new_with_layout(descriptors, vertex_count, BytesStorage(std::move(bytes)));
  if (vertices.is_err()) {
    GltfSurfaceError e = GltfSurfaceError::of(Kind::Validation);
    e.validation = vertices.error();
    return Err{e};
  }

  // Only a starting value: each of the three branches below assigns the real result or returns.
  Result<TriangleBuffer, GltfSurfaceError> triangles = Err{GltfSurfaceError::of(Kind::InvalidIndex)};
  std::optional<AccessorReader> index_reader = open(d, p.indices, data, ReadKind::Index);
  if (index_reader && topology == TriangleTopology::Triangles) {
    // The common case straight into triangles, without a copy of the index list.
    const uint32_t n = index_reader->count();
    if (n == 0 || n % 3 != 0) return Err{GltfSurfaceError::invalid_vertex_count(topology, n)};
    std::vector<TriangleDefinition> list(n / 3);
    for (TriangleDefinition& t : list)
      for (uint32_t& i : t.indices) {
        // The list holds exactly n slots for n indices, so the reader cannot run out here.
        index_reader->next(i);
        // The normal, tangent and drawing code index the vertices with these.
        if (i >= vertex_count) return Err{GltfSurfaceError::of(Kind::InvalidIndex)};
      }
    triangles = TriangleBuffer(std::move(list));
  } else if (index_reader) {
    // Strips and fans use an index in several triangles, so the values are collected first. They
    // are range-checked here because build_triangles does not check them.
    std::vector<uint32_t> indices;
    indices.reserve(index_reader->count());
    uint32_t i;
    while (index_reader->next(i)) {
      if (i >= vertex_count) return Err{GltfSurfaceError::of(Kind::InvalidIndex)};
      indices.push_back(i);
    }
    triangles = build_triangles(topology, &indices, static_cast<uint32_t>(indices.size()));
  } else {
    triangles = build_triangles(topology, nullptr, vertex_count);
  }
  if (triangles.is_err()) return Err{std::move(triangles).error()};

  std::vector<BlendShapeInput> shapes;
  if (!p.targets.empty()) {
    // Targets may share one accessor, so their records are not bounded by the file's bytes.
    const uint64_t records = uint64_t{vertex_count} * p.targets.size();
    // The sum is done in 64 bits. For 100,000 vertices and 50 targets, 5,000,000 records need at
    // least 61,741 buffer bytes; anything up to 1,048,576 records passes whatever the file size.
    if (records > 64 * data.total_bytes() + (uint64_t{1} << 20)) return Err{GltfSurfaceError::too_large()};
    shapes.reserve(p.targets.size());
    for (size_t t = 0; t < p.targets.size(); ++t) {
      BlendShapeInput shape;
      // Names and weights may be shorter than the target list: an unnamed third target is called
      // "2", and a missing weight is 0.
      shape.name = t < target_names.size() ? target_names[t] : std::to_string(t);
      shape.default_weight = t < default_weights.size() ? default_weights[t] : 0.0f;
      const gltf::Attributes& target = p.targets[t];
      if (auto r = open(d, target.position, data, ReadKind::Vec3)) shape.positions = collect_blend_shape_offsets(*r);
      if (auto r = open(d, target.normal, data, ReadKind::Vec3)) shape.normals = collect_blend_shape_offsets(*r);
      // Tangent offsets have three components, unlike the four of a vertex tangent, because a
      // morph target does not change the handedness in w.
      if (auto r = open(d, target.tangent, data, ReadKind::Vec3)) shape.tangents = collect_blend_shape_offsets(*r);
      shapes.push_back(std::move(shape));
    }
  }

  SurfaceData surface(std::move(vertices).value(), std::move(triangles).value());
  if (!shapes.empty()) surface.blend_shapes_container = BlendShapesContainer::from_lists(surface.vertex_buffer, shapes);

  if (a.tex_coord0) {
    Result<void, AttributeFetchError> done;
    // Normals go first because the tangents are built on them. Tangents from the file are replaced
    // too in this case, as they do not belong to the new normals.
    if (computed_normals) {
      done = surface.calculate_normals();
      if (done.is_ok()) done = surface.calculate_tangents();
    } else if (!a.tangent) {
      done = surface.calculate_tangents();
    }
    if (done.is_err()) {
      GltfSurfaceError e = GltfSurfaceError::of(Kind::Fetch);
      e.fetch = done.error();
      return Err{e};
    }
  }
  return std::optional<SurfaceData>(std::move(surface));
}

}  // namespace tesmo
