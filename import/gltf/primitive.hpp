// One glTF mesh primitive into shared surface data: the vertex layout its attributes call for,
// the triangles of its mode, normals and tangents where the file lacks them, and blend shapes
// from its morph targets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "core/math/half.hpp"
#include "core/result.hpp"
#include "import/gltf/accessor.hpp"
#include "import/gltf/error.hpp"
#include "scene/mesh/surface_data.hpp"

namespace tesmo {

// The offsets of a morph-target attribute by vertex index as half floats, leaving out exact
// zero vectors (-0 counts as 0).
std::unordered_map<uint32_t, Half3> collect_blend_shape_offsets(gltf::AccessorReader reader);

// A surface, nothing for a primitive that is not made of triangles, or the error. Index values
// at or past the vertex count are refused (InvalidIndex), and a primitive whose targets would
// make more blend-shape records than 64 per buffer byte (plus 2^20) is refused as too large.
// Without WEIGHTS_0 and a readable NORMAL, TEXCOORD_0 gives the static layout with computed
// normals; without it the layout is positions only.
Result<std::optional<SurfaceData>, GltfSurfaceError> import_primitive(const gltf::Document& document,
                                                                      const gltf::Primitive& primitive,
                                                                      std::span<const std::string> target_names,
                                                                      std::span<const float> default_weights,
                                                                      const gltf::BufferData& data);

}  // namespace tesmo
