// Test support: a small writer of glTF documents for fixtures. Data goes into one binary buffer,
// each array into a view of its own; the JSON is open for a test to bend.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tesmo::test {

using nlohmann::json;

inline constexpr uint32_t BYTE = 5120, UBYTE = 5121, SHORT = 5122, USHORT = 5123, UINT = 5125, FLOAT = 5126;

class GltfWriter {
 public:
  json doc = {{"asset", {{"version", "2.0"}}}};
  std::vector<uint8_t> bin;

  // The bytes at the end of the buffer (4-aligned), as a new view.
  uint32_t view(std::span<const uint8_t> bytes, std::optional<uint32_t> stride = {});
  template <class T>
  uint32_t view_of(const std::vector<T>& values, std::optional<uint32_t> stride = {}) {
    return view(std::span(reinterpret_cast<const uint8_t*>(values.data()), values.size() * sizeof(T)), stride);
  }
  uint32_t accessor(std::optional<uint32_t> view, uint32_t component_type, uint32_t count, const char* type,
                    bool normalized = false, uint64_t byte_offset = 0);
  // A view and a dense accessor over the values; count = values / components of the type.
  template <class T>
  uint32_t data(const std::vector<T>& values, uint32_t component_type, const char* type, bool normalized = false) {
    return accessor(view_of(values), component_type, static_cast<uint32_t>(values.size() / components(type)), type,
                    normalized);
  }
  uint32_t floats(const std::vector<float>& values, const char* type) { return data(values, FLOAT, type); }

  uint32_t add(const char* list, json item);
  // A mesh of one primitive.
  uint32_t mesh(json attributes, std::optional<uint32_t> indices = {}, std::optional<uint32_t> material = 0,
                int mode = 4);
  // A material with the given JSON, by default empty.
  uint32_t material(json m = json::object()) { return add("materials", std::move(m)); }
  uint32_t node(json n = json::object()) { return add("nodes", std::move(n)); }

  // The binary container: buffer 0 is the BIN chunk (no uri).
  std::vector<uint8_t> glb() const;
  // The same, keeping the document's own buffer list.
  std::vector<uint8_t> glb_with_own_buffers() const;
  // The JSON form with buffer 0 at the given uri.
  std::vector<uint8_t> gltf(const std::string& uri) const;
  std::string data_uri() const;

  static size_t components(const char* type);
};

// A 2 x 2 RGBA PNG.
std::vector<uint8_t> tiny_png();

// The three corners of one triangle, x along, y up, facing +z.
inline std::vector<float> triangle_positions() { return {0, 0, 0, 1, 0, 0, 0, 1, 0}; }

}  // namespace tesmo::test
