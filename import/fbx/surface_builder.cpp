/*
 * Turns the polygons of one FBX geometry into indexed triangles split by material.
 * fbx_build_geometry_surfaces drives the work: it gathers the weights per control point and the
 * blend-shape channels, then cuts the polygons with fbx_triangles and makes a vertex of each
 * corner. FbxSurfaceBuilder::insert merges equal vertices, and the index it returns ties together
 * a vertex, its weight set and its shape offsets. fbx_surface_bones is a separate step that runs
 * on the weight sets of a surface once they are gathered. A failed lookup ends the build with an
 * error, while unusable polygons are dropped in fbx_triangles.
 */
#include "import/fbx/surface_builder.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/hash.hpp"
#include "core/math/triangulator.hpp"
#include "import/fbx/half.hpp"
#include "import/fbx/transform.hpp"

namespace tesmo {
namespace {

FbxError error(FbxError::Kind kind) { return FbxError::of(kind); }

uint32_t canonical_bits(float v) {
  if (v == 0.0f) return 0;  // -0 too
  if (std::isnan(v)) return 0x7FC00000u;
  return std::bit_cast<uint32_t>(v);
}

Vector3 transform_point(const Matrix4& m, const Vector3& p) {
  Vector4 out = m * Vector4(p, 1.0f);
  // An affine matrix gives w = 1 and the division changes nothing; a zero w leaves the point
  // undivided instead of making it infinite.
  if (out.w != 0.0f) out /= out.w;
  return Vector3(out);
}

// The geometric transform is affine, so a direction takes its upper 3x3 alone; normals are not
// made unit length again (a geometric scale of 2 doubles them).
Vector3 transform_direction(const Matrix4& m, Vector3 d) {
  // The fourth component of m * (d, 0). An affine matrix has zeros in that row, so w is 0 and the
  // division below is skipped.
  const float w = m[0][3] * d.x + m[1][3] * d.y + m[2][3] * d.z;
  if (w != 0.0f) d /= w;
  return Matrix3(m) * d;
}

// The fallback stands in only for a layer the geometry lacks. A layer that is present but fails
// for this corner passes its error on.
template <class T>
Result<T, FbxError> layer_value(const std::optional<FbxLayerElement<T>>& layer, const FbxCorner& corner, T fallback) {
  if (!layer) return fallback;
  return layer->get(corner);
}

// Copies the channels in deformer order, then subdeformer order; other subdeformers, such as skin
// clusters, are passed over. The position in this list is the channel number k that the surfaces
// and their shapes share.
Result<std::vector<FbxBlendShapeChannel>, FbxError> blend_shape_channels(const FbxScene& scene,
                                                                         const FbxMeshGeometry& geometry) {
  std::vector<FbxBlendShapeChannel> out;
  for (Handle<FbxComponent> handle : geometry.deformers) {
    const FbxDeformer* deformer = scene.get<FbxDeformer>(handle);
    if (!deformer) return Err{error(FbxError::Kind::UnexpectedType)};
    for (Handle<FbxComponent> sub : deformer->subdeformers)
      if (const FbxBlendShapeChannel* channel = scene.get<FbxBlendShapeChannel>(sub)) out.push_back(*channel);
  }
  return out;
}

}  // namespace

// Sixteen floats and one word holding the four bone index bytes fill the 17 words. A new attribute
// in FbxVertex must be added here too, or vertices that differ only in it would merge.
FbxVertexKey::FbxVertexKey(const FbxVertex& v) {
  const float floats[16] = {v.position.x,     v.position.y,     v.position.z,     v.tex_coord.x,
                            v.tex_coord.y,    v.normal.x,       v.normal.y,       v.normal.z,
                            v.tangent.x,      v.tangent.y,      v.tangent.z,      v.tangent.w,
                            v.bone_weights.x, v.bone_weights.y, v.bone_weights.z, v.bone_weights.w};
  for (size_t i = 0; i < 16; ++i) words[i] = canonical_bits(floats[i]);
  std::memcpy(&words[16], v.bone_indices.data(), 4);
}

size_t FbxVertexKeyHash::operator()(const FbxVertexKey& key) const {
  uint64_t h = 0;
  for (uint32_t w : key.words) h = fx_mix(h, w);
  return size_t(h);
}

void FbxVertexWeightSet::add(Handle<FbxComponent> effector, float value) {
  if (count < 4) {
    weights[count++] = {effector, value};
    return;
  }
  // Reached from the fifth weight on, whose value is not used: the four that came first stay,
  // whatever their size. Weights 0.4, 0.2, 0.1, 0.1 sum to 0.8 and become 0.5, 0.25, 0.125, 0.125.
  // A sum near zero is left alone, as dividing by it would give huge or non-finite weights.
  float sum = 0.0f;
  for (const FbxVertexWeight& w : weights) sum += w.value;
  if (sum >= 1.1920929e-7f)
    for (FbxVertexWeight& w : weights) w.value /= sum;
}

Result<std::vector<FbxVertexWeightSet>, FbxError> fbx_control_point_weights(const FbxScene& scene,
                                                                           const FbxMeshGeometry& geometry) {
  std::vector<FbxVertexWeightSet> sets(geometry.vertices.size());
  // The order of deformers and clusters decides which four weights a control point keeps.
  for (Handle<FbxComponent> handle : geometry.deformers) {
    const FbxDeformer* deformer = scene.get<FbxDeformer>(handle);
    if (!deformer) return Err{error(FbxError::Kind::UnexpectedType)};
    for (Handle<FbxComponent> sub : deformer->subdeformers) {
      const FbxSubDeformer* cluster = scene.get<FbxSubDeformer>(sub);
      if (!cluster) continue;  // a blend-shape channel
      for (auto [index, weight] : cluster->weights) {
        if (index < 0 || size_t(index) >= sets.size()) return Err{error(FbxError::Kind::IndexOutOfBounds)};
        sets[size_t(index)].add(cluster->model, weight);
      }
    }
  }
  return sets;
}

std::vector<FbxTriangle> fbx_triangles(const FbxMeshGeometry& geometry) {
  std::vector<FbxTriangle> out;
  std::vector<Vector3> points;
  std::vector<PolygonTriangle> cut;
  const auto& indices = geometry.indices;
  uint32_t polygon = 0;
  size_t start = 0;
  // Appends either all triangles of a polygon or none. The range check runs before the first push,
  // so later code can index the geometry's vertices and the weight sets by control_point
  // unchecked.
  auto emit = [&](size_t end) {  // the polygon [start, end)
    const size_t corners = end - start;
    if (corners < 3) return;
    // The last index of a polygon is stored as its bitwise complement: 0, 1, 2, -4 is a quad over
    // control points 0, 1, 2, 3, since ~-4 is 3.
    auto control_point = [&](size_t i) { return uint32_t(indices[i] < 0 ? ~indices[i] : indices[i]); };
    for (size_t i = start; i < end; ++i)
      if (control_point(i) >= geometry.vertices.size()) return;
    // The polygon vertex is the position in the whole index list, not within the polygon, because
    // layers mapped by polygon vertex count that way.
    auto corner = [&](size_t k) { return FbxCorner{control_point(start + k), uint32_t(start + k), polygon}; };
    if (corners == 3) {
      out.push_back({corner(0), corner(1), corner(2)});
      return;
    }
    points.clear();
    for (size_t i = start; i < end; ++i) points.push_back(geometry.vertices[control_point(i)]);
    triangulate_polygon(points, cut);
    for (const PolygonTriangle& t : cut) out.push_back({corner(t[0]), corner(t[1]), corner(t[2])});
  };
  for (size_t i = 0; i < indices.size(); ++i) {
    if (indices[i] < 0) {
      emit(i + 1);
      start = i + 1;
      // Counts dropped polygons as well, so that per-polygon layer values stay matched to their
      // polygons.
      ++polygon;
    }
  }
  if (start < indices.size()) emit(indices.size());
  return out;
}

Result<int32_t, FbxError> fbx_material_index(const FbxLayerElement<int32_t>& materials, const FbxCorner& corner) {
  switch (materials.mapping) {
    case FbxMapping::ByPolygon:
      return materials.at(corner.polygon);
    case FbxMapping::ByPolygonVertex:
      return materials.at(corner.polygon_vertex);
    default:
      return materials.at(0);
  }
}

FbxSurfaceBuilder::FbxSurfaceBuilder() {
  map_.reserve(1024);
  vertices.reserve(1024);
  indices.reserve(1024);
}

uint32_t FbxSurfaceBuilder::insert(const FbxVertex& vertex, bool& inserted) {
  // The new index is the vertex count before the push, so map and list must grow together; adding
  // to vertices without insert would make later indices wrong. When an equal vertex exists, the
  // stored one stays as it was.
  auto [it, added] = map_.try_emplace(FbxVertexKey(vertex), uint32_t(vertices.size()));
  inserted = added;
  if (added) vertices.push_back(vertex);
  return it->second;
}

Result<FbxGeometrySurfaces, FbxError> fbx_build_geometry_surfaces(const FbxScene& scene, const FbxModel& model,
                                                                 const FbxMeshGeometry& geometry) {
  FbxGeometrySurfaces out;
  out.animated = !geometry.deformers.empty();
  out.has_tangents = geometry.tangents.has_value();
  std::vector<FbxVertexWeightSet> weights = TESMO_TRY(fbx_control_point_weights(scene, geometry));
  out.channels = TESMO_TRY(blend_shape_channels(scene, geometry));

  // A model without materials still gets one surface, which takes the triangles of material 0.
  out.surfaces.resize(std::max<size_t>(1, model.materials.size()));
  for (FbxSurfaceBuilder& surface : out.surfaces)
    for (const FbxBlendShapeChannel& channel : out.channels) surface.blend_shapes.push_back({channel.name, channel.deform_percent, {}, {}, {}});

  const std::vector<FbxTriangle> triangles = fbx_triangles(geometry);
  std::vector<const FbxShapeGeometry*> shapes;
  // Shapes are resolved only when there are triangles to use them, so a geometry without triangles
  // does not fail over a channel's missing shape. shapes[k] belongs to blend_shapes[k] of each
  // surface, as both follow out.channels.
  if (!triangles.empty()) {
    for (const FbxBlendShapeChannel& channel : out.channels) {
      const FbxShapeGeometry* shape = scene.get<FbxShapeGeometry>(channel.geometry);
      if (!shape) return Err{error(FbxError::Kind::UnexpectedType)};
      shapes.push_back(shape);
    }
  }

  const Matrix4 transform = fbx_geometric_transform(model);
  for (const FbxTriangle& triangle : triangles) {
    // One surface per triangle: corners of one triangle in different surfaces would break both.
    const int32_t material =
        geometry.materials ? TESMO_TRY(fbx_material_index(*geometry.materials, triangle[0])) : 0;
    if (material < 0 || size_t(material) >= out.surfaces.size()) return Err{error(FbxError::Kind::IndexOutOfBounds)};
    FbxSurfaceBuilder& surface = out.surfaces[size_t(material)];
    for (const FbxCorner& corner : triangle) {
      FbxVertex vertex;
      vertex.position = transform_point(transform, geometry.vertices[corner.control_point]);
      vertex.normal = transform_direction(transform, TESMO_TRY(layer_value(geometry.normals, corner, Vector3(0, 1, 0))));
      vertex.tangent = Vector4(
          transform_direction(transform, TESMO_TRY(layer_value(geometry.tangents, corner, Vector3(0, 1, 0)))), 1.0f);
      const Vector2 uv = TESMO_TRY(layer_value(geometry.uvs, corner, Vector2(0, 0)));
      // Flips the vertical texture axis: v = 0.25 becomes 0.75. A geometry without a uv layer
      // therefore ends up with (0, 1).
      vertex.tex_coord = Vector2(uv.x, 1.0f - uv.y);

      bool inserted = false;
      const uint32_t index = surface.insert(vertex, inserted);
      // Only a new vertex adds a weight set, which keeps vertex_weights parallel to vertices.
      if (inserted && out.animated) surface.vertex_weights.push_back(weights[corner.control_point]);
      surface.indices.push_back(index);

      // Runs for merged corners as well; one from the same control point just writes the same
      // offsets again. A shape lists only some control points, and a vertex it doesn't list gets
      // no entry in the maps.
      for (size_t k = 0; k < shapes.size(); ++k) {
        const FbxShapeGeometry& shape = *shapes[k];
        auto entry = shape.indices.find(corner.control_point);
        if (entry == shape.indices.end()) continue;
        const size_t j = entry->second;
        FbxBlendShapeOffsets& offsets = surface.blend_shapes[k];
        if (j >= shape.vertices.size()) return Err{error(FbxError::Kind::IndexOutOfBounds)};
        offsets.positions[index] = pack_half3(shape.vertices[j]);
        if (shape.normals) {
          if (j >= shape.normals->size()) return Err{error(FbxError::Kind::IndexOutOfBounds)};
          offsets.normals[index] = pack_half3((*shape.normals)[j]);
        }
        if (shape.tangents) {
          if (j >= shape.tangents->size()) return Err{error(FbxError::Kind::IndexOutOfBounds)};
          offsets.tangents[index] = pack_half3((*shape.tangents)[j]);
        }
      }
    }
  }
  return out;
}

// Sets using bones A, B and then B, C give the list A, B, C with indices (0, 1, 0, 0) and (1, 2,
// 0, 0). The results have one entry per input set, in input order, so they line up with the
// surface's vertices; empty input gives empty lists.
Result<FbxSurfaceBones, FbxError> fbx_surface_bones(std::span<const FbxVertexWeightSet> weight_sets) {
  FbxSurfaceBones out;
  out.indices.reserve(weight_sets.size());
  out.weights.reserve(weight_sets.size());
  std::unordered_map<Handle<FbxComponent>, uint32_t> position;
  for (const FbxVertexWeightSet& set : weight_sets) {
    std::array<uint8_t, 4> indices{};
    Vector4 values(0.0f);
    for (size_t k = 0; k < set.count; ++k) {
      auto [it, added] = position.try_emplace(set.weights[k].effector, uint32_t(out.bones.size()));
      if (added) {
        // Checked before the push: the 256th bone gets index 255, the last that fits a byte, and
        // the 257th fails here. That makes the narrowing to uint8_t below lossless.
        if (out.bones.size() == 256) return Err{error(FbxError::Kind::IndexOutOfBounds)};
        out.bones.push_back(set.weights[k].effector);
      }
      indices[k] = uint8_t(it->second);
      values[int(k)] = set.weights[k].value;
    }
    out.indices.push_back(indices);
    out.weights.push_back(values);
  }
  return out;
}

}  // namespace tesmo
