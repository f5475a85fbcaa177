// Property groups that the renderer fills itself. A definition declares such a group by name and
// binding only; after reading, the group's properties are replaced by the fixed list here.
#pragma once

#include <span>
#include <string_view>

#include "material/shader/definition.hpp"

namespace tesmo {

// The fixed property list of a renderer-filled group (exact, case-sensitive name), or an empty
// span when the name is not one of them.
std::span<const ShaderProperty> renderer_group_properties(std::string_view group_name);

std::span<const std::string_view> renderer_group_names();

// Replaces the properties of every property group whose name is a renderer-filled one. Textures
// and other groups are left alone; no group is added.
void fill_renderer_groups(ShaderDefinition& definition);

// Sets the line fields of every pass whose name and source keys are found in `text`, the text
// the definition was read from (see source_lines.cpp for the rules).
void assign_source_lines(std::string_view text, ShaderDefinition& definition);

}  // namespace tesmo
