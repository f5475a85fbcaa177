// The errors of the glTF import: one for a primitive that does not become surface data, one for a
// texture or material, and the load error every step reports through.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/base64.hpp"
#include "core/visitor/error.hpp"
#include "resource/state.hpp"
#include "scene/mesh/buffer.hpp"
#include "texture/error.hpp"

namespace tesmo {

// A decoding failure of base64 data, with the byte it stopped at (shown for the symbol kinds).
struct GltfBase64Error {
  Base64Error error;
  uint8_t byte = 0;

  // "Invalid symbol 37, offset 4.", "Invalid input length: 5", "Invalid last symbol 66, offset 3.",
  // "Invalid padding".
  std::string to_string() const;
  std::string debug_text() const;
  bool operator==(const GltfBase64Error&) const = default;
};
// Decodes standard base64; the error keeps the byte at its offset.
Result<std::vector<uint8_t>, GltfBase64Error> gltf_base64_decode(std::string_view text);

// Why an integer did not fit where it had to go.
enum class IntErrorKind : uint8_t { PosOverflow, NegOverflow, Zero, NotAPowerOfTwo };

enum class TriangleTopology : uint8_t { Triangles = 0, TriangleStrip = 1, TriangleFan = 2 };
std::string_view topology_text(TriangleTopology topology);  // "triangles", "triangle strip", ...
std::string_view topology_name(TriangleTopology topology);  // "Triangles", ...

struct GltfSurfaceError {
  enum class Kind : uint8_t {
    CountMismatch,
    MissingPosition,
    MissingBoneWeight,
    MissingBoneIndex,
    InvalidBoneIndex,
    InvalidMode,
    InvalidIndex,
    Int,
    InvalidVertexCount,
    Validation,
    Fetch,
  };
  Kind kind = Kind::CountMismatch;
  IntErrorKind int_error = IntErrorKind::PosOverflow;  // Int
  TriangleTopology topology = TriangleTopology::Triangles;  // InvalidVertexCount
  uint32_t count = 0;  // InvalidVertexCount; InvalidBoneIndex: the joint value
  LayoutValidationError validation;  // Validation
  AttributeFetchError fetch;  // Fetch

  static GltfSurfaceError of(Kind kind) {
    GltfSurfaceError e;
    e.kind = kind;
    return e;
  }
  static GltfSurfaceError invalid_vertex_count(TriangleTopology topology, uint32_t count) {
    GltfSurfaceError e = of(Kind::InvalidVertexCount);
    e.topology = topology;
    e.count = count;
    return e;
  }
  static GltfSurfaceError too_large() {
    GltfSurfaceError e = of(Kind::Int);
    e.int_error = IntErrorKind::PosOverflow;
    return e;
  }

  std::string to_string() const;
  std::string debug_text() const;
  bool operator==(const GltfSurfaceError&) const = default;
};

struct GltfMaterialError {
  enum class Kind : uint8_t { ShaderLoadFailed, InvalidIndex, UnsupportedURI, TextureNotFound, Load, Base64, Texture };
  Kind kind = Kind::ShaderLoadFailed;
  std::string text;  // UnsupportedURI, TextureNotFound
  LoadError load;  // Load
  GltfBase64Error base64;  // Base64
  TextureError texture;  // Texture

  static GltfMaterialError of(Kind kind, std::string text = {}) {
    GltfMaterialError e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
  }

  std::string to_string() const;
  std::string debug_text() const;
};

struct GltfLoadError {
  // The tag order of the error.
  enum class Kind : uint8_t {
    InvalidIndex,
    InvalidPath,
    UnsupportedURI,
    MissingEmbeddedBin,
    Gltf,
    Texture,
    File,
    Base64,
    Load,
    Material,
    Surface,
    JSON,
  };
  Kind kind = Kind::InvalidIndex;
  std::string text;  // UnsupportedURI (the URI), Gltf and JSON (the reader's message)
  TextureError texture;
  FileAccessError file;
  GltfBase64Error base64;
  LoadError load;
  GltfMaterialError material;
  GltfSurfaceError surface;

  static GltfLoadError of(Kind kind, std::string text = {}) {
    GltfLoadError e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
  }
  static GltfLoadError from(GltfMaterialError error) {
    GltfLoadError e = of(Kind::Material);
    e.material = std::move(error);
    return e;
  }
  static GltfLoadError from(GltfSurfaceError error) {
    GltfLoadError e = of(Kind::Surface);
    e.surface = std::move(error);
    return e;
  }
  static GltfLoadError from(FileAccessError error) {
    GltfLoadError e = of(Kind::File);
    e.file = std::move(error);
    return e;
  }
  static GltfLoadError from(GltfBase64Error error) {
    GltfLoadError e = of(Kind::Base64);
    e.base64 = error;
    return e;
  }

  // Display: "Invalid index", "Unsupported URL \"x\"", the carried error's own text, ...
  std::string to_string() const;
  // The variant name and its payload in parentheses: UnsupportedURI("x"), Surface(CountMismatch).
  std::string debug_text() const;
};

}  // namespace tesmo
