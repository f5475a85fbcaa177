// Every written model against the glTF 2.0 binary layout and what the game's importer needs:
// container and chunks, buffer views and accessors inside their data, indices below the vertex
// counts, faces wound the way their normals face, materials and textures that resolve, a node
// tree with unique names, and skins whose joints are nodes.
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "texture/import_options_file.hpp"
#include "tools/make_assets/tests/glb_file.hpp"

namespace make_assets::testing {
namespace {

using nlohmann::json;

// Codes other than the one- and two-byte integers count as four bytes, so an unknown code gives 4
// as well. Callers check the code against the allowed list first.
int component_bytes(int type) { return type == 5121 || type == 5120 ? 1 : type == 5123 || type == 5122 ? 2 : 4; }

// Gives 0 for a type not listed here, which the accessor test turns into a failure instead of
// computing with a zero element size.
size_t type_count(const std::string& t) {
  return t == "SCALAR" ? 1 : t == "VEC2" ? 2 : t == "VEC3" ? 3 : t == "VEC4" ? 4 : t == "MAT4" ? 16 : 0;
}

// Fetches the model names afresh before each test. The tests loop over names_, so an empty or
// half-written folder would let them pass with nothing checked; the minimum count in SetUp
// prevents that, because a fatal failure there keeps the test body from running.
class EveryModel : public ::testing::Test {
 protected:
  void SetUp() override {
    names_ = model_names();
    ASSERT_GE(names_.size(), 60u);
  }
  std::vector<std::string> names_;
};

// Parses the bytes directly instead of through load_model, so that the parser's own message is
// printed for a broken container. An ASSERT leaves the whole test, so models after the first fatal
// failure are not looked at, while an EXPECT lets the loop go on.
TEST_F(EveryModel, ContainerChunksAndBuffers) {
  for (const auto& name : names_) {
    SCOPED_TRACE(name);
    std::string error;
    const auto glb = parse_glb(read_file(assets_dir() / (name + ".glb")), error);
    ASSERT_TRUE(glb.has_value()) << error;
    const json& j = glb->json;
    EXPECT_EQ(j["asset"]["version"], "2.0");
    ASSERT_EQ(j["buffers"].size(), 1u);
    // In a binary container the first buffer has no uri when its data is the binary chunk; a uri
    // would send a reader to another file.
    EXPECT_FALSE(j["buffers"][0].contains("uri"));
    EXPECT_EQ(j["buffers"][0]["byteLength"].get<size_t>(), glb->bin.size());
    for (const auto& v : j["bufferViews"]) {
      EXPECT_EQ(v["buffer"], 0);
      const size_t offset = v.value("byteOffset", 0u), length = v["byteLength"].get<size_t>();
      EXPECT_LE(offset + length, glb->bin.size());
      // The accessor test checks alignment only relative to the view. With views starting on
      // multiples of 4, the sum of both offsets is aligned for one-, two- and four-byte components
      // too.
      EXPECT_EQ(offset % 4, 0u);
      EXPECT_GT(length, 0u);
    }
    // The contains call has to come first: j is const, and operator[] on a const json must not be
    // given a key that is absent.
    EXPECT_TRUE(j.contains("scene") && j["scene"].get<size_t>() < j["scenes"].size());
    for (const auto& ext : j.value("extensionsUsed", json::array())) EXPECT_EQ(ext, "KHR_materials_emissive_strength");
  }
}

// Recomputes from the JSON how many bytes each accessor spans and compares that with its view,
// then has GlbFile::floats read the same data as a second opinion.
TEST_F(EveryModel, AccessorsLieInsideTheirViews) {
  for (const auto& name : names_) {
    SCOPED_TRACE(name);
    const GlbFile glb = load_model(name);
    const json& j = glb.json;
    for (size_t a = 0; a < j["accessors"].size(); ++a) {
      SCOPED_TRACE("accessor " + std::to_string(a));
      const json& acc = j["accessors"][a];
      // glTF allows an accessor without a view, meaning all zeros; here each one must have real
      // data behind it.
      ASSERT_TRUE(acc.contains("bufferView"));
      const size_t view = acc["bufferView"].get<size_t>();
      ASSERT_LT(view, j["bufferViews"].size());
      const int ct = acc["componentType"].get<int>();
      // Unsigned byte, unsigned short, unsigned int and float. The signed types that
      // component_bytes can also size are refused.
      ASSERT_TRUE(ct == 5121 || ct == 5123 || ct == 5125 || ct == 5126) << ct;
      const size_t comps = type_count(acc["type"].get<std::string>());
      ASSERT_GT(comps, 0u);
      const size_t count = acc["count"].get<size_t>();
      // Also keeps count - 1 below from wrapping round, since count is unsigned.
      ASSERT_GT(count, 0u);
      const size_t element = comps * component_bytes(ct);
      const json& v = j["bufferViews"][view];
      // A stride that is absent or 0 means the elements are tightly packed.
      const size_t stride = v.value("byteStride", 0u) ? v.value("byteStride", 0u) : element;
      const size_t offset = acc.value("byteOffset", 0u);
      EXPECT_EQ(offset % component_bytes(ct), 0u);
      // The last element needs only its own bytes, not a full stride. Three float VEC3s (12 bytes
      // each) at stride 16 span 2 * 16 + 12 = 44 bytes, not 48.
      EXPECT_LE(offset + (count - 1) * stride + element, v["byteLength"].get<size_t>());
      ASSERT_TRUE(glb.floats(static_cast<int>(a)).has_value());
    }
  }
}

// Works on decoded data: first each vertex (finite position, unit normal, exact bounds), then each
// triangle (indices in range, area, winding). The order matters, as the triangle step looks up
// positions and normals by index.
TEST_F(EveryModel, PrimitivesIndexTheirVerticesAndFaceOutwards) {
  for (const auto& name : names_) {
    SCOPED_TRACE(name);
    const GlbFile glb = load_model(name);
    const json& j = glb.json;
    ASSERT_TRUE(j.contains("meshes"));
    for (const auto& mesh : j["meshes"]) {
      ASSERT_FALSE(mesh["primitives"].empty());
      for (const auto& p : mesh["primitives"]) {
        // An absent mode means 4, a triangle list, which is what the index loop below assumes.
        EXPECT_EQ(p.value("mode", 4), 4);
        // A primitive without a material is dropped by the importer.
        ASSERT_TRUE(p.contains("material"));
        EXPECT_LT(p["material"].get<size_t>(), j["materials"].size());
        const auto& attrs = p["attributes"];
        ASSERT_TRUE(attrs.contains("POSITION") && attrs.contains("NORMAL") && attrs.contains("TEXCOORD_0"));
        const int pa = attrs["POSITION"];
        const auto pos = glb.floats(pa);
        const auto nor = glb.floats(attrs["NORMAL"]);
        ASSERT_TRUE(pos && nor);
        // Three floats a vertex. This count is the limit for the indices and the length each
        // attribute must share.
        const size_t n = pos->size() / 3;
        for (const auto& [key, index] : attrs.items()) {
          EXPECT_EQ(j["accessors"][index.get<int>()]["count"].get<size_t>(), n) << key;
        }
        EXPECT_EQ(j["accessors"][pa]["type"], "VEC3");
        // POSITION carries exact bounds.
        tesmo::Vector3 lo(1e30f), hi(-1e30f);
        for (size_t i = 0; i < n; ++i) {
          const tesmo::Vector3 v((*pos)[i * 3], (*pos)[i * 3 + 1], (*pos)[i * 3 + 2]);
          // Checked before the bounds are updated, because a NaN compares false with everything
          // and could slip through min and max unnoticed.
          ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
          lo = glm::min(lo, v);
          hi = glm::max(hi, v);
          const tesmo::Vector3 nv((*nor)[i * 3], (*nor)[i * 3 + 1], (*nor)[i * 3 + 2]);
          ASSERT_NEAR(glm::length(nv), 1.0f, 1e-3f);
        }
        for (int k = 0; k < 3; ++k) {
          // Compared without a tolerance. The JSON number is narrowed to float first, so a decimal
          // that rounds to the same float as the vertex data matches.
          EXPECT_EQ(j["accessors"][pa]["min"][k].get<float>(), lo[k]);
          EXPECT_EQ(j["accessors"][pa]["max"][k].get<float>(), hi[k]);
        }
        ASSERT_TRUE(p.contains("indices"));
        const auto& ia = j["accessors"][p["indices"].get<int>()];
        EXPECT_EQ(ia["type"], "SCALAR");
        const auto idx = glb.uints(p["indices"]);
        ASSERT_TRUE(idx);
        ASSERT_EQ(idx->size() % 3, 0u);
        size_t inward = 0, flat = 0;
        for (size_t t = 0; t < idx->size(); t += 3) {
          const uint32_t a = (*idx)[t], b = (*idx)[t + 1], c = (*idx)[t + 2];
          // These must be fatal: P and N below index the vectors unchecked, and an index of n or
          // more would read past their end.
          ASSERT_LT(a, n);
          ASSERT_LT(b, n);
          ASSERT_LT(c, n);
          auto P = [&](uint32_t i) { return tesmo::Vector3((*pos)[i * 3], (*pos)[i * 3 + 1], (*pos)[i * 3 + 2]); };
          auto N = [&](uint32_t i) { return tesmo::Vector3((*nor)[i * 3], (*nor)[i * 3 + 1], (*nor)[i * 3 + 2]); };
          // Points to the side from which the corners run counter-clockwise, with twice the
          // triangle's area as its length. Corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1).
          const tesmo::Vector3 geo = glm::cross(P(b) - P(a), P(c) - P(a));
          // A triangle without area has no direction to compare. It is counted separately and
          // skipped, since its dot product near zero could otherwise count it as inward too.
          if (glm::length(geo) < 1e-10f) {
            ++flat;
            continue;
          }
          // Only the sign matters, so the three normals are summed without averaging. A sum at
          // right angles to the face counts as inward.
          if (glm::dot(geo, N(a) + N(b) + N(c)) <= 0.0f) ++inward;
        }
        // Counted over the primitive and reported once, so a bad mesh gives one line with a number
        // instead of one for each triangle.
        EXPECT_EQ(flat, 0u) << "degenerate triangles";
        EXPECT_EQ(inward, 0u) << "triangles wound against their normals";
      }
    }
  }
}

TEST_F(EveryModel, MaterialsAndTexturesResolve) {
  for (const auto& name : names_) {
    SCOPED_TRACE(name);
    const GlbFile glb = load_model(name);
    const json& j = glb.json;
    ASSERT_TRUE(j.contains("materials"));
    // Zero when the model has no textures, so that any texture reference in a material then fails
    // the index check.
    const size_t textures = j.value("textures", json::array()).size();
    bool strength_used = false;
    for (const auto& m : j["materials"]) {
      SCOPED_TRACE(m.value("name", ""));
      const auto& pbr = m["pbrMetallicRoughness"];
      // The importer takes the factors as written; glTF's defaults (fully metallic) would be wrong.
      ASSERT_TRUE(pbr.contains("metallicFactor") && pbr.contains("roughnessFactor"));
      for (const char* k : {"metallicFactor", "roughnessFactor"}) {
        EXPECT_GE(pbr[k].get<float>(), 0.0f);
        EXPECT_LE(pbr[k].get<float>(), 1.0f);
      }
      ASSERT_EQ(pbr["baseColorFactor"].size(), 4u);
      for (const auto& c : pbr["baseColorFactor"]) {
        EXPECT_GE(c.get<float>(), 0.0f);
        EXPECT_LE(c.get<float>(), 1.0f);
      }
      ASSERT_EQ(m["emissiveFactor"].size(), 3u);
      for (const auto& c : m["emissiveFactor"]) {
        EXPECT_GE(c.get<float>(), 0.0f);
        EXPECT_LE(c.get<float>(), 1.0f);
      }
      // Base colour belongs to the metallic-roughness block, the emissive and normal maps to the
      // material itself. Looking for all three names in both places spares a case for each.
      for (const json* ref : {&pbr, &m}) {
        for (const char* k : {"baseColorTexture", "emissiveTexture", "normalTexture"}) {
          if (ref->contains(k)) {
            EXPECT_LT((*ref)[k]["index"].get<size_t>(), textures) << k;
          }
        }
      }
      // A material with an extensions block must carry a positive emissive strength; strength_used
      // then requires the extension to be declared for the whole file.
      if (m.contains("extensions")) {
        strength_used = true;
        EXPECT_GT(m["extensions"]["KHR_materials_emissive_strength"]["emissiveStrength"].get<float>(), 0.0f);
      }
    }
    if (strength_used) {
      EXPECT_EQ(j["extensionsUsed"], json::array({"KHR_materials_emissive_strength"}));
    }
    for (size_t t = 0; t < textures; ++t) {
      const auto& tex = j["textures"][t];
      ASSERT_LT(tex["source"].get<size_t>(), j["images"].size());
      if (tex.contains("sampler")) {
        EXPECT_LT(tex["sampler"].get<size_t>(), j["samplers"].size());
      }
    }
    for (size_t i = 0; i < j.value("images", json::array()).size(); ++i) {
      EXPECT_EQ(j["images"][i]["mimeType"], "image/png");
      // Decoding shows that the image data is readable, which the declared mime type alone does
      // not.
      const auto img = decode_image(glb, static_cast<int>(i));
      ASSERT_TRUE(img.has_value());
      EXPECT_GT(img->width(), 0);
    }
    // A texture the game finds by path is sampled as its options file says, not as the
    // container's sampler does: the file must say what the sampler says, with no anisotropy.
    for (size_t t = 0; t < textures; ++t) {
      const auto& tex = j["textures"][t];
      const std::string uri = j["images"][tex["source"].get<size_t>()]["uri"];
      SCOPED_TRACE(uri);
      EXPECT_TRUE(uri.starts_with("textures/"));
      // The options file keeps the image's full name and adds to it: textures/a.png is paired with
      // textures/a.png.options.
      const std::vector<uint8_t> bytes = read_file(assets_dir() / (uri + ".options"));
      auto read = tesmo::parse_texture_import_options(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      ASSERT_TRUE(read.is_ok());
      const tesmo::TextureImportOptions& options = read.value();
      const auto& sampler = j["samplers"][tex["sampler"].get<size_t>()];
      // Fatal, because the option expected on the next line is a constant that is right only for
      // this filter. The wrap modes below work the same way.
      ASSERT_EQ(sampler["minFilter"], 9987);  // LINEAR_MIPMAP_LINEAR
      EXPECT_EQ(options.minification_filter, tesmo::TextureMinificationFilter::LinearMipMapLinear);
      // 9728 is NEAREST; any other value is expected to be Linear in the options.
      EXPECT_EQ(options.magnification_filter, sampler["magFilter"] == 9728 ? tesmo::TextureMagnificationFilter::Nearest
                                                                           : tesmo::TextureMagnificationFilter::Linear);
      ASSERT_EQ(sampler["wrapS"], 10497);  // REPEAT
      ASSERT_EQ(sampler["wrapT"], 10497);
      EXPECT_EQ(options.s_wrap_mode, tesmo::TextureWrapMode::Repeat);
      EXPECT_EQ(options.t_wrap_mode, tesmo::TextureWrapMode::Repeat);
      EXPECT_EQ(options.anisotropy, 1.0f);
    }
  }
}

TEST_F(EveryModel, OneTreeOfUniquelyNamedNodes) {
  for (const auto& name : names_) {
    SCOPED_TRACE(name);
    const GlbFile glb = load_model(name);
    const json& j = glb.json;
    const size_t nodes = j["nodes"].size();
    // How many child lists name each node, counted as the nodes are read and judged once the root
    // is known.
    std::vector<int> parents(nodes, 0);
    std::set<std::string> names;
    for (const auto& n : j["nodes"]) {
      const std::string node_name = n.value("name", "");
      EXPECT_FALSE(node_name.empty());
      // Nodes that share a name are renamed on import, and the game finds some by name.
      EXPECT_TRUE(names.insert(node_name).second) << node_name;
      EXPECT_NE(node_name, name + ".glb");
      if (n.contains("mesh")) {
        EXPECT_LT(n["mesh"].get<size_t>(), j["meshes"].size());
      }
      if (n.contains("skin")) {
        EXPECT_LT(n["skin"].get<size_t>(), j["skins"].size());
      }
      for (const auto& c : n.value("children", json::array())) {
        // Must be fatal, as the index is used to write into parents straight after.
        ASSERT_LT(c.get<size_t>(), nodes);
        ++parents[c.get<size_t>()];
      }
    }
    const auto& roots = j["scenes"][j["scene"].get<int>()]["nodes"];
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(j["nodes"][roots[0].get<int>()]["name"], name);
    // The root has no parent and every other node has one. That alone does not prove a tree: two
    // nodes naming each other as child have one parent each yet hang from nothing, which the walk
    // below finds.
    for (size_t i = 0; i < nodes; ++i) EXPECT_EQ(parents[i], static_cast<int>(i) == roots[0].get<int>() ? 0 : 1) << i;
    // Every node is reached from the root exactly once (no cycles, nothing left over).
    std::vector<int> seen(nodes, 0);
    std::vector<int> stack = {roots[0].get<int>()};
    while (!stack.empty()) {
      const int n = stack.back();
      stack.pop_back();
      // Leaving the test at a second visit, before the children are pushed, is what makes the walk
      // end when there is a cycle.
      ASSERT_EQ(seen[n]++, 0);
      for (const auto& c : j["nodes"][n].value("children", json::array())) stack.push_back(c.get<int>());
    }
    for (size_t i = 0; i < nodes; ++i) EXPECT_EQ(seen[i], 1) << i;
  }
}

// Checks the skins by themselves first, then each node that uses one, because joint numbers in the
// vertex data have meaning only against the skin of the node drawing the mesh. Models without
// skins pass.
TEST_F(EveryModel, SkinsNameNodesAndBindEveryVertex) {
  for (const auto& name : names_) {
    SCOPED_TRACE(name);
    const GlbFile glb = load_model(name);
    const json& j = glb.json;
    for (const auto& skin : j.value("skins", json::array())) {
      const auto& joints = skin["joints"];
      ASSERT_FALSE(joints.empty());
      for (const auto& n : joints) EXPECT_LT(n.get<size_t>(), j["nodes"].size());
      // glTF lets a skin leave these out, meaning identity matrices; here they are required, one
      // for each joint in the same order.
      ASSERT_TRUE(skin.contains("inverseBindMatrices"));
      const auto& acc = j["accessors"][skin["inverseBindMatrices"].get<int>()];
      EXPECT_EQ(acc["type"], "MAT4");
      EXPECT_EQ(acc["componentType"], 5126);
      EXPECT_EQ(acc["count"].get<size_t>(), joints.size());
    }
    for (const auto& node : j["nodes"]) {
      if (!node.contains("skin")) continue;
      // JOINTS_0 values are positions in this skin's joints list, not node indices, so this size
      // is their limit.
      const size_t joints = j["skins"][node["skin"].get<int>()]["joints"].size();
      for (const auto& p : j["meshes"][node["mesh"].get<int>()]["primitives"]) {
        const auto& attrs = p["attributes"];
        ASSERT_TRUE(attrs.contains("JOINTS_0") && attrs.contains("WEIGHTS_0"));
        EXPECT_EQ(j["accessors"][attrs["JOINTS_0"].get<int>()]["componentType"], 5121);
        const auto jo = glb.uints(attrs["JOINTS_0"]);
        const auto we = glb.floats(attrs["WEIGHTS_0"]);
        // Equal lengths let the loop below use one index for both arrays, four slots to a vertex.
        ASSERT_TRUE(jo && we && jo->size() == we->size());
        for (size_t v = 0; v < jo->size(); v += 4) {
          float sum = 0.0f;
          for (int k = 0; k < 4; ++k) {
            // A slot with weight 0 has no influence, so its joint number is not checked. With
            // weights 0.75, 0.25, 0, 0 only the first two joints matter.
            if ((*we)[v + k] > 0.0f) {
              EXPECT_LT((*jo)[v + k], joints);
            }
            sum += (*we)[v + k];
          }
          ASSERT_NEAR(sum, 1.0f, 1e-4f);
        }
      }
    }
  }
}

}  // namespace
}  // namespace make_assets::testing
