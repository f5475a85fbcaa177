// Reflection tables of the vertex and triangle buffer types.
#include "scene/mesh/buffer_meta.hpp"

#include <string>

#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/reflect_visit.hpp"

// Supplies the definitions that the `extern template` lines of the header refer to, and the debug
// text of a memory layout. The two enums take the plain macro, the four records the one that adds
// visits.
TESMO_REFLECT(tesmo::VertexAttributeUsage)
TESMO_REFLECT(tesmo::VertexAttributeDataType)
TESMO_REFLECT_VISIT(tesmo::VertexAttribute)
TESMO_REFLECT_VISIT(tesmo::BytesStorage)
TESMO_REFLECT_VISIT(tesmo::VertexBuffer)
TESMO_REFLECT_VISIT(tesmo::TriangleBuffer)

namespace tesmo {

void debug_form(DebugFormatter& f, const MemoryLayout& layout) {
  DebugRecord(f, "Layout")
      .field("size", [&](DebugFormatter& g) { debug_unsigned(g, layout.size); })
      .field("align", [&](DebugFormatter& g) { debug_unsigned(g, layout.align); })
      .finish();
}

}  // namespace tesmo
