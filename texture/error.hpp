// The error of every texture load and save.
#pragma once

#include <cstdint>
#include <string>

#include "core/visitor/error.hpp"

namespace tesmo {

class DebugFormatter;

struct TextureError {
  // Declaration order is the debug tag order.
  enum class Kind : uint32_t { UnsupportedFormat, Io, Image, FileLoadError };

  Kind kind = Kind::UnsupportedFormat;
  std::string detail;          // the operating system's or the codec's message (Io, Image)
  FileAccessError file_error;  // FileLoadError only

  static TextureError unsupported() { return {Kind::UnsupportedFormat, {}, {}}; }
  static TextureError io(std::string text) { return {Kind::Io, std::move(text), {}}; }
  static TextureError image(std::string text) { return {Kind::Image, std::move(text), {}}; }
  static TextureError file_load(FileAccessError error) { return {Kind::FileLoadError, {}, std::move(error)}; }

  // "Unsupported format!", "An i/o error has occurred: ...", "Image loading error ...",
  // "A file load error has occurred ...".
  std::string text() const;
  // UnsupportedFormat, or the variant name around its payload's own debug form:
  // Image("..."), FileLoadError(Io("...")).
  std::string debug_text() const;

  bool operator==(const TextureError&) const = default;
};

void debug_form(DebugFormatter& f, const TextureError& error);

}  // namespace tesmo
