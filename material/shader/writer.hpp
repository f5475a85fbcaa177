// The text form of a shader definition as the engine writes it: the structured text notation in
// its pretty layout (CR LF line breaks, four spaces per level, one field or element per line,
// each followed by ",", no record names, strings always escaped, no final line break).
#pragma once

#include <string>

#include "material/shader/definition.hpp"

namespace tesmo {

// The whole document. Reading it back gives the same records, except that the source line
// fields are worked out anew for the new text.
std::string write_shader_definition(const ShaderDefinition& definition);

// The value of a resource's `kind` field, laid out as if its field line stood at `level`.
std::string write_shader_resource_kind(const ShaderResourceKind& kind, int level);

std::string_view compare_func_name(CompareFunc func);

// A float as the notation writes it: the shortest digits that read back to the same value,
// positional, ".0" on whole values, "inf", "-inf", "NaN" and "-NaN".
std::string notation_float_text(float value);

}  // namespace tesmo
