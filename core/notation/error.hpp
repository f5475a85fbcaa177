// Errors of the structured text notation's reader and writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tesmo::notation {

// One list drives the enumeration, the kind names of the debug form and the tests.
#define TESMO_NOTATION_ERROR_KINDS(X) \
  X(Eof)                              \
  X(Utf8Error)                        \
  X(UnclosedBlockComment)             \
  X(UnexpectedChar)                   \
  X(ExpectedAttribute)                \
  X(ExpectedAttributeEnd)             \
  X(NoSuchExtension)                  \
  X(ExpectedIdentifier)               \
  X(ExpectedRawIdentifier)            \
  X(ExpectedStructLike)               \
  X(ExpectedNamedStructLike)          \
  X(ExpectedStructName)               \
  X(ExpectedDifferentStructName)      \
  X(ExpectedStructLikeEnd)            \
  X(ExpectedComma)                    \
  X(ExpectedMapColon)                 \
  X(ExpectedMap)                      \
  X(ExpectedMapEnd)                   \
  X(ExpectedArray)                    \
  X(ExpectedArrayEnd)                 \
  X(ExpectedDifferentLength)          \
  X(DuplicateStructField)             \
  X(MissingStructField)               \
  X(NoSuchEnumVariant)                \
  X(ExpectedOption)                   \
  X(ExpectedUnit)                     \
  X(ExpectedString)                   \
  X(ExpectedStringEnd)                \
  X(ExpectedByteString)               \
  X(ExpectedChar)                     \
  X(ExpectedCharEnd)                  \
  X(InvalidEscape)                    \
  X(ExpectedBoolean)                  \
  X(ExpectedInteger)                  \
  X(IntegerOutOfBounds)               \
  X(InvalidIntegerDigit)              \
  X(InvalidValueForType)              \
  X(ExpectedFloat)                    \
  X(FloatUnderscore)                  \
  X(UnderscoreAtBeginning)            \
  X(ExceededRecursionLimit)           \
  X(TrailingCharacters)               \
  X(InvalidIdentifier)

enum class ErrorKind : uint8_t {
#define TESMO_NOTATION_ENUM(name) name,
  TESMO_NOTATION_ERROR_KINDS(TESMO_NOTATION_ENUM)
#undef TESMO_NOTATION_ENUM
};

const char* error_kind_name(ErrorKind kind);

// A place in the text: line and column, both counted from 1; columns count characters.
struct Position {
  uint32_t line = 1;
  uint32_t column = 1;
  bool operator==(const Position&) const = default;
};

// The span of a fault: from start to end. Writer errors have no span (both 1:1).
struct Span {
  Position start;
  Position end;
  bool operator==(const Span&) const = default;
  // "l:c" when start and end coincide, else "l:c-l:c".
  std::string to_string() const;
};

struct Error {
  ErrorKind kind = ErrorKind::Eof;
  Span span;
  // What the kind carries; unused members stay empty. Names are stored bare: the message adds
  // the backticks and, for names that are not plain identifiers, the "r#".
  std::string expected;  // expected name or type description (DifferentStructName, ValueForType, Length)
  std::string found;     // name or text found
  std::string outer;     // record, variant or enumeration that the error concerns
  std::string field;     // field of Missing/DuplicateStructField
  std::vector<std::string> variants;  // NoSuchEnumVariant: the allowed names, in order
  uint64_t count = 0;    // ExpectedDifferentLength: elements found
  uint32_t base = 0;     // InvalidIntegerDigit
  char32_t digit = 0;    // InvalidIntegerDigit

  // The message without the position, e.g. "Expected comma".
  std::string message() const;
  // The position and the message: "3:7: Expected comma" or "3:7-3:9: Expected comma".
  std::string to_string() const;
  // Kind name, the data it carries and the span, for logs that show an error's code:
  // "ExpectedComma at 3:7".
  std::string debug_string() const;

  bool operator==(const Error&) const = default;
};

}  // namespace tesmo::notation
