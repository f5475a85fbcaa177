/*
 * Renders a TextureError either as a sentence for people or as a debug form naming its variant. In
 * both, kind decides which payload is read, and the other fields are ignored. debug_text only
 * wraps debug_form, which writes to a formatter so that the error can be nested in a larger debug
 * output.
 */
#include "texture/error.hpp"

#include "core/reflect/debug.hpp"

namespace tesmo {

std::string TextureError::text() const {
  switch (kind) {
    case Kind::UnsupportedFormat:
      return "Unsupported format!";
    case Kind::Io:
      return "An i/o error has occurred: " + detail;
    case Kind::Image:
      return "Image loading error " + detail;
    case Kind::FileLoadError:
      return "A file load error has occurred " + file_error.to_string();
  }
  // Reached only when kind holds none of the enumerators.
  return {};
}

std::string TextureError::debug_text() const {
  return render_debug([&](DebugFormatter& f) { debug_form(f, *this); });
}

// The operating system's and the codecs' errors reach us as messages; a message's own debug
// form is the quoted text.
void debug_form(DebugFormatter& f, const TextureError& error) {
  switch (error.kind) {
    case TextureError::Kind::UnsupportedFormat:
      f.write("UnsupportedFormat");
      return;
    case TextureError::Kind::Io:
      DebugTuple(f, "Io").value([&](DebugFormatter& g) { debug_quoted(g, error.detail); }).finish();
      return;
    case TextureError::Kind::Image:
      DebugTuple(f, "Image").value([&](DebugFormatter& g) { debug_quoted(g, error.detail); }).finish();
      return;
    case TextureError::Kind::FileLoadError:
      // The nested error supplies a finished debug form, so it is written without quotes.
      DebugTuple(f, "FileLoadError").value([&](DebugFormatter& g) { g.write(error.file_error.debug_text()); }).finish();
      return;
  }
}

}  // namespace tesmo
