/*
 * Turns notation text into values with one forward-moving cursor over the input. The expected
 * order is begin(), which checks the encoding and reads the leading attributes, then typed reads
 * or whole values, then end(), which rejects leftovers. The typed readers (strings, characters,
 * numbers, booleans) leave the cursor right behind what they took, and any_value() picks among
 * them by the first characters, recursing for lists, maps, tuples and records. The same recursion
 * serves skipping, where a null target means that everything is parsed and checked but no tree is
 * built. Errors travel up as results, with byte offsets turned into lines and columns only when an
 * error is made.
 */
#include "core/notation/reader.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/float_text.hpp"
#include "core/notation/unicode.hpp"

namespace tesmo::notation {
namespace {

// Takes an int and compares ranges, so a char that is negative because it holds a non-ASCII byte
// just gives false. The standard isdigit would not allow such an argument.
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Gives -1 for anything but a hex digit, so callers can test for a negative result before they
// combine digits.
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Digit value for any base: letters past 'f' give values no base here allows.
int digit_value(int c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Above each base in use (2, 8, 10 and 16), so a test of the form value >= base turns it down.
  return 99;
}

// What integer_bits() needs to know about one integer type: the suffix a literal may carry, the
// wording for a type mismatch, and the sign and width that give its range.
struct IntInfo {
  const char* suffix;
  const char* description;
  bool is_signed;
  int bits;
};
// Indexed by the numeric value of IntType, and number_value() casts a row number back to IntType.
// The rows must therefore keep the order of that enum, and a new row also needs the loop bound
// there changed.
constexpr IntInfo INT_INFO[] = {
    {"i8", "a signed 8-bit integer", true, 8},
    {"i16", "a signed 16-bit integer", true, 16},
    {"i32", "a signed 32-bit integer", true, 32},
    {"i64", "a signed 64-bit integer", true, 64},
    {"u8", "an unsigned 8-bit integer", false, 8},
    {"u16", "an unsigned 16-bit integer", false, 16},
    {"u32", "an unsigned 32-bit integer", false, 32},
    {"u64", "an unsigned 64-bit integer", false, 64},
};

// Tests a sign and a magnitude against the range of a type. Signed types reach one further below
// zero: for i8, max_pos is 127, so 128 fits only with a minus sign.
bool fits(const IntInfo& info, bool negative, uint64_t magnitude) {
  if (info.is_signed) {
    const uint64_t max_pos = (uint64_t{1} << (info.bits - 1)) - 1;
    return negative ? magnitude <= max_pos + 1 : magnitude <= max_pos;
  }
  // Minus zero is still zero, so "-0" is accepted for unsigned types while "-1" is not.
  if (negative) return magnitude == 0;
  // The 64-bit case has to come first, since shifting a 64-bit value by 64 is undefined, and each
  // uint64_t magnitude fits there anyway.
  return info.bits == 64 || magnitude <= (uint64_t{1} << info.bits) - 1;
}

// Two's complement over 64 bits: magnitude 1 with a minus sign becomes all ones, which a cast to
// any signed width reads as -1. Negating in unsigned arithmetic also handles the magnitude 2^63,
// which has no positive int64_t.
uint64_t to_bits(bool negative, uint64_t magnitude) { return negative ? ~magnitude + 1 : magnitude; }

}  // namespace

// Keeps a view of the text, not a copy, so the caller's buffer must outlive the reader and the
// names that identifier() returns. Nothing is checked until begin().
Reader::Reader(std::string_view text, ReaderOptions options)
    : text_(text), limit_(options.nesting_limit) {}

// ---------------------------------------------------------------------------------------------
// Errors and positions

Position Reader::position_at(size_t offset) const {
  // Some callers pass pos_ + 1 as an end, so the offset is clamped to keep the scans below inside
  // the text.
  if (offset > text_.size()) offset = text_.size();
  Position p;
  size_t line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text_[i] == '\n') {
      ++p.line;
      line_start = i + 1;
    }
  }
  uint32_t column = 1;
  // Columns start at 1 and count characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are
  // passed over. Behind a two-byte "é" at the start of a line the column is 2, not 3.
  for (size_t i = line_start; i < offset; ++i)
    if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
  p.column = column;
  return p;
}

Error Reader::error(ErrorKind kind, size_t start, size_t end) const {
  Error e;
  e.kind = kind;
  e.span.start = position_at(start);
  // An empty span reuses the start position and saves a second scan from the beginning of the
  // text.
  e.span.end = end == start ? e.span.start : position_at(end);
  return e;
}

// Bounds recursion, so that deeply nested input ends in an error instead of exhausting the stack.
// Each bracketed value calls this before it reads its contents, and calls leave() once its closing
// bracket has been consumed.
ReadResult<void> Reader::enter() {
  if (depth_ >= limit_) return Err{error_here(ErrorKind::ExceededRecursionLimit)};
  ++depth_;
  return {};
}

// ---------------------------------------------------------------------------------------------
// Document frame

ReadResult<void> Reader::begin() {
  // The whole text is checked once, before anything else is read. Later code relies on this when
  // it copies runs of bytes into strings without looking at their encoding again.
  const size_t bad = detail::find_invalid_utf8(text_);
  if (bad != std::string_view::npos) return Err{error(ErrorKind::Utf8Error, bad, bad)};
  return read_attributes();
}

