/*
 * Searches the record tree, reads values out of a record and picks the reader for a file's bytes.
 * Records refer to each other by handles into the document's pool, so a search needs the document
 * as well as a start. Failed lookups give plain text, which callers wrap if they need an FbxError.
 */
#include "import/fbx/document/document.hpp"

#include <cstring>

namespace tesmo {

const FbxNode& FbxNode::get(const FbxDocument& document, Handle<FbxNode> handle) {
  return document.nodes.borrow(handle);
}

Result<Handle<FbxNode>, std::string> FbxNode::find_child_handle_by_name(const FbxDocument& document,
                                                                        Handle<FbxNode> start,
                                                                        std::string_view name) {
  // An explicit stack: an ASCII file can nest records as deep as it has braces.
  std::vector<Handle<FbxNode>> stack{start};
  while (!stack.empty()) {
    Handle<FbxNode> handle = stack.back();
    stack.pop_back();
    const FbxNode& node = document.nodes.borrow(handle);
    if (node.name == name) return handle;
    // Pushed last to first, so the first child is popped next: with children A and B, everything
    // below A is searched before B itself.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back(*it);
  }
  return Err{"FBX DOM: Unable to find " + std::string(name) + " node"};
}

Result<const FbxNode*, std::string> FbxNode::find_child_by_name(const FbxDocument& document,
                                                                Handle<FbxNode> start,
                                                                std::string_view name) {
  Handle<FbxNode> found = TESMO_TRY(find_child_handle_by_name(document, start, name));
  // Points into the pool, where a later spawn may move the records; hold the handle instead while
  // the document still grows.
  return &document.nodes.borrow(found);
}

Result<const FbxAttribute*, std::string> FbxNode::get_attrib(size_t index) const {
  if (index >= attributes.size())
    return Err{"Unable to get " + std::to_string(index) + "' attribute because index out of bounds."};
  return &attributes[index];
}

Result<Vector3, std::string> FbxNode::get_vec3_f32(size_t index) const {
  Vector3 out;
  for (int i = 0; i < 3; ++i) {
    // With 6 attributes, a start index of 4 reads 4 and 5, then fails at 6; no partly filled
    // vector is returned.
    const FbxAttribute* attribute = TESMO_TRY(get_attrib(index + size_t(i)));
    out[i] = TESMO_TRY(attribute->as_f32());
  }
  return out;
}

bool is_binary_fbx(std::span<const uint8_t> bytes) {
  // The size is tested first so that memcmp does not read past a shorter input, which then goes to
  // the text reader.
  return bytes.size() >= FBX_BINARY_MAGIC.size() &&
         std::memcmp(bytes.data(), FBX_BINARY_MAGIC.data(), FBX_BINARY_MAGIC.size()) == 0;
}

Result<FbxDocument, FbxError> FbxDocument::read(std::span<const uint8_t> bytes) {
  return is_binary_fbx(bytes) ? read_binary(bytes) : read_ascii(bytes);
}

}  // namespace tesmo
