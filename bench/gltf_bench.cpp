// glTF import of a generated one-million-triangle skinned model (a 708 x 708 vertex grid, 16
// joints) beside tinygltf parsing the same bytes. The figures: our reader alone (container, JSON,
// validation), our whole import into a scene (buffers, surfaces, skin binding, nodes), once for
// a file without tangents (they are computed) and once for one that carries them, and
// tinygltf's LoadBinaryFromMemory of each.
#include <benchmark/benchmark.h>
#include <tiny_gltf.h>

#include <cstring>

#include <nlohmann/json.hpp>

#include "import/gltf/document.hpp"
#include "import/gltf/import.hpp"
#include "scene/scene_record.hpp"
#include "texture/loader.hpp"

namespace {

using nlohmann::json;
using namespace tesmo;

// The grid has 708 * 708 = 501,264 vertices, more than 16 bits can number, so the index array is
// 32-bit.
constexpr uint32_t SIDE = 708;  // (SIDE - 1)^2 * 2 = 1,000,000 triangles
// Joint numbers are stored in a uint8_t per influence, so this must stay at 256 or below.
constexpr uint32_t JOINTS = 16;

// Fills the vertex arrays, appends each to one binary blob through add, describes them in JSON,
// and wraps both in a GLB container. Tangents are generated either way but stored only on request,
// so the two variants share the rest of their geometry.
std::vector<uint8_t> skinned_grid(bool with_tangents) {
  std::vector<uint8_t> bin;
  json views = json::array(), accessors = json::array();
  // Appends one array to the blob and returns its accessor index. A view and an accessor are
  // pushed together on each call, so the two lists stay in step. The zero padding keeps byteOffset
  // a multiple of 4, which glTF asks of 4-byte components.
  auto add = [&](const void* data, size_t bytes, uint32_t component, uint32_t count, const char* type) {
    while (bin.size() % 4) bin.push_back(0);
    // The offset is read from bin.size(), so the view has to be recorded before the data is
    // inserted.
    views.push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes}});
    bin.insert(bin.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
    accessors.push_back({{"bufferView", views.size() - 1}, {"componentType", component}, {"count", count}, {"type", type}});
    return accessors.size() - 1;
  };
  const uint32_t n = SIDE * SIDE;
  std::vector<float> positions, normals, uvs, weights, tangents;
  std::vector<uint8_t> joints;
  positions.reserve(3 * n);
  for (uint32_t y = 0; y < SIDE; ++y)
    for (uint32_t x = 0; x < SIDE; ++x) {
      const float u = float(x) / float(SIDE - 1), v = float(y) / float(SIDE - 1);
      // Heights step through 0 to 0.4 in fifths of the pattern: x = 1, y = 0 gives 7 % 5 = 2, so
      // 0.2. The accessor's min and max below are written by hand from these extents and must
      // follow any change here.
      positions.insert(positions.end(), {u * 10.0f, 0.1f * float((x * 7 + y * 3) % 5), v * 10.0f});
      normals.insert(normals.end(), {0.0f, 1.0f, 0.0f});
      tangents.insert(tangents.end(), {1.0f, 0.0f, 0.0f, 1.0f});
      uvs.insert(uvs.end(), {u, v});
      // Splits the rows evenly among the joints: row 44 gives 704 / 708 = 0, row 45 gives 720 /
      // 708 = 1, and row 707 gives 15, the last joint.
      const uint8_t j = static_cast<uint8_t>((y * JOINTS) / SIDE);
      // The second influence is the next joint along the chain. The last joint has none after it
      // and is named twice, so its weights 0.75 and 0.25 still sum to 1.
      joints.insert(joints.end(), {j, static_cast<uint8_t>(j + 1u < JOINTS ? j + 1 : j), 0, 0});
      weights.insert(weights.end(), {0.75f, 0.25f, 0.0f, 0.0f});
    }
  std::vector<uint32_t> indices;
  indices.reserve(6 * (SIDE - 1) * (SIDE - 1));
  for (uint32_t y = 0; y + 1 < SIDE; ++y)
    for (uint32_t x = 0; x + 1 < SIDE; ++x) {
      // The first cell has a = 0, b = 1, c = 708, d = 709 and yields 0, 708, 1 and 1, 708, 709.
      // This winding faces up the y axis, in agreement with the stored normals.
      const uint32_t a = y * SIDE + x, b = a + 1, c = a + SIDE, d = c + 1;
      indices.insert(indices.end(), {a, c, b, b, c, d});
    }
  std::vector<float> binds;
  for (uint32_t j = 0; j < JOINTS; ++j) {
    // Joint j rests at z = 10 * j / 16, so its inverse bind matrix moves by the negative: joint 4
    // stands at 2.5 and gets -2.5. The matrix is column-major, which puts the translation in
    // elements 12 to 14.
    const float z = -10.0f * float(j) / float(JOINTS);
    binds.insert(binds.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, z, 1});
  }
  const auto p = add(positions.data(), positions.size() * 4, 5126, n, "VEC3");
  const auto nn = add(normals.data(), normals.size() * 4, 5126, n, "VEC3");
  const auto t = add(uvs.data(), uvs.size() * 4, 5126, n, "VEC2");
  const auto jj = add(joints.data(), joints.size(), 5121, n, "VEC4");
  const auto w = add(weights.data(), weights.size() * 4, 5126, n, "VEC4");
  const auto i = add(indices.data(), indices.size() * 4, 5125, static_cast<uint32_t>(indices.size()), "SCALAR");
  const auto ibm = add(binds.data(), binds.size() * 4, 5126, JOINTS, "MAT4");
  json attributes = {{"POSITION", p}, {"NORMAL", nn}, {"TEXCOORD_0", t}, {"JOINTS_0", jj}, {"WEIGHTS_0", w}};
  // Added after the other accessors, so their indices are the same in both variants.
  if (with_tangents) attributes["TANGENT"] = add(tangents.data(), tangents.size() * 4, 5126, n, "VEC4");
  accessors[p]["min"] = {0, 0, 0};
  accessors[p]["max"] = {10, 0.4, 10};
  json nodes = json::array();
  json joint_list = json::array();
  for (uint32_t j = 0; j < JOINTS; ++j) {
    // Translations are relative to the parent, so 0.625 per joint adds up down the chain to the
    // positions that the inverse bind matrices undo.
    json node = {{"name", "bone" + std::to_string(j)}, {"translation", {0, 0, j == 0 ? 0.0 : 10.0 / JOINTS}}};
    if (j + 1 < JOINTS) node["children"] = {j + 1};
    nodes.push_back(node);
    joint_list.push_back(j);
  }
  // Pushed after the joints, the mesh node gets index JOINTS, which the scene's root list names
  // beside joint 0.
  nodes.push_back({{"name", "body"}, {"mesh", 0}, {"skin", 0}});
  // Built only after the last add, because it copies the view and accessor lists and takes the
  // buffer's length as it stands.
  json doc = {{"asset", {{"version", "2.0"}}},
              {"buffers", {{{"byteLength", bin.size()}}}},
              {"bufferViews", views},
              {"accessors", accessors},
              {"materials", {{{"pbrMetallicRoughness", {{"baseColorFactor", {0.8, 0.8, 0.8, 1.0}}}}}}},
              {"meshes", {{{"primitives", {{{"attributes", attributes}, {"indices", i}, {"material", 0}}}}}}},
              {"skins", {{{"joints", joint_list}, {"inverseBindMatrices", ibm}}}},
              {"nodes", nodes},
              {"scenes", {{{"nodes", {0, JOINTS}}}}},
              {"scene", 0}};
  // GLB chunks must end on a 4-byte boundary: JSON is padded with spaces, which a parser skips,
  // and the binary with zeros. Both come before the lengths are written, since those count the
  // padding.
  std::string text = doc.dump();
  while (text.size() % 4) text.push_back(' ');
  while (bin.size() % 4) bin.push_back(0);
  std::vector<uint8_t> out;
  // Writes the low byte first, as GLB requires, whatever the host's byte order: 0x0102 becomes 02
  // 01 00 00.
  auto u32 = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  out.insert(out.end(), {'g', 'l', 'T', 'F'});
  u32(2);
  // The total covers the 12-byte header, 8 bytes of length and type for each of the two chunks,
  // and their padded contents.
  u32(static_cast<uint32_t>(12 + 8 + text.size() + 8 + bin.size()));
  u32(static_cast<uint32_t>(text.size()));
  u32(0x4E4F534A);
  out.insert(out.end(), text.begin(), text.end());
  u32(static_cast<uint32_t>(bin.size()));
  u32(0x004E4942);
  out.insert(out.end(), bin.begin(), bin.end());
  return out;
}

