// Reflection tables of the graphics types that have descriptions: the pipeline state and the
// shader resource declarations, with the variants' alternatives.
#include "graphics/frame_buffer_meta.hpp"
#include "graphics/gpu_program_meta.hpp"
#include "graphics/pipeline_state_meta.hpp"

#include "core/reflect/reflect_impl.hpp"

TESMO_REFLECT(tesmo::CullFace)
TESMO_REFLECT(tesmo::CompareFunc)
TESMO_REFLECT(tesmo::StencilAction)
TESMO_REFLECT(tesmo::BlendMode)
TESMO_REFLECT(tesmo::BlendFactor)
TESMO_REFLECT(tesmo::PolygonFillMode)
TESMO_REFLECT(tesmo::ColorMask)
TESMO_REFLECT(tesmo::StencilFunc)
TESMO_REFLECT(tesmo::StencilOp)
TESMO_REFLECT(tesmo::BlendFunc)
TESMO_REFLECT(tesmo::BlendEquation)
TESMO_REFLECT(tesmo::BlendParameters)
TESMO_REFLECT(tesmo::ScissorBox)
TESMO_REFLECT(tesmo::DrawParameters)

TESMO_REFLECT(tesmo::SamplerKind)
TESMO_REFLECT(tesmo::SamplerFallback)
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
TESMO_REFLECT(tesmo::ShaderPropertyKind)
TESMO_REFLECT(tesmo::ShaderProperty)
TESMO_REFLECT(tesmo::shader_resource::Texture)
TESMO_REFLECT(tesmo::shader_resource::PropertyGroup)
TESMO_REFLECT(tesmo::ShaderResourceKind)
TESMO_REFLECT(tesmo::ShaderResourceDefinition)

namespace tesmo {

void debug_form(DebugFormatter& f, const ElementRange& range) {
  if (range.full) {
    f.write("Full");
    return;
  }
  DebugRecord(f, "Specific")
      .field("offset", [&](DebugFormatter& g) { debug_value(g, range.offset); })
      .field("count", [&](DebugFormatter& g) { debug_value(g, range.count); })
      .finish();
}

}  // namespace tesmo
