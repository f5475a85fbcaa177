/*
 * Finds the texture slot for an FBX property name by searching it for known substrings, row by row
 * through a fixed table; the first hit decides, and the view returned refers to a string literal,
 * so it stays valid.
 */
#include "import/fbx/texture_slots.hpp"


namespace tesmo {
namespace {

struct Slot {
  std::string_view name;
  std::string_view patterns[5];  // unused places stay empty
};

// Earlier rows win: a name holding both "AmbientColor" and "DiffuseColor" is ambient occlusion.
const Slot SLOTS[] = {
    {"aoTexture", {"AmbientColor", "ambient_color"}},
    {"diffuseTexture", {"DiffuseColor", "diffuse_color", "base_color_map", "texmap_diffuse"}},
    {"metallicTexture", {"MetalnessMap", "metalness_map", "ReflectionFactor", "texmap_reflection", "texmap_metalness"}},
    {"roughnessTexture", {"RoughnessMap", "roughness_map", "Shininess", "ShininessExponent", "texmap_roughness"}},
    {"normalTexture", {"Bump", "bump_map", "NormalMap", "normal_map", "texmap_bump"}},
    {"heightTexture", {"DisplacementColor", "displacement_map"}},
    {"emissionTexture", {"EmissiveColor", "emit_color_map"}},
};

}  // namespace

// Matching is case-sensitive. Empty places must be skipped, since an empty pattern is found in any
// name and would make the first row win.
std::optional<std::string_view> fbx_texture_slot(std::string_view property_name) {
  for (const Slot& slot : SLOTS)
    for (std::string_view pattern : slot.patterns)
      if (!pattern.empty() && property_name.find(pattern) != std::string_view::npos) return slot.name;
  return std::nullopt;
}

}  // namespace tesmo
