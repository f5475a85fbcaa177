/*
 * Turns values into readable text through nested callbacks, from scalars up to records, tuples,
 * lists and maps. Every piece goes through DebugFormatter::write into one string, and the
 * formatter's Sink carries the indentation depth and line state across nested values. A builder
 * writes its name or opening bracket when constructed, separators as parts arrive, and the closing
 * bracket in its finish call; no destructor closes it. In the alternate form each part ends with a
 * comma and newline, which leaves the closing bracket on a line of its own.
 */
#include "core/reflect/debug.hpp"

#include "core/reflect/debug_chrono.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/fatal.hpp"
#include "core/float_text.hpp"

namespace tesmo {

// Works line by line so that blanks go in exactly where a line begins, even when the text spans
// several lines. At depth 1, writing "a: " and then "1" gives four blanks, "a: 1", because
// line_start is already false for the second call.
void DebugFormatter::write(std::string_view text) {
  Sink& s = *sink_;
  while (!text.empty()) {
    size_t cut = text.find('\n');
    size_t len = cut == std::string_view::npos ? text.size() : cut + 1;
    if (s.line_start) s.out.append(size_t{4} * s.depth, ' ');
    s.out.append(text.substr(0, len));
    // The chunk includes its newline and is never empty here, so the last character tells whether
    // the next write, perhaps from another value, starts a line.
    s.line_start = text[len - 1] == '\n';
    text.remove_prefix(len);
  }
}

// The brace waits for the first field, so a record without fields prints as its bare name.
DebugRecord::DebugRecord(DebugFormatter& f, std::string_view name) : f_(f) { f_.write(name); }

DebugRecord& DebugRecord::field(std::string_view name, DebugValue value) {
  if (f_.alternate()) {
    if (!has_fields_) f_.write(" {\n");
    // The value runs inside the raised depth, so the lines of a nested record land one level
    // deeper than this field.
    f_.indented([&] {
      f_.write(name);
      f_.write(": ");
      value(f_);
      f_.write(",\n");
    });
  } else {
    f_.write(has_fields_ ? ", " : " { ");
    f_.write(name);
    f_.write(": ");
    value(f_);
  }
  has_fields_ = true;
  return *this;
}

void debug_fields(DebugFormatter& f, const void* record, std::string_view name,
                  std::span<const DebugFieldSource> fields, bool tuple_form) {
  // The address callbacks take a mutable pointer; the result goes straight to print, which takes
  // it as const.
  void* self = const_cast<void*>(record);
  if (tuple_form) {
    DebugTuple t(f, name);
    for (const DebugFieldSource& field : fields) {
      // Skipping before the builder is called leaves no stray separator, and a tuple or record
      // with all fields skipped prints just its name.
      if (field.skip) continue;
      t.value([&](DebugFormatter& g) { field.print(g, field.address(self)); });
    }
    t.finish();
  } else {
    DebugRecord r(f, name);
    for (const DebugFieldSource& field : fields) {
      if (field.skip) continue;
      r.field(field.name, [&](DebugFormatter& g) { field.print(g, field.address(self)); });
    }
    r.finish();
  }
}

void debug_items(DebugFormatter& f, const void* items, size_t count, size_t stride, DebugPrinter print) {
  DebugList list(f);
  const char* item = static_cast<const char*>(items);
  // The stride is in bytes, hence the char pointer: with stride 12, item 2 is read at offset 24.
  for (size_t i = 0; i < count; ++i, item += stride)
    list.item([&](DebugFormatter& g) { print(g, item); });
  list.finish();
}

void debug_some(DebugFormatter& f, const void* value, DebugPrinter print) {
  DebugTuple(f, "Some").value([&](DebugFormatter& g) { print(g, value); }).finish();
}

void DebugRecord::finish() {
  // In the alternate form the last field already ended its line; the compact form needs the blank
  // before the brace.
  if (has_fields_) f_.write(f_.alternate() ? "}" : " }");
}

void DebugRecord::finish_non_exhaustive() {
  // Without fields the opening brace was never written, so the whole " { .. }" is written here,
  // alike in both forms.
  if (!has_fields_) {
    f_.write(" { .. }");
  } else if (f_.alternate()) {
    f_.indented([&] { f_.write("..\n"); });
    f_.write("}");
  } else {
    f_.write(", .. }");
  }
}

DebugTuple::DebugTuple(DebugFormatter& f, std::string_view name)
    : f_(f), empty_name_(name.empty()) {
  f_.write(name);
}

DebugTuple& DebugTuple::value(DebugValue value) {
  if (f_.alternate()) {
    if (count_ == 0) f_.write("(\n");
    f_.indented([&] {
      value(f_);
      f_.write(",\n");
    });
  } else {
    f_.write(count_ == 0 ? "(" : ", ");
    value(f_);
  }
  ++count_;
  return *this;
}

void DebugTuple::finish() {
  // No value means no parenthesis was opened, so there is none to close.
  if (count_ == 0) return;
  // A one-value unnamed tuple keeps its comma so it reads as a tuple: (5,)
  if (count_ == 1 && empty_name_ && !f_.alternate()) f_.write(",");
  f_.write(")");
}

DebugList::DebugList(DebugFormatter& f, bool set) : f_(f), set_(set) { f_.write(set ? "{" : "["); }

DebugList& DebugList::item(DebugValue value) {
  if (f_.alternate()) {
    // The constructor already wrote the bracket, so only the line break is missing; an empty list
    // stays "[]" in both forms.
    if (!has_items_) f_.write("\n");
    f_.indented([&] {
      value(f_);
      f_.write(",\n");
    });
  } else {
    if (has_items_) f_.write(", ");
    value(f_);
  }
  has_items_ = true;
  return *this;
}

void DebugList::finish() { f_.write(set_ ? "}" : "]"); }

DebugMap::DebugMap(DebugFormatter& f) : f_(f) { f_.write("{"); }

// Opens an entry that value must complete: in the alternate form the indent pushed here is popped
// only there, so key and value share one level.
DebugMap& DebugMap::key(DebugValue key) {
  if (key_pending_) fatal("attempted to begin a new map entry without completing the previous one");
  if (f_.alternate()) {
    if (!has_items_) f_.write("\n");
    f_.push_indent();
  } else if (has_items_) {
    f_.write(", ");
  }
  // This calls the parameter, which hides the method of the same name.
  key(f_);
  f_.write(": ");
  key_pending_ = true;
  return *this;
}

DebugMap& DebugMap::value(DebugValue value) {
  if (!key_pending_) fatal("attempted to format a map value before its key");
  value(f_);
  if (f_.alternate()) {
    f_.write(",\n");
    // Popped after the newline is written, so the next entry or the closing brace starts from the
    // outer depth.
    f_.pop_indent();
  }
  key_pending_ = false;
  has_items_ = true;
  return *this;
}

void DebugMap::finish() {
  if (key_pending_) fatal("attempted to finish a map with a partial entry");
  f_.write("}");
}

void debug_bool(DebugFormatter& f, bool value) { f.write(value ? "true" : "false"); }

namespace {
void write_hex(DebugFormatter& f, uint64_t bits) {
  f.write(f.options().hex == DebugOptions::Hex::Upper ? fmt::format("{:X}", bits)
                                                      : fmt::format("{:x}", bits));
}
}  // namespace

void debug_signed(DebugFormatter& f, int64_t value, unsigned bits) {
  if (f.options().hex != DebugOptions::Hex::None) {
    // Sign extension would show a narrow negative number with 64 bits; the mask cuts it to its own
    // width, so -1 with 8 bits prints ff. Width 64 is handled apart because shifting by 64 is
    // undefined.
    uint64_t mask = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    write_hex(f, static_cast<uint64_t>(value) & mask);
    return;
  }
  if (value >= 0 && f.options().sign_plus) f.write("+");
  f.write(fmt::format("{}", value));
}

void debug_unsigned(DebugFormatter& f, uint64_t value) {
  if (f.options().hex != DebugOptions::Hex::None) {
    write_hex(f, value);
    return;
  }
  if (f.options().sign_plus) f.write("+");
  f.write(fmt::format("{}", value));
}

namespace {
template <class F>
void float_form(DebugFormatter& f, F value) {
  // Tested first so that NaN never gets a sign.
  if (std::isnan(value)) {
    f.write("NaN");
    return;
  }
  // Testing the sign bit keeps the plus off -0.0, which a comparison with zero would let through;
  // positive infinity becomes "+inf".
  if (!std::signbit(value) && f.options().sign_plus) f.write("+");
  if (std::isinf(value)) {
    f.write(value < 0 ? "-inf" : "inf");
    return;
  }
  // A set precision rules out the exponent form, however large or small the value is.
  if (f.options().precision) {
    f.write(fmt::format("{:.{}f}", value, *f.options().precision));
    return;
  }
  F magnitude = std::fabs(value);
  // Zero is excluded from the small side, so it prints in positional form.
  if (magnitude >= F(1e16) || (magnitude != 0 && magnitude < F(1e-4))) {
    // Exponent form from the shortest digits: d[.ddd]e<exp>.
    ShortestDecimal d = shortest_decimal(value);
    std::string text = d.negative ? "-" : "";
    text += d.digits[0];
    if (d.digits.size() > 1) {
      text += '.';
      text.append(d.digits, 1);
    }
    text += 'e';
    // The point is counted from before the first digit, while the text puts one digit ahead of it,
    // hence the minus one: digits "15" with point -6 give 1.5e-7.
    text += std::to_string(d.point - 1);
    f.write(text);
    return;
  }
  f.write(positional_text(value, WholeForm::WithPoint));
}
}  // namespace

void debug_float(DebugFormatter& f, float value) { float_form(f, value); }
void debug_float(DebugFormatter& f, double value) { float_form(f, value); }

namespace {
void escape_into(std::string& out, char32_t c, char quote) {
  switch (c) {
    case '\\': out += "\\\\"; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case 0: out += "\\0"; return;
    default: break;
  }
  // Only the delimiter in use is escaped, so a double quote inside a character literal stays bare.
  if (c == static_cast<char32_t>(quote)) {
    out += '\\';
    out += quote;
  } else if (c < 0x20 || c == 0x7f) {
    out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
  } else if (c < 0x80) {
    out += static_cast<char>(c);
  } else {
    // UTF-8 encode.
    if (c < 0x800) {
      // Two bytes carry 11 bits: U+00E9 becomes C3 A9, the second byte coming from the shared last
      // step.
      out += static_cast<char>(0xC0 | (c >> 6));
    } else {
      // Three and four byte forms differ only in their lead; U+20AC gives E2 82 AC.
      if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
      } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      }
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}
}  // namespace

std::string quoted_debug_text(std::string_view text) {
  std::string out = "\"";
  // Bytes of 0x80 and up are passed through: texts are UTF-8.
  for (char c : text) {
    // Plain char may be signed, and a negative value would fail the test for 0x80 and up.
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      out += c;
    } else {
      escape_into(out, u, '"');
    }
  }
  out += '"';
  return out;
}

// Newlines are escaped before write sees them, so quoted text stays on one line at any depth.
void debug_quoted(DebugFormatter& f, std::string_view text) { f.write(quoted_debug_text(text)); }

void debug_char(DebugFormatter& f, char32_t c) {
  std::string out = "'";
  escape_into(out, c, '\'');
  out += '\'';
  f.write(out);
}

std::string render_debug(FunctionRef<void(DebugFormatter&)> f, DebugOptions options) {
  std::string out;
  // The sink refers to out and the formatter points to the sink, so they are declared in that
  // order and must not outlive this call.
  DebugFormatter::Sink sink{out};
  DebugFormatter formatter(sink, options);
  f(formatter);
  return out;
}

}  // namespace tesmo

namespace tesmo {

// The duration type lives in std::chrono; argument-dependent lookup finds this function through
// the formatter argument.
void debug_form(DebugFormatter& f, const std::chrono::nanoseconds& duration) {
  f.write(std::to_string(duration.count()) + "ns");
}

}  // namespace tesmo
