// The error of every texture load and save.
#pragma once

#include <cstdint>
#include <string>

namespace tesmo {

struct TextureError {
  // Declaration order is the debug tag order.
  enum class Kind : uint32_t { UnsupportedFormat, Io, Image, FileLoadError };

  Kind kind = Kind::UnsupportedFormat;
  std::string detail;  // the inner error's text; empty for UnsupportedFormat

  static TextureError unsupported() { return {Kind::UnsupportedFormat, {}}; }
  static TextureError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static TextureError image(std::string text) { return {Kind::Image, std::move(text)}; }
  static TextureError file_load(std::string text) { return {Kind::FileLoadError, std::move(text)}; }

  // "Unsupported format!", "An i/o error has occurred: ...", "Image loading error ...",
  // "A file load error has occurred ...".
  std::string text() const;
  // UnsupportedFormat, or the variant name around its payload: Image("...").
  std::string debug_text() const;

  bool operator==(const TextureError&) const = default;
};

}  // namespace tesmo
