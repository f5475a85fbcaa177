// Description of the shader resource's data, from which its reflection is generated. The cache
// index is left out: it belongs to the renderer and is neither reflected nor stored. Include only
// where the tables are built or the names are needed.
#pragma once

#include "core/reflect/describe.hpp"
#include "material/shader/definition_meta.hpp"
#include "material/shader/shader.hpp"

TESMO_DESCRIBE(tesmo::Shader, "tesmo_material::shader::Shader", "tesmo-material",
               " Internal state of the shader.\n\n # Notes\n\n Usually you don't need to access "
               "internals of the shader, but there sometimes could be a need to read shader "
               "definition, to get supported passes and properties.",
               TESMO_FIELD(definition, .description = " Shader definition contains description of "
                                                      "properties and render passes."))

namespace tesmo {
class DebugFormatter;
// Shader { definition: ..., cache_index: AtomicIndex { index: N } }
void debug_form(DebugFormatter& f, const Shader& shader);
}  // namespace tesmo
