/*
 * Turns an array record's attributes into typed vectors in two stages. A search through the record
 * tree gives a view of the attributes, then a converter builds an owned list from that view, value
 * by value. The node and attribute calls report failures as plain text, which is wrapped here so
 * that callers see one error type.
 */
#include "import/fbx/document/arrays.hpp"

namespace tesmo {
namespace {

template <int N>
Result<std::vector<glm::vec<N, float>>, FbxError> read_vectors(std::span<const FbxAttribute> attributes) {
  std::vector<glm::vec<N, float>> out;
  // The division rounds down: 8 values with N = 3 give a count of 2, so indices 0 to 5 are
  // converted and 6 and 7 are not looked at.
  const size_t count = attributes.size() / N;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    glm::vec<N, float> v;
    for (int k = 0; k < N; ++k) {
      auto value = attributes[i * N + size_t(k)].as_f32();
      if (value.is_err()) return Err{error_from_message(std::move(value).error())};
      v[k] = *value;
    }
    out.push_back(v);
  }
  return out;
}

}  // namespace

Result<std::vector<int32_t>, FbxError> fbx_read_i32_array(std::span<const FbxAttribute> attributes) {
  std::vector<int32_t> out;
  out.reserve(attributes.size());
  for (const FbxAttribute& attribute : attributes) {
    // A Double of 2.9 gives 2 here, but the text "2.9" fails, since a text must be a whole
    // integer.
    auto value = attribute.as_i32();
    if (value.is_err()) return Err{error_from_message(std::move(value).error())};
    out.push_back(*value);
  }
  return out;
}

Result<std::vector<Vector2>, FbxError> fbx_read_vec2_array(std::span<const FbxAttribute> attributes) {
  return read_vectors<2>(attributes);
}

Result<std::vector<Vector3>, FbxError> fbx_read_vec3_array(std::span<const FbxAttribute> attributes) {
  return read_vectors<3>(attributes);
}

Result<std::span<const FbxAttribute>, FbxError> find_array(const FbxDocument& document, Handle<FbxNode> start,
                                                           std::string_view name) {
  auto holder = FbxNode::find_child_handle_by_name(document, start, name);
  if (holder.is_err()) return Err{error_from_message(std::move(holder).error())};
  auto array = FbxNode::find_child_by_name(document, *holder, "a");
  if (array.is_err()) return Err{error_from_message(std::move(array).error())};
  // A view of the record's own list, not a copy: it holds only while the document lives and that
  // list is unchanged.
  return std::span<const FbxAttribute>((*array)->attributes);
}

Result<std::vector<int32_t>, FbxError> read_i32_array(const FbxDocument& document, Handle<FbxNode> start,
                                                      std::string_view name) {
  std::span<const FbxAttribute> attributes = TESMO_TRY(find_array(document, start, name));
  return fbx_read_i32_array(attributes);
}

Result<std::optional<std::vector<Vector3>>, FbxError> read_vec3_array_opt(const FbxDocument& document,
                                                                          Handle<FbxNode> start,
                                                                          std::string_view name) {
  // find_array fails alike for a missing `name` and a missing "a", so `name` is looked up alone
  // first to tell the two apart.
  if (FbxNode::find_child_handle_by_name(document, start, name).is_err()) return std::optional<std::vector<Vector3>>{};
  std::span<const FbxAttribute> attributes = TESMO_TRY(find_array(document, start, name));
  return std::optional<std::vector<Vector3>>(TESMO_TRY(fbx_read_vec3_array(attributes)));
}

}  // namespace tesmo
