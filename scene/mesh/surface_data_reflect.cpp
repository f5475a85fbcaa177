// Reflection tables of the surface-data types.
#include "scene/mesh/surface_data_meta.hpp"

#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "resource/resource_reflect.hpp"
#include "texture/texture_meta.hpp"

TESMO_REFLECT_VISIT(tesmo::BlendShape)
TESMO_REFLECT(tesmo::BlendShapesContainer)
TESMO_REFLECT_VISIT(tesmo::SurfaceData)
TESMO_REFLECT(tesmo::SurfaceResource)

namespace tesmo {

// Made from the field descriptions, so cache_index, which is marked skip_debug, does not appear in
// the text.
std::string SurfaceData::debug_text() const { return debug_text_of(*this); }

// Surface data offers its described fields, so the result holds a reference.
std::optional<ReflectRef> SurfaceData::as_reflect() { return reflect_ref(*this); }

}  // namespace tesmo
