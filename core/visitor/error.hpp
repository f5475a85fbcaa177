// VisitError: the error of every visit and visitor operation, with its fixed display texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tesmo {

enum class VisitErrorKind : uint8_t {
  Multiple,
  Io,
  UnknownFieldType,
  FieldDoesNotExist,
  FieldAlreadyExists,
  RegionAlreadyExists,
  InvalidCurrentNode,
  FieldTypeDoesNotMatch,
  RegionDoesNotExist,
  NoActiveNode,
  NotSupportedFormat,
  InvalidName,
  TypeMismatch,
  RefCellAlreadyMutableBorrowed,
  User,
  UnexpectedRcNullIndex,
  PoisonedMutex,
  FileLoadError,
  ParseIntError,
  ParseFloatError,
  DecodeError,
  UuidError,
  Any,
};

// The error of a file access of other modules: an I/O error or a message of its own.
struct FileAccessError {
  enum class Kind : uint8_t { Io, Custom };
  Kind kind = Kind::Custom;
  std::string message;

  std::string to_string() const;   // "Io error: ..." or the message
  std::string debug_text() const;  // Io("...") or Custom("...")
  bool operator==(const FileAccessError&) const = default;
};

class VisitError {
 public:
  static VisitError multiple(std::vector<VisitError> errors);
  static VisitError io(std::string message);
  static VisitError unknown_field_type(uint8_t id);
  static VisitError field_does_not_exist(std::string path_and_name);
  static VisitError field_already_exists(std::string name);
  static VisitError region_already_exists(std::string name);
  static VisitError invalid_current_node();
  static VisitError field_type_does_not_match(std::string_view expected, std::string actual);
  static VisitError region_does_not_exist(std::string path_and_name);
  static VisitError no_active_node();
  static VisitError not_supported_format();
  static VisitError invalid_name();
  static VisitError type_mismatch(std::string_view expected, std::string_view actual);
  static VisitError ref_cell_already_mutable_borrowed();
  static VisitError user(std::string message);
  static VisitError unexpected_rc_null_index();
  static VisitError poisoned_mutex();
  static VisitError file_load_error(FileAccessError error);
  // The parse, decode and UUID errors carry the wrapped error's own text.
  static VisitError parse_int_error(std::string message);
  static VisitError parse_float_error(std::string message);
  static VisitError decode_error(std::string message);
  static VisitError uuid_error(std::string message);
  // Any other error, by its display text.
  static VisitError any(std::string display_text);

  // Out of line: every visit passes errors on, and their strings and lists are not worth
  // inlining into each of them.
  VisitError(const VisitError& other);
  VisitError(VisitError&& other) noexcept;
  VisitError& operator=(const VisitError& other);
  VisitError& operator=(VisitError&& other) noexcept;
  ~VisitError();

  VisitErrorKind kind() const { return kind_; }
  // The text payload: the name, path, message or wrapped text of the variant.
  const std::string& text() const { return text_; }
  const std::string& expected() const { return expected_; }
  const std::string& actual() const { return text_; }
  uint8_t type_id() const { return type_id_; }
  const std::vector<VisitError>& errors() const { return errors_; }
  const FileAccessError& file_error() const { return file_error_; }

  // Display text: "field does not exist: __ROOT__ > Body > Speed".
  std::string to_string() const;
  // Debug text: the variant's name with its payload, FieldAlreadyExists("Speed").
  std::string debug_text() const;

  bool operator==(const VisitError&) const = default;

 private:
  explicit VisitError(VisitErrorKind kind) : kind_(kind) {}

  VisitErrorKind kind_;
  uint8_t type_id_ = 0;
  std::string text_;
  std::string expected_;
  std::vector<VisitError> errors_;
  FileAccessError file_error_;
};

using VisitResult = Result<void, VisitError>;

}  // namespace tesmo
