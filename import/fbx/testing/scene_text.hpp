// Test support: every component of an FBX scene as text, so the scenes read from the two
// encodings of one fixture can be compared whole.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import/fbx/scene/scene.hpp"
#include "import/fbx/testing/binary_writer.hpp"

namespace tesmo::test {

// The ways every text fixture is read: as text, and written as binary in the 32-bit and the
// 64-bit layout, with arrays deflated or plain.
struct FbxEncoding {
  const char* name;
  bool binary;
  FbxWriteOptions options;
};
std::span<const FbxEncoding> fbx_encodings();

// The fixture in that encoding.
std::vector<uint8_t> encode_fbx(std::string_view text, const FbxEncoding& encoding);
// Reads the bytes into a document and builds its scene.
Result<FbxScene, FbxError> read_fbx_scene(std::span<const uint8_t> bytes);

// The handle of the first model of that name, in pool order; none when there is none.
Handle<FbxComponent> find_fbx_model(const FbxScene& scene, std::string_view name);

// One line per component, in pool order, with every field; handles as pool indices.
std::string describe_fbx_scene(const FbxScene& scene);

}  // namespace tesmo::test
