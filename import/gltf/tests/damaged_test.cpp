// Damaged glTF bytes give an error or a model, never a crash: every truncation of a rich file
// and a bounded number of seeded random mutations (run under the sanitizers in CI's second build).
#include <gtest/gtest.h>

#include <random>

#include "core/log.hpp"
#include "import/gltf/testing/gltf_writer.hpp"
#include "import/gltf/tests/importer.hpp"

namespace tesmo {
namespace {

using test::FLOAT;
using test::GltfWriter;
using test::json;
using test::UBYTE;
using test::USHORT;

// Skin, sparse morph target, indices, an embedded texture, a hierarchy: most of the reader.
std::vector<uint8_t> rich_model() {
  GltfWriter w;
  const uint32_t p = w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, "VEC3");
  const uint32_t n = w.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
  const uint32_t uv = w.data(std::vector<uint16_t>{0, 0, 65535, 0, 0, 65535, 65535, 65535}, USHORT, "VEC2", true);
  const uint32_t weights = w.data(std::vector<uint8_t>{255, 0, 0, 0, 128, 127, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0}, UBYTE, "VEC4", true);
  const uint32_t joints = w.data(std::vector<uint8_t>{0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, UBYTE, "VEC4");
  const uint32_t indices = w.data(std::vector<uint16_t>{0, 1, 2, 2, 1, 3}, USHORT, "SCALAR");
  // The sparse block below has a count of 2, so just the first two bytes are read, as vertices 1
  // and 3; the two zeros fill the view up to four bytes.
  const uint32_t sparse_i = w.view_of(std::vector<uint8_t>{1, 3, 0, 0});
  const uint32_t sparse_v = w.view_of(std::vector<float>{0, 0, 1, 0, 1, 0});
  // The accessor has no buffer view, so its base is four zero vectors. The sparse part then moves
  // vertex 1 by (0, 0, 1) and vertex 3 by (0, 1, 0); vertices 0 and 2 stay put.
  const uint32_t target = w.add("accessors", {{"componentType", FLOAT}, {"count", 4}, {"type", "VEC3"},
                                              {"sparse", {{"count", 2}, {"indices", {{"bufferView", sparse_i}, {"componentType", UBYTE}}}, {"values", {{"bufferView", sparse_v}}}}}});
  std::vector<float> binds;
  for (float x : {0.0f, -1.0f}) {
    // Column-major, so element 12 is the x translation: 0 for the first joint, -1 for the second.
    std::vector<float> m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
    binds.insert(binds.end(), m.begin(), m.end());
  }
  const uint32_t ibm = w.floats(binds, "MAT4");
  const std::vector<uint8_t> png = test::tiny_png();
  w.add("images", {{"bufferView", w.view(png)}, {"mimeType", "image/png"}});
  w.add("samplers", {{"magFilter", 9728}});
  w.add("textures", {{"source", 0}, {"sampler", 0}});
  w.material({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}, {"baseColorFactor", {1, 0.5, 0.25, 1}}}},
              {"emissiveFactor", {1, 1, 1}}, {"extensions", {{"KHR_materials_emissive_strength", {{"emissiveStrength", 3}}}}}});
  w.add("meshes", {{"primitives", {{{"attributes", {{"POSITION", p}, {"NORMAL", n}, {"TEXCOORD_0", uv}, {"WEIGHTS_0", weights}, {"JOINTS_0", joints}}},
                                    {"indices", indices}, {"material", 0}, {"targets", {{{"POSITION", target}}}}}}},
                   {"weights", {0.5}}, {"extras", {{"targetNames", {"bend"}}}}});
  w.node({{"name", "root"}, {"children", {1, 3}}});
  w.node({{"name", "bone"}, {"children", {2}}, {"translation", {0, 1, 0}}});
  w.node({{"name", "bone"}, {"rotation", {0, 0, 0.7071068, 0.7071068}}});
  w.node({{"name", "body"}, {"mesh", 0}, {"skin", 0}});
  w.add("skins", {{"joints", {1, 2}}, {"inverseBindMatrices", ibm}});
  // The same joints in the opposite order and without matrices. Node 2 has x = -1 in the first
  // skin and the identity here, so one joint node has to serve two different bind poses.
  w.add("skins", {{"joints", {2, 1}}});
  w.add("scenes", {{"nodes", {0}}});
  w.doc["scene"] = 0;
  return w.glb();
}

// Silences the console for a scope. The destructor switches it on whatever the state was before,
// so an inner instance would end the silence of an outer one.
class Quiet {
 public:
  Quiet() { Log::set_console_enabled(false); }
  ~Quiet() { Log::set_console_enabled(true); }
};

// The baseline for the two tests below: if the whole file failed to import, every truncation would
// fail too and prove nothing.
TEST(DamagedGlb, TheUndamagedFileImports) {
  test::Importer importer;
  EXPECT_EQ(importer.error(rich_model()), "");
}

TEST(DamagedGlb, EveryTruncation) {
  const std::vector<uint8_t> bytes = rich_model();
  test::Importer importer;
  size_t failures = 0;
  // Stops one short of the full size, so the intact file is not among the cuts and each round has
  // to fail. The first cut is an empty file.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
    failures += !importer.error(cut).empty();
  }
  EXPECT_EQ(failures, bytes.size());  // the length in the header sees every cut
}

TEST(DamagedGlb, SeededRandomMutations) {
  const std::vector<uint8_t> bytes = rich_model();
  test::Importer importer;
  Quiet quiet;
  // The seed is fixed and the standard defines the sequence of this generator, so a failing round
  // comes back on the next run. Changing `rich_model()` or the order of the draws gives other
  // mutations.
  std::mt19937 random(2026);
  size_t imported = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> damaged = bytes;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) {
      const size_t at = random() % damaged.size();
      // Either a random byte, one flipped bit, or one of 20 characters used in JSON, which can
      // leave the text parseable but with another meaning. The modulus must match the length of
      // that string. A change may write the value already there.
      switch (random() % 3) {
        case 0: damaged[at] = static_cast<uint8_t>(random()); break;
        case 1: damaged[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        default: damaged[at] = static_cast<uint8_t>("0123456789[]{},:\"-e."[random() % 20]); break;
      }
    }
    // An error and a model are both fine here; the check in each round is that the call returns at
    // all.
    imported += importer.error(damaged).empty();
  }
  // Most damage lands in the binary data, which imports as other numbers.
  EXPECT_GT(imported, 0u);
}

}  // namespace
}  // namespace tesmo
