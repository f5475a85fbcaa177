/*
 * Reads GLB models for the tests and turns their contents into plain values to check. parse_glb
 * splits a file into its JSON and binary chunk, and load_model wraps it for a named asset. The
 * accessor readers copy a buffer view, check its layout and unpack its numbers; bounds and
 * triangles combine those with the nodes' world transforms. Malformed containers and accessors
 * that fail the layout checks are reported through empty results, so callers have to test for
 * them.
 */
#include "tools/make_assets/tests/glb_file.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "texture/decode.hpp"

namespace make_assets::testing {

namespace fs = std::filesystem;

fs::path assets_dir() { return TESMO_ASSETS_DIR; }

// A file that cannot be opened gives an empty vector, which parse_glb then reports as too short.
std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The list is sorted because the catalog tests look names up by binary search. A folder that
// cannot be opened gives an empty list instead of an exception.
std::vector<std::string> model_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(assets_dir(), ec)) {
    if (e.path().extension() == ".glb") names.push_back(e.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Builds the value from little-endian bytes whatever the host's own order: 02 00 00 00 gives 2.
// The caller must make sure that four bytes exist at `at`.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

// Sizes in bytes of glTF's component type codes. Zero marks an unknown code, which each_component
// treats as a failure.
int component_size(int type) {
  switch (type) {
    case 5120:
    case 5121:
      return 1;
    case 5122:
    case 5123:
      return 2;
    case 5125:
    case 5126:
      return 4;
  }
  return 0;
}

int type_components(const std::string& type) {
  if (type == "SCALAR") return 1;
  if (type == "VEC2") return 2;
  if (type == "VEC3") return 3;
  if (type == "VEC4") return 4;
  if (type == "MAT4") return 16;
  return 0;
}

}  // namespace

// Each failed check stores its reason in `error` and returns nothing through the comma operator.
// The order matters, since later checks read offsets that earlier ones have shown to lie inside
// the file.
std::optional<GlbFile> parse_glb(const std::vector<uint8_t>& b, std::string& error) {
  // The file header takes 12 bytes and the first chunk's header 8, so the JSON starts at byte 20.
  if (b.size() < 20) return error = "shorter than a header and a chunk", std::nullopt;
  if (u32(b, 0) != 0x46546C67u) return error = "bad magic", std::nullopt;
  if (u32(b, 4) != 2) return error = "version is not 2", std::nullopt;
  if (u32(b, 8) != b.size()) return error = "header length differs from the file's", std::nullopt;
  const uint32_t json_len = u32(b, 12);
  if (u32(b, 16) != 0x4E4F534Au) return error = "first chunk is not JSON", std::nullopt;
  if (json_len % 4 != 0) return error = "JSON chunk not padded to 4 bytes", std::nullopt;
  // The 64-bit sum keeps a huge length from wrapping round and passing the test.
  if (20ull + json_len > b.size()) return error = "JSON chunk runs past the end", std::nullopt;
  GlbFile out;
  try {
    out.json = nlohmann::json::parse(b.begin() + 20, b.begin() + 20 + json_len);
  } catch (const std::exception& e) {
    return error = std::string("JSON chunk does not parse: ") + e.what(), std::nullopt;
  }
  size_t at = 20 + json_len;
  // The binary chunk is optional; without it `bin` stays empty.
  if (at < b.size()) {
    if (at + 8 > b.size()) return error = "truncated BIN chunk header", std::nullopt;
    const uint32_t bin_len = u32(b, at);
    if (u32(b, at + 4) != 0x004E4942u) return error = "second chunk is not BIN", std::nullopt;
    if (bin_len % 4 != 0) return error = "BIN chunk not padded to 4 bytes", std::nullopt;
    // The binary chunk must end the file exactly, so further chunks are refused. With 100 bytes of
    // JSON its header is at 120 and its data at 128, so 64 bytes of data need a file of 192.
    if (at + 8 + bin_len != b.size()) return error = "BIN chunk length does not end the file", std::nullopt;
    out.bin.assign(b.begin() + static_cast<long>(at) + 8, b.end());
  }
  return out;
}

GlbFile load_model(const std::string& name) {
  std::string error;
  auto glb = parse_glb(read_file(assets_dir() / (name + ".glb")), error);
  // A failed expectation marks the test as failed but lets it run on, and the caller then gets an
  // empty GlbFile.
  EXPECT_TRUE(glb.has_value()) << name << ": " << error;
  return glb ? *glb : GlbFile{};
}

std::vector<uint8_t> GlbFile::view_bytes(int view) const {
  const auto& v = json["bufferViews"][view];
  const size_t offset = v.value("byteOffset", 0u);
  const size_t length = v["byteLength"].get<size_t>();
  // Only buffer 0, the GLB's own binary chunk, can be read. An empty result stands for failure,
  // and each_component takes it as such.
  if (v["buffer"].get<int>() != 0 || offset + length > bin.size()) return {};
  return std::vector<uint8_t>(bin.begin() + static_cast<long>(offset), bin.begin() + static_cast<long>(offset + length));
}

int GlbFile::components(int accessor) const {
  return type_components(json["accessors"][accessor]["type"].get<std::string>());
}

namespace {

// Calls `f` with each number of an accessor, element by element. The layout is checked before the
// first call, so a false return means that `f` was never called. Values pass as double, which
// holds every 32-bit integer and float exactly, and they are not normalised: a byte of 255 arrives
// as 255.
template <class F>
bool each_component(const GlbFile& g, int accessor, F&& f) {
  const auto& a = g.json["accessors"][accessor];
  if (!a.contains("bufferView")) return false;
  const auto& view = g.json["bufferViews"][a["bufferView"].get<int>()];
  const std::vector<uint8_t> bytes = g.view_bytes(a["bufferView"].get<int>());
  if (bytes.empty()) return false;
  const int type = a["componentType"].get<int>();
  const int size = component_size(type);
  const int comps = type_components(a["type"].get<std::string>());
  if (size == 0 || comps == 0) return false;
  const size_t count = a["count"].get<size_t>();
  const size_t element = static_cast<size_t>(size) * comps;
  // A missing or zero stride means that elements are tightly packed; otherwise it is the distance
  // between starts of interleaved elements.
  const size_t stride = view.value("byteStride", 0u) ? view.value("byteStride", 0u) : element;
  const size_t offset = a.value("byteOffset", 0u);
  // The last element needs only its own size, not a full stride: 10 elements of 12 bytes at stride
  // 32 take 9 * 32 + 12 = 300 bytes. The zero test comes first because count - 1 would wrap.
  if (count == 0 || offset + (count - 1) * stride + element > bytes.size()) return false;
  for (size_t i = 0; i < count; ++i) {
    for (int c = 0; c < comps; ++c) {
      const uint8_t* p = &bytes[offset + i * stride + static_cast<size_t>(c) * size];
      double v = 0;
      switch (type) {
        case 5121: v = *p; break;
        case 5120: v = static_cast<int8_t>(*p); break;
        // memcpy is used because the bytes may not be aligned for the wider type.
        case 5123: { uint16_t x; std::memcpy(&x, p, 2); v = x; break; }
        case 5122: { int16_t x; std::memcpy(&x, p, 2); v = x; break; }
        case 5125: { uint32_t x; std::memcpy(&x, p, 4); v = x; break; }
        case 5126: { float x; std::memcpy(&x, p, 4); v = x; break; }
      }
      f(v);
    }
  }
  return true;
}

}  // namespace

// The result is flat: two VEC3 elements give six floats in a row.
std::optional<std::vector<float>> GlbFile::floats(int accessor) const {
  std::vector<float> out;
  if (!each_component(*this, accessor, [&](double v) { out.push_back(static_cast<float>(v)); })) return std::nullopt;
  return out;
}

std::optional<std::vector<uint32_t>> GlbFile::uints(int accessor) const {
  std::vector<uint32_t> out;
  if (!each_component(*this, accessor, [&](double v) { out.push_back(static_cast<uint32_t>(v)); })) return std::nullopt;
  return out;
}

// Works in two passes, because glTF may list a child before its parent: the first collects local
// transforms and parent links, the second multiplies down from the roots. The result is indexed
// like the JSON's nodes.
std::vector<tesmo::Matrix4> GlbFile::world_transforms() const {
  const auto& nodes = json["nodes"];
  std::vector<tesmo::Matrix4> local(nodes.size()), world(nodes.size());
  std::vector<int> parent(nodes.size(), -1);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const auto& n = nodes[i];
    tesmo::Vector3 t(0.0f), s(1.0f);
    tesmo::UnitQuaternion r(1, 0, 0, 0);
    if (n.contains("translation")) t = {n["translation"][0], n["translation"][1], n["translation"][2]};
    if (n.contains("scale")) s = {n["scale"][0], n["scale"][1], n["scale"][2]};
    // glTF stores a quaternion as x, y, z, w, while this constructor takes w first.
    if (n.contains("rotation")) r = tesmo::UnitQuaternion(n["rotation"][3], n["rotation"][0], n["rotation"][1], n["rotation"][2]);
    // The rightmost factor applies first: scale, then rotation, then translation.
    local[i] = glm::translate(tesmo::Matrix4(1.0f), t) * glm::mat4_cast(r) * glm::scale(tesmo::Matrix4(1.0f), s);
    for (const auto& c : n.value("children", nlohmann::json::array())) parent[c.get<int>()] = static_cast<int>(i);
  }
  std::vector<bool> done(nodes.size(), false);
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Walk up to the first finished ancestor (the tree is shallow).
    std::vector<int> chain;
    for (int n = static_cast<int>(i); n >= 0 && !done[n]; n = parent[n]) chain.push_back(n);
    // The chain runs from child to ancestor, so it is walked backwards to have each parent's world
    // matrix ready. If node 0 hangs under node 2, the chain is 0, 2 and node 2 is finished first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const int n = *it;
      world[n] = parent[n] >= 0 ? world[parent[n]] * local[n] : local[n];
      done[n] = true;
    }
  }
  return world;
}