// Whitespace and comments may follow the last value, anything else is an error whose span runs to
// the end of the text.
ReadResult<void> Reader::end() {
  TESMO_TRY_VOID(skip_ws());
  if (!at_end()) return Err{error(ErrorKind::TrailingCharacters, pos_, text_.size())};
  return {};
}

// Reads any number of lines such as #![enable(implicit_some)] and stops at the first thing that is
// not a '#', which is where the value starts. An extension is switched on as soon as its name is
// read, so it holds for the whole document behind it.
ReadResult<void> Reader::read_attributes() {
  for (;;) {
    TESMO_TRY_VOID(skip_ws());
    if (!peek_is('#')) return {};
    const size_t start = pos_;
    ++pos_;
    if (!consume_if('!')) return Err{error(ErrorKind::ExpectedAttribute, start, pos_)};
    TESMO_TRY_VOID(skip_ws());
    if (!consume_if('[')) return Err{error(ErrorKind::ExpectedAttribute, start, pos_)};
    TESMO_TRY_VOID(skip_ws());
    if (!consume_word("enable")) return Err{error(ErrorKind::ExpectedAttribute, start, pos_)};
    TESMO_TRY_VOID(skip_ws());
    if (!consume_if('(')) return Err{error(ErrorKind::ExpectedAttribute, start, pos_)};
    for (;;) {
      TESMO_TRY_VOID(skip_ws());
      // Testing for ')' before each name allows both an empty list and a comma behind the last
      // name.
      if (peek_is(')')) break;
      const size_t name_start = pos_;
      std::string_view name = TESMO_TRY(identifier());
      if (name == "implicit_some") {
        enable_extension(Extension::ImplicitSome);
      } else if (name == "unwrap_variant_newtypes") {
        enable_extension(Extension::UnwrapVariantNewtypes);
      } else if (name == "explicit_struct_names") {
        enable_extension(Extension::ExplicitStructNames);
      } else {
        Error e = error(ErrorKind::NoSuchExtension, name_start, pos_);
        e.found = std::string(name);
        return Err{std::move(e)};
      }
      TESMO_TRY_VOID(skip_ws());
      if (!consume_if(',')) break;
    }
    TESMO_TRY_VOID(skip_ws());
    if (!consume_if(')')) return Err{error_here(ErrorKind::ExpectedAttributeEnd)};
    TESMO_TRY_VOID(skip_ws());
    if (!consume_if(']')) return Err{error_here(ErrorKind::ExpectedAttributeEnd)};
  }
}

// ---------------------------------------------------------------------------------------------
// Cursor

ReadResult<void> Reader::skip_ws() {
  const size_t n = text_.size();
  while (pos_ < n) {
    const char c = text_[pos_];
    if (c == ' ') {
      // Indentation comes in runs of spaces: eight at a time.
      ++pos_;
      uint64_t word;
      // memcpy reads eight bytes at any alignment, and the length test before it keeps the read
      // inside the text. All eight bytes of the pattern are the same, so byte order does not
      // matter.
      while (pos_ + 8 <= n && (std::memcpy(&word, text_.data() + pos_, 8), word == 0x2020202020202020ull))
        pos_ += 8;
    } else if (c == '\n' || c == '\t' || c == '\r') {
      ++pos_;
    } else if (c == '/' && pos_ + 1 < n && text_[pos_ + 1] == '/') {
      const size_t eol = text_.find('\n', pos_ + 2);
      // A line comment on the last line may lack its newline and then runs to the end of the text.
      pos_ = eol == std::string_view::npos ? n : eol + 1;
    } else if (c == '/' && pos_ + 1 < n && text_[pos_ + 1] == '*') {
      const size_t start = pos_;
      pos_ += 2;
      size_t open = 1;
      while (open > 0) {
        // A closing marker needs two characters, so with fewer left the comment cannot end. The
        // span starts at the outermost opening marker.
        if (pos_ + 1 >= n) {
          pos_ = n;
          return Err{error(ErrorKind::UnclosedBlockComment, start, n)};
        }
        if (text_[pos_] == '/' && text_[pos_ + 1] == '*') {
          ++open;
          pos_ += 2;
        } else if (text_[pos_] == '*' && text_[pos_ + 1] == '/') {
          --open;
          pos_ += 2;
        } else {
          ++pos_;
        }
      }
    } else {
      break;
    }
  }
  return {};
}

ReadResult<void> Reader::expect(char c, ErrorKind kind) {
  if (!consume_if(c)) return Err{error_here(kind)};
  return {};
}

// Matches a whole word only: "true" is found in "true)" but not in "trueish", because the
// character behind it must not continue an identifier. The cursor does not move.
bool Reader::check_word(std::string_view word) const {
  if (text_.substr(pos_, word.size()) != word) return false;
  size_t after = pos_ + word.size();
  if (after >= text_.size()) return true;
  const int32_t c = detail::decode_utf8(text_, after);
  return c < 0 || !detail::is_ident_continue(static_cast<char32_t>(c));
}

// Takes the word and leaves a suffix for float_literal() to check. On "inff32" plain "inf" fails,
// since 'f' continues the word, then "inff32" matches as a whole and the cursor moves by three,
// onto "f32". "info" matches none of the three spellings and stays a name.
bool Reader::consume_special(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) return false;
  // "inf" and "NaN" may carry a float suffix directly behind them.
  for (std::string_view suffix : {"", "f32", "f64"}) {
    // Holds the word plus a three-letter suffix, so the word may have at most five characters.
    // Both words passed in have three.
    char spelled[8];
    std::memcpy(spelled, word.data(), word.size());
    std::memcpy(spelled + word.size(), suffix.data(), suffix.size());
    if (check_word(std::string_view(spelled, word.size() + suffix.size()))) {
      pos_ += word.size();
      return true;
    }
  }
  return false;
}

