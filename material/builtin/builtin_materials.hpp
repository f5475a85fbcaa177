// The default materials of the built-in shaders, as shared resources like the shaders
// themselves (builtin_shaders.hpp): External, Ok and under fixed UUIDs, built once on first
// request. Each is the shader's material with an empty binding table, so every value it draws
// with is the shader's default.
#pragma once

#include <span>

#include "material/material_data.hpp"
#include "resource/built_in.hpp"

namespace tesmo {

const BuiltInResource& builtin_standard_material();            // "Default Material"
const BuiltInResource& builtin_standard_2d_material();         // "2D Material"
const BuiltInResource& builtin_sprite_material();              // "Sprite Material"
const BuiltInResource& builtin_terrain_material();             // "Terrain Material"
const BuiltInResource& builtin_standard_two_sides_material();  // "Two Sides Material"
const BuiltInResource& builtin_particle_system_material();     // "Particle SystemMaterial"
const BuiltInResource& builtin_widget_material();              // "Widget Material"

// The seven materials above, in the order the engine registers them. Asking for the list builds
// every record in it, and the shaders they use.
std::span<const BuiltInResource* const> builtin_materials();

// A new embedded material of the built-in standard shader whose "diffuseTexture" is the shared
// built-in "default.png": Ok, a fresh uuid, a new resource on every call.
MaterialResource new_default_textured_material();

}  // namespace tesmo