// Returns the index of the first node with this name, or -1 if there is none.
int GlbFile::node(const std::string& name) const {
  const auto& nodes = json["nodes"];
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].value("name", "") == name) return static_cast<int>(i);
  }
  return -1;
}

void GlbFile::bounds(tesmo::Vector3& lo, tesmo::Vector3& hi) const {
  // The box starts inside out so that the first vertex sets both corners. A model without readable
  // vertices keeps these values, with `lo` above `hi`.
  lo = tesmo::Vector3(1e30f);
  hi = tesmo::Vector3(-1e30f);
  const auto world = world_transforms();
  for (size_t n = 0; n < json["nodes"].size(); ++n) {
    if (!json["nodes"][n].contains("mesh")) continue;
    const tesmo::Matrix4 m = json["nodes"][n].contains("skin") ? tesmo::Matrix4(1.0f) : world[n];
    for (const auto& p : json["meshes"][json["nodes"][n]["mesh"].get<int>()]["primitives"]) {
      const auto pos = floats(p["attributes"]["POSITION"]);
      for (size_t i = 0; pos && i + 2 < pos->size(); i += 3) {
        // Transforming every vertex, not just the corners of a local box, keeps the bounds tight
        // when a node is rotated.
        const tesmo::Vector3 v(m * tesmo::Vector4((*pos)[i], (*pos)[i + 1], (*pos)[i + 2], 1.0f));
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
      }
    }
  }
}

