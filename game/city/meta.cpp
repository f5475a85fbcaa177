/*
 * Reads a model's metadata from JSON text in one forward pass, filling Meta directly and building
 * JsonValue trees just where a value is kept, skipped or described. parse_meta runs Reader::meta
 * and then Reader::end on the same reader. The methods share the position pos_ and the nesting
 * count depth_: each starts at the current place and leaves pos_ behind what it read. Errors are
 * thrown as a Failure with a byte count, which parse_meta turns into a line and column.
 */
#include "game/city/meta.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "core/float_text.hpp"
#include "core/utf8.hpp"

namespace ravonta {

namespace {

// any() calls itself for nested values, so this bounds the stack it uses: 128 open brackets are
// accepted, the 129th fails.
constexpr int MAX_DEPTH = 128;

// Thrown inside the reader only; parse_meta turns it into the MetaError.
struct Failure {
  std::string message;
  size_t consumed;  // the place is reported after this many bytes
};

struct Described {
  std::string text;  // the reader's wording of a value met where another kind was expected
  size_t consumed;
};

std::string quoted_for_message(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // escaped as control characters.
        if (static_cast<unsigned char>(c) < 0x20) out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        else out += c;
    }
  }
  return out + "\"";
}

// Keeps a view of the text, which must outlive the reader; the strings it returns are copies.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Accepts the fields by name or by position. Fields that are absent keep the defaults of Meta.
  Meta meta() {
    Meta m;
    const int c = peek();
    if (c == '{') {
      bool seen[5] = {};
      object(
          [&](std::string_view key, size_t key_end) {
            static constexpr std::string_view KEYS[] = {"footprint", "height", "obstacles", "lights", "ramps"};
            for (int i = 0; i < 5; ++i) {
              if (key != KEYS[i]) continue;
              // key_end lies just behind the key's closing quote, so the error points at the
              // repeated key and not at its value.
              if (seen[i]) fail(fmt::format("duplicate field `{}`", key), key_end);
              seen[i] = true;
              colon();
              meta_field(m, i);
              return;
            }
            colon();
            // An unknown key's value must still be valid JSON; it is read to move past it and then
            // dropped.
            any();
          },
          [](size_t) {});
    } else if (c == '[') {
      // The minimum of 0 makes trailing fields optional: [null, 3] clears the footprint, sets the
      // height to 3 and leaves the lists empty.
      sequence(5, 0, "", [&](size_t i) { meta_field(m, static_cast<int>(i)); });
    } else {
      type_error("struct Meta");
    }
    return m;
  }

  void end() {
    // peek skips white space, so blanks and line breaks after the value are accepted.
    if (peek() >= 0) fail_here("trailing characters");
  }

 private:
  // ---- places and failures ----

  [[noreturn]] void fail(std::string message, size_t consumed) { throw Failure{std::move(message), consumed}; }
  // At the character about to be read (or at the end of the text).
  [[noreturn]] void fail_here(std::string message) { fail(std::move(message), std::min(pos_ + 1, text_.size())); }
  [[noreturn]] void fail_eof(std::string message) { fail(std::move(message), text_.size()); }

  // Skips white space and returns the next byte without consuming it, or -1 at the end. The
  // unsigned cast keeps a byte 0xFF from looking like that -1.
  int peek() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return static_cast<unsigned char>(c);
      ++pos_;
    }
    return -1;
  }
  // Used inside tokens, where white space must not be skipped.
  int peek_raw() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }

  void enter() {
    // The check comes before pos_ moves, so the error points at the bracket that goes too deep.
    // Whoever reads the closing bracket lowers depth_ again.
    if (++depth_ > MAX_DEPTH) fail_here("recursion limit exceeded");
    ++pos_;
  }

  // ---- lexical pieces ----

  void ident(std::string_view word) {
    // Stops after the last letter of the word: in nullx the x is left for the caller's next check
    // to refuse.
    for (char expected : word) {
      const int c = peek_raw();
      if (c < 0) fail_eof("EOF while parsing a value");
      if (c != expected) fail_here("expected ident");
      ++pos_;
    }
  }

  // Expects pos_ at the opening quote and leaves it behind the closing one. Bytes from 0x80 up are
  // copied as they stand.
  std::string string() {
    ++pos_;  // the opening quote
    std::string out;
    for (;;) {
      const int c = peek_raw();
      if (c < 0) fail_eof("EOF while parsing a string");
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c < 0x20) fail_here("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        ++pos_;
        continue;
      }
      ++pos_;
      const int e = peek_raw();
      if (e < 0) fail_eof("EOF while parsing a string");
      ++pos_;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t code = hex4();
          // A low surrogate may stand only as the second half of a pair.
          if (code >= 0xDC00 && code <= 0xDFFF) fail("lone leading surrogate in hex escape", pos_);
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (peek_raw() != '\\' || pos_ + 1 >= text_.size() || text_[pos_ + 1] != 'u') {
              if (peek_raw() < 0) fail_eof("EOF while parsing a string");
              fail_here("unexpected end of hex escape");
            }
            pos_ += 2;
            const uint32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape", pos_);
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          tesmo::append_utf8(out, static_cast<char32_t>(code));
          break;
        }
        default:
          // Steps back onto the unknown letter, since fail_here reports the character at pos_.
          --pos_;
          fail_here("invalid escape");
      }
    }
  }

  // Reads exactly four digits in either case: 00e9 gives 233. A fifth digit is left as ordinary
  // text.
  uint32_t hex4() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = peek_raw();
      if (c < 0) fail_eof("EOF while parsing a string");
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else fail_here("invalid escape");
      v = v * 16 + static_cast<uint32_t>(d);
      ++pos_;
    }
    return v;
  }

  void digits() {
    while (peek_raw() >= '0' && peek_raw() <= '9') ++pos_;
  }

  // Checks without consuming, so that number() can still look at a leading zero.
  void require_digit() {
    const int c = peek_raw();
    if (c < 0) fail_eof("EOF while parsing a value");
    if (c < '0' || c > '9') fail_here("invalid number");
  }

  // Follows the JSON number grammar: no leading plus, no leading zero as in 01, and at least one
  // digit after a point or an exponent sign. A point or an exponent makes the value floating even
  // when it is whole, as in 1e2.
  JsonValue number() {
    const size_t start = pos_;
    const bool negative = peek_raw() == '-';
    if (negative) ++pos_;
    require_digit();
    if (peek_raw() == '0') {
      ++pos_;
      if (peek_raw() >= '0' && peek_raw() <= '9') fail_here("invalid number");
    } else {
      digits();
    }
    bool integral = true;
    if (peek_raw() == '.') {
      integral = false;
      ++pos_;
      require_digit();
      digits();
    }
    if (peek_raw() == 'e' || peek_raw() == 'E') {
      integral = false;
      ++pos_;
      if (peek_raw() == '+' || peek_raw() == '-') ++pos_;
      require_digit();
      digits();
    }
    const std::string_view literal = text_.substr(start, pos_ - start);
    // Kept so that describe() can quote an integer as it was written; the next number replaces it.
    last_literal_ = literal;
    if (integral) {
      // Integers that fit 64 bits stay integers; longer ones are read as floats.
      const std::string_view magnitude = negative ? literal.substr(1) : literal;
      uint64_t v = 0;
      bool fits = true;
      for (char c : magnitude) {
        const uint64_t d = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, as the product itself could wrap. With v = 1844674407370955161
        // a next digit 5 gives exactly the 64-bit maximum, while 6 is refused.
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) {
          fits = false;
          break;
        }
        v = v * 10 + d;
      }
      if (fits && !negative) return JsonValue::unsigned_integer(v);
      // The negative range reaches one further than the positive. For -9223372036854775808 v is
      // 2^63, and 0 - v wraps to the bit pattern of the smallest int64_t.
      if (fits && negative && v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1)
        return JsonValue::signed_integer(static_cast<int64_t>(0 - v));
    }
    const std::optional<double> d = tesmo::parse_double_text(literal);
    // Catches literals too large for a double, such as 1e999.
    if (!d || !std::isfinite(*d)) fail("number out of range", pos_);
    return JsonValue::floating(*d);
  }

  // ---- structure ----

  void colon() {
    const int c = peek();
    if (c < 0) fail_eof("EOF while parsing an object");
    if (c != ':') fail_here("expected `:`");
    ++pos_;
  }

  // An object at the current '{': `field` is called with each key (its value still to be read,
  // the colon too) and `closed` with the place of the closing brace before it is consumed.
  void object(const std::function<void(std::string_view, size_t)>& field, const std::function<void(size_t)>& closed) {
    // The callback must consume the colon and the value, because the loop next expects a comma or
    // the closing brace.
    enter();
    bool first = true;
    for (;;) {
      int c = peek();
      if (c < 0) fail_eof("EOF while parsing an object");
      if (c == '}') break;
      if (!first) {
        if (c != ',') fail_here("expected `,` or `}`");
        ++pos_;
        c = peek();
        if (c < 0) fail_eof("EOF while parsing a value");
        // Looking past the comma before reading the key gives {"a":1,} its own message, placed at
        // the brace.
        if (c == '}') fail_here("trailing comma");
      }
      first = false;
      if (c != '"') fail_here("key must be a string");
      const std::string key = string();
      // The key is a local string; a callback that wants to keep it has to copy it.
      field(key, pos_);
    }
    // Called while pos_ is still on the brace, so a missing field can be reported there.
    closed(pos_);
    ++pos_;
    --depth_;
  }

  // An array at the current '[' read as up to `max` elements, at least `min` of them.
  void sequence(size_t max, size_t min, std::string_view length_expectation, const std::function<void(size_t)>& element) {
    // The callers have already seen the '['; enter() consumes that byte without testing it.
    enter();
    size_t i = 0;
    // Ends either at a ']' or after max elements, in which case the bracket has not been looked
    // for yet.
    for (; i < max; ++i) {
      int c = peek();
      if (c < 0) fail_eof("EOF while parsing a list");
      if (c == ']') break;
      if (i > 0) {
        if (c != ',') fail_here("expected `,` or `]`");
        ++pos_;
        c = peek();
        if (c < 0) fail_eof("EOF while parsing a value");
        if (c == ']') fail_here("trailing comma");
      }
      element(i);
    }
    // At the bracket that ended the array too soon.
    if (i < min) fail(fmt::format("invalid length {}, expected {}", i, length_expectation), pos_ + 1);
    // For two numbers wanted and [1, 2, 3] given, the comma is consumed and the error points at
    // the 3. A comma followed by the bracket is reported as a trailing comma instead.
    if (i == max) {
      const int c = peek();
      if (c < 0) fail_eof("EOF while parsing a list");
      if (c == ',') {
        ++pos_;
        if (peek() == ']') fail_here("trailing comma");
        fail_here("trailing characters");
      }
      if (c != ']') fail_here("trailing characters");
    }
    ++pos_;
    --depth_;
  }

  // Any value, kept.
  JsonValue any() {
    // Lists and objects recurse through the callbacks, with depth_ counting the levels. The
    // failing cases need no break because the fail functions do not return.
    const int c = peek();
    switch (c) {
      case -1: fail_eof("EOF while parsing a value");
      case 'n': ident("null"); return JsonValue();
      case 't': ident("true"); return JsonValue::boolean(true);
      case 'f': ident("false"); return JsonValue::boolean(false);
      case '"': return JsonValue::string(string());
      case '[': {
        std::vector<JsonValue> items;
        sequence(std::numeric_limits<size_t>::max(), 0, "", [&](size_t) { items.push_back(any()); });
        return JsonValue::array(std::move(items));
      }
      case '{': {
        JsonValue::Members members;
        object(
            [&](std::string_view key, size_t) {
              colon();
              JsonValue v = any();
              // Members keep their order and their repeats; JsonValue::member settles which of two
              // equal keys counts.
              members.emplace_back(std::string(key), std::move(v));
            },
            [](size_t) {});
        return JsonValue::object(std::move(members));
      }
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        fail_here("expected value");
    }
  }


  // Reads the value at the current place and describes it for a type error.
  Described describe() {
    const int c = peek();
    // A list or map is named by its opening bracket alone and its contents stay unread, so the
    // place is that bracket. Scalars are read whole and the place is their last byte.
    if (c == '[') return {"sequence", pos_ + 1};
    if (c == '{') return {"map", pos_ + 1};
    const JsonValue v = any();
    switch (v.kind()) {
      case JsonValue::Kind::Null: return {"null", pos_};
      case JsonValue::Kind::Bool: return {fmt::format("boolean `{}`", v.as_bool()), pos_};
      case JsonValue::Kind::Unsigned:
      case JsonValue::Kind::Signed:
        return {fmt::format("integer `{}`", last_literal_), pos_};
      case JsonValue::Kind::Float:
        return {"floating point `" + tesmo::positional_text(*v.as_number(), tesmo::WholeForm::WithPoint) + "`", pos_};
      case JsonValue::Kind::String: return {"string " + quoted_for_message(*v.as_string()), pos_};
      default: return {"value", pos_};
    }
  }

  [[noreturn]] void type_error(std::string_view expected) {
    // A malformed scalar throws its own syntax error here, before the type error is made. A
    // well-formed one, such as "tall" for the height, gives: invalid type: string "tall", expected
    // f32.
    const Described d = describe();
    fail(fmt::format("invalid type: {}, expected {}", d.text, expected), d.consumed);
  }

  // ---- typed values ----

  float f32() {
    const int c = peek();
    // Integers and floats are both accepted; the value passes through a double on its way to
    // float.
    if (c == '-' || (c >= '0' && c <= '9')) return static_cast<float>(*number().as_number());
    type_error("f32");
  }

  std::optional<float> optional_f32() {
    // No number starts with n, so one byte decides; any other word with that letter fails in
    // ident.
    if (peek() == 'n') {
      ident("null");
      return std::nullopt;
    }
    return f32();
  }

  template <size_t N>
  std::array<float, N> float_array(std::string_view expectation) {
    // sequence() relies on this test for the bracket.
    if (peek() != '[') type_error(expectation);
    std::array<float, N> out{};
    // Minimum and maximum are both N, so [1] for two numbers fails with invalid length 1, placed
    // at the closing bracket.
    sequence(N, N, expectation, [&](size_t i) { out[i] = f32(); });
    return out;
  }

  // Null is not taken for an empty list; it raises the type error.
  void list(const std::function<void()>& element) {
    if (peek() != '[') type_error("a sequence");
    sequence(std::numeric_limits<size_t>::max(), 0, "", [&](size_t) { element(); });
  }

  // The numbers follow the KEYS order in meta(), which is also the order of the positional form,
  // so the two must change together. The list fields append, which is sound because meta() lets a
  // field through once.
  void meta_field(Meta& m, int field) {
    switch (field) {
      case 0:
        if (peek() == 'n') {
          ident("null");
          m.footprint.reset();
        } else {
          m.footprint = float_array<2>("an array of length 2");
        }
        break;
      case 1: m.height = optional_f32(); break;
      case 2: list([&] { m.obstacles.push_back(box()); }); break;
      case 3: list([&] { m.lights.push_back(light()); }); break;
      case 4: list([&] { m.ramps.push_back(any()); }); break;
    }
  }

  // A record of fixed fields in object or positional form; `read(i)` reads field i.
  void record(std::string_view name, std::span<const std::string_view> keys, size_t required,
              const std::function<void(size_t)>& read) {
    // The first `required` keys are mandatory, so optional ones must stand last in `keys`. Fields
    // that are not given keep what the caller's struct started with.
    const int c = peek();
    if (c == '{') {
      std::vector<bool> seen(keys.size(), false);
      object(
          [&](std::string_view key, size_t key_end) {
            for (size_t i = 0; i < keys.size(); ++i) {
              if (key != keys[i]) continue;
              if (seen[i]) fail(fmt::format("duplicate field `{}`", key), key_end);
              seen[i] = true;
              colon();
              read(i);
              return;
            }
            colon();
            // Unknown members are skipped as in meta(), and may even repeat.
            any();
          },
          [&](size_t brace) {
            // The first absent key in `keys` order is the one reported, whatever the order in the
            // text.
            for (size_t i = 0; i < required; ++i)
              if (!seen[i]) fail(fmt::format("missing field `{}`", keys[i]), brace + 1);
          });
    } else if (c == '[') {
      // The message names the full count, not the minimum: [1, 2, 3] for a box gives invalid
      // length 3, expected struct MetaBox with 5 elements, although 4 would do.
      sequence(keys.size(), required, fmt::format("struct {} with {} elements", name, keys.size()), read);
    } else {
      type_error(fmt::format("struct {}", name));
    }
  }

  MetaBox box() {
    static constexpr std::string_view KEYS[] = {"x", "z", "hx", "hz", "top"};
    MetaBox b;
    // Must list the members in the order of KEYS, as read(i) stores through the same index.
    float* fields[] = {&b.x, &b.z, &b.hx, &b.hz, &b.top};
    // The 4 leaves top optional.
    record("MetaBox", KEYS, 4, [&](size_t i) { *fields[i] = f32(); });
    return b;
  }

  MetaLight light() {
    static constexpr std::string_view KEYS[] = {"x", "y", "z", "color", "intensity", "radius"};
    MetaLight l;
    // The position is required; color, intensity and radius may be left out. The case numbers are
    // indexes into KEYS.
    record("MetaLight", KEYS, 3, [&](size_t i) {
      switch (i) {
        case 0: l.x = f32(); break;
        case 1: l.y = f32(); break;
        case 2: l.z = f32(); break;
        case 3: l.color = float_array<3>("an array of length 3"); break;
        case 4: l.intensity = f32(); break;
        case 5: l.radius = f32(); break;
      }
    });
    return l;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int depth_ = 0;
  std::string_view last_literal_;
};

// Line and column after `consumed` bytes: the column is the count of bytes read on that line,
// the last one read; columns count from 1, so an end met before any byte of its line is in
// column 1.
std::pair<size_t, size_t> place_after(std::string_view text, size_t consumed) {
  size_t line = 1, line_start = 0;
  for (size_t i = 0; i < consumed && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return {line, std::max<size_t>(consumed - line_start, 1)};
}

}  // namespace

// Returns either the complete Meta or one error, the first one met; a partly filled Meta is
// discarded.
tesmo::Result<Meta, MetaError> parse_meta(std::string_view text) {
  try {
    Reader reader(text);
    Meta meta = reader.meta();
    // Must follow meta(): it refuses text behind the value, even though the value itself was read
    // without error.
    reader.end();
    return meta;
  } catch (const Failure& f) {
    const auto [line, column] = place_after(text, f.consumed);
    return tesmo::Err{MetaError{fmt::format("{} at line {} column {}", f.message, line, column)}};
  }
}

}  // namespace ravonta
