// Test support: reading the written assets back. A binary glTF container split into its JSON
// and binary chunks (with every layout rule checked on the way), accessor data, node
// transforms, and the list of files the build wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/math/types.hpp"
#include "tools/make_assets/image.hpp"

namespace make_assets::testing {

std::filesystem::path assets_dir();
std::vector<uint8_t> read_file(const std::filesystem::path& path);
// The model names of the folder: every "*.glb" stem, sorted.
std::vector<std::string> model_names();

struct GlbFile {
  nlohmann::json json;
  std::vector<uint8_t> bin;

  // Bytes of a buffer view, or empty when it lies outside the binary chunk.
  std::vector<uint8_t> view_bytes(int view) const;
  // An accessor's elements as floats (any component type, normalised ones unscaled), or
  // nothing when its data does not lie inside its view.
  std::optional<std::vector<float>> floats(int accessor) const;
  std::optional<std::vector<uint32_t>> uints(int accessor) const;
  int components(int accessor) const;
  // Global transform of every node (parents first).
  std::vector<tesmo::Matrix4> world_transforms() const;
  // The node's index by name, or -1.
  int node(const std::string& name) const;
  // Bounds of every vertex in the root's frame (skinned meshes as bound).
  void bounds(tesmo::Vector3& lo, tesmo::Vector3& hi) const;
};

// One triangle of a model in the root's frame (skinned meshes as bound), corners in the order
// the file gives them: their front is the side they wind counter-clockwise towards.
struct Triangle {
  struct Corner {
    tesmo::Vector3 p{0.0f}, n{0.0f};
    tesmo::Vector2 uv{0.0f};
  };
  Corner c[3];
  int material = 0;
};
// Every triangle of every node's mesh; primitives without positions, normals, texture
// coordinates or indices are left out.
std::vector<Triangle> triangles(const GlbFile& glb);

// Parses the container; on a broken layout the error says what is wrong.
std::optional<GlbFile> parse_glb(const std::vector<uint8_t>& bytes, std::string& error);
GlbFile load_model(const std::string& name);  // fails the test when it does not parse

// Decodes the PNG of a glTF image: in the binary chunk, or a file of the assets folder.
std::optional<Image> decode_image(const GlbFile& glb, int image);

}  // namespace make_assets::testing
