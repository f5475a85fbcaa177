// The notation's pretty writer. The caller drives it value by value; the layout (line breaks,
// indentation, commas) follows from the calls:
//
//   (                     begin_record()
//       name: "x",        field("name"); string("x")
//       list: [           field("list"); begin_list()
//           1,            element(); integer(1)
//       ],                end_list()
//       pos: (1.0, 2.0),  field("pos"); begin_tuple(); element(); f32(1); element(); f32(2); end_tuple()
//   )                     end_record()
//
// Every field and element line ends with ","; empty lists, maps and records are "[]", "{}",
// "()"; tuples stay on one line. The first error (nesting beyond the limit, a name that is no
// identifier, a string that is not UTF-8) sticks, later calls do nothing, finish() reports it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/notation/error.hpp"
#include "core/notation/value.hpp"
#include "core/result.hpp"

namespace tesmo::notation {

struct WriterOptions {
  std::string_view newline = "\r\n";
  std::string_view indent = "    ";
  std::string_view separator = " ";  // after ":" and ","
  uint32_t nesting_limit = 128;
  bool struct_names = false;  // write record names before "(" in begin_record()
};

class Writer {
 public:
  explicit Writer(WriterOptions options = {});

  // Records: "(" fields ")". The name is written only with struct_names on.
  void begin_record(std::string_view name = {});
  // Starts the next field line; its value follows.
  void field(std::string_view name);
  void end_record();
  // A struct-like variant: its name, then a record body; close with end_record().
  void begin_struct_variant(std::string_view variant);
  // A newtype variant: its name, "(", the payload, ")".
  void begin_newtype_variant(std::string_view variant);
  void end_newtype_variant();

  void begin_list();
  // Starts the next element line (lists and maps) or the next member (tuples).
  void element();
  void end_list();
  void begin_tuple();
  void end_tuple();
  // Maps: element(), the key, map_value(), the value.
  void begin_map();
  void map_value();
  void end_map();

  void none();
  void begin_some();
  void end_some();

  void unit();
  void identifier(std::string_view name);  // a unit variant
  void boolean(bool b);
  void integer(int64_t v);
  void unsigned_integer(uint64_t v);
  void f32(float v);
  void f64(double v);
  void string(std::string_view text);
  void bytes(std::string_view data);
  void character(char32_t c);
  // Any value of the tree, names written where the tree holds them.
  void value(const Value& v);

  bool ok() const { return !failed_; }
  // The text written, or the first error.
  Result<std::string, Error> finish() &&;
  // The text so far, even after an error.
  const std::string& text() const { return out_; }

 private:
  enum class Frame : uint8_t { Record, List, Map, Tuple, Inline };
  struct Open {
    Frame frame;
    uint32_t items;
  };
  bool push(Frame frame);
  void pop();
  void line_break(uint32_t depth);
  void close_block(char closing);
  bool write_name(std::string_view name);
  void fail(ErrorKind kind, std::string found = {});

  WriterOptions options_;
  std::string out_;
  std::vector<Open> stack_;
  uint32_t block_depth_ = 0;  // open records, lists and maps: the indentation of their lines
  bool failed_ = false;
  Error error_;
};

// Shortest text that reads back to the same value, ".0" on whole values, "inf", "-inf", "NaN"
// and "-NaN" (a NaN with its sign bit set). Never an exponent.
std::string float_text(float v);
std::string float_text(double v);
// The string between double quotes with the notation's escapes.
void append_escaped_string(std::string& out, std::string_view text);

}  // namespace tesmo::notation
