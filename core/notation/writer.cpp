/*
 * Builds the notation's text in one string as the caller opens and closes values. Opening a
 * container or wrapper pushes a frame, and its end call pops it, so begin and end calls must pair
 * up. The item count in the top frame decides where commas go, while block_depth_ sets the
 * indentation. The first failure sets failed_, which turns the later writing calls into no-ops
 * until finish() hands back the error. value() walks a whole tree through these same calls.
 */
#include "core/notation/writer.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/float_text.hpp"
#include "core/notation/unicode.hpp"

namespace tesmo::notation {
namespace {

template <class T>
std::string float_text_impl(T v) {
  // The sign has to come from signbit, since a NaN compares false with everything and v < 0 would
  // miss it.
  if (std::isnan(v)) return std::signbit(v) ? "-NaN" : "NaN";
  return positional_text(v, WholeForm::WithPoint);
}

void append_hex_escape(std::string& out, uint32_t code) { fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", code); }

// The named escapes shared by strings and characters; false for any other character.
bool append_named_escape(std::string& out, char32_t c) {
  switch (c) {
    case 0: out += "\\0"; return true;
    case '\t': out += "\\t"; return true;
    case '\n': out += "\\n"; return true;
    case '\r': out += "\\r"; return true;
    case '"': out += "\\\""; return true;
    case '\'': out += "\\'"; return true;
    case '\\': out += "\\\\"; return true;
    default: return false;
  }
}

}  // namespace

std::string float_text(float v) { return float_text_impl(v); }
std::string float_text(double v) { return float_text_impl(v); }

// Alternates between copying a run of plain ASCII and handling one decoded character. For "ab", a
// tab, then "é", it copies "ab", writes \t, then copies both bytes of "é" unchanged.
void append_escaped_string(std::string& out, std::string_view text) {
  out += '"';
  size_t pos = 0;
  while (pos < text.size()) {
    // Plain printable ASCII goes through in runs.
    const size_t run = pos;
    while (pos < text.size()) {
      const auto b = static_cast<unsigned char>(text[pos]);
      if (b < 0x20 || b >= 0x7F || b == '"' || b == '\'' || b == '\\') break;
      ++pos;
    }
    out.append(text.data() + run, pos - run);
    if (pos >= text.size()) break;
    const size_t start = pos;
    const int32_t decoded = detail::decode_utf8(text, pos);
    if (decoded < 0) {
      // Callers check UTF-8 first; a stray byte is shown as its code rather than copied.
      append_hex_escape(out, static_cast<unsigned char>(text[start]));
      // Steps exactly one byte past the bad one, so the loop makes progress and the next byte gets
      // its own chance to decode.
      pos = start + 1;
      continue;
    }
    const auto c = static_cast<char32_t>(decoded);
    if (append_named_escape(out, c)) continue;
    if (detail::needs_unicode_escape(c))
      append_hex_escape(out, c);
    else
      out.append(text.data() + start, pos - start);
  }
  out += '"';
}

Writer::Writer(WriterOptions options) : options_(options) {}

// Keeps only the first error; what out_ already holds stays there for text().
void Writer::fail(ErrorKind kind, std::string found) {
  if (failed_) return;
  failed_ = true;
  error_ = Error{};
  error_.kind = kind;
  error_.found = std::move(found);
}

// Every opening goes through here, so the limit counts tuples and wrappers as well as blocks: with
// a limit of 128, the 129th nested frame fails. A failed push leaves no frame behind, which is
// harmless because the end calls then return before popping.
bool Writer::push(Frame frame) {
  if (failed_) return false;
  if (stack_.size() >= options_.nesting_limit) {
    fail(ErrorKind::ExceededRecursionLimit);
    return false;
  }
  stack_.push_back({frame, 0});
  // Tuple and Inline frames add no indentation, so the elements of a list inside Some(...) are
  // indented one level, not two.
  if (frame == Frame::Record || frame == Frame::List || frame == Frame::Map) ++block_depth_;
  return true;
}

// Must undo exactly what push() did for the same frame, or later lines get the wrong indentation.
// The stack must not be empty.
void Writer::pop() {
  const Frame frame = stack_.back().frame;
  if (frame == Frame::Record || frame == Frame::List || frame == Frame::Map) --block_depth_;
  stack_.pop_back();
}

void Writer::line_break(uint32_t depth) {
  out_ += options_.newline;
  for (uint32_t i = 0; i < depth; ++i) out_ += options_.indent;
}

void Writer::close_block(char closing) {
  if (failed_) return;
  // The closing frame still counts in block_depth_, hence the minus one: a list at depth 2 puts
  // its bracket at depth 1. With no items the bracket follows the opening one directly.
  if (stack_.back().items > 0) {
    out_ += ',';
    line_break(block_depth_ - 1);
  }
  out_ += closing;
  pop();
}

// Reserved words fall through to the raw form, so None becomes r#None, and so does a name like
// 1.0, as r#1.0. An empty name matches neither form and fails.
bool Writer::write_name(std::string_view name) {
  if (detail::is_plain_identifier(name) && !detail::is_reserved_word(name)) {
    out_ += name;
    return true;
  }
  if (detail::is_raw_identifier(name)) {
    out_ += "r#";
    out_ += name;
    return true;
  }
  fail(ErrorKind::InvalidIdentifier, std::string(name));
  return false;
}

void Writer::begin_record(std::string_view name) {
  if (failed_) return;
  if (options_.struct_names && !name.empty() && !write_name(name)) return;
  if (!push(Frame::Record)) return;
  out_ += '(';
}

// The variant name is written whatever struct_names says. The name comes before the push, so at
// the nesting limit it is already in out_ when the error is set.
void Writer::begin_struct_variant(std::string_view variant) {
  if (failed_ || !write_name(variant) || !push(Frame::Record)) return;
  out_ += '(';
}

void Writer::field(std::string_view name) {
  if (failed_) return;
  Open& top = stack_.back();
  // The comma ends the previous field's line, so the first field adds none and close_block()
  // supplies the last one.
  if (top.items++ > 0) out_ += ',';
  line_break(block_depth_);
  if (!write_name(name)) return;
  out_ += ':';
  out_ += options_.separator;
}

void Writer::end_record() { close_block(')'); }

void Writer::begin_newtype_variant(std::string_view variant) {
  // The Inline frame counts towards nesting but starts no line, so the payload follows the
  // parenthesis directly.
  if (failed_ || !write_name(variant) || !push(Frame::Inline)) return;
  out_ += '(';
}

void Writer::end_newtype_variant() {
  if (failed_) return;
  out_ += ')';
  pop();
}

void Writer::begin_list() {
  if (!push(Frame::List)) return;
  out_ += '[';
}

void Writer::begin_map() {
  if (!push(Frame::Map)) return;
  out_ += '{';
}

void Writer::begin_tuple() {
  if (!push(Frame::Tuple)) return;
  out_ += '(';
}

void Writer::element() {
  if (failed_) return;
  Open& top = stack_.back();
  // Tuple members share a line and are parted by a comma and separator; list and map items each
  // start a new line.
  if (top.frame == Frame::Tuple) {
    if (top.items++ > 0) {
      out_ += ',';
      out_ += options_.separator;
    }
    return;
  }
  if (top.items++ > 0) out_ += ',';
  line_break(block_depth_);
}

// Leaves the item count alone, since a key and its value are one item, already counted by
// element().
void Writer::map_value() {
  if (failed_) return;
  out_ += ':';
  out_ += options_.separator;
}

void Writer::end_list() { close_block(']'); }
void Writer::end_map() { close_block('}'); }

void Writer::end_tuple() {
  if (failed_) return;
  out_ += ')';
  pop();
}

void Writer::none() {
  if (!failed_) out_ += "None";
}

void Writer::begin_some() {
  if (!push(Frame::Inline)) return;
  out_ += "Some(";
}

void Writer::end_some() { end_newtype_variant(); }

void Writer::unit() {
  if (!failed_) out_ += "()";
}

void Writer::identifier(std::string_view name) {
  if (!failed_) write_name(name);
}

void Writer::boolean(bool b) {
  if (!failed_) out_ += b ? "true" : "false";
}

void Writer::integer(int64_t v) {
  if (!failed_) fmt::format_to(std::back_inserter(out_), "{}", v);
}

void Writer::unsigned_integer(uint64_t v) {
  if (!failed_) fmt::format_to(std::back_inserter(out_), "{}", v);
}

void Writer::f32(float v) {
  // Picks the float overload: widening to double first would print 0.1f with the extra digits of
  // its double value.
  if (!failed_) out_ += float_text(v);
}

void Writer::f64(double v) {
  if (!failed_) out_ += float_text(v);
}

void Writer::string(std::string_view text) {
  if (failed_) return;
  // Checking the whole text before the opening quote means a rejected string leaves nothing in
  // out_.
  if (detail::find_invalid_utf8(text) != std::string_view::npos) {
    fail(ErrorKind::Utf8Error);
    return;
  }
  append_escaped_string(out_, text);
}

void Writer::bytes(std::string_view data) {
  if (failed_) return;
  out_ += "b\"";
  for (const char ch : data) {
    // char may be signed, and a byte such as 0xff would then be negative and miss the range test
    // below.
    const auto b = static_cast<unsigned char>(ch);
    if (append_named_escape(out_, b)) continue;
    if (b < 0x20 || b >= 0x7F)
      fmt::format_to(std::back_inserter(out_), "\\x{:02x}", b);
    else
      out_ += ch;
  }
  out_ += '"';
}

void Writer::character(char32_t c) {
  if (failed_) return;
  out_ += '\'';
  if (!append_named_escape(out_, c)) {
    if (detail::needs_unicode_escape(c))
      append_hex_escape(out_, c);
    else
      detail::append_utf8(out_, c);
  }
  out_ += '\'';
}

// Recursion stops at the nesting limit: once a begin call fails, each nested value() returns at
// once.
void Writer::value(const Value& v) {
  if (failed_) return;
  struct Visit {
    Writer& w;
    void operator()(const Unit&) { w.unit(); }
    void operator()(bool b) { w.boolean(b); }
    void operator()(const Integer& i) {
      // Writing the sign apart from the magnitude covers -2^63, whose magnitude does not fit in
      // int64_t.
      if (i.negative) w.out_ += '-';
      w.unsigned_integer(i.magnitude);
    }
    void operator()(const Float& f) { w.f64(f.value); }
    void operator()(const Char& c) { w.character(c.value); }
    void operator()(const String& s) { w.string(s.text); }
    void operator()(const Bytes& b) { w.bytes(b.bytes); }
    void operator()(const Identifier& id) { w.identifier(id.name); }
    void operator()(const Optional& o) {
      if (!o.payload) return w.none();
      w.begin_some();
      w.value(*o.payload);
      w.end_some();
    }
    void operator()(const List& l) {
      w.begin_list();
      for (const Value& item : l.items) {
        w.element();
        w.value(item);
      }
      w.end_list();
    }
    void operator()(const Map& m) {
      w.begin_map();
      for (const MapEntry& e : m.entries) {
        w.element();
        w.value(e.key);
        w.map_value();
        w.value(e.value);
      }
      w.end_map();
    }
    void operator()(const Tuple& t) {
      if (!t.name.empty() && !w.write_name(t.name)) return;
      w.begin_tuple();
      for (const Value& item : t.items) {
        w.element();
        w.value(item);
      }
      w.end_tuple();
    }
    void operator()(const Record& r) {
      if (!r.name.empty() && !w.write_name(r.name)) return;
      // Pushes the frame itself because begin_record() would drop the name when struct_names is
      // off.
      if (!w.push(Frame::Record)) return;
      w.out_ += '(';
      for (const NamedField& f : r.fields) {
        w.field(f.name);
        w.value(f.value);
      }
      w.end_record();
    }
  };
  std::visit(Visit{*this}, v.data);
}

// Moves the text or error out, so the writer is spent afterwards.
Result<std::string, Error> Writer::finish() && {
  if (failed_) return Err{std::move(error_)};
  return std::move(out_);
}

}  // namespace tesmo::notation
