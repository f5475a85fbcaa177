// The FBX side of turning a model's geometry into mesh surfaces: polygons cut into triangles,
// each corner made a vertex from the layers and placed by the geometric transform, equal
// vertices merged, triangles sorted into one surface per model material, skin weights gathered
// per vertex and blend-shape offsets per channel. What is left to the conversion is wrapping
// each builder into the engine's surface data and binding bones to nodes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/math/types.hpp"
#include "import/fbx/scene/scene.hpp"

namespace tesmo {

// The vertex of FBX import. A static surface uses the first four attributes (48 bytes: position,
// texture coordinate, normal, tangent); an animated one all six (68 bytes).
struct FbxVertex {
  Vector3 position{0.0f};
  Vector2 tex_coord{0.0f};
  Vector3 normal{0.0f};
  Vector4 tangent{0.0f};
  Vector4 bone_weights{0.0f};
  std::array<uint8_t, 4> bone_indices{};
};
static_assert(sizeof(FbxVertex) == 68, "the animated vertex layout is 68 bytes");
inline constexpr size_t FBX_STATIC_VERTEX_SIZE = 48;

// Merging compares and hashes the same canonical bits: +0 and -0 are one value, and every NaN
// is one value, so equal keys always land in the same bucket.
struct FbxVertexKey {
  std::array<uint32_t, 17> words;
  explicit FbxVertexKey(const FbxVertex& vertex);
  bool operator==(const FbxVertexKey&) const = default;
};
struct FbxVertexKeyHash {
  size_t operator()(const FbxVertexKey& key) const;
};

struct FbxVertexWeight {
  Handle<FbxComponent> effector;  // the bone's Model
  float value = 0.0f;
};

struct FbxVertexWeightSet {
  std::array<FbxVertexWeight, 4> weights{};
  uint8_t count = 0;

  // A fifth and later weight are dropped, and the four kept are scaled to sum 1, so the vertex
  // still moves as one.
  void add(Handle<FbxComponent> effector, float value);
  std::span<const FbxVertexWeight> used() const { return {weights.data(), count}; }
};

// One weight set per control point, from the skin clusters of the geometry's deformers. A
// deformer handle that names no Deformer gives UnexpectedType, a cluster naming a control point
// outside the list IndexOutOfBounds.
Result<std::vector<FbxVertexWeightSet>, FbxError> fbx_control_point_weights(const FbxScene& scene,
                                                                           const FbxMeshGeometry& geometry);

using FbxTriangle = std::array<FbxCorner, 3>;
// Every polygon of the geometry in triangles, polygon by polygon. A polygon ends at a negative
// index (indices after the last one make a last polygon); polygons of fewer than three corners,
// and polygons naming a control point outside the list, are passed over.
std::vector<FbxTriangle> fbx_triangles(const FbxMeshGeometry& geometry);

// The material index of a corner: by polygon for ByPolygon, by polygon vertex for
// ByPolygonVertex, the first value for every other mapping.
Result<int32_t, FbxError> fbx_material_index(const FbxLayerElement<int32_t>& materials, const FbxCorner& corner);

// A blend-shape channel's offsets per surface vertex, each three 16-bit floats (pack_half3).
struct FbxBlendShapeOffsets {
  std::string name;
  float weight = 100.0f;  // percent
  std::map<uint32_t, uint64_t> positions;
  std::map<uint32_t, uint64_t> normals;
  std::map<uint32_t, uint64_t> tangents;
};

class FbxSurfaceBuilder {
 public:
  FbxSurfaceBuilder();

  // The index of the vertex, a new one unless an equal vertex is there; `inserted` tells which.
  uint32_t insert(const FbxVertex& vertex, bool& inserted);

  std::vector<FbxVertex> vertices;  // by index
  std::vector<uint32_t> indices;    // three per triangle
  // One per vertex, by index; only for geometries with deformers.
  std::vector<FbxVertexWeightSet> vertex_weights;
  std::vector<FbxBlendShapeOffsets> blend_shapes;  // one per channel of the geometry

 private:
  std::unordered_map<FbxVertexKey, uint32_t, FbxVertexKeyHash> map_;
};

struct FbxGeometrySurfaces {
  // The geometry has deformers: the surfaces use the animated layout (bone weights and indices
  // are left at zero here and filled when bones are bound).
  bool animated = false;
  // The geometry has a tangent layer; without one the conversion computes tangents.
  bool has_tangents = false;
  std::vector<FbxBlendShapeChannel> channels;
  // max(1, the model's material count) builders; builder i goes with the model's i-th material.
  std::vector<FbxSurfaceBuilder> surfaces;
};

// Builds the surfaces of one geometry of the model; a triangle goes whole to the surface of its
// first corner's material. Besides the errors of the weights and the
// channels: UnexpectedType for a channel whose shape is no ShapeGeometry, IndexOutOfBounds for
// a layer position outside its lists, a material index outside the surfaces and a shape position
// outside the shape's lists.
Result<FbxGeometrySurfaces, FbxError> fbx_build_geometry_surfaces(const FbxScene& scene, const FbxModel& model,
                                                                 const FbxMeshGeometry& geometry);

// The distinct bones of a surface's weight sets in first-use order, with each vertex's weights
// and the positions of their bones in that list (unused slots: index 0, weight 0).
struct FbxSurfaceBones {
  std::vector<Handle<FbxComponent>> bones;
  std::vector<std::array<uint8_t, 4>> indices;
  std::vector<Vector4> weights;
};
// A vertex addresses its bones by one byte: more than 256 distinct bones give IndexOutOfBounds
// rather than indices that wrap onto the wrong bones.
Result<FbxSurfaceBones, FbxError> fbx_surface_bones(std::span<const FbxVertexWeightSet> weight_sets);

}  // namespace tesmo
