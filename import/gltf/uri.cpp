/*
 * Splits a URI at its first ':' and, for "data", the remainder at its first ','; nothing is
 * decoded or copied, so the caller's text must outlive the result.
 */
#include "import/gltf/uri.hpp"

namespace tesmo {

ParsedUri parse_uri(std::string_view uri) {
  ParsedUri p;
  p.uri = uri;
  const size_t colon = uri.find(':');
  if (colon == std::string_view::npos) {
    p.rest = uri;
    p.kind = UriKind::Relative;
    return p;
  }
  p.scheme = uri.substr(0, colon);
  p.rest = uri.substr(colon + 1);
  if (*p.scheme == "data") {
    p.kind = UriKind::Data;
    const size_t comma = p.rest.find(',');
    // Without a comma `payload` stays unset, while "data:x," sets it to an empty view.
    if (comma == std::string_view::npos) {
      p.header = p.rest;
    } else {
      p.header = p.rest.substr(0, comma);
      p.payload = p.rest.substr(comma + 1);
    }
  } else if (*p.scheme == "file") {
    p.kind = UriKind::File;
  } else {
    p.kind = UriKind::Unsupported;
  }
  return p;
}

}  // namespace tesmo
