// Reflection tables of the material types and of the value types they hold (the two name-keyed
// maps and the optional texture; the core builds the lists of the list properties), registered
// at start-up so tools and the registry sweep find them before anything asks.
#include "material/material_meta.hpp"

#include "core/reflect/math_reflect.hpp"
#include "resource/resource_reflect.hpp"
#include "texture/texture_meta.hpp"

TESMO_REFLECT(tesmo::MaterialColor)
TESMO_REFLECT(tesmo::MaterialProperty)
TESMO_REFLECT(tesmo::MaterialPropertyMap)
TESMO_REFLECT(tesmo::MaterialPropertyGroup)
TESMO_REFLECT(std::optional<tesmo::TextureResource>)
TESMO_REFLECT(tesmo::MaterialTextureBinding)
TESMO_REFLECT(tesmo::material_binding::Texture)
TESMO_REFLECT(tesmo::material_binding::PropertyGroup)
TESMO_REFLECT(tesmo::MaterialResourceBinding)
TESMO_REFLECT(tesmo::MaterialBindingMap)
TESMO_REFLECT(tesmo::Material)
