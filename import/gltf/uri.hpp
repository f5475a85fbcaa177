// What a glTF buffer or image `uri` names: embedded data, a file URI, a path relative to the
// model, or something unsupported. Only the text is looked at; every field is a slice of it.
#pragma once

#include <optional>
#include <string_view>

namespace tesmo {

enum class UriKind : uint8_t { File, Data, Relative, Unsupported };

struct ParsedUri {
  std::string_view uri;
  std::string_view rest;                   // after the first ':', else the whole text
  std::optional<std::string_view> scheme;  // before the first ':'
  std::string_view header;                 // Data: rest before its first ','
  std::optional<std::string_view> payload; // Data: rest after its first ','
  UriKind kind = UriKind::Relative;
};

// Byte-exact, case-sensitive schemes "data" and "file"; an empty or one-letter scheme is
// Unsupported like any other.
ParsedUri parse_uri(std::string_view uri);

}  // namespace tesmo
