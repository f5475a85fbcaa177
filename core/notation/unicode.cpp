#include "core/notation/unicode.hpp"

#include <unicode/uchar.h>

namespace tesmo::notation::detail {

int32_t decode_utf8(std::string_view text, size_t& pos) {
  const size_t n = text.size();
  if (pos >= n) return -1;
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len;
  char32_t c;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  if (n - pos < static_cast<size_t>(len)) return -1;
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return -1;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  pos += static_cast<size_t>(len);
  return static_cast<int32_t>(c);
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

size_t find_invalid_utf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // ASCII runs are the common case; skip them eight bytes at a time.
    while (pos + 8 <= text.size()) {
      uint64_t word;
      __builtin_memcpy(&word, text.data() + pos, 8);
      if (word & 0x8080808080808080ull) break;
      pos += 8;
    }
    if (pos >= text.size()) break;
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (decode_utf8(text, pos) < 0) return pos;
  }
  return std::string_view::npos;
}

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
