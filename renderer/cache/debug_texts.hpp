// Debug texts of shader and material values for the binding messages; kept in one unit so the
// reflection templates are instantiated once. Private to the renderer.
#pragma once

#include <string>

#include "material/material_data.hpp"

namespace tesmo::renderer_detail {

std::string debug_text(const ShaderProperty& property);
std::string debug_text(const ShaderResourceKind& kind);
std::string debug_text(const MaterialProperty& value);
std::string debug_text(const MaterialResourceBinding& binding);

}  // namespace tesmo::renderer_detail
