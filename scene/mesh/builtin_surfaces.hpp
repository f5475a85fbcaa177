// The six shapes kept as shared surface resources: External, Ok from the start and under fixed
// uuids, so a saved reference (its uuid alone) finds the same shape again. Each is made on its
// first request, once; the mesh presets take their geometry from them.
#pragma once

#include <span>

#include "resource/built_in.hpp"
#include "scene/mesh/surface_data.hpp"

namespace tesmo {

const BuiltInResource& builtin_cone_surface();      // "Cone Surface": 32 sides, radius 1, height 1
const BuiltInResource& builtin_cube_surface();      // "Cube Surface"
const BuiltInResource& builtin_quad_surface();      // "Quad Surface"
const BuiltInResource& builtin_torus_surface();     // "Torus Surface": radii 1 and 0.25, 32 x 32
const BuiltInResource& builtin_sphere_surface();    // "Sphere Surface": 32 x 32, radius 1
const BuiltInResource& builtin_cylinder_surface();  // "Cylinder Surface": 32 sides, radius 1, height 1, caps

// The six above, in the order the engine registers them. Asking for the list builds them all.
std::span<const BuiltInResource* const> builtin_surfaces();

// A typed handle of one of the records above (one more holder of it).
SurfaceResource builtin_surface_resource(const BuiltInResource& record);

}  // namespace tesmo
