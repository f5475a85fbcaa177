// Reflection tables of the shader resource declarations; the alternatives of the property kind
// have theirs in shader_property_tables.cpp.
#include "graphics/gpu_program_meta.hpp"

#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_impl.hpp"

TESMO_REFLECT(tesmo::SamplerKind)
TESMO_REFLECT(tesmo::SamplerFallback)
TESMO_REFLECT(tesmo::ShaderPropertyKind)
TESMO_REFLECT(tesmo::ShaderProperty)
TESMO_REFLECT(tesmo::shader_resource::Texture)
TESMO_REFLECT(tesmo::shader_resource::PropertyGroup)
TESMO_REFLECT(tesmo::ShaderResourceKind)
TESMO_REFLECT(tesmo::ShaderResourceDefinition)
