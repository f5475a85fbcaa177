// The scene's lightmap: per node, the baked textures of its surfaces and the lights baked into
// them, and per surface data the geometry the baked surfaces need (a new triangle list, extra
// vertices that duplicate existing ones and a second set of texture coordinates). Nothing in the
// engine bakes one; a lightmap arrives with a scene file and is applied when the scene is
// resolved after loading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/hash.hpp"
#include "core/math/types.hpp"
#include "core/math/values.hpp"
#include "core/pool/handle.hpp"
#include "core/result.hpp"
#include "core/visitor/error.hpp"
#include "scene/fwd.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

class Visitor;
class DebugFormatter;
struct SurfaceData;

struct LightmapEntry {
  std::optional<TextureResource> texture;
  // Masks dynamic lights on surfaces that already have them baked in, so they are not lit twice.
  std::vector<Handle<Node>> lights;

  // "Texture", then "Lights".
  VisitResult visit(std::string_view name, Visitor& visitor);
};

struct SurfaceDataPatch {
  uint64_t data_id = 0;
  std::vector<uint32_t> additional_vertices;
  std::vector<TriangleDefinition> triangles;
  std::vector<Vector2> second_tex_coords;

  // "DataId", then "Triangles", "SecondTexCoords" and "AdditionalVertices" as binary blobs.
  VisitResult visit(std::string_view name, Visitor& visitor);
};

struct Lightmap {
  std::string texture_name;
  std::unordered_map<Handle<Node>, std::vector<LightmapEntry>, FxHasher> map;
  // By the content id of the surface data each patch belongs to.
  std::unordered_map<uint64_t, SurfaceDataPatch> patches;
  uint8_t second_tex_coord_location = 0;

  // "TextureName" and "SecondTexCoordLocation" (both may be missing), "Map" and "Patches".
  VisitResult visit(std::string_view name, Visitor& visitor);
};

// The key of a surface data's patch: a hash of its triangle list and vertex bytes.
uint64_t surface_data_content_id(const SurfaceData& data);

// Applies the patch to the surface data: a TexCoord1 attribute of two floats at the end of every
// vertex when it has none (at the given shader location), the patch's triangles, copies of the
// additional vertices at the end and the second coordinates written into every vertex. A patch
// that does not fit the data (baked for other geometry) changes nothing and says why.
Result<void, std::string> apply_lightmap_patch(SurfaceData& data, const SurfaceDataPatch& patch,
                                               uint8_t second_tex_coord_location);

// "Lightmap { texture_name, map, patches, second_tex_coord_location }", each patch shown in its
// wrapper's form "SurfaceDataPatchWrapper(SurfaceDataPatch { .. })".
void debug_form(DebugFormatter& f, const Lightmap& lightmap);
void debug_form(DebugFormatter& f, const SurfaceDataPatch& patch);

}  // namespace tesmo