// A pure lookahead: the cursor is put back even when the word is found, since number_value() needs
// to start from the beginning of the literal.
bool Reader::is_special_float() {
  if (!peek_is('i') && !peek_is('N')) return false;
  const size_t at = pos_;
  const bool found = consume_special("inf") || consume_special("NaN");
  pos_ = at;
  return found;
}

bool Reader::consume_word(std::string_view word) {
  if (!check_word(word)) return false;
  pos_ += word.size();
  return true;
}

// Tells whether a name starts at the cursor, without moving it. The letters 'r' and 'b' need care
// because they also open raw strings, byte strings and byte characters, which must not be taken
// for names.
bool Reader::peek_identifier() const {
  size_t p = pos_;
  const int32_t c = detail::decode_utf8(text_, p);
  if (c < 0 || !detail::is_ident_start(static_cast<char32_t>(c))) return false;
  if (c == 'r' && p < text_.size() && text_[p] == '#') {
    // "r#" followed by a name is a raw identifier; "r#" followed by '"' or more '#' a string.
    size_t q = p + 1;
    const int32_t d = detail::decode_utf8(text_, q);
    return d >= 0 && detail::is_raw_ident_continue(static_cast<char32_t>(d));
  }
  if (c == 'r' && p < text_.size() && text_[p] == '"') return false;
  if (c == 'b' && p < text_.size() && (text_[p] == '"' || text_[p] == '\'')) return false;
  if (c == 'b' && p + 1 < text_.size() && text_[p] == 'r' &&
      (text_[p + 1] == '"' || text_[p + 1] == '#'))
    return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Identifiers

ReadResult<std::string_view> Reader::identifier() {
  const size_t start = pos_;
  size_t p = pos_;
  const int32_t c = detail::decode_utf8(text_, p);
  if (c < 0 || !detail::is_ident_start(static_cast<char32_t>(c)))
    return Err{error_here(ErrorKind::ExpectedIdentifier)};
  if (c == 'r' && p < text_.size() && text_[p] == '#') {
    const size_t name_start = p + 1;
    size_t q = name_start;
    while (q < text_.size()) {
      size_t next = q;
      const int32_t d = detail::decode_utf8(text_, next);
      if (d < 0 || !detail::is_raw_ident_continue(static_cast<char32_t>(d))) break;
      q = next;
    }
    if (q == name_start) return Err{error(ErrorKind::ExpectedRawIdentifier, start, name_start)};
    pos_ = q;
    return text_.substr(name_start, q - name_start);
  }
  // Refuses openers such as b" or br#, whose first letter alone would pass as a name.
  if (!peek_identifier()) return Err{error_here(ErrorKind::ExpectedIdentifier)};
  while (p < text_.size()) {
    const auto b = static_cast<unsigned char>(text_[p]);
    // ASCII bytes are decided directly, and only other bytes go through the UTF-8 decoder.
    if (b < 0x80) {
      if (!is_ascii_alnum(b) && b != '_') break;
      ++p;
      continue;
    }
    size_t next = p;
    const int32_t d = detail::decode_utf8(text_, next);
    if (d < 0 || !detail::is_ident_continue(static_cast<char32_t>(d))) break;
    p = next;
  }
  pos_ = p;
  return text_.substr(start, p - start);
}

// ---------------------------------------------------------------------------------------------
// Strings and characters

ReadResult<char32_t> Reader::escape(bool bytes, std::string& out) {
  // The cursor stands behind the backslash.
  const size_t start = pos_ - 1;
  // Reads pos_ when called, so the reported text runs from the backslash to wherever decoding
  // stopped.
  auto bad = [&] {
    Error e = error(ErrorKind::InvalidEscape, start, pos_);
    e.found = std::string(text_.substr(start, pos_ - start));
    return Err{std::move(e)};
  };
  if (at_end()) return Err{error_here(ErrorKind::Eof)};
  const char c = text_[pos_++];
  char32_t value;
  switch (c) {
    case 'n': value = '\n'; break;
    case 'r': value = '\r'; break;
    case 't': value = '\t'; break;
    case '0': value = 0; break;
    case '\\': value = '\\'; break;
    case '"': value = '"'; break;
    case '\'': value = '\''; break;
    case 'x': {
      if (pos_ + 2 > text_.size()) return bad();
      const int h = hex_value(text_[pos_]), l = hex_value(text_[pos_ + 1]);
      if (h < 0 || l < 0) return bad();
      pos_ += 2;
      // A byte: consecutive ones form one UTF-8 character, checked when the string ends.
      out += static_cast<char>(h * 16 + l);
      return char32_t{0xFFFFFFFF};
    }
    case 'u': {
      if (bytes || !consume_if('{')) return bad();
      uint32_t v = 0;
      int digits = 0;
      while (!at_end() && text_[pos_] != '}') {
        const int h = hex_value(text_[pos_]);
        // Six hex digits are at most 24 bits, so v cannot overflow before the range test below.
        if (h < 0 || ++digits > 6) return bad();
        v = v * 16 + static_cast<uint32_t>(h);
        ++pos_;
      }
      if (!consume_if('}') || digits == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return bad();
      value = v;
      break;
    }
    default:
      return bad();
  }
  if (bytes)
    out += static_cast<char>(value);
  else
    detail::append_utf8(out, value);
  return value;
}

// Copies plain stretches in one go and decodes the escapes between them. Comparing single bytes is
// enough, because a quote or backslash byte cannot occur inside a multi-byte UTF-8 character. Line
// breaks are kept as they are.
ReadResult<std::string> Reader::escaped_string(char quote, bool bytes) {
  // The cursor stands behind the opening quote.
  const size_t start = pos_ - 1;
  std::string out;
  bool byte_escapes = false;
  for (;;) {
    const size_t run = pos_;
    while (pos_ < text_.size() && text_[pos_] != quote && text_[pos_] != '\\') ++pos_;
    out.append(text_.data() + run, pos_ - run);
    if (at_end()) return Err{error(ErrorKind::ExpectedStringEnd, start, pos_)};
    // Steps over the character either way: a quote ends the string, and behind a backslash the
    // cursor is where escape() expects it.
    if (text_[pos_++] == quote) break;
    const char32_t c = TESMO_TRY(escape(bytes, out));
    if (c == 0xFFFFFFFF) byte_escapes = true;
  }
  // Only \x can bring in bad UTF-8, and only the finished string can be judged: "\xC3\xA9" is a
  // valid "é" although neither byte is valid alone. Byte strings may hold any bytes and skip the
  // check.
  if (byte_escapes && !bytes && detail::find_invalid_utf8(out) != std::string::npos)
    return Err{error(ErrorKind::Utf8Error, start, pos_)};
  return out;
}

ReadResult<std::string> Reader::raw_string(bool) {
  // The cursor stands on the 'r'.
  const size_t start = pos_;
  ++pos_;
  size_t hashes = 0;
  while (consume_if('#')) ++hashes;
  if (!consume_if('"')) return Err{error(ErrorKind::ExpectedString, start, pos_)};
  const size_t body = pos_;
  // The string ends at the first quote followed by as many '#' as opened it, and backslashes mean
  // nothing special. In r#"a"b"# the quote behind 'a' is followed by 'b', so the search goes on
  // and the result is a"b.
  for (size_t p = body;; ++p) {
    p = text_.find('"', p);
    if (p == std::string_view::npos) {
      pos_ = text_.size();
      return Err{error(ErrorKind::ExpectedStringEnd, start, pos_)};
    }
    size_t k = 0;
    while (k < hashes && p + 1 + k < text_.size() && text_[p + 1 + k] == '#') ++k;
    if (k == hashes) {
      // Further '#' characters behind the closing ones are left for the caller to trip over.
      pos_ = p + 1 + hashes;
      return std::string(text_.substr(body, p - body));
    }
  }
}

ReadResult<std::string> Reader::string() {
  if (consume_if('"')) return escaped_string('"', false);
  if (peek_is('r') && pos_ + 1 < text_.size() && (text_[pos_ + 1] == '"' || text_[pos_ + 1] == '#'))
    return raw_string(false);
  return Err{error_here(ErrorKind::ExpectedString)};
}

ReadResult<std::string> Reader::byte_string() {
  if (!peek_is('b')) return Err{error_here(ErrorKind::ExpectedByteString)};
  if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
    // Moves behind the quote, as escaped_string() takes the character before the cursor for the
    // start of the string.
    pos_ += 2;
    return escaped_string('"', true);
  }
  if (pos_ + 2 < text_.size() && text_[pos_ + 1] == 'r' &&
      (text_[pos_ + 2] == '"' || text_[pos_ + 2] == '#')) {
    // Moves from the 'b' onto the 'r', where raw_string() starts.
    ++pos_;
    return raw_string(true);
  }
  return Err{error_here(ErrorKind::ExpectedByteString)};
}

// Reads one character in single quotes. An escape's value comes from the return value of escape(),
// and the scratch string matters only for \x, whose byte is handed over there alone.
ReadResult<char32_t> Reader::character() {
  const size_t start = pos_;
  if (!consume_if('\'')) return Err{error_here(ErrorKind::ExpectedChar)};
  char32_t c;
  if (consume_if('\\')) {
    std::string scratch;
    c = TESMO_TRY(escape(false, scratch));
    // A lone \x byte is a character only in the ASCII range.
    if (c == 0xFFFFFFFF) {
      const auto b = static_cast<unsigned char>(scratch[0]);
      if (b > 0x7F) {
        Error e = error(ErrorKind::InvalidEscape, start + 1, pos_);
        e.found = std::string(text_.substr(start + 1, pos_ - start - 1));
        return Err{std::move(e)};
      }
      c = b;
    }
  } else {
    const int32_t d = detail::decode_utf8(text_, pos_);
    // A quote at this place means an empty '' literal, which is an error. A quote as a character
    // has to be written '\''.
    if (d < 0 || d == '\'') return Err{error(ErrorKind::ExpectedChar, start, pos_)};
    c = static_cast<char32_t>(d);
  }
  if (!consume_if('\'')) return Err{error(ErrorKind::ExpectedCharEnd, start, pos_)};
  return c;
}

ReadResult<bool> Reader::boolean() {
  if (consume_word("true")) return true;
  if (consume_word("false")) return false;
  return Err{error_here(ErrorKind::ExpectedBoolean)};
}

// ---------------------------------------------------------------------------------------------
// Numbers

ReadResult<uint64_t> Reader::integer_bits(IntType type) {
  const IntInfo& info = INT_INFO[static_cast<int>(type)];
  const size_t start = pos_;
  auto wrong_type = [&](size_t end) {
    Error e = error(ErrorKind::InvalidValueForType, start, end);
    e.expected = info.description;
    e.found = std::string(text_.substr(start, end - start));
    return Err{std::move(e)};
  };
  // Byte literal: an 8-bit unsigned value, one ASCII character or an escape; "\x" takes every
  // byte value.
  if (peek_is('b') && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
    pos_ += 2;
    uint64_t value;
    if (consume_if('\\')) {
      std::string scratch;
      TESMO_TRY_VOID(escape(true, scratch));
      // In byte mode escape() appends exactly one byte, for \x as well as for the named escapes,
      // so the value is taken from the string and the 0xFFFFFFFF marker can be ignored.
      value = static_cast<unsigned char>(scratch.back());
    } else {
      const size_t at = pos_;
      const int32_t d = detail::decode_utf8(text_, pos_);
      if (d < 0 || d == '\'' || d > 0x7F) {
        Error e = error(ErrorKind::UnexpectedChar, at, d < 0 ? at + 1 : pos_);
        std::string shown;
        detail::append_utf8(shown, d < 0 ? U'\uFFFD' : static_cast<char32_t>(d));
        e.found = "`" + shown + "`";
        pos_ = at;
        return Err{std::move(e)};
      }
      value = static_cast<uint64_t>(d);
    }
    if (!consume_if('\'')) return Err{error(ErrorKind::ExpectedCharEnd, start, pos_)};
    // Checked only after the closing quote, so that the message can quote the whole literal.
    if (type != IntType::U8) return wrong_type(pos_);
    return value;
  }
  bool negative = false;
  if (consume_if('-'))
    negative = true;
  else
    consume_if('+');
  // Only an underscore before the first digit or base prefix is refused here. The digit loop drops
  // the others, so "1_000" reads as 1000.
  if (peek_is('_')) return Err{error_here(ErrorKind::UnderscoreAtBeginning)};
  uint32_t base = 10;
  if (peek_is('0') && pos_ + 1 < text_.size()) {
    const char p = text_[pos_ + 1];
    base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 10;
    // Without a prefix the '0' is not consumed and counts as an ordinary decimal digit.
    if (base != 10) pos_ += 2;
  }
  uint64_t magnitude = 0;
  bool overflow = false;
  size_t digits = 0;
  while (!at_end()) {
    const int c = static_cast<unsigned char>(text_[pos_]);
    if (c == '_') {
      ++pos_;
      continue;
    }
    // 'i' and 'u' are digits in no base used here, so they can only begin a type suffix.
    if (!is_ascii_alnum(c) || c == 'i' || c == 'u') break;
    // A fraction or exponent is looked at below; a word where digits should start is no
    // number at all.
    if (base == 10 && (c == 'e' || c == 'E' || (digits == 0 && !is_digit(c)))) break;
    const int v = digit_value(c);
    if (static_cast<uint32_t>(v) >= base) {
      Error e = error(ErrorKind::InvalidIntegerDigit, pos_, pos_ + 1);
      e.digit = static_cast<char32_t>(c);
      e.base = base;
      return Err{std::move(e)};
    }
    // Asks whether magnitude * base + v would pass the 64-bit maximum without computing it. For
    // 18446744073709551615 the last step compares 1844674407370955161 with (max - 5) / 10, which
    // is equal and passes; a final 6 lowers the right side by one and overflows. The loop runs on,
    // so the error span covers the whole literal and a bad digit is still reported first.
    if (magnitude > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(v)) / base)
      overflow = true;
    magnitude = magnitude * base + static_cast<uint64_t>(v);
    ++digits;
    ++pos_;
  }
  if (digits == 0) return Err{error(ErrorKind::ExpectedInteger, start, pos_)};
  // A fraction or exponent makes it a float, which a whole-number field does not take.
  if (base == 10 && (peek_is('.') || peek_is('e') || peek_is('E'))) {
    while (!at_end() && (is_ascii_alnum(peek()) || peek_is('.') || peek_is('_'))) ++pos_;
    return Err{error(ErrorKind::ExpectedInteger, start, pos_)};
  }
  if (peek_is('i') || peek_is('u')) {
    const size_t suffix = pos_;
    while (!at_end() && is_ascii_alnum(peek())) ++pos_;
    if (text_.substr(suffix, pos_ - suffix) != info.suffix) return wrong_type(pos_);
  }
  if (overflow || !fits(info, negative, magnitude))
    return Err{error(ErrorKind::IntegerOutOfBounds, start, pos_)};
  return to_bits(negative, magnitude);
}

