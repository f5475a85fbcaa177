// FbxDocument: an FBX file as a tree of named records with typed values, exactly as the file
// nests them and with no meaning attached yet. The binary and the ASCII reader give the same
// shape; an array is always a child record named "a" whose attributes are the elements.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/math/types.hpp"
#include "core/pool/pool.hpp"
#include "core/result.hpp"
#include "import/fbx/document/attribute.hpp"
#include "import/fbx/error.hpp"

namespace tesmo {

struct FbxDocument;

struct FbxNode {
  std::string name;
  std::vector<FbxAttribute> attributes;
  std::vector<Handle<FbxNode>> children;
  Handle<FbxNode> parent;  // none for the root

  // A handle of this document must be live; a stale one stops the program.
  static const FbxNode& get(const FbxDocument& document, Handle<FbxNode> handle);
  // The start record itself first, then its subtree depth first in child order; whole names,
  // byte for byte; the first match wins.
  static Result<const FbxNode*, std::string> find_child_by_name(const FbxDocument& document,
                                                                Handle<FbxNode> start,
                                                                std::string_view name);
  static Result<Handle<FbxNode>, std::string> find_child_handle_by_name(const FbxDocument& document,
                                                                        Handle<FbxNode> start,
                                                                        std::string_view name);

  Result<const FbxAttribute*, std::string> get_attrib(size_t index) const;
  // The attributes at index, index + 1 and index + 2 through as_f32.
  Result<Vector3, std::string> get_vec3_f32(size_t index) const;
};

struct FbxDocument {
  Pool<FbxNode> nodes;
  Handle<FbxNode> root;  // "__ROOT__", the first record of the pool; the file's top-level records are its children

  // Chooses the reader by content: the binary one when the first 18 bytes are the binary
  // magic, the ASCII one for everything else (shorter data included).
  static Result<FbxDocument, FbxError> read(std::span<const uint8_t> bytes);

  const FbxNode& node(Handle<FbxNode> handle) const { return nodes.borrow(handle); }
};

inline constexpr std::string_view FBX_BINARY_MAGIC = "Kaydara FBX Binary";
// Records may nest this deep in a binary file; deeper ones are refused rather than recursed into.
inline constexpr size_t FBX_MAX_NESTING = 256;

bool is_binary_fbx(std::span<const uint8_t> bytes);
// The caller has compared the magic.
Result<FbxDocument, FbxError> read_binary(std::span<const uint8_t> bytes);
Result<FbxDocument, FbxError> read_ascii(std::span<const uint8_t> bytes);

}  // namespace tesmo
