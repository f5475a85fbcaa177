/*
 * Builds visitor errors and turns them into text. Each factory sets a kind and fills just the
 * payload fields that kind uses, and the two formatters later switch on the kind to decide which
 * fields to read. The text field is shared: it holds the message for most kinds but the actual
 * type for the two mismatch kinds. to_string gives readable prose, while debug_text gives the
 * kind's name with its payload in a structured form. Both recurse through nested errors, so a new
 * kind needs matching work in its factory and in both formatters.
 */
#include "core/visitor/error.hpp"

#include <fmt/format.h>

#include "core/reflect/debug.hpp"
#include "core/visitor/field_kind.hpp"

namespace tesmo {

// Copies are deep, since the nested errors in errors_ are copied recursively. The noexcept move
// lets a std::vector of errors move its elements when it grows instead of copying those trees.
VisitError::VisitError(const VisitError& other) = default;
VisitError::VisitError(VisitError&& other) noexcept = default;
VisitError& VisitError::operator=(const VisitError& other) = default;
VisitError& VisitError::operator=(VisitError&& other) noexcept = default;
VisitError::~VisitError() = default;

// The Io kind gets a prefix; other kinds return the message unchanged.
std::string FileAccessError::to_string() const {
  return kind == Kind::Io ? "Io error: " + message : message;
}

// Anything that isn't Io is labelled Custom, so a third kind would need its own branch here.
std::string FileAccessError::debug_text() const {
  return (kind == Kind::Io ? "Io(" : "Custom(") + quoted_debug_text(message) + ")";
}

// Generates the factories for kinds without a payload: TESMO_SIMPLE(invalid_name, InvalidName)
// defines VisitError::invalid_name(). TESMO_TEXT below does the same for kinds that carry one
// message, which is moved into text_. Both macros are undefined after use so they can't leak into
// later code.
#define TESMO_SIMPLE(fn, kind) \
  VisitError VisitError::fn() { return VisitError(VisitErrorKind::kind); }
TESMO_SIMPLE(invalid_current_node, InvalidCurrentNode)
TESMO_SIMPLE(no_active_node, NoActiveNode)
TESMO_SIMPLE(not_supported_format, NotSupportedFormat)
TESMO_SIMPLE(invalid_name, InvalidName)
TESMO_SIMPLE(ref_cell_already_mutable_borrowed, RefCellAlreadyMutableBorrowed)
TESMO_SIMPLE(unexpected_rc_null_index, UnexpectedRcNullIndex)
TESMO_SIMPLE(poisoned_mutex, PoisonedMutex)
#undef TESMO_SIMPLE

#define TESMO_TEXT(fn, kind)                          \
  VisitError VisitError::fn(std::string text) {       \
    VisitError e(VisitErrorKind::kind);               \
    e.text_ = std::move(text);                        \
    return e;                                         \
  }
TESMO_TEXT(io, Io)
TESMO_TEXT(field_does_not_exist, FieldDoesNotExist)
TESMO_TEXT(field_already_exists, FieldAlreadyExists)
TESMO_TEXT(region_already_exists, RegionAlreadyExists)
TESMO_TEXT(region_does_not_exist, RegionDoesNotExist)
TESMO_TEXT(user, User)
TESMO_TEXT(parse_int_error, ParseIntError)
TESMO_TEXT(parse_float_error, ParseFloatError)
TESMO_TEXT(decode_error, DecodeError)
TESMO_TEXT(uuid_error, UuidError)
TESMO_TEXT(any, Any)
#undef TESMO_TEXT

VisitError VisitError::multiple(std::vector<VisitError> errors) {
  // An empty list is accepted and still yields a Multiple error, printed as "multiple errors:[]".
  VisitError e(VisitErrorKind::Multiple);
  e.errors_ = std::move(errors);
  return e;
}

VisitError VisitError::unknown_field_type(uint8_t id) {
  VisitError e(VisitErrorKind::UnknownFieldType);
  e.type_id_ = id;
  return e;
}

VisitError VisitError::field_type_does_not_match(std::string_view expected, std::string actual) {
  VisitError e(VisitErrorKind::FieldTypeDoesNotMatch);
  // The expected name is copied into the error, so the caller's view may expire afterwards; the
  // actual name is taken by value and moved.
  e.expected_ = expected;
  e.text_ = std::move(actual);
  return e;
}

// Fills the same two fields as field_type_does_not_match, but copies both names because both
// arrive as views.
VisitError VisitError::type_mismatch(std::string_view expected, std::string_view actual) {
  VisitError e(VisitErrorKind::TypeMismatch);
  e.expected_ = expected;
  e.text_ = actual;
  return e;
}

VisitError VisitError::file_load_error(FileAccessError error) {
  VisitError e(VisitErrorKind::FileLoadError);
  e.file_error_ = std::move(error);
  return e;
}

// The switch has no default, so compilers can warn when a new kind lacks a case. The empty string
// at the end is reached only for a value outside the listed kinds.
std::string VisitError::to_string() const {
  switch (kind_) {
    case VisitErrorKind::Multiple: {
      std::string out = "multiple errors:[";
      // Each entry ends with a semicolon, the last one included: invalid_name and no_active_node
      // give "multiple errors:[invalid name;no active node;]".
      for (const auto& e : errors_) out += e.to_string() + ";";
      return out + "]";
    }
    case VisitErrorKind::Io: return "io error: " + text_;
    case VisitErrorKind::UnknownFieldType: return fmt::format("unknown field type {}", type_id_);
    case VisitErrorKind::FieldDoesNotExist: return "field does not exist: " + text_;
    case VisitErrorKind::FieldAlreadyExists: return "field already exists " + text_;
    case VisitErrorKind::RegionAlreadyExists: return "region already exists " + text_;
    case VisitErrorKind::InvalidCurrentNode: return "invalid current node";
    case VisitErrorKind::FieldTypeDoesNotMatch:
      return "field type does not match. expected: " + expected_ + ", actual: " + text_;
    case VisitErrorKind::RegionDoesNotExist: return "region does not exist: " + text_;
    case VisitErrorKind::NoActiveNode: return "no active node";
    case VisitErrorKind::NotSupportedFormat: return "not supported format";
    case VisitErrorKind::InvalidName: return "invalid name";
    case VisitErrorKind::TypeMismatch:
      return "type mismatch. expected: " + expected_ + ", actual: " + text_;
    case VisitErrorKind::RefCellAlreadyMutableBorrowed: return "ref cell already mutable borrowed";
    case VisitErrorKind::User: return "user defined error: " + text_;
    case VisitErrorKind::UnexpectedRcNullIndex: return "unexpected rc null index";
    case VisitErrorKind::PoisonedMutex: return "attempt to lock poisoned mutex";
    // Uses the debug form of the file error, so an Io failure reads "file load error: Io(...)" and
    // not "Io error: ...".
    case VisitErrorKind::FileLoadError: return "file load error: " + file_error_.debug_text();
    case VisitErrorKind::ParseIntError: return "unable to parse integer: " + text_;
    case VisitErrorKind::ParseFloatError: return "unable to parse float: " + text_;
    case VisitErrorKind::DecodeError: return "base64 decoding error: " + text_;
    case VisitErrorKind::UuidError: return "uuid error: " + text_;
    // The message stands alone here, without a prefix naming the kind.
    case VisitErrorKind::Any: return text_;
  }
  return {};
}

std::string VisitError::debug_text() const {
  // Indexed by the numeric value of kind_, so the order must match the enumerators of
  // VisitErrorKind. A kind added without an entry at the same position would shift the names or
  // read past the end.
  static constexpr std::string_view NAMES[] = {
      "Multiple",           "Io",
      "UnknownFieldType",   "FieldDoesNotExist",
      "FieldAlreadyExists", "RegionAlreadyExists",
      "InvalidCurrentNode", "FieldTypeDoesNotMatch",
      "RegionDoesNotExist", "NoActiveNode",
      "NotSupportedFormat", "InvalidName",
      "TypeMismatch",       "RefCellAlreadyMutableBorrowed",
      "User",               "UnexpectedRcNullIndex",
      "PoisonedMutex",      "FileLoadError",
      "ParseIntError",      "ParseFloatError",
      "DecodeError",        "UuidError",
      "Any"};
  std::string out(NAMES[static_cast<size_t>(kind_)]);
  switch (kind_) {
    case VisitErrorKind::Multiple: {
      out += "([";
      // The separator goes before every entry but the first, so two errors give
      // "Multiple([InvalidName, NoActiveNode])".
      for (size_t i = 0; i < errors_.size(); ++i) out += (i ? ", " : "") + errors_[i].debug_text();
      return out + "])";
    }
    case VisitErrorKind::UnknownFieldType: return out + fmt::format("({})", type_id_);
    case VisitErrorKind::FieldTypeDoesNotMatch:
    case VisitErrorKind::TypeMismatch:
      return out + " { expected: " + quoted_debug_text(expected_) +
             ", actual: " + quoted_debug_text(text_) + " }";
    case VisitErrorKind::FileLoadError: return out + "(" + file_error_.debug_text() + ")";
    case VisitErrorKind::Io:
    case VisitErrorKind::FieldDoesNotExist:
    case VisitErrorKind::FieldAlreadyExists:
    case VisitErrorKind::RegionAlreadyExists:
    case VisitErrorKind::RegionDoesNotExist:
    case VisitErrorKind::User:
    case VisitErrorKind::ParseIntError:
    case VisitErrorKind::ParseFloatError:
    case VisitErrorKind::DecodeError:
    case VisitErrorKind::UuidError:
    case VisitErrorKind::Any: return out + "(" + quoted_debug_text(text_) + ")";
    // Kinds without a payload print as the bare name. A new kind that carries data would also land
    // here and lose it silently unless it gets a case above.
    default: return out;
  }
}

}  // namespace tesmo
