// Reflection tables of the surface and the mesh's enumerations.
#include "scene/mesh/surface_meta.hpp"

#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "material/material_meta.hpp"

TESMO_REFLECT(tesmo::RenderPath)
TESMO_REFLECT(tesmo::BatchingMode)
TESMO_REFLECT(tesmo::Surface)
// The mesh's list of surfaces: one table for every unit, not registered as a type of its own.
template const tesmo::TypeInfo& tesmo::reflect_info<std::vector<tesmo::Surface>>();
