// Quoting of texts in debug forms. Private to the graphics module.
#pragma once

#include <string>
#include <string_view>

#include "core/reflect/debug.hpp"

namespace tesmo::graphics_detail {

// The text between double quotes, escaped as every debug text of the engine.
inline std::string debug_quoted(std::string_view text) { return quoted_debug_text(text); }

}  // namespace tesmo::graphics_detail