// Expands indexed primitives into separate triangles in world space, so a vertex shared by several
// triangles is repeated in each.
std::vector<Triangle> triangles(const GlbFile& glb) {
  std::vector<Triangle> tris;
  const auto& j = glb.json;
  const auto world = glb.world_transforms();
  const auto& nodes = j["nodes"];
  for (size_t ni = 0; ni < nodes.size(); ++ni) {
    if (!nodes[ni].contains("mesh")) continue;
    // Skinned meshes are drawn as bound: their vertices already sit in the bind pose.
    const tesmo::Matrix4 m = nodes[ni].contains("skin") ? tesmo::Matrix4(1.0f) : world[ni];
    for (const auto& prim : j["meshes"][nodes[ni]["mesh"].get<int>()]["primitives"]) {
      const auto pos = glb.floats(prim["attributes"]["POSITION"]);
      const auto nor = glb.floats(prim["attributes"]["NORMAL"]);
      const auto uv = glb.floats(prim["attributes"]["TEXCOORD_0"]);
      const auto idx = glb.uints(prim["indices"]);
      // A primitive is skipped whole if its positions, normals, UVs or indices cannot be read.
      if (!pos || !nor || !uv || !idx) continue;
      for (size_t t = 0; t + 2 < idx->size(); t += 3) {
        Triangle tri;
        tri.material = prim.value("material", 0);
        for (int k = 0; k < 3; ++k) {
          const uint32_t v = (*idx)[t + k];
          if (v * 3 + 2 >= pos->size()) continue;
          tri.c[k].p = tesmo::Vector3(m * tesmo::Vector4((*pos)[v * 3], (*pos)[v * 3 + 1], (*pos)[v * 3 + 2], 1.0f));
          // The 3x3 part drops the translation, which must not affect a direction, and normalising
          // restores unit length after scaling.
          tri.c[k].n = glm::normalize(tesmo::Matrix3(m) * tesmo::Vector3((*nor)[v * 3], (*nor)[v * 3 + 1], (*nor)[v * 3 + 2]));
          tri.c[k].uv = tesmo::Vector2((*uv)[v * 2], (*uv)[v * 2 + 1]);
        }
        tris.push_back(tri);
      }
    }
  }
  return tris;
}

