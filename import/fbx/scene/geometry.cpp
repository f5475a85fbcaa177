/*
 * Reads the two kinds of geometry object from their records, with opposite answers to damage. A
 * mesh is put together from independent pieces, and one that fails is logged and left empty. A
 * shape passes on the first error instead, which also stops the scene being built. Mesh layers
 * share one path: read_optional_layer finds the record, read_layer reads mapping, reference, data
 * and index list, and convert_elements makes the typed values that FbxLayerElement::get later
 * looks up by corner.
 */
#include "import/fbx/scene/geometry.hpp"

#include <string>

#include "core/log.hpp"
#include "import/fbx/document/arrays.hpp"

namespace tesmo {
namespace {

// The first attribute of the named record as text; a missing record or an empty one becomes a
// Custom error.
Result<std::string, FbxError> attribute_text(const FbxDocument& document, Handle<FbxNode> start,
                                             std::string_view name) {
  auto node = FbxNode::find_child_by_name(document, start, name);
  if (node.is_err()) return Err{error_from_message(std::move(node).error())};
  auto attribute = (*node)->get_attrib(0);
  if (attribute.is_err()) return Err{error_from_message(std::move(attribute).error())};
  return (*attribute)->as_string();
}

// Index lists store the last corner of a polygon as a complement too; an index is never negative.
Result<std::vector<int32_t>, FbxError> read_index_list(const FbxDocument& document, Handle<FbxNode> layer,
                                                       std::string_view name) {
  std::vector<int32_t> index = TESMO_TRY(read_i32_array(document, layer, name));
  // The complement is undone in place: -1 becomes 0 and -4 becomes 3, while 3 stays 3.
  for (int32_t& i : index)
    if (i < 0) i = ~i;
  return index;
}

// The reader is picked at compile time from the element type. Whatever is neither Vector3 nor
// Vector2 goes to the int32 reader, so a further element type needs its own branch.
template <class T>
Result<std::vector<T>, FbxError> convert_elements(std::span<const FbxAttribute> attributes) {
  if constexpr (std::is_same_v<T, Vector3>)
    return fbx_read_vec3_array(attributes);
  else if constexpr (std::is_same_v<T, Vector2>)
    return fbx_read_vec2_array(attributes);
  else
    return fbx_read_i32_array(attributes);
}

// Material layers name their materials directly: no index list is read for them, whatever the
// reference says, though the reference text must still be valid.
template <class T>
Result<FbxLayerElement<T>, FbxError> read_layer(const FbxDocument& document, Handle<FbxNode> layer,
                                                std::string_view data_name, bool with_index) {
  FbxLayerElement<T> out;
  out.mapping = TESMO_TRY(fbx_mapping_from_text(TESMO_TRY(attribute_text(document, layer, "MappingInformationType"))));
  FbxReference reference =
      TESMO_TRY(fbx_reference_from_text(TESMO_TRY(attribute_text(document, layer, "ReferenceInformationType"))));
  std::span<const FbxAttribute> data = TESMO_TRY(find_array(document, layer, data_name));
  // The reference is set only after the index list has been read. A layer read without a list
  // keeps Direct, so FbxLayerElement::at goes straight to its elements.
  if (with_index && reference == FbxReference::IndexToDirect) {
    out.index = TESMO_TRY(read_index_list(document, layer, std::string(data_name) + "Index"));
    out.reference = FbxReference::IndexToDirect;
  }
  out.elements = TESMO_TRY(convert_elements<T>(data));
  return out;
}

template <class T>
void read_optional_layer(const FbxDocument& document, Handle<FbxNode> geometry, std::string_view layer_name,
                         std::string_view data_name, bool with_index, std::optional<FbxLayerElement<T>>& out) {
  // Only the first layer of a kind, in document order, is read.
  auto layer = FbxNode::find_child_handle_by_name(document, geometry, layer_name);
  // A missing layer is normal and passes silently; only one that is present but does not read is
  // logged. In both cases `out` keeps the value it came with.
  if (layer.is_err()) return;
  auto read = read_layer<T>(document, *layer, data_name, with_index);
  if (read.is_ok()) {
    out = std::move(read).value();
  } else {
    Log::warn("Unable to read FBX element, fallback to defaults. Reason: " + read.error().debug_text());
  }
}

// Gives the value, or logs the error and gives an empty T, so that the caller can go on with the
// next piece.
template <class T>
T or_default(Result<T, FbxError> result) {
  if (result.is_ok()) return std::move(result).value();
  Log::warn("Unable to read FBX element, fallback to defaults. Reason: " + result.error().debug_text());
  return T{};
}

}  // namespace

Result<FbxMapping, FbxError> fbx_mapping_from_text(std::string_view text) {
  if (text == "ByPolygon") return FbxMapping::ByPolygon;
  if (text == "ByPolygonVertex") return FbxMapping::ByPolygonVertex;
  if (text == "ByVertex" || text == "ByVertice") return FbxMapping::ByVertex;
  if (text == "ByEdge") return FbxMapping::ByEdge;
  if (text == "AllSame") return FbxMapping::AllSame;
  return Err{FbxError::of(FbxError::Kind::InvalidMapping)};
}

Result<FbxReference, FbxError> fbx_reference_from_text(std::string_view text) {
  if (text == "Direct") return FbxReference::Direct;
  if (text == "IndexToDirect" || text == "Index") return FbxReference::IndexToDirect;
  return Err{FbxError::of(FbxError::Kind::InvalidReference)};
}

Result<FbxLayerElement<Vector3>, FbxError> read_layer_element(const FbxDocument& document, Handle<FbxNode> layer,
                                                              std::string_view data_name) {
  return read_layer<Vector3>(document, layer, data_name, true);
}

FbxMeshGeometry read_mesh_geometry(const FbxDocument& document, Handle<FbxNode> geometry) {
  FbxMeshGeometry out;
  // The lambda gives TESMO_TRY a function to return from that has a Result; read_mesh_geometry
  // itself returns a plain value.
  out.vertices = or_default(
      [&]() -> Result<std::vector<Vector3>, FbxError> {
        return fbx_read_vec3_array(TESMO_TRY(find_array(document, geometry, "Vertices")));
      }());
  // Kept raw, unlike the layers' index lists: 0, 1, -3 is a triangle on points 0, 1 and 2, and
  // undoing the complement here would lose the polygon's end.
  out.indices = or_default(read_i32_array(document, geometry, "PolygonVertexIndex"));
  read_optional_layer(document, geometry, "LayerElementNormal", "Normals", true, out.normals);
  read_optional_layer(document, geometry, "LayerElementUV", "UV", true, out.uvs);
  // With no index list, each value read here is itself the index of a material.
  read_optional_layer(document, geometry, "LayerElementMaterial", "Materials", false, out.materials);
  read_optional_layer(document, geometry, "LayerElementTangent", "Tangents", true, out.tangents);
  read_optional_layer(document, geometry, "LayerElementBinormal", "Binormals", true, out.binormals);
  return out;
}

Result<FbxShapeGeometry, FbxError> read_shape_geometry(const FbxDocument& document, Handle<FbxNode> geometry) {
  FbxShapeGeometry out;
  auto vertices = TESMO_TRY(read_vec3_array_opt(document, geometry, "Vertices"));
  // Here an absent record is an error, while for the normals, tangents and binormals below it
  // simply stays empty.
  if (!vertices) return Err{FbxError::custom("No vertices element!")};
  out.vertices = std::move(*vertices);
  // The map runs from control point to list position: "Indexes" 5, 9, 5 ends as 5 -> 2 and 9 -> 1.
  std::vector<int32_t> indexes = TESMO_TRY(read_i32_array(document, geometry, "Indexes"));
  out.indices.reserve(indexes.size());
  // A repeated control point keeps its last position.
  for (size_t p = 0; p < indexes.size(); ++p) out.indices[uint32_t(indexes[p])] = uint32_t(p);
  out.normals = TESMO_TRY(read_vec3_array_opt(document, geometry, "Normals"));
  out.tangents = TESMO_TRY(read_vec3_array_opt(document, geometry, "Tangents"));
  out.binormals = TESMO_TRY(read_vec3_array_opt(document, geometry, "Binormals"));
  return out;
}

}  // namespace tesmo
