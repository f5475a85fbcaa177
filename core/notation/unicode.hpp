// Character classes and UTF-8 steps shared by the notation's reader and writer. Private to
// core/notation/.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tesmo::notation::detail {

// Decodes the UTF-8 sequence at text[pos]; gives the code point and advances pos, or gives
// -1 (pos unchanged) for an invalid or truncated sequence, an overlong form or a surrogate.
int32_t decode_utf8(std::string_view text, size_t& pos);
void append_utf8(std::string& out, char32_t c);
// Offset of the first byte that does not start a valid sequence, or npos.
size_t find_invalid_utf8(std::string_view text);

bool is_ident_start(char32_t c);
bool is_ident_continue(char32_t c);
// Raw identifiers (r#name) may also hold these, so names like "a-b" or "1.0" can be written.
inline bool is_raw_ident_continue(char32_t c) {
  return c == '-' || c == '.' || c == '+' || is_ident_continue(c);
}
bool is_plain_identifier(std::string_view name);
bool is_raw_identifier(std::string_view name);

// Whether a written string shows c as "\u{...}": controls below 0x20 other than the named
// escapes, 0x7F, and above 0x7F what is not printable or is a combining mark.
bool needs_unicode_escape(char32_t c);

}  // namespace tesmo::notation::detail
