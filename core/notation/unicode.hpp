// Character classes and UTF-8 steps shared by the notation's reader and writer. Private to
// core/notation/.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/utf8.hpp"

namespace tesmo::notation::detail {

using ::tesmo::append_utf8;
using ::tesmo::decode_utf8;
using ::tesmo::find_invalid_utf8;

bool is_ident_start(char32_t c);
bool is_ident_continue(char32_t c);
// Raw identifiers (r#name) may also hold these, so names like "a-b" or "1.0" can be written.
inline bool is_raw_ident_continue(char32_t c) {
  return c == '-' || c == '.' || c == '+' || is_ident_continue(c);
}
bool is_plain_identifier(std::string_view name);
bool is_raw_identifier(std::string_view name);
// Names the reader takes for a value of its own where a name could stand ("true", "None",
// "inf", "NaNf32", ...): written as raw identifiers so they read back as names.
bool is_reserved_word(std::string_view name);

// Whether a written string shows c as "\u{...}": controls below 0x20 other than the named
// escapes, 0x7F, and above 0x7F what is not printable or is a combining mark.
bool needs_unicode_escape(char32_t c);

}  // namespace tesmo::notation::detail
