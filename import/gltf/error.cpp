/*
 * Turns the glTF import's error values into text and decodes base64 with an error that says which
 * byte failed. Each error has two renderings: to_string gives a message to read, and debug_text
 * gives the variant name with its payload in parentheses. A load error can hold a material or
 * surface error, and these can hold further errors, so both renderings pass the call down to the
 * error that the kind selects. Only the fields belonging to the current kind are read; the others
 * may just hold their defaults.
 */
#include "import/gltf/error.hpp"

#include <fmt/format.h>

#include "resource/path.hpp"

namespace tesmo {

// The byte is a uint8_t, which fmt prints as a number: a '%' at index 4 gives "Invalid symbol 37,
// offset 4.". For InvalidLength the offset field is the whole input length, not a position.
std::string GltfBase64Error::to_string() const {
  switch (error.kind) {
    case Base64Error::Kind::InvalidSymbol: return fmt::format("Invalid symbol {}, offset {}.", byte, error.offset);
    case Base64Error::Kind::InvalidLength: return fmt::format("Invalid input length: {}", error.offset);
    case Base64Error::Kind::InvalidLastSymbol:
      return fmt::format("Invalid last symbol {}, offset {}.", byte, error.offset);
    case Base64Error::Kind::InvalidPadding: return "Invalid padding";
  }
  // Reached only if kind holds a value outside the enumerators. Leaving out a default case lets
  // the compiler warn when a new kind is not handled.
  return "Invalid padding";
}

// The offset comes before the byte here, the reverse of to_string: the same '%' at index 4 gives
// "InvalidByte(4, 37)".
std::string GltfBase64Error::debug_text() const {
  switch (error.kind) {
    case Base64Error::Kind::InvalidSymbol: return fmt::format("InvalidByte({}, {})", error.offset, byte);
    case Base64Error::Kind::InvalidLength: return fmt::format("InvalidLength({})", error.offset);
    case Base64Error::Kind::InvalidLastSymbol: return fmt::format("InvalidLastSymbol({}, {})", error.offset, byte);
    case Base64Error::Kind::InvalidPadding: return "InvalidPadding";
  }
  return "InvalidPadding";
}

// On failure the decoder's error is copied and completed from the input, because the error alone
// holds a position but not the byte found there. The byte stays 0 for the length kind and for an
// offset at or past the end of the text; the bounds check prevents a read beyond the view. The
// cast keeps bytes above 127 positive where char is signed, so 0xC3 prints as 195. Equality
// compares the byte too, even for the padding kind, whose text does not show it.
Result<std::vector<uint8_t>, GltfBase64Error> gltf_base64_decode(std::string_view text) {
  auto decoded = base64_decode(text);
  if (decoded.is_ok()) return std::move(decoded).value();
  GltfBase64Error e{decoded.error(), 0};
  // The length kind keeps the input length in its offset.
  if (e.error.kind == Base64Error::Kind::InvalidLength) e.error.offset = text.size();
  else if (e.error.offset < text.size()) e.byte = static_cast<uint8_t>(text[e.error.offset]);
  return Err{e};
}

std::string_view topology_text(TriangleTopology topology) {
  switch (topology) {
    case TriangleTopology::Triangles: return "triangles";
    case TriangleTopology::TriangleStrip: return "triangle strip";
    case TriangleTopology::TriangleFan: return "triangle fan";
  }
  return "triangles";
}

std::string_view topology_name(TriangleTopology topology) {
  switch (topology) {
    case TriangleTopology::Triangles: return "Triangles";
    case TriangleTopology::TriangleStrip: return "TriangleStrip";
    case TriangleTopology::TriangleFan: return "TriangleFan";
  }
  return "Triangles";
}

namespace {

// Supplies the message of the surface error's Int kind; too_large, for example, sets PosOverflow.
std::string_view int_error_text(IntErrorKind kind) {
  switch (kind) {
    case IntErrorKind::PosOverflow: return "number too large to fit in target type";
    case IntErrorKind::NegOverflow: return "number too small to fit in target type";
    case IntErrorKind::Zero: return "number would be zero for non-zero type";
    case IntErrorKind::NotAPowerOfTwo: return "number is not a power of two";
  }
  return "number too large to fit in target type";
}

std::string_view int_error_name(IntErrorKind kind) {
  switch (kind) {
    case IntErrorKind::PosOverflow: return "PosOverflow";
    case IntErrorKind::NegOverflow: return "NegOverflow";
    case IntErrorKind::Zero: return "Zero";
    case IntErrorKind::NotAPowerOfTwo: return "NotAPowerOfTwo";
  }
  return "PosOverflow";
}

}  // namespace

// InvalidBoneIndex leaves out the joint value here; only debug_text shows it.
std::string GltfSurfaceError::to_string() const {
  switch (kind) {
    case Kind::CountMismatch: return "Count mismatch";
    case Kind::MissingPosition: return "Missing position";
    case Kind::MissingBoneWeight: return "Missing bone weight";
    case Kind::MissingBoneIndex: return "Missing bone index";
    case Kind::InvalidBoneIndex: return "Invalid bone index";
    case Kind::InvalidMode: return "Invalid mode";
    case Kind::InvalidIndex: return "Invalid index";
    // The conversion is spelled out because a string_view does not convert to std::string
    // implicitly.
    case Kind::Int: return std::string(int_error_text(int_error));
    case Kind::InvalidVertexCount:
      return fmt::format("Cannot have {} vertices {}.", count, topology_text(topology));
    case Kind::Validation: return validation.to_string();
    case Kind::Fetch: return fetch.to_string();
  }
  // An unlisted kind gives an empty string, unlike the enum helpers above, which fall back to a
  // fixed name.
  return {};
}

// The count field has two meanings: the joint value for InvalidBoneIndex and the number of
// vertices for InvalidVertexCount.
std::string GltfSurfaceError::debug_text() const {
  switch (kind) {
    case Kind::CountMismatch: return "CountMismatch";
    case Kind::MissingPosition: return "MissingPosition";
    case Kind::MissingBoneWeight: return "MissingBoneWeight";
    case Kind::MissingBoneIndex: return "MissingBoneIndex";
    case Kind::InvalidBoneIndex: return fmt::format("InvalidBoneIndex({})", count);
    case Kind::InvalidMode: return "InvalidMode";
    case Kind::InvalidIndex: return "InvalidIndex";
    // Two wrappers surround the name, so too_large() reads "Int(TryFromIntError(PosOverflow))".
    case Kind::Int: return fmt::format("Int(TryFromIntError({}))", int_error_name(int_error));
    case Kind::InvalidVertexCount:
      return fmt::format("InvalidVertexCount({}, {})", topology_name(topology), count);
    case Kind::Validation: return "Validation(" + validation.debug_text() + ")";
    case Kind::Fetch: return "Fetch(" + fetch.debug_text() + ")";
  }
  return {};
}

// The carried error types name their display method differently: display_text, to_string and text.
std::string GltfMaterialError::to_string() const {
  switch (kind) {
    case Kind::ShaderLoadFailed: return "Shader load failed";
    case Kind::InvalidIndex: return "Invalid material index";
    case Kind::UnsupportedURI: return "Unsupported material URI " + path_quoted(text);
    case Kind::TextureNotFound: return "Texture not found: " + path_quoted(text);
    case Kind::Load: return load.display_text();
    case Kind::Base64: return base64.to_string();
    case Kind::Texture: return texture.text();
  }
  return {};
}

std::string GltfMaterialError::debug_text() const {
  switch (kind) {
    case Kind::ShaderLoadFailed: return "ShaderLoadFailed";
    case Kind::InvalidIndex: return "InvalidIndex";
    case Kind::UnsupportedURI: return "UnsupportedURI(" + path_quoted(text) + ")";
    case Kind::TextureNotFound: return "TextureNotFound(" + path_quoted(text) + ")";
    case Kind::Load: return "Load(" + load.debug_text() + ")";
    case Kind::Base64: return "Base64(" + base64.debug_text() + ")";
    case Kind::Texture: return "Texture(" + texture.debug_text() + ")";
  }
  return {};
}

// Carried errors are shown without a prefix, so a base64 failure reads the same whether it came
// from the load itself or from a material; debug_text tells them apart.
std::string GltfLoadError::to_string() const {
  switch (kind) {
    case Kind::InvalidIndex: return "Invalid index";
    case Kind::InvalidPath: return "Invalid path";
    case Kind::UnsupportedURI: return "Unsupported URL " + path_quoted(text);
    case Kind::MissingEmbeddedBin: return "Missing embedded bin";
    // The reader's message is returned as it is; debug_text quotes it.
    case Kind::Gltf: return text;
    case Kind::Texture: return texture.text();
    case Kind::File: return file.to_string();
    case Kind::Base64: return base64.to_string();
    case Kind::Load: return load.display_text();
    case Kind::Material: return material.to_string();
    case Kind::Surface: return surface.to_string();
    case Kind::JSON: return text;
  }
  return {};
}

// The nesting shows the route an error took: a base64 input of length 5 refused for its length
// gives "Base64(InvalidLength(5))" directly and "Material(Base64(InvalidLength(5)))" through a
// material.
std::string GltfLoadError::debug_text() const {
  switch (kind) {
    case Kind::InvalidIndex: return "InvalidIndex";
    case Kind::InvalidPath: return "InvalidPath";
    case Kind::UnsupportedURI: return "UnsupportedURI(" + path_quoted(text) + ")";
    case Kind::MissingEmbeddedBin: return "MissingEmbeddedBin";
    case Kind::Gltf: return "Gltf(" + path_quoted(text) + ")";
    case Kind::Texture: return "Texture(" + texture.debug_text() + ")";
    case Kind::File: return "File(" + file.debug_text() + ")";
    case Kind::Base64: return "Base64(" + base64.debug_text() + ")";
    case Kind::Load: return "Load(" + load.debug_text() + ")";
    case Kind::Material: return "Material(" + material.debug_text() + ")";
    case Kind::Surface: return "Surface(" + surface.debug_text() + ")";
    case Kind::JSON: return "JSON(" + path_quoted(text) + ")";
  }
  return {};
}

}  // namespace tesmo
