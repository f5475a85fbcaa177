// UTF-8: one decoder for every reader of text (the notation, the visitor's names and paths,
// resource extensions, shader sources).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tesmo {

// Decodes the UTF-8 sequence at text[pos]; gives the code point and advances pos, or gives
// -1 (pos unchanged) for an invalid or truncated sequence, an overlong form or a surrogate.
int32_t decode_utf8(std::string_view text, size_t& pos);
void append_utf8(std::string& out, char32_t c);
// Offset of the first byte that does not start a valid sequence, or npos.
size_t find_invalid_utf8(std::string_view text);
inline bool is_valid_utf8(std::string_view text) { return find_invalid_utf8(text) == std::string_view::npos; }

// Well-formed text from any bytes: every ill-formed sequence becomes one U+FFFD, a cut sequence
// costing one replacement for its valid prefix, and the byte that broke it is decoded afresh.
std::string decode_utf8_lossy(std::span<const uint8_t> bytes);
inline std::string decode_utf8_lossy(std::string_view text) {
  return decode_utf8_lossy(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace tesmo
