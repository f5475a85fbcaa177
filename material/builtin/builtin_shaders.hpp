// The built-in material shaders as shared resources: External, Ok from the start and under
// fixed UUIDs, so that a saved reference (which stores only the UUID) finds the same built-in
// again. Each record is built on its first request, once; callers that arrive meanwhile wait
// and get the same record, which lives for the rest of the run.
#pragma once

#include <span>

#include "resource/built_in.hpp"

namespace tesmo {

const BuiltInResource& builtin_standard_shader();            // "Default Shader"
const BuiltInResource& builtin_standard_2d_shader();         // "2D Shader"
const BuiltInResource& builtin_particle_system_shader();     // "Particle System Shader"
const BuiltInResource& builtin_sprite_shader();              // "Sprite Shader"
const BuiltInResource& builtin_terrain_shader();             // "Terrain Shader"
const BuiltInResource& builtin_standard_two_sides_shader();  // "Two Sides Shader"
const BuiltInResource& builtin_tile_shader();                // "Tile Shader"
const BuiltInResource& builtin_widget_shader();              // "Widget Shader"
// The shader imported glTF materials are drawn with: "GltfShader".
const BuiltInResource& builtin_gltf_shader();

// The eight material shaders above, in the order the engine registers them (the glTF shader
// is registered on its own, after them). Asking for the list builds every record in it.
std::span<const BuiltInResource* const> builtin_shaders();

}  // namespace tesmo
