/*
 * Turns shader and material values into text for messages: the overloads pass their argument on to
 * debug_text_of, so callers need just the plain declarations and never meet the reflection
 * templates behind them.
 */
#include "renderer/cache/debug_texts.hpp"

#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "graphics/gpu_program_meta.hpp"
#include "material/material_meta.hpp"
#include "resource/resource_reflect.hpp"

namespace tesmo::renderer_detail {

std::string debug_text(const ShaderProperty& property) { return debug_text_of(property); }
std::string debug_text(const ShaderResourceKind& kind) { return debug_text_of(kind); }
std::string debug_text(const MaterialProperty& value) { return debug_text_of(value); }
std::string debug_text(const MaterialResourceBinding& binding) { return debug_text_of(binding); }

}  // namespace tesmo::renderer_detail
