// Quoting of texts in debug forms. Private to the graphics module.
#pragma once

#include <string>
#include <string_view>

namespace tesmo::graphics_detail {

// The text between double quotes, with backslashes, quotes and control characters escaped.
std::string debug_quoted(std::string_view text);

}  // namespace tesmo::graphics_detail
