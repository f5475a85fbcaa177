/*
 * Collects textures, materials, meshes, skins and nodes, and turns them into the bytes of one
 * binary glTF 2.0 file. The add_ methods append an item and return its index, which is how other
 * items refer to it. bytes() then walks the lists: vertex, index and skin arrays go into a
 * BinWriter, while views and accessors that describe them build up as JSON. The JSON is put into
 * text last, since it states the final size of the binary part. Images stay outside and are named
 * by their file.
 */
#include "tools/make_assets/glb.hpp"

#include <charconv>
#include <cstring>
#include <set>

#include <nlohmann/json.hpp>

namespace make_assets {

namespace {

using Json = nlohmann::ordered_json;

constexpr int ARRAY_BUFFER = 34962;
constexpr int ELEMENT_ARRAY_BUFFER = 34963;
constexpr int UNSIGNED_BYTE = 5121;
constexpr int UNSIGNED_SHORT = 5123;
constexpr int UNSIGNED_INT = 5125;
constexpr int FLOAT = 5126;

// The float's shortest digits as a double, so the text stays short and reads back to the same
// float.
double num(float v) {
  // Widening alone would print 0.1f as 0.10000000149011612; going through the text gives 0.1. 32
  // characters are ample for the shortest form of a float, so the result codes aren't checked.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  double d = 0.0;
  std::from_chars(buf, r.ptr, d);
  return d;
}

Json vec(std::initializer_list<float> values) {
  Json a = Json::array();
  for (float v : values) a.push_back(num(v));
  return a;
}

// Holds the file's single binary buffer. Views refer to it by offset, so bytes may be appended but
// not moved or removed once a view exists.
class BinWriter {
 public:
  // Appends bytes on a 4-byte boundary and records a buffer view for them.
  int view(const void* data, size_t size, int target, Json& views) {
    while (bin.size() % 4 != 0) bin.push_back(0);
    // Taken after the padding: if 6 bytes of indices were written first, the next view starts at
    // 8, while the first keeps its byteLength of 6.
    const size_t offset = bin.size();
    const auto* p = static_cast<const uint8_t*>(data);
    bin.insert(bin.end(), p, p + size);
    Json v = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}};
    // 0 stands for data that is neither vertices nor indices, such as the skins' matrices, and
    // leaves the field out.
    if (target != 0) v["target"] = target;
    views.push_back(v);
    return static_cast<int>(views.size() - 1);
  }
  std::vector<uint8_t> bin;
};

// Writes the low byte first whatever the machine's own order, as the GLB container requires.
void append_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

int Glb::add_texture(Texture texture) {
  textures_.push_back(std::move(texture));
  return static_cast<int>(textures_.size() - 1);
}

int Glb::add_material(Material material) {
  materials_.push_back(std::move(material));
  return static_cast<int>(materials_.size() - 1);
}

int Glb::add_mesh(const std::string& name, std::vector<Primitive> primitives, bool skinned) {
  meshes_.push_back({name, std::move(primitives), skinned});
  return static_cast<int>(meshes_.size() - 1);
}

int Glb::add_node(Node node) {
  nodes_.push_back(std::move(node));
  return static_cast<int>(nodes_.size() - 1);
}

int Glb::add_skin(Skin skin) {
  skins_.push_back(std::move(skin));
  return static_cast<int>(skins_.size() - 1);
}

// Works on raw vertex positions and ignores node transforms. Without vertices it returns false and
// leaves lo at 1e30 and hi at -1e30, so check the result before using them.
bool Glb::bounds(Vector3& lo, Vector3& hi) const {
  lo = Vector3(1e30f);
  hi = Vector3(-1e30f);
  bool any = false;
  for (const auto& mesh : meshes_) {
    for (const auto& p : mesh.primitives) {
      for (const auto& v : p.vertices) {
        lo = glm::min(lo, v.position);
        hi = glm::max(hi, v.position);
        any = true;
      }
    }
  }
  return any;
}

