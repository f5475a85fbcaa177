// The notation's reader: a cursor over the text with the token readers every record reader is
// built from. The record, list, option and choice rules on top of it are in rules.hpp.
//
// A reader works on text it does not own; the text must outlive it. Readers keep no shared
// state, so texts can be read on several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/notation/error.hpp"
#include "core/notation/value.hpp"
#include "core/result.hpp"

namespace tesmo::notation {

template <class T>
using ReadResult = Result<T, Error>;

// Switched on for one text by its leading "#![enable(...)]" attributes.
enum class Extension : uint8_t {
  ImplicitSome = 1,           // "implicit_some": an optional value may be written bare
  UnwrapVariantNewtypes = 2,  // "unwrap_variant_newtypes": Some(x: 1) for Some((x: 1))
  ExplicitStructNames = 4,    // "explicit_struct_names": records must be written with their name
};

struct ReaderOptions {
  uint32_t nesting_limit = 128;
};

enum class IntType : uint8_t { I8, I16, I32, I64, U8, U16, U32, U64 };

class Reader {
 public:
  explicit Reader(std::string_view text, ReaderOptions options = {});

  // Checks that the text is UTF-8 and reads the leading extension attributes. Call once,
  // before anything else.
  ReadResult<void> begin();
  // Only white space and comments may follow ("Non-whitespace trailing characters").
  ReadResult<void> end();

  bool has_extension(Extension e) const { return (extensions_ & static_cast<uint8_t>(e)) != 0; }
  void enable_extension(Extension e) { extensions_ |= static_cast<uint8_t>(e); }

  // ---- cursor ----
  // White space and comments: "//" to the end of the line, nested "/* */".
  ReadResult<void> skip_ws();
  bool at_end() const { return pos_ >= text_.size(); }
  // The byte at the cursor, or -1 at the end.
  int peek() const { return at_end() ? -1 : static_cast<unsigned char>(text_[pos_]); }
  bool peek_is(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool consume_if(char c) {
    if (!peek_is(c)) return false;
    ++pos_;
    return true;
  }
  // Consumes c, or fails with `kind` at the cursor.
  ReadResult<void> expect(char c, ErrorKind kind);
  // The word stands at the cursor and no identifier character follows it.
  bool check_word(std::string_view word) const;
  bool consume_word(std::string_view word);
  // An identifier (plain or raw) starts at the cursor.
  bool peek_identifier() const;
  size_t offset() const { return pos_; }
  void rewind(size_t offset) { pos_ = offset; }
  std::string_view text() const { return text_; }

  // ---- tokens ----
  // A plain identifier, or a raw one ("r#name", given without its "r#").
  ReadResult<std::string_view> identifier();
  // An escaped or raw string.
  ReadResult<std::string> string();
  ReadResult<std::string> byte_string();
  ReadResult<char32_t> character();
  ReadResult<bool> boolean();
  // An integer literal for a field of the given type, as the two's-complement bits of the
  // value. Accepts the suffix of that type only, and a byte literal only for U8.
  ReadResult<uint64_t> integer_bits(IntType type);
  template <class T>
  ReadResult<T> integer();
  ReadResult<float> f32();
  ReadResult<double> f64();

  // ---- whole values ----
  // Reads one value of any form and drops it.
  ReadResult<void> skip_value();
  // Reads one value of any form into the value tree.
  ReadResult<Value> value();

  // ---- nesting budget ----
  ReadResult<void> enter();
  void leave() { --depth_; }
  uint32_t depth() const { return depth_; }

  // In newtype position (a record payload of Some(...) under unwrap_variant_newtypes) the next
  // record is read as bare fields: the record rule takes this flag.
  void set_newtype(bool on) { newtype_ = on; }
  bool take_newtype() {
    bool was = newtype_;
    newtype_ = false;
    return was;
  }

  // ---- errors ----
  Position position_at(size_t offset) const;
  Error error(ErrorKind kind, size_t start, size_t end) const;
  Error error_here(ErrorKind kind) const { return error(kind, pos_, pos_); }

 private:
  ReadResult<void> read_attributes();
  ReadResult<std::string> escaped_string(char quote, bool bytes);
  ReadResult<std::string> raw_string(bool bytes);
  ReadResult<char32_t> escape(bool bytes, std::string& out);
  ReadResult<void> any_value(Value* out);
  ReadResult<void> paren_value(Value* out, std::string name);
  ReadResult<void> number_value(Value* out);
  ReadResult<void> record_fields(Value* out, std::string name);
  bool consume_special(std::string_view word);
  bool is_special_float();
  ReadResult<double> float_literal(bool single, size_t start);

  std::string_view text_;
  size_t pos_ = 0;
  uint32_t depth_ = 0;
  uint32_t limit_;
  uint8_t extensions_ = 0;
  bool newtype_ = false;
};

namespace detail {
template <class T>
constexpr IntType int_type_of() {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 8);
  constexpr int index = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3;
  return static_cast<IntType>(index + (std::is_unsigned_v<T> ? 4 : 0));
}
}  // namespace detail

template <class T>
ReadResult<T> Reader::integer() {
  auto bits = TESMO_TRY(integer_bits(detail::int_type_of<T>()));
  return static_cast<T>(bits);
}

}  // namespace tesmo::notation
