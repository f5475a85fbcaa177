#include "core/notation/unicode.hpp"

#include <unicode/uchar.h>

namespace tesmo::notation::detail {

bool is_ident_start(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_START);
}

bool is_ident_continue(char32_t c) {
  if (c < 0x80)
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_CONTINUE);
}

namespace {
template <bool (*Continue)(char32_t)>
bool is_name(std::string_view name, bool start_rule) {
  size_t pos = 0;
  bool first = true;
  while (pos < name.size()) {
    const int32_t c = decode_utf8(name, pos);
    if (c < 0) return false;
    const auto ch = static_cast<char32_t>(c);
    if (first && start_rule ? !is_ident_start(ch) : !Continue(ch)) return false;
    first = false;
  }
  return !first;
}
}  // namespace

bool is_plain_identifier(std::string_view name) {
  // A lone "_" is not an identifier.
  return name != "_" && is_name<is_ident_continue>(name, true);
}

bool is_raw_identifier(std::string_view name) { return is_name<is_raw_ident_continue>(name, false); }

bool is_reserved_word(std::string_view name) {
  for (std::string_view word : {"true", "false", "None", "Some", "inf", "inff32", "inff64", "NaN",
                                "NaNf32", "NaNf64"})
    if (name == word) return true;
  return false;
}

bool needs_unicode_escape(char32_t c) {
  if (c < 0x20 || c == 0x7F) return true;
  if (c < 0x80) return false;
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_GRAPHEME_EXTEND)) return true;
  // ICU's printable set leaves out controls, format characters, surrogates, private use and
  // unassigned code points; line and paragraph separators would break a written line, so
  // they count as not printable too.
  if (!u_isprint(u)) return true;
  const int8_t cat = u_charType(u);
  return cat == U_LINE_SEPARATOR || cat == U_PARAGRAPH_SEPARATOR;
}

}  // namespace tesmo::notation::detail