// Reads the float characters behind an optional sign: digits, '+', '-', '.', 'e', 'E' and '_',
// the underscores dropped where a digit separator may stand.
ReadResult<double> Reader::float_literal(bool single, size_t start) {
  // The sign is kept in the text handed to the parser, so "-0.0" stays a negative zero. A plus
  // sign is simply dropped.
  const bool negative = peek_is('-');
  if (negative || peek_is('+')) ++pos_;
  std::string clean;
  if (negative) clean += '-';
  double value;
  if (consume_special("inf")) {
    value = negative ? -INFINITY : INFINITY;
  } else if (consume_special("NaN")) {
    value = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
  } else {
    const size_t body = pos_;
    // With no sign before it, a leading underscore gets its own error. Behind a sign it is caught
    // in the loop, as '+' and '-' are not places for a separator.
    if (peek_is('_') && pos_ == start) return Err{error_here(ErrorKind::UnderscoreAtBeginning)};
    char prev = pos_ > start ? text_[pos_ - 1] : '\0';
    bool dropped = false;  // prev was an underscore that was dropped
    while (!at_end()) {
      const char c = text_[pos_];
      if (c == '_') {
        // An underscore may follow a digit or the exponent letter: "1_000.5" is parsed as
        // "1000.5", while "1._5" is an error.
        if (!dropped && !is_digit(prev) && prev != 'e' && prev != 'E')
          return Err{error(ErrorKind::FloatUnderscore, pos_, pos_ + 1)};
        dropped = true;
        ++pos_;
        continue;
      }
      if (!is_digit(c) && c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') break;
      clean += c;
      prev = c;
      dropped = false;
      ++pos_;
    }
    if (pos_ == body) return Err{error(ErrorKind::ExpectedFloat, start, pos_)};
    std::optional<double> parsed;
    if (single) {
      // Parsed straight to float, because rounding to double first and to float afterwards can
      // give a different last bit. Widening the result to double is exact.
      if (auto f = parse_float_text(clean)) parsed = static_cast<double>(*f);
    } else {
      parsed = parse_double_text(clean);
    }
    // The float-text parser also takes the words of other notations; a body made of float
    // characters only never spells them, so a failure here is a malformed number.
    if (!parsed) return Err{error(ErrorKind::ExpectedFloat, start, pos_)};
    value = *parsed;
  }
  if (peek_is('f')) {
    const size_t suffix = pos_;
    while (!at_end() && is_ascii_alnum(peek())) ++pos_;
    const std::string_view s = text_.substr(suffix, pos_ - suffix);
    // A suffix is optional but has to name the width asked for. The "f32" that consume_special()
    // left behind "inf" or "NaN" is checked here too.
    if (s != (single ? "f32" : "f64")) {
      Error e = error(ErrorKind::InvalidValueForType, start, pos_);
      e.expected = single ? "a 32-bit float" : "a 64-bit float";
      e.found = std::string(text_.substr(start, pos_ - start));
      return Err{std::move(e)};
    }
  }
  return value;
}

ReadResult<float> Reader::f32() {
  const size_t start = pos_;
  const double v = TESMO_TRY(float_literal(true, start));
  // Exact: float_literal rounded to float already when asked for a single.
  return static_cast<float>(v);
}

ReadResult<double> Reader::f64() { return float_literal(false, pos_); }

// ---------------------------------------------------------------------------------------------
// Whole values

ReadResult<void> Reader::skip_value() { return any_value(nullptr); }

ReadResult<Value> Reader::value() {
  Value v;
  TESMO_TRY_VOID(any_value(&v));
  return v;
}

// Reads one value of any kind into out, or only checks it when out is null. The order of the tests
// matters: prefixed strings, "inf", "NaN", true, false, None and Some all look like names, so each
// is tried before the general name case at the end.
ReadResult<void> Reader::any_value(Value* out) {
  TESMO_TRY_VOID(skip_ws());
  if (at_end()) return Err{error_here(ErrorKind::Eof)};
  const char c = text_[pos_];
  switch (c) {
    case '(':
      return paren_value(out, {});
    case '[': {
      TESMO_TRY_VOID(enter());
      ++pos_;
      List list;
      // True at first so that the first item needs no comma, then set by whether one followed the
      // last item. The closing bracket is tested earlier in the loop, so "[1, 2,]" is fine, while
      // "[1 2]" fails at the 2. Maps, tuples and records work the same way.
      bool comma = true;
      for (;;) {
        TESMO_TRY_VOID(skip_ws());
        if (consume_if(']')) break;
        if (at_end()) return Err{error_here(ErrorKind::ExpectedArrayEnd)};
        if (!comma) return Err{error_here(ErrorKind::ExpectedComma)};
        if (out) {
          // The pointer to the new item stays valid during the call, since this list does not grow
          // again until the call returns.
          TESMO_TRY_VOID(any_value(&list.items.emplace_back()));
        } else {
          TESMO_TRY_VOID(any_value(nullptr));
        }
        TESMO_TRY_VOID(skip_ws());
        comma = consume_if(',');
      }
      leave();
      if (out) out->data = std::move(list);
      return {};
    }
    case '{': {
      TESMO_TRY_VOID(enter());
      ++pos_;
      Map map;
      bool comma = true;
      for (;;) {
        TESMO_TRY_VOID(skip_ws());
        if (consume_if('}')) break;
        if (at_end()) return Err{error_here(ErrorKind::ExpectedMapEnd)};
        if (!comma) return Err{error_here(ErrorKind::ExpectedComma)};
        // Entries keep the order of the text, and a repeated key is stored as one more entry, not
        // merged or refused.
        MapEntry* entry = out ? &map.entries.emplace_back() : nullptr;
        TESMO_TRY_VOID(any_value(entry ? &entry->key : nullptr));
        TESMO_TRY_VOID(skip_ws());
        TESMO_TRY_VOID(expect(':', ErrorKind::ExpectedMapColon));
        TESMO_TRY_VOID(any_value(entry ? &entry->value : nullptr));
        TESMO_TRY_VOID(skip_ws());
        comma = consume_if(',');
      }
      leave();
      if (out) out->data = std::move(map);
      return {};
    }
    case '"': {
      std::string s = TESMO_TRY(string());
      if (out) out->data = String{std::move(s)};
      return {};
    }
    case '\'': {
      const char32_t ch = TESMO_TRY(character());
      if (out) out->data = Char{ch};
      return {};
    }
    default:
      break;
  }
  // The last test lets raw identifiers such as r#name through to the name case below.
  if (c == 'r' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == '"' || text_[pos_ + 1] == '#') &&
      !peek_identifier()) {
    std::string s = TESMO_TRY(string());
    if (out) out->data = String{std::move(s)};
    return {};
  }
  if (c == 'b' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
    const uint64_t b = TESMO_TRY(integer_bits(IntType::U8));
    if (out) out->data = Integer{false, b};
    return {};
  }
  if (c == 'b' && !peek_identifier()) {
    std::string s = TESMO_TRY(byte_string());
    if (out) out->data = Bytes{std::move(s)};
    return {};
  }
  // Has to come before the name case, or "inf" and "NaN" would be read as bare names.
  if (is_digit(c) || c == '+' || c == '-' || c == '.' || is_special_float())
    return number_value(out);
  if (check_word("true") || check_word("false")) {
    const bool b = TESMO_TRY(boolean());
    if (out) out->data = b;
    return {};
  }
  if (consume_word("None")) {
    if (out) out->data = Optional{};
    return {};
  }
  if (check_word("Some")) {
    const size_t after_name = pos_ + 4;
    pos_ = after_name;
    TESMO_TRY_VOID(skip_ws());
    if (peek_is('(')) {
      // Some counts as a nesting level of its own, so a long chain of Some(Some(...)) also runs
      // into the limit.
      TESMO_TRY_VOID(enter());
      ++pos_;
      TESMO_TRY_VOID(skip_ws());
      auto payload = std::make_shared<Value>();
      Value* target = out ? payload.get() : nullptr;
      bool fields = false;
      // With this extension a record inside Some may drop its own parentheses. A name followed by
      // a single ':' shows that form, so Some(x: 1, y: 2) holds an unnamed record with two fields.
      // The cursor goes back to the name afterwards, because record_fields() reads it again.
      if (has_extension(Extension::UnwrapVariantNewtypes) && peek_identifier()) {
        const size_t probe = pos_;
        (void)identifier();
        TESMO_TRY_VOID(skip_ws());
        fields = peek_is(':') && !(pos_ + 1 < text_.size() && text_[pos_ + 1] == ':');
        pos_ = probe;
      }
      if (fields) {
        // The bare fields of a record; the closing ')' is Some's own.
        TESMO_TRY_VOID(record_fields(target, {}));
      } else {
        TESMO_TRY_VOID(any_value(target));
        TESMO_TRY_VOID(skip_ws());
        // One comma may follow the payload. The payload itself is required: in "Some()" the ')' is
        // an unexpected character.
        consume_if(',');
        TESMO_TRY_VOID(skip_ws());
      }
      TESMO_TRY_VOID(expect(')', ErrorKind::ExpectedStructLikeEnd));
      leave();
      if (out) out->data = Optional{std::move(payload)};
      return {};
    }
    // "Some" without parentheses is a bare name.
    pos_ = after_name;
    if (out) out->data = Identifier{"Some"};
    return {};
  }
  if (peek_identifier()) {
    std::string_view name = TESMO_TRY(identifier());
    const size_t after_name = pos_;
    TESMO_TRY_VOID(skip_ws());
    if (peek_is('(')) return paren_value(out, std::string(name));
    // Without a '(' the name stands alone, and the blanks read while looking for one are given
    // back.
    pos_ = after_name;
    if (out) out->data = Identifier{std::string(name)};
    return {};
  }
  // The span is one byte wide, but the message shows the whole decoded character.
  Error e = error(ErrorKind::UnexpectedChar, pos_, pos_ + 1);
  size_t p = pos_;
  const int32_t ch = detail::decode_utf8(text_, p);
  std::string shown;
  detail::append_utf8(shown, ch < 0 ? U'\uFFFD' : static_cast<char32_t>(ch));
  e.found = "`" + shown + "`";
  return Err{std::move(e)};
}

