// The two kinds of "Geometry" object: a mesh (control points, polygons and their layers) and a
// shape (the offsets of one blend-shape target). Meshes are read leniently: a piece that does not
// read is logged and left at its default, so one damaged layer never stops an import.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/math/types.hpp"
#include "core/pool/handle.hpp"
#include "import/fbx/document/document.hpp"

namespace tesmo {

struct FbxComponent;

// How a layer's values are attached to the mesh.
enum class FbxMapping : uint8_t { ByPolygon, ByPolygonVertex, ByVertex, ByEdge, AllSame };
// How they are addressed: directly, or through an index list.
enum class FbxReference : uint8_t { Direct, IndexToDirect };

// "ByPolygon", "ByPolygonVertex", "ByVertex" or "ByVertice", "ByEdge", "AllSame"; else InvalidMapping.
Result<FbxMapping, FbxError> fbx_mapping_from_text(std::string_view text);
// "Direct", "IndexToDirect" or "Index"; else InvalidReference.
Result<FbxReference, FbxError> fbx_reference_from_text(std::string_view text);

// Where one triangle corner sits in its mesh: the control point it names, its place in the
// polygon vertex index list, and the number of its polygon.
struct FbxCorner {
  uint32_t control_point = 0;
  uint32_t polygon_vertex = 0;
  uint32_t polygon = 0;
};

template <class T>
struct FbxLayerElement {
  std::vector<T> elements;
  std::vector<int32_t> index;  // empty unless reference is IndexToDirect
  FbxMapping mapping = FbxMapping::ByVertex;
  FbxReference reference = FbxReference::Direct;

  // The layer's value at a corner: by control point, polygon vertex or polygon as the mapping
  // says (one value for AllSame), through the index list for IndexToDirect. A position outside
  // either list gives IndexOutOfBounds.
  Result<T, FbxError> get(const FbxCorner& corner) const {
    size_t position = 0;
    switch (mapping) {
      case FbxMapping::ByPolygonVertex:
        position = corner.polygon_vertex;
        break;
      case FbxMapping::ByPolygon:
        position = corner.polygon;
        break;
      case FbxMapping::ByVertex:
      case FbxMapping::ByEdge:
        position = corner.control_point;
        break;
      case FbxMapping::AllSame:
        break;
    }
    return at(position);
  }
  Result<T, FbxError> at(size_t position) const {
    if (reference == FbxReference::IndexToDirect) {
      if (position >= index.size()) return Err{FbxError::of(FbxError::Kind::IndexOutOfBounds)};
      position = size_t(uint32_t(index[position]));
    }
    if (position >= elements.size()) return Err{FbxError::of(FbxError::Kind::IndexOutOfBounds)};
    return elements[position];
  }

  bool operator==(const FbxLayerElement&) const = default;
};

struct FbxMeshGeometry {
  std::vector<Vector3> vertices;  // control points
  // As stored: a negative value ends a polygon and its bitwise complement is the control point.
  std::vector<int32_t> indices;
  std::optional<FbxLayerElement<Vector3>> normals;
  std::optional<FbxLayerElement<Vector3>> tangents;
  std::optional<FbxLayerElement<Vector3>> binormals;
  std::optional<FbxLayerElement<Vector2>> uvs;
  // Indices into the owning model's materials; the reference is always Direct.
  std::optional<FbxLayerElement<int32_t>> materials;
  std::vector<Handle<FbxComponent>> deformers;  // filled by connections
};

struct FbxShapeGeometry {
  std::vector<Vector3> vertices;  // offsets
  std::optional<std::vector<Vector3>> normals;
  std::optional<std::vector<Vector3>> tangents;
  std::optional<std::vector<Vector3>> binormals;
  // Control point of the base mesh -> position in the lists above.
  std::unordered_map<uint32_t, uint32_t> indices;
};

// Never fails: each piece that does not read logs "Unable to read FBX element, fallback to
// defaults. Reason: " with the error's debug form and keeps its default.
FbxMeshGeometry read_mesh_geometry(const FbxDocument& document, Handle<FbxNode> geometry);
Result<FbxShapeGeometry, FbxError> read_shape_geometry(const FbxDocument& document, Handle<FbxNode> geometry);
// A layer of 3-component vectors: "MappingInformationType", "ReferenceInformationType", the data
// record named `data_name` and, for IndexToDirect, `data_name` + "Index".
Result<FbxLayerElement<Vector3>, FbxError> read_layer_element(const FbxDocument& document, Handle<FbxNode> layer,
                                                              std::string_view data_name);

}  // namespace tesmo