std::vector<uint8_t> Glb::bytes() const {
  Json doc;
  doc["asset"] = {{"version", "2.0"}, {"generator", "RAVONTA make_assets"}};
  BinWriter w;
  Json views = Json::array();
  Json accessors = Json::array();

  auto add_accessor = [&](int view, int component, size_t count, const char* type) {
    Json a = {{"bufferView", view}, {"componentType", component}, {"count", count}, {"type", type}};
    accessors.push_back(a);
    return static_cast<int>(accessors.size() - 1);
  };

  // Textures: one image per texture, two samplers (smooth and lettering).
  if (!textures_.empty()) {
    Json images = Json::array();
    Json textures = Json::array();
    bool smooth = false, pixelated = false;
    // The conditional picks which of the two flags to set. Samplers are then written for the kinds
    // in use, so a lone lettering sampler gets index 0.
    for (const auto& t : textures_) (t.pixelated ? pixelated : smooth) = true;
    Json samplers = Json::array();
    int smooth_index = -1, pixel_index = -1;
    if (smooth) {
      samplers.push_back({{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", 10497}, {"wrapT", 10497}});
      smooth_index = static_cast<int>(samplers.size() - 1);
    }
    if (pixelated) {
      samplers.push_back({{"magFilter", 9728}, {"minFilter", 9987}, {"wrapS", 10497}, {"wrapT", 10497}});
      pixel_index = static_cast<int>(samplers.size() - 1);
    }
    for (const auto& t : textures_) {
      images.push_back({{"uri", t.file}, {"mimeType", "image/png"}});
      textures.push_back({{"sampler", t.pixelated ? pixel_index : smooth_index},
                          {"source", static_cast<int>(images.size() - 1)}});
    }
    doc["samplers"] = samplers;
    doc["images"] = images;
    doc["textures"] = textures;
  }

  bool strength_used = false;
  // The list is left out when empty, here and below, because glTF doesn't allow empty arrays.
  if (!materials_.empty()) {
    Json mats = Json::array();
    for (const auto& m : materials_) {
      Json pbr;
      pbr["baseColorFactor"] = vec({m.base_color.x, m.base_color.y, m.base_color.z, m.base_color.w});
      if (m.base_texture >= 0) pbr["baseColorTexture"] = {{"index", m.base_texture}};
      pbr["metallicFactor"] = num(m.metallic);
      pbr["roughnessFactor"] = num(m.roughness);
      Json j = {{"name", m.name}, {"pbrMetallicRoughness", pbr}};
      if (m.normal_texture >= 0) j["normalTexture"] = {{"index", m.normal_texture}};
      if (m.emissive_texture >= 0) j["emissiveTexture"] = {{"index", m.emissive_texture}};
      j["emissiveFactor"] = vec({m.emissive.x, m.emissive.y, m.emissive.z});
      // 1 is the extension's default, so it is written for other values alone. The flag makes sure
      // the extension is also named in extensionsUsed, which glTF demands.
      if (m.emissive_strength != 1.0f) {
        j["extensions"] = {{"KHR_materials_emissive_strength", {{"emissiveStrength", num(m.emissive_strength)}}}};
        strength_used = true;
      }
      mats.push_back(j);
    }
    doc["materials"] = mats;
  }
  if (strength_used) doc["extensionsUsed"] = Json::array({"KHR_materials_emissive_strength"});

  Json meshes = Json::array();
  for (const auto& mesh : meshes_) {
    Json prims = Json::array();
    for (const auto& p : mesh.primitives) {
      const size_t n = p.vertices.size();
      std::vector<float> pos(n * 3), nor(n * 3), uv(n * 2), weights;
      std::vector<uint8_t> joints;
      Vector3 lo(1e30f), hi(-1e30f);
      for (size_t i = 0; i < n; ++i) {
        const Vertex& v = p.vertices[i];
        // Splits the vertices into one tight array per attribute. The sizes assume plain floats
        // without padding: 12 bytes for three, 8 for two.
        std::memcpy(&pos[i * 3], &v.position, 12);
        std::memcpy(&nor[i * 3], &v.normal, 12);
        std::memcpy(&uv[i * 2], &v.uv, 8);
        lo = glm::min(lo, v.position);
        hi = glm::max(hi, v.position);
      }
      Json attrs;
      const int pa = add_accessor(w.view(pos.data(), pos.size() * 4, ARRAY_BUFFER, views), FLOAT, n, "VEC3");
      // glTF requires min and max for positions. num() keeps them equal to the stored floats.
      accessors[pa]["min"] = vec({lo.x, lo.y, lo.z});
      accessors[pa]["max"] = vec({hi.x, hi.y, hi.z});
      attrs["POSITION"] = pa;
      attrs["NORMAL"] = add_accessor(w.view(nor.data(), nor.size() * 4, ARRAY_BUFFER, views), FLOAT, n, "VEC3");
      attrs["TEXCOORD_0"] = add_accessor(w.view(uv.data(), uv.size() * 4, ARRAY_BUFFER, views), FLOAT, n, "VEC2");
      if (mesh.skinned) {
        // Each vertex follows a single joint at full weight. glTF wants four slots per vertex, so
        // the other three stay 0; a byte limits joints to 0 to 255.
        joints.assign(n * 4, 0);
        weights.assign(n * 4, 0.0f);
        for (size_t i = 0; i < n; ++i) {
          joints[i * 4] = p.vertices[i].joint;
          weights[i * 4] = 1.0f;
        }
        attrs["JOINTS_0"] =
            add_accessor(w.view(joints.data(), joints.size(), ARRAY_BUFFER, views), UNSIGNED_BYTE, n, "VEC4");
        attrs["WEIGHTS_0"] =
            add_accessor(w.view(weights.data(), weights.size() * 4, ARRAY_BUFFER, views), FLOAT, n, "VEC4");
      }
      int ia;
      // With 65535 vertices the highest index is 65534, which leaves 65535 free; glTF reserves
      // that value. Larger meshes need 32-bit indices.
      if (n <= 65535) {
        std::vector<uint16_t> idx(p.indices.begin(), p.indices.end());
        ia = add_accessor(w.view(idx.data(), idx.size() * 2, ELEMENT_ARRAY_BUFFER, views), UNSIGNED_SHORT,
                          idx.size(), "SCALAR");
      } else {
        ia = add_accessor(w.view(p.indices.data(), p.indices.size() * 4, ELEMENT_ARRAY_BUFFER, views),
                          UNSIGNED_INT, p.indices.size(), "SCALAR");
      }
      prims.push_back({{"attributes", attrs}, {"indices", ia}, {"material", p.material}, {"mode", 4}});
    }
    meshes.push_back({{"name", mesh.name}, {"primitives", prims}});
  }
  if (!meshes.empty()) doc["meshes"] = meshes;

  if (!skins_.empty()) {
    Json skins = Json::array();
    for (const auto& s : skins_) {
      const int view = w.view(s.inverse_binds.data(), s.inverse_binds.size() * sizeof(Matrix4), 0, views);
      const int acc = add_accessor(view, FLOAT, s.inverse_binds.size(), "MAT4");
      skins.push_back({{"inverseBindMatrices", acc}, {"joints", s.joints}});
    }
    doc["skins"] = skins;
  }

  Json nodes = Json::array();
  std::set<int> children;
  for (const auto& n : nodes_) {
    Json j = {{"name", n.name}};
    if (n.mesh >= 0) j["mesh"] = n.mesh;
    if (n.skin >= 0) j["skin"] = n.skin;
    if (!n.children.empty()) j["children"] = n.children;
    if (n.translation != Vector3(0.0f)) j["translation"] = vec({n.translation.x, n.translation.y, n.translation.z});
    if (n.rotation != UnitQuaternion(1, 0, 0, 0)) {
      // glTF orders a quaternion x, y, z, w, while the constructor in the test above takes w
      // first.
      j["rotation"] = vec({n.rotation.x, n.rotation.y, n.rotation.z, n.rotation.w});
    }
    if (n.scale != Vector3(1.0f)) j["scale"] = vec({n.scale.x, n.scale.y, n.scale.z});
    nodes.push_back(j);
    children.insert(n.children.begin(), n.children.end());
  }
  Json roots = Json::array();
  // Roots are the nodes that no other node names as a child. This has to wait until the loop above
  // has seen all nodes, as a child may come before its parent.
  for (int i = 0; i < static_cast<int>(nodes_.size()); ++i) {
    if (!children.count(i)) roots.push_back(i);
  }
  doc["nodes"] = nodes;
  doc["scene"] = 0;
  doc["scenes"] = Json::array({{{"nodes", roots}}});
  if (!accessors.empty()) doc["accessors"] = accessors;
  if (!views.empty()) doc["bufferViews"] = views;
  while (w.bin.size() % 4 != 0) w.bin.push_back(0);
  // Comes after the last view and the padding, so the length matches the binary chunk below.
  doc["buffers"] = Json::array({{{"byteLength", w.bin.size()}}});

  std::string json = doc.dump();
  while (json.size() % 4 != 0) json.push_back(' ');
  std::vector<uint8_t> out;
  // A 12-byte header, then 8 bytes of length and type before each chunk: 1000 bytes of JSON and
  // 200 of data make 1228. Both sizes include their padding; the JSON is padded with spaces so
  // that it still parses. Lengths are stored in 32 bits, which caps the file below 4 GiB.
  const size_t total = 12 + 8 + json.size() + 8 + w.bin.size();
  append_u32(out, 0x46546C67u);  // "glTF"
  append_u32(out, 2);
  append_u32(out, static_cast<uint32_t>(total));
  append_u32(out, static_cast<uint32_t>(json.size()));
  append_u32(out, 0x4E4F534Au);  // "JSON"
  out.insert(out.end(), json.begin(), json.end());
  append_u32(out, static_cast<uint32_t>(w.bin.size()));
  append_u32(out, 0x004E4942u);  // "BIN\0"
  out.insert(out.end(), w.bin.begin(), w.bin.end());
  return out;
}

}  // namespace make_assets
