// The text form of a shader definition as the engine writes it: the structured text notation in
// its pretty layout (CR LF line breaks, four spaces per level, one field or element per line,
// each followed by ",", no record names, strings always escaped, no final line break).
#pragma once

#include <string>
#include <string_view>

#include "core/notation/error.hpp"
#include "core/result.hpp"
#include "material/shader/definition.hpp"

namespace tesmo {

namespace notation {
class Writer;
}

// The whole document. Reading it back gives the same records, except that the source line
// fields are worked out anew for the new text. Fails only by the writer's nesting limit.
Result<std::string, notation::Error> write_shader_definition(const ShaderDefinition& definition);

// The value of a resource's `kind` field, at the writer's current position.
void write_shader_resource_kind(notation::Writer& writer, const ShaderResourceKind& kind);

void write_compare_func(notation::Writer& writer, CompareFunc func);
std::string_view compare_func_name(CompareFunc func);

}  // namespace tesmo
