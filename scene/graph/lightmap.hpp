// The scene's lightmap as far as the graph handles it: per node, the entries of its surfaces,
// each with the lights baked into it. Baking and applying lightmaps fill the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/pool/handle.hpp"
#include "scene/fwd.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

struct LightmapEntry {
  std::optional<TextureResource> texture;
  std::vector<Handle<Node>> lights;
};

struct Lightmap {
  std::string texture_name;
  uint8_t second_tex_coord_location = 0;
  std::unordered_map<Handle<Node>, std::vector<LightmapEntry>> map;
  float shadow_bias = 0.0f;
};

}  // namespace tesmo
