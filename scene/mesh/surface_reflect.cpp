// Reflection tables of the surface and the mesh's enumerations.
#include "scene/mesh/surface_meta.hpp"

#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "material/material_meta.hpp"

TESMO_REFLECT(tesmo::RenderPath)
TESMO_REFLECT(tesmo::BatchingMode)
TESMO_REFLECT(tesmo::Surface)
