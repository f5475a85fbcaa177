/*
 * Turns a notation error into text in two styles: a sentence for people, with or without its
 * position, and a debug line with the kind's name and the data it carries. Both read the same
 * Error members, which hold bare names; quoting happens only here. The kind names are generated
 * from the shared list, while the sentences are written by hand, so a new kind needs its own case
 * in message().
 */
#include "core/notation/error.hpp"

#include <fmt/format.h>

#include "core/notation/unicode.hpp"

namespace tesmo::notation {
namespace {

// Every name an error quotes stands between backticks; a name that only a raw identifier can
// spell gets its "r#" so the reader of the message can copy it into the text.
std::string backticked(std::string_view name) {
  if (detail::is_plain_identifier(name)) return fmt::format("`{}`", name);
  // For example, a name with a space in it, `my field`, is not a plain identifier and comes out as
  // `r#my field`.
  return fmt::format("`r#{}`", name);
}

// Ends the unknown variant message. Three names A, B and C give "expected one of `A`, `B`, or `C`
// instead"; one or two names get wordings of their own.
std::string name_list(const std::vector<std::string>& names) {
  if (names.empty()) return "there are no variants";
  if (names.size() == 1) return "expected " + backticked(names[0]) + " instead";
  if (names.size() == 2)
    return "expected either " + backticked(names[0]) + " or " + backticked(names[1]) + " instead";
  std::string out = "expected one of ";
  // Stops before the last name, which is added after the loop with "or" in front.
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    if (i) out += ", ";
    out += backticked(names[i]);
  }
  out += ", or " + backticked(names.back()) + " instead";
  return out;
}

}  // namespace

const char* error_kind_name(ErrorKind kind) {
  switch (kind) {
// Each listed kind becomes a case that returns its own spelling, so the names cannot drift from
// the enumeration.
#define TESMO_NOTATION_NAME(name) \
  case ErrorKind::name:           \
    return #name;
    TESMO_NOTATION_ERROR_KINDS(TESMO_NOTATION_NAME)
#undef TESMO_NOTATION_NAME
  }
  // Reached only by a value outside the enumeration, such as one cast from a number.
  return "?";
}

std::string Span::to_string() const {
  // A fault at a single position prints it once: "3:7" rather than "3:7-3:7".
  if (start == end) return fmt::format("{}:{}", start.line, start.column);
  return fmt::format("{}:{}-{}:{}", start.line, start.column, end.line, end.column);
}