std::optional<Image> decode_image(const GlbFile& glb, int image) {
  const auto& img = glb.json["images"][image];
  // An image with a `uri` is read from a path relative to the assets folder; otherwise its bytes
  // come from the GLB's own buffer view.
  const std::vector<uint8_t> bytes = img.contains("uri") ? read_file(assets_dir() / img["uri"].get<std::string>())
                                                         : glb.view_bytes(img["bufferView"].get<int>());
  tesmo::TextureImportOptions options;
  options.minification_filter = tesmo::TextureMinificationFilter::Linear;  // level 0 alone
  auto decoded = tesmo::load_texture_from_memory(bytes, options);
  if (decoded.is_err()) return std::nullopt;
  const tesmo::Texture& texture = decoded.value();
  const auto* size = std::get_if<tesmo::texture_kind::Rectangle>(&texture.kind);
  const bool rgba = texture.pixel_kind == tesmo::TexturePixelKind::RGBA8;
  // Only flat 8-bit RGB or RGBA images are accepted; other kinds give no result, just as a failed
  // decode does.
  if (!size || (!rgba && texture.pixel_kind != tesmo::TexturePixelKind::RGB8)) return std::nullopt;
  const int w = static_cast<int>(size->width), h = static_cast<int>(size->height);
  const std::size_t channels = rgba ? 4 : 3;
  Image out(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Rows follow each other without padding: in an RGB image 4 pixels wide, pixel (1, 2) starts
      // at byte (2 * 4 + 1) * 3 = 27.
      const uint8_t* p = texture.bytes.bytes.data() + (static_cast<size_t>(y) * w + x) * channels;
      // RGB images have no alpha byte to read, so they get full opacity.
      out.set(x, y, {p[0], p[1], p[2], rgba ? p[3] : uint8_t{255}});
    }
  }
  return out;
}

}  // namespace make_assets::testing
