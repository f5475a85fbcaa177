// Reading the text form of a shader definition: the structured text notation's reader with the
// definition's records, then the engine's own additions (the property lists of the groups the
// renderer fills, and the line on which each pass's sources open).
#pragma once

#include <string_view>

#include "core/notation/error.hpp"
#include "core/result.hpp"
#include "material/shader/definition.hpp"

namespace tesmo {

// The whole text, with a nesting limit of 128. The error carries the span of the fault.
Result<ShaderDefinition, notation::Error> parse_shader_definition(std::string_view text);

}  // namespace tesmo
