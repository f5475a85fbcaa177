// Reflection tables of the pipeline state; the shader resource declarations have theirs in
// gpu_program_tables.cpp.
#include "graphics/frame_buffer_meta.hpp"
#include "graphics/pipeline_state_meta.hpp"

#include "core/reflect/math_reflect.hpp"

// Each line names one type, nested ones on lines of their own: StencilFunc, StencilOp and
// BlendParameters as well as DrawParameters.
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

namespace tesmo {

void debug_form(DebugFormatter& f, const ElementRange& range) {
  // A full range returns before offset and count are read, so whatever they hold never reaches the
  // text.
  if (range.full) {
    f.write("Full");
    return;
  }
  // The lambdas capture range by reference, which holds because the record is finished within this
  // statement.
  DebugRecord(f, "Specific")
      .field("offset", [&](DebugFormatter& g) { debug_value(g, range.offset); })
      .field("count", [&](DebugFormatter& g) { debug_value(g, range.count); })
      .finish();
}

}  // namespace tesmo