std::string Error::message() const {
  using K = ErrorKind;
  // There is no default label, so compilers can warn when a listed kind has no sentence; such a
  // kind would fall through to "Unknown error".
  switch (kind) {
    case K::Eof: return "Unexpected end of input";
    case K::Utf8Error: return "Invalid UTF-8 in the text";
    case K::UnclosedBlockComment: return "Unclosed block comment";
    // Here `found` goes in as it is, without backticks, so whoever fills it supplies any quoting.
    // InvalidEscape does the same.
    case K::UnexpectedChar: return "Unexpected character " + found;
    case K::ExpectedAttribute: return "Expected an `#![enable(...)]` attribute";
    case K::ExpectedAttributeEnd: return "Expected closing `)]` after the extension attribute";
    case K::NoSuchExtension: return "No extension named " + backticked(found);
    case K::ExpectedIdentifier: return "Expected identifier";
    case K::ExpectedRawIdentifier: return "Expected an identifier after `r#`";
    case K::ExpectedStructLike: return "Expected opening `(`";
    case K::ExpectedNamedStructLike: return "Expected opening `(` for struct " + backticked(outer);
    case K::ExpectedStructName:
      return "Expected the explicit struct name " + backticked(outer) + ", but none was found";
    case K::ExpectedDifferentStructName:
      return "Expected struct " + backticked(expected) + " but found " + backticked(found);
    case K::ExpectedStructLikeEnd: return "Expected closing `)`";
    case K::ExpectedComma: return "Expected comma";
    case K::ExpectedMapColon: return "Expected colon";
    case K::ExpectedMap: return "Expected opening `{`";
    case K::ExpectedMapEnd: return "Expected closing `}`";
    case K::ExpectedArray: return "Expected opening `[`";
    case K::ExpectedArrayEnd: return "Expected closing `]`";
    case K::ExpectedDifferentLength:
      // `expected` is a ready phrase, not a name. With "3 elements" and a count of 1 the result is
      // "Expected 3 elements but found one element instead".
      return fmt::format("Expected {} but found {} instead", expected,
                         count == 0   ? std::string("zero elements")
                         : count == 1 ? std::string("one element")
                                      : fmt::format("{} elements", count));
    case K::DuplicateStructField:
      return "Unexpected duplicate field named " + backticked(field) + " in " + backticked(outer);
    case K::MissingStructField:
      return "Unexpected missing field named " + backticked(field) + " in " + backticked(outer);
    case K::NoSuchEnumVariant:
      return "Unexpected variant named " + backticked(found) + " in enum " + backticked(outer) + ", " +
             name_list(variants);
    case K::ExpectedOption: return "Expected option";
    case K::ExpectedUnit: return "Expected unit";
    case K::ExpectedString: return "Expected string";
    case K::ExpectedStringEnd: return "Expected end of string";
    case K::ExpectedByteString: return "Expected byte string";
    case K::ExpectedChar: return "Expected character";
    case K::ExpectedCharEnd: return "Expected end of character literal";
    case K::InvalidEscape: return "Invalid escape sequence " + found;
    case K::ExpectedBoolean: return "Expected boolean";
    case K::ExpectedInteger: return "Expected integer";
    case K::IntegerOutOfBounds: return "Integer is out of bounds";
    case K::InvalidIntegerDigit: {
      // The digit is a single code point and must be encoded as UTF-8 before it can join the text.
      // A 7 in base 2 gives "Invalid digit `7` for base 2 integers".
      std::string d;
      detail::append_utf8(d, digit);
      return fmt::format("Invalid digit `{}` for base {} integers", d, base);
    }
    case K::InvalidValueForType:
      return fmt::format("Expected a value of type {} but found `{}` instead", expected, found);
    case K::ExpectedFloat: return "Expected float";
    case K::FloatUnderscore: return "Unexpected underscore in float";
    case K::UnderscoreAtBeginning: return "Unexpected leading underscore in a number";
    case K::ExceededRecursionLimit: return "Exceeded the nesting limit of the text";
    case K::TrailingCharacters: return "Non-whitespace trailing characters";
    case K::InvalidIdentifier: return "Invalid identifier " + backticked(found);
  }
  return "Unknown error";
}

std::string Error::to_string() const { return span.to_string() + ": " + message(); }

std::string Error::debug_string() const {
  std::string data;
  // Skips empty members; the first one written opens the brace and later ones follow a comma. The
  // {:?} format quotes and escapes the value, so line breaks in it cannot split a log line.
  auto add = [&](std::string_view key, const std::string& value) {
    if (value.empty()) return;
    data += data.empty() ? " { " : ", ";
    data += fmt::format("{}: {:?}", key, value);
  };
  add("expected", expected);
  add("found", found);
  add("outer", outer);
  add("field", field);
  if (!variants.empty()) {
    std::string list;
    // The names are joined first and then quoted as one string: variants: "A, B".
    for (const auto& v : variants) list += (list.empty() ? "" : ", ") + v;
    add("variants", list);
  }
  // Zero is a valid count, so the kind, not the value, decides whether it is shown. The digit and
  // base below are chosen by kind too.
  if (kind == ErrorKind::ExpectedDifferentLength) add("count", std::to_string(count));
  if (kind == ErrorKind::InvalidIntegerDigit) {
    std::string d;
    detail::append_utf8(d, digit);
    add("digit", d);
    add("base", std::to_string(base));
  }
  // Closes the brace only if add() opened one; a kind without data prints just its name and span.
  if (!data.empty()) data += " }";
  return fmt::format("{}{} at {}", error_kind_name(kind), data, span.to_string());
}

}  // namespace tesmo::notation
