/*
 * Builds glTF documents in memory: array bytes collect in bin while the lists in doc grow, and
 * each call returns the index that later calls refer to. A view therefore comes before its
 * accessor, and an accessor before the mesh or sampler using it. The buffer entry is written on a
 * copy at export, so a writer can be exported, extended and exported again.
 */
#include "import/gltf/testing/gltf_writer.hpp"

#include "core/base64.hpp"
#include "texture/png_write.hpp"

namespace tesmo::test {

// An unknown type counts as 1, so the division in data() never meets a zero.
size_t GltfWriter::components(const char* type) {
  std::string t(type);
  if (t == "SCALAR") return 1;
  if (t == "VEC2") return 2;
  if (t == "VEC3") return 3;
  if (t == "VEC4") return 4;
  if (t == "MAT4") return 16;
  return 1;
}

uint32_t GltfWriter::view(std::span<const uint8_t> bytes, std::optional<uint32_t> stride) {
  while (bin.size() % 4) bin.push_back(0);
  json v = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
  if (stride) v["byteStride"] = *stride;
  bin.insert(bin.end(), bytes.begin(), bytes.end());
  return add("bufferViews", v);
}

uint32_t GltfWriter::accessor(std::optional<uint32_t> view, uint32_t component_type, uint32_t count, const char* type,
                              bool normalized, uint64_t byte_offset) {
  json a = {{"componentType", component_type}, {"count", count}, {"type", type}};
  if (view) a["bufferView"] = *view;
  if (normalized) a["normalized"] = true;
  if (byte_offset) a["byteOffset"] = byte_offset;
  return add("accessors", a);
}

uint32_t GltfWriter::add(const char* list, json item) {
  // Indexing a missing key creates it as null, which is then made an array; the first item of any
  // list gets index 0.
  json& l = doc[list];
  if (l.is_null()) l = json::array();
  l.push_back(std::move(item));
  return static_cast<uint32_t>(l.size() - 1);
}

uint32_t GltfWriter::mesh(json attributes, std::optional<uint32_t> indices, std::optional<uint32_t> material, int mode) {
  json p = {{"attributes", std::move(attributes)}};
  if (indices) p["indices"] = *indices;
  if (material) {
    // Adds one material at most: index 0 on a fresh document becomes valid, while index 3 stays
    // past the list.
    if (doc["materials"].is_null() || doc["materials"].size() <= *material) this->material();
    p["material"] = *material;
  }
  if (mode != 4) p["mode"] = mode;
  return add("meshes", {{"primitives", json::array({p})}});
}

std::vector<uint8_t> GltfWriter::glb() const {
  GltfWriter w = *this;
  if (!bin.empty()) w.doc["buffers"] = json::array({{{"byteLength", bin.size()}}});
  return w.glb_with_own_buffers();
}

std::vector<uint8_t> GltfWriter::glb_with_own_buffers() const {
  const json& d = doc;
  // Both chunks are padded to four bytes, the JSON with spaces so that it still parses, and the
  // lengths written include the padding.
  std::string text = d.dump();
  while (text.size() % 4) text.push_back(' ');
  std::vector<uint8_t> chunk = bin;
  while (chunk.size() % 4) chunk.push_back(0);
  std::vector<uint8_t> out;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // The header takes 12 bytes and each chunk 8 more. With 100 bytes of JSON and 6 of data, that is
  // 12 + 8 + 100 + 8 + 8 = 136.
  const uint32_t total = 12 + 8 + static_cast<uint32_t>(text.size()) + (bin.empty() ? 0 : 8 + static_cast<uint32_t>(chunk.size()));
  u32(0x46546C67);  // "glTF"
  u32(2);
  u32(total);
  u32(static_cast<uint32_t>(text.size()));
  u32(0x4E4F534A);
  out.insert(out.end(), text.begin(), text.end());
  if (!bin.empty()) {
    u32(static_cast<uint32_t>(chunk.size()));
    u32(0x004E4942);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

std::vector<uint8_t> GltfWriter::gltf(const std::string& uri) const {
  json d = doc;
  d["buffers"] = json::array({{{"byteLength", bin.size()}, {"uri", uri}}});
  std::string text = d.dump();
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::string GltfWriter::data_uri() const { return "data:application/octet-stream;base64," + base64_encode(bin); }

std::vector<uint8_t> tiny_png() {
  static const uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  PngImage image;
  image.width = 2;
  image.height = 2;
  image.pixels = pixels;
  return encode_png(image).value();
}

}  // namespace tesmo::test
