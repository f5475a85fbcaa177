// Reflection tables of the shader-side records. The graphics module registers the tables of the
// resource declarations these hold (graphics/reflect_tables.cpp).
#include "material/shader/definition_meta.hpp"
#include "material/shader/shader_meta.hpp"

#include "core/reflect/math_reflect.hpp"
#include "resource/resource_reflect.hpp"

namespace tesmo {

void debug_form(DebugFormatter& f, const Shader& shader) {
  const uint64_t index = shader.cache_index ? shader.cache_index->load() : SHADER_CACHE_INDEX_UNASSIGNED;
  DebugRecord(f, "Shader")
      .field("definition", [&](DebugFormatter& g) { debug_value(g, shader.definition); })
      .field("cache_index",
             [&](DebugFormatter& g) {
               DebugRecord(g, "AtomicIndex")
                   .field("index", [&](DebugFormatter& h) { debug_value(h, index); })
                   .finish();
             })
      .finish();
}

std::optional<ReflectRef> Shader::as_reflect() { return reflect_ref(*this); }

}  // namespace tesmo

TESMO_REFLECT(tesmo::ShaderSourceCode)
TESMO_REFLECT(tesmo::RenderPassDefinition)
TESMO_REFLECT(tesmo::ShaderDefinition)
TESMO_REFLECT(tesmo::Shader)
TESMO_REFLECT(tesmo::ShaderResource)
