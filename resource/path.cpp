/*
 * Splits resource paths into components and derives equality, index keys, parents, file names,
 * extensions and side-file names from them, working on the text alone without touching the disk.
 * path_eq and path_key walk a path with the same cursor, which keeps equality and key in
 * agreement, while path_parent and path_file_name use the list built by path_components. The
 * cursor and that list apply the same rules for separators and ".", so a change to one must be
 * made in the other too.
 */
#include "resource/path.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdio>

namespace tesmo {

namespace {
bool is_sep(char c) { return c == '/' || c == '\\'; }

// Lower-case form of one character, up to three characters long.
int lower_of(UChar32 c, UChar32 out[3]) {
  // Below U+00C0 just the letters A to Z change when lower-cased, so this range needs no ICU call.
  if (c < 192) {
    out[0] = (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return 1;
  }
  UChar src[2] = {0, 0};
  int32_t len = 0;
  UBool error = false;
  // A character above U+FFFF takes two UTF-16 units, hence the room for two in src.
  U16_APPEND(src, len, 2, c, error);
  UChar dst[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strToLower(dst, 8, src, len, "", &status);
  if (U_FAILURE(status) || error) {
    out[0] = c;
    return 1;
  }
  int count = 0;
  // One character can become several: U+0130 turns into "i" followed by U+0307, which gives a
  // count of 2.
  for (int32_t i = 0; i < n && count < 3;) {
    UChar32 cp;
    U16_NEXT(dst, i, n, cp);
    out[count++] = cp;
  }
  return count;
}
}  // namespace

// The names are views into the caller's text and must not outlive it. "/a//./b/" sets both flags
// and gives the names "a" and "b".
PathComponents path_components(std::string_view path) {
  PathComponents out;
  if (!path.empty() && is_sep(path[0])) {
    out.has_root = true;
    out.absolute = path[0] == '/';
  }
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && is_sep(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !is_sep(path[i])) ++i;
    // Trailing separators leave no name behind them: for "a/" the second round ends here.
    if (i == start) break;
    std::string_view name = path.substr(start, i - start);
    // An inner "." means nothing; only a leading one is kept, as "." itself.
    if (name == "." && (out.has_root || !out.names.empty())) continue;
    out.names.push_back(name);
  }
  return out;
}

namespace {
// Steps through a path's components without building a list: the registry and the resource
// list compare every stored path on each request, so this must not allocate.
struct ComponentCursor {
  std::string_view path;
  size_t pos = 0;
  bool first = true;
  std::optional<std::string_view> next() {
    for (;;) {
      while (pos < path.size() && is_sep(path[pos])) ++pos;
      if (pos >= path.size()) return std::nullopt;
      size_t start = pos;
      while (pos < path.size() && !is_sep(path[pos])) ++pos;
      std::string_view name = path.substr(start, pos - start);
      // Position 0 means that no root came before, so "./a" keeps its "." while "/./a" and "a/./b"
      // lose theirs.
      bool leading = first && start == 0;
      first = false;
      if (name == "." && !leading) continue;
      return name;
    }
  }
};
}  // namespace

bool path_eq(std::string_view a, std::string_view b) {
  if (a == b) return true;
  bool ra = !a.empty() && is_sep(a[0]), rb = !b.empty() && is_sep(b[0]);
  // The cursor skips separators, so roots have to be compared here; otherwise "/a", "\a" and "a"
  // would all come out equal.
  if (ra != rb || (ra && (a[0] == '/') != (b[0] == '/'))) return false;
  ComponentCursor ca{a}, cb{b};
  for (;;) {
    auto na = ca.next(), nb = cb.next();
    // A finished cursor gives nullopt, which differs from every name, so "a" against "a/b" fails
    // here in the second round.
    if (na != nb) return false;
    if (!na) return true;
  }
}

// Joins the names with "/" whichever separator stood between them: "a\b/./c/" becomes "a/b/c". A
// name cannot contain a separator, so different component lists cannot share a key.
std::string path_key(std::string_view path) {
  std::string key;
  key.reserve(path.size());
  // The root's own character counts: "/" and "\\" roots differ, no root differs from both.
  if (!path.empty() && is_sep(path[0])) key += path[0];
  ComponentCursor cursor{path};
  bool first = true;
  while (auto name = cursor.next()) {
    if (!first) key += '/';
    first = false;
    key += *name;
  }
  return key;
}

std::string path_quoted(std::string_view path) {
  std::string out = "\"";
  // Bytes are read as unsigned so that those from 128 up do not count as below 32; they pass
  // through unchanged and UTF-8 text stays whole.
  for (unsigned char c : path) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 32 || c == 127) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Keeps the root's own character and rejoins the rest with "/": "/a" gives "/", and "a//b/c" gives
// "a/b".
std::optional<std::string> path_parent(std::string_view path) {
  PathComponents c = path_components(path);
  if (c.names.empty()) return std::nullopt;
  std::string out = c.has_root ? std::string(1, path[0]) : std::string();
  for (size_t i = 0; i + 1 < c.names.size(); ++i) {
    if (i > 0) out += '/';
    out += c.names[i];
  }
  return out;
}

std::optional<std::string_view> path_file_name(std::string_view path) {
  PathComponents c = path_components(path);
  if (c.names.empty()) return std::nullopt;
  std::string_view last = c.names.back();
  if (last == "." || last == "..") return std::nullopt;
  return last;
}

std::string path_join(std::string_view base, std::string_view name) {
  if (base.empty() || base == ".") return std::string(name);
  std::string out(base);
  // The base cannot be empty at this point, so back() is valid; "data/" and "data" both give
  // "data/a.png" for "a.png".
  if (!is_sep(out.back())) out += '/';
  out += name;
  return out;
}

std::optional<std::string_view> extension_of(std::string_view path) {
  std::optional<std::string_view> name = path_file_name(path);
  if (!name) return std::nullopt;
  size_t dot = name->rfind('.');
  // A dot at position 0 marks a hidden name such as ".cache", not an extension. The last dot
  // counts, so "a.tar.gz" gives "gz", and "a." gives an empty extension rather than none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

bool eq_ignore_case_utf8(std::string_view a, std::string_view b) {
  // Lengths are compared in bytes before any case mapping, so the three-byte Kelvin sign U+212A
  // does not match "k" although its lower-case form is "k".
  if (a.size() != b.size()) return false;
  int32_t ia = 0, ib = 0;
  const auto* pa = reinterpret_cast<const uint8_t*>(a.data());
  const auto* pb = reinterpret_cast<const uint8_t*>(b.data());
  const auto na = static_cast<int32_t>(a.size()), nb = static_cast<int32_t>(b.size());
  while (ia < na && ib < nb) {
    UChar32 ca, cb;
    U8_NEXT(pa, ia, na, ca);
    U8_NEXT(pb, ib, nb, cb);
    UChar32 la[3], lb[3];
    // U8_NEXT gives a negative value for ill-formed bytes; they are compared as U+FFFD.
    int ka = lower_of(ca < 0 ? 0xFFFD : ca, la);
    int kb = lower_of(cb < 0 ? 0xFFFD : cb, lb);
    if (ka != kb) return false;
    for (int i = 0; i < ka; ++i)
      if (la[i] != lb[i]) return false;
  }
  // Equal byte lengths can still hold different character counts: the texts are equal only
  // when both are used up together.
  return ia == na && ib == nb;
}

namespace {
// An existing extension stays in the name, so "a.png" and "a.jpg" in one folder get separate side
// files.
std::string with_suffix(std::string_view path, std::string_view suffix) {
  std::string out(path);
  if (extension_of(path)) {
    out += '.';
    out += suffix;
    return out;
  }
  // No extension: the suffix becomes it, in place of whatever follows the file name.
  while (!out.empty() && (out.back() == '/' || out.back() == '\\')) out.pop_back();
  out += '.';
  out += suffix;
  return out;
}
}  // namespace

std::string import_options_path(std::string_view path) { return with_suffix(path, "options"); }
std::string metadata_path(std::string_view path) { return with_suffix(path, "meta"); }

}  // namespace tesmo
