// Typed lists from the attributes of an array's "a" record, each in one pass. They stop at the
// first value that does not convert and give its conversion text as a Custom error.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/math/types.hpp"
#include "import/fbx/document/document.hpp"

namespace tesmo {

Result<std::vector<int32_t>, FbxError> fbx_read_i32_array(std::span<const FbxAttribute> attributes);
// Values two (three) at a time; a remainder of one (or two) values is ignored, never converted.
Result<std::vector<Vector2>, FbxError> fbx_read_vec2_array(std::span<const FbxAttribute> attributes);
Result<std::vector<Vector3>, FbxError> fbx_read_vec3_array(std::span<const FbxAttribute> attributes);

// The attributes of the "a" record found below the record named `name`, which is found from
// `start` (the start itself first, then depth first).
Result<std::span<const FbxAttribute>, FbxError> find_array(const FbxDocument& document, Handle<FbxNode> start,
                                                           std::string_view name);
// Finds `name` from `start`, then its "a", and converts it; a missing record fails.
Result<std::vector<int32_t>, FbxError> read_i32_array(const FbxDocument& document, Handle<FbxNode> start,
                                                      std::string_view name);
// As read_i32_array, but a missing `name` record gives no list (a missing "a" below it still fails).
Result<std::optional<std::vector<Vector3>>, FbxError> read_vec3_array_opt(const FbxDocument& document,
                                                                          Handle<FbxNode> start,
                                                                          std::string_view name);

}  // namespace tesmo