// "(" at the cursor: the unit value, a tuple or a record, named or not.
ReadResult<void> Reader::paren_value(Value* out, std::string name) {
  TESMO_TRY_VOID(enter());
  ++pos_;
  TESMO_TRY_VOID(skip_ws());
  // Looks ahead for "name :" to tell a record from a tuple, then returns to the name: "(a: 1)" is
  // a record, "(a, 1)" a tuple whose first item is the bare name a.
  if (peek_identifier()) {
    const size_t probe = pos_;
    (void)identifier();
    TESMO_TRY_VOID(skip_ws());
    const bool is_field = peek_is(':');
    pos_ = probe;
    if (is_field) {
      TESMO_TRY_VOID(record_fields(out, std::move(name)));
      TESMO_TRY_VOID(expect(')', ErrorKind::ExpectedStructLikeEnd));
      leave();
      return {};
    }
  }
  Tuple tuple;
  tuple.name = std::move(name);
  bool comma = true;
  for (;;) {
    TESMO_TRY_VOID(skip_ws());
    if (consume_if(')')) break;
    if (at_end()) return Err{error_here(ErrorKind::ExpectedStructLikeEnd)};
    if (!comma) return Err{error_here(ErrorKind::ExpectedComma)};
    if (out) {
      TESMO_TRY_VOID(any_value(&tuple.items.emplace_back()));
    } else {
      TESMO_TRY_VOID(any_value(nullptr));
    }
    TESMO_TRY_VOID(skip_ws());
    comma = consume_if(',');
  }
  leave();
  if (out) {
    // Only a nameless "()" is the unit value. "Name()" stays a tuple with a name and no items, so
    // the name is not lost.
    if (tuple.name.empty() && tuple.items.empty())
      out->data = Unit{};
    else
      out->data = std::move(tuple);
  }
  return {};
}

