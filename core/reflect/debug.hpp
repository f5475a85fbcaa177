// Debug text: the text a log line, a stop on an unexpected error or a reflection tool shows for
// a value. The compact form is `Name { a: 1, b: Some(2) }`; the alternate form puts one item on
// a line, indented four blanks a level. Derived forms come from a type's description
// (core/reflect/reflect_impl.hpp); a type that prints itself differently defines
// `void debug_form(DebugFormatter&, const T&)` beside it, found by argument-dependent lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/function_ref.hpp"

namespace tesmo {

struct DebugOptions {
  enum class Hex : uint8_t { None, Lower, Upper };
  bool alternate = false;
  std::optional<unsigned> precision{};  // read by floats only
  bool sign_plus = false;               // read by numbers only
  Hex hex = Hex::None;                  // read by integers only
};

// The sink with its options. Text is written into a string; the sink keeps the indentation of
// the alternate form: every line that starts inside a nested value gets four blanks a level.
class DebugFormatter {
 public:
  struct Sink {
    std::string& out;
    unsigned depth = 0;
    bool line_start = true;
  };

  DebugFormatter(Sink& sink, DebugOptions options) : sink_(&sink), options_(options) {}

  const DebugOptions& options() const { return options_; }
  bool alternate() const { return options_.alternate; }
  // The same sink with no options: what template forms render their embedded values with.
  DebugFormatter plain() const { return DebugFormatter(*sink_, {}); }

  void write(std::string_view text);
  void write_char(char c) { write(std::string_view(&c, 1)); }

  // Runs f with one more level of indentation (a fresh indenting writer).
  template <class F>
  void indented(F&& f) {
    push_indent();
    f();
    pop_indent();
  }
  void push_indent() { ++sink_->depth; }
  void pop_indent() { --sink_->depth; }

 private:
  Sink* sink_;
  DebugOptions options_;
};

using DebugValue = FunctionRef<void(DebugFormatter&)>;

class DebugRecord {
 public:
  DebugRecord(DebugFormatter& f, std::string_view name);
  DebugRecord& field(std::string_view name, DebugValue value);
  void finish();
  void finish_non_exhaustive();  // ends in ".."

 private:
  DebugFormatter& f_;
  bool has_fields_ = false;
};

class DebugTuple {
 public:
  DebugTuple(DebugFormatter& f, std::string_view name);
  DebugTuple& value(DebugValue value);
  void finish();

 private:
  DebugFormatter& f_;
  size_t count_ = 0;
  bool empty_name_;
};

class DebugList {
 public:
  // A list prints in [], a set in {}.
  explicit DebugList(DebugFormatter& f, bool set = false);
  DebugList& item(DebugValue value);
  void finish();

 private:
  DebugFormatter& f_;
  bool has_items_ = false;
  bool set_;
};

class DebugMap {
 public:
  explicit DebugMap(DebugFormatter& f);
  DebugMap& key(DebugValue key);
  DebugMap& value(DebugValue value);
  DebugMap& entry(DebugValue key, DebugValue value) { return this->key(key).value(value); }
  void finish();

 private:
  DebugFormatter& f_;
  bool has_items_ = false;
  bool key_pending_ = false;
};

// Scalar forms.
void debug_bool(DebugFormatter& f, bool value);
void debug_signed(DebugFormatter& f, int64_t value, unsigned bits);
void debug_unsigned(DebugFormatter& f, uint64_t value);
void debug_float(DebugFormatter& f, float value);
void debug_float(DebugFormatter& f, double value);
void debug_quoted(DebugFormatter& f, std::string_view text);  // "..." with escapes
// The same quoted, escaped form as a string, for texts built outside a formatter.
std::string quoted_debug_text(std::string_view text);
void debug_char(DebugFormatter& f, char32_t c);               // '...'

// The parts of composite values, each printed by its type's printer (debug_erased<T> in
// core/reflect/reflect_impl.hpp), so that one walk serves every record, list and optional.
using DebugPrinter = void (*)(DebugFormatter& f, const void* value);
struct DebugFieldSource {
  std::string_view name;
  void* (*address)(void* record);
  DebugPrinter print;
  bool skip = false;  // skip_debug
};
// `Name { a: .., b: .. }`, or `Name(.., ..)` in the tuple form, of the fields not skipped.
void debug_fields(DebugFormatter& f, const void* record, std::string_view name,
                  std::span<const DebugFieldSource> fields, bool tuple_form);
// `[.., ..]` of `count` items `stride` bytes apart.
void debug_items(DebugFormatter& f, const void* items, size_t count, size_t stride, DebugPrinter print);
// `Some(..)`.
void debug_some(DebugFormatter& f, const void* value, DebugPrinter print);

// Renders f into a string, compact or alternate.
std::string render_debug(FunctionRef<void(DebugFormatter&)> f, DebugOptions options = {});

}  // namespace tesmo
