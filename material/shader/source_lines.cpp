// Where each pass's sources open in the definition text, so that the shader compiler's
// messages can be renumbered to point into the definition.
//
// For each pass in order, the rest of the text not yet consumed is searched for the pass's name
// in double quotes and for the leftmost matches of
//   vertex_shader\s*:\s*r?#*"   and   fragment_shader\s*:\s*r?#*"
// (both from the start of that rest). Only when all three are found are the lines set, each to
// the line of the end of its match; then the rest moves one character past the furthest of the
// three. The patterns are simple enough to match by hand, which keeps a long run of white space
// from costing a regular-expression engine its stack.
#include <algorithm>
#include <optional>
#include <vector>

#include "material/shader/renderer_groups.hpp"

namespace tesmo {
namespace {

size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// Length of the white-space character at text[pos] (Unicode White_Space), or 0.
size_t whitespace_at(std::string_view text, size_t pos) {
  const unsigned char c = static_cast<unsigned char>(text[pos]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c < 0x80) return 0;
  const size_t n = utf8_length(c);
  if (n < 2 || pos + n > text.size()) return 0;
  char32_t code = c & (0xFF >> (n + 1));
  for (size_t i = 1; i < n; ++i) code = code << 6 | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  const bool space = code == 0x85 || code == 0xA0 || code == 0x1680 ||
                     (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 ||
                     code == 0x202F || code == 0x205F || code == 0x3000;
  return space ? n : 0;
}

size_t skip_whitespace(std::string_view text, size_t pos) {
  while (pos < text.size()) {
    const size_t n = whitespace_at(text, pos);
    if (n == 0) break;
    pos += n;
  }
  return pos;
}

// End of the leftmost match of  key \s* : \s* r? #* "  in text, or nothing.
std::optional<size_t> find_source_key(std::string_view text, std::string_view key) {
  for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    size_t i = skip_whitespace(text, at + key.size());
    if (i >= text.size() || text[i] != ':') continue;
    i = skip_whitespace(text, i + 1);
    if (i < text.size() && text[i] == 'r') ++i;
    while (i < text.size() && text[i] == '#') ++i;
    if (i < text.size() && text[i] == '"') return i + 1;
  }
  return std::nullopt;
}

class LineTable {
 public:
  explicit LineTable(std::string_view text) : text_(text) {
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') ends_.push_back(i);
    if (!text.empty() && text.back() != '\n') ends_.push_back(text.size());
  }

  // i + 1 for the i with ends[i] <= p < ends[i + 1]; 1 where there is none.
  int64_t line(size_t p) const {
    // A quote that ends its line is followed by the line break; with CR LF breaks that is the
    // CR, so step onto the LF to number CR LF texts like LF ones.
    if (p + 1 < text_.size() && text_[p] == '\r' && text_[p + 1] == '\n') ++p;
    auto after = std::upper_bound(ends_.begin(), ends_.end(), p);
    if (after == ends_.begin() || after == ends_.end()) return 1;
    return static_cast<int64_t>(after - ends_.begin());
  }

 private:
  std::string_view text_;
  std::vector<size_t> ends_;
};

}  // namespace

void assign_source_lines(std::string_view text, ShaderDefinition& definition) {
  const LineTable lines(text);
  std::string_view rest = text;
  size_t consumed = 0;
  std::string needle;
  for (RenderPassDefinition& pass : definition.passes) {
    needle.assign(1, '"').append(pass.name).append(1, '"');
    const size_t name_at = rest.find(needle);
    if (name_at == std::string_view::npos) continue;
    const auto vertex_end = find_source_key(rest, "vertex_shader");
    if (!vertex_end) continue;
    const auto fragment_end = find_source_key(rest, "fragment_shader");
    if (!fragment_end) continue;
    pass.vertex_shader_line = lines.line(consumed + *vertex_end);
    pass.fragment_shader_line = lines.line(consumed + *fragment_end);
    const size_t furthest = std::max({name_at, *vertex_end, *fragment_end});
    const size_t drop = furthest >= rest.size()
                            ? rest.size()
                            : std::min(rest.size(), furthest + utf8_length(static_cast<unsigned char>(rest[furthest])));
    rest.remove_prefix(drop);
    consumed += drop;
  }
}

}  // namespace tesmo