// Fields up to (not including) the closing ')'.
ReadResult<void> Reader::record_fields(Value* out, std::string name) {
  Record record;
  record.name = std::move(name);
  bool comma = true;
  for (;;) {
    TESMO_TRY_VOID(skip_ws());
    // Leaves the ')' for the caller, as it may belong to the record itself or to an enclosing
    // Some. Field names are not compared, so repeated ones are all stored.
    if (peek_is(')')) break;
    if (at_end()) return Err{error_here(ErrorKind::ExpectedStructLikeEnd)};
    if (!comma) return Err{error_here(ErrorKind::ExpectedComma)};
    std::string_view field = TESMO_TRY(identifier());
    TESMO_TRY_VOID(skip_ws());
    TESMO_TRY_VOID(expect(':', ErrorKind::ExpectedMapColon));
    if (out) {
      NamedField& f = record.fields.emplace_back();
      f.name = std::string(field);
      TESMO_TRY_VOID(any_value(&f.value));
    } else {
      TESMO_TRY_VOID(any_value(nullptr));
    }
    TESMO_TRY_VOID(skip_ws());
    comma = consume_if(',');
  }
  if (out) out->data = std::move(record);
  return {};
}

// Decides between integer and float by looking ahead with local indexes only. The cursor stays at
// the start, sign included, because float_literal() and integer_bits() read the literal again from
// there.
ReadResult<void> Reader::number_value(Value* out) {
  const size_t start = pos_;
  // Decide between an integer and a float by what the literal holds.
  size_t p = pos_;
  if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
  bool is_float = false;
  if (text_.substr(p, 3) == "inf" || text_.substr(p, 3) == "NaN") {
    // Prefixed literals are left out of the float test, since 'e' and 'f' are digits in base 16:
    // 0x1e5 is an integer.
    is_float = true;
  } else if (!(p + 1 < text_.size() && text_[p] == '0' &&
               (text_[p + 1] == 'x' || text_[p + 1] == 'o' || text_[p + 1] == 'b'))) {
    size_t q = p;
    while (q < text_.size() && (is_digit(text_[q]) || text_[q] == '_')) ++q;
    // "1.0", "2e3" and "1f32" are floats by the first character behind their digits.
    if (q < text_.size() && (text_[q] == '.' || text_[q] == 'e' || text_[q] == 'E' ||
                             text_[q] == 'f'))
      is_float = true;
    // With no digits at all, as for a lone sign, the float reader reports the error. A leading
    // underscore goes to the integer reader.
    if (q == p && !(q < text_.size() && text_[q] == '_')) is_float = true;
  }
  if (is_float) {
    const bool single = [&] {
      // Only the suffix can say f32; the tree keeps every float as a double otherwise.
      size_t q = p;
      while (q < text_.size() && (is_ascii_alnum(text_[q]) || text_[q] == '.' ||
                                  text_[q] == '_' || text_[q] == '+' || text_[q] == '-'))
        ++q;
      const std::string_view lit = text_.substr(p, q - p);
      // A literal marked f32 is rounded to float before it is stored, so 0.1f32 is kept as about
      // 0.10000000149 and not as the nearest double to 0.1.
      return lit.size() >= 3 && lit.substr(lit.size() - 3) == "f32";
    }();
    const double v = TESMO_TRY(float_literal(single, start));
    if (out) out->data = Float{v};
    return {};
  }
  // Integers: read as the widest type of their sign, then check a suffix's own range.
  const bool negative = text_[start] == '-';
  size_t q = p;
  while (q < text_.size() && (is_ascii_alnum(text_[q]) || text_[q] == '_')) ++q;
  const std::string_view lit = text_.substr(p, q - p);
  // Without a suffix the sign picks the type, so positive literals may use the full unsigned range
  // up to 18446744073709551615.
  IntType type = negative ? IntType::I64 : IntType::U64;
  const size_t mark = lit.find_last_of("iu");
  if (mark != std::string_view::npos) {
    // A known suffix replaces the default type, so "200i8" is out of bounds. An unknown one keeps
    // the default, and integer_bits() then refuses it as a mismatch.
    for (int i = 0; i < 8; ++i)
      if (lit.substr(mark) == INT_INFO[i].suffix) type = static_cast<IntType>(i);
  }
  const uint64_t bits = TESMO_TRY(integer_bits(type));
  if (out) {
    // The top bit means a sign only for signed types; a large u64 has it set too and must stay
    // positive. For "-1" all bits are set, so the tree gets the negative flag with magnitude 1,
    // while "-0" is stored without the flag.
    const bool neg = INT_INFO[static_cast<int>(type)].is_signed && static_cast<int64_t>(bits) < 0;
    out->data = Integer{neg, neg ? ~bits + 1 : bits};
  }
  return {};
}

}  // namespace tesmo::notation
