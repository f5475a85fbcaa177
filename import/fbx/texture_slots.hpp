// Which texture slot of the standard shader an FBX material's texture fills, by the name of the
// property it is connected through.
#pragma once

#include <optional>
#include <string_view>

namespace tesmo {

// The first slot whose patterns occur anywhere in the name (case-sensitive), trying "aoTexture",
// "diffuseTexture", "metallicTexture", "roughnessTexture", "normalTexture", "heightTexture" and
// "emissionTexture" in this order; none when no pattern occurs.
std::optional<std::string_view> fbx_texture_slot(std::string_view property_name);

}  // namespace tesmo
