// FbxError: the error of every step of the FBX import, from the first byte read to the last
// node converted, with the texts the model loader reports.
#pragma once

#include <cstdint>
#include <string>

#include "core/visitor/error.hpp"

namespace tesmo {

class DebugFormatter;

struct FbxError {
  // Declaration order is the debug tag order.
  enum class Kind : uint8_t {
    Io,
    UnknownAttributeType,
    InvalidNullRecord,
    InvalidString,
    Custom,
    UnsupportedVersion,
    InvalidPoolHandle,
    UnexpectedType,
    IndexOutOfBounds,
    UnableToFindBone,
    UnableToRemapModelToNode,
    InvalidMapping,
    InvalidReference,
    FileLoadError,
  };

  Kind kind = Kind::Custom;
  std::string text;            // Io: the I/O error's text; Custom: the message; UnknownAttributeType: the record
  int64_t number = 0;          // UnknownAttributeType: the type code; UnsupportedVersion: the version
  FileAccessError file_error;  // FileLoadError only

  static FbxError io(std::string text) { return {Kind::Io, std::move(text), 0, {}}; }
  // What every read past the end of the data gives.
  static FbxError end_of_data() { return io("failed to fill whole buffer"); }
  static FbxError unknown_attribute_type(uint8_t code, std::string record = {}) {
    return {Kind::UnknownAttributeType, std::move(record), code, {}};
  }
  static FbxError custom(std::string text) { return {Kind::Custom, std::move(text), 0, {}}; }
  static FbxError unsupported_version(int32_t version) { return {Kind::UnsupportedVersion, {}, version, {}}; }
  static FbxError file_load(FileAccessError error) { return {Kind::FileLoadError, {}, 0, std::move(error)}; }
  static FbxError of(Kind kind) { return {kind, {}, 0, {}}; }

  // The display text: "FBX: Io error: ...", "FBX: Version is not supported: 7000",
  // "FBX: Unknown or unsupported attribute type 90 ('Z') in record \"Props\"", ...
  std::string message() const;
  // The variant name, with its payload in parentheses: Custom("..."), UnsupportedVersion(7000).
  std::string debug_text() const;

  bool operator==(const FbxError&) const = default;
};

// A lookup or conversion text that leaves an FBX operation.
inline FbxError error_from_message(std::string text) { return FbxError::custom(std::move(text)); }

void debug_form(DebugFormatter& f, const FbxError& error);

}  // namespace tesmo
