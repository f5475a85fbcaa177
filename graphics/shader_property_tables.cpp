// Reflection tables of the alternatives of the shader property kind, apart from the other
// declarations so neither unit grows too large to build quickly.
#include "graphics/gpu_program_meta.hpp"

#include "core/reflect/reflect_impl.hpp"

TESMO_REFLECT(tesmo::shader_property::Float)
TESMO_REFLECT(tesmo::shader_property::FloatArray)
TESMO_REFLECT(tesmo::shader_property::Int)
TESMO_REFLECT(tesmo::shader_property::IntArray)
TESMO_REFLECT(tesmo::shader_property::UInt)
TESMO_REFLECT(tesmo::shader_property::UIntArray)
TESMO_REFLECT(tesmo::shader_property::Bool)
TESMO_REFLECT(tesmo::shader_property::Vector2)
TESMO_REFLECT(tesmo::shader_property::Vector2Array)
TESMO_REFLECT(tesmo::shader_property::Vector3)
TESMO_REFLECT(tesmo::shader_property::Vector3Array)
TESMO_REFLECT(tesmo::shader_property::Vector4)
TESMO_REFLECT(tesmo::shader_property::Vector4Array)
TESMO_REFLECT(tesmo::shader_property::Matrix2)
TESMO_REFLECT(tesmo::shader_property::Matrix2Array)
TESMO_REFLECT(tesmo::shader_property::Matrix3)
TESMO_REFLECT(tesmo::shader_property::Matrix3Array)
TESMO_REFLECT(tesmo::shader_property::Matrix4)
TESMO_REFLECT(tesmo::shader_property::Matrix4Array)
TESMO_REFLECT(tesmo::shader_property::Color)