// The first call builds both variants, whichever is asked for. The benchmarks call this ahead of
// their timed loops, so generation stays out of the figures.
const std::vector<uint8_t>& model_bytes(bool with_tangents = false) {
  static const std::vector<uint8_t> plain = skinned_grid(false), tangents = skinned_grid(true);
  return with_tangents ? tangents : plain;
}

void BM_TesmoReadDocument(benchmark::State& state) {
  const auto& bytes = model_bytes();
  for (auto _ : state) {
    // The parsed result is destroyed at the end of each iteration, so its teardown is timed too.
    auto d = gltf::parse_document(bytes);
    if (d.is_err()) state.SkipWithError(d.error().c_str());
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_TesmoReadDocument)->Unit(benchmark::kMillisecond);

void BM_TesmoImport(benchmark::State& state) {
  const auto& bytes = model_bytes(state.range(0) != 0);
  // The I/O object and the manager are made once, outside the timing, while the scene is new in
  // each iteration so that imported nodes do not pile up. block_on keeps the whole import within
  // the iteration.
  auto io = std::make_shared<FsResourceIo>();
  ResourceManager manager(io, std::make_shared<TaskPool>(1));
  for (auto _ : state) {
    Scene scene;
    auto r = block_on(import_gltf(bytes, scene.graph, GltfLoadContext{"bench/model.glb", {}, io, manager, {}}));
    if (r.is_err()) state.SkipWithError(r.error().to_string().c_str());
    benchmark::DoNotOptimize(scene);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_TesmoImport)->Arg(0)->Arg(1)->ArgName("tangents")->Unit(benchmark::kMillisecond);

void BM_TinyGltfLoadBinary(benchmark::State& state) {
  const auto& bytes = model_bytes(state.range(0) != 0);
  tinygltf::TinyGLTF loader;
  for (auto _ : state) {
    tinygltf::Model model;
    std::string err, warn;
    // The length parameter is an unsigned int. The larger variant holds about 46 MB of binary
    // data, far below that limit.
    if (!loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), static_cast<unsigned>(bytes.size()), ""))
      state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(model);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_TinyGltfLoadBinary)->Arg(0)->Arg(1)->ArgName("tangents")->Unit(benchmark::kMillisecond);

}  // namespace
