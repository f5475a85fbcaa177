#include "texture/error.hpp"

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
      return "A file load error has occurred " + detail;
  }
  return {};
}

std::string TextureError::debug_text() const {
  switch (kind) {
    case Kind::UnsupportedFormat:
      return "UnsupportedFormat";
    case Kind::Io:
      return "Io(" + detail + ")";
    case Kind::Image:
      return "Image(" + detail + ")";
    case Kind::FileLoadError:
      return "FileLoadError(" + detail + ")";
  }
  return {};
}

}  // namespace tesmo
