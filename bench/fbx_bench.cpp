// FBX import of a generated 100,352-triangle skinned binary file (a 225 x 225 control-point grid
// of quads, 16 bones, two weights per control point, normals per polygon vertex, texture
// coordinates through an index list, arrays deflated) beside assimp reading the same bytes. The
// figures: our document reader alone, reader and object graph, the whole import into a scene
// (triangulation, merged vertices, computed tangents, skin binding); assimp's read without
// post-processing and with triangulation, vertex joining and tangents.
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>

#include <fmt/format.h>

#include "import/fbx/convert/convert.hpp"
#include "import/fbx/testing/binary_writer.hpp"
#include "import/fbx/testing/fixtures.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/scene_record.hpp"

namespace {

using namespace tesmo;

// 225 * 225 = 50,625 control points and 224 * 224 = 50,176 quads, hence 100,352 triangles.
constexpr int SIDE = 225;  // (SIDE - 1)^2 quads, two triangles each
// Clusters take ids from 300 and bone models from 400, so more than 100 bones would make the ids
// collide.
constexpr int BONES = 16;

// Calls `value` for 0 to n - 1 in order and puts commas between the strings; n = 0 gives an empty
// string.
template <class F>
std::string joined(size_t n, F value) {
  std::string out;
  // Six characters per entry is only an estimate; longer text makes the string grow.
  out.reserve(n * 6);
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += value(i);
  }
  return out;
}

// `n` is written as the declared length and is not checked against `values`, so the caller must
// pass text with exactly that many numbers.
std::string array(const char* name, size_t n, const std::string& values) {
  return fmt::format("\t\t{}: *{} {{\n\t\t\ta: {}\n\t\t}}\n", name, n, values);
}

// Writes the grid as ASCII FBX text, parses that into a document, adjusts attribute types and
// serialises the result as binary.
std::vector<uint8_t> skinned_grid() {
  const int points = SIDE * SIDE, quads = (SIDE - 1) * (SIDE - 1);
  auto fmt_float = [](float v) { return fmt::format("{}", v); };
  std::string geometry = "\tGeometry: 100, \"Geometry::Grid\", \"Mesh\" {\n";
  geometry += array("Vertices", size_t(points) * 3, joined(size_t(points) * 3, [&](size_t i) {
                      // Three floats per point: i = 676 is point 225, component 1, so x = 0, y = 1
                      // and the height is 0.1 * (3 % 5) = 0.3.
                      const int p = int(i / 3), x = p % SIDE, y = p / SIDE;
                      const int c = int(i % 3);
                      return fmt_float(c == 0 ? float(x) * 0.05f : c == 1 ? 0.1f * float((x * 7 + y * 3) % 5) : float(y) * 0.05f);
                    }));
  geometry += array("PolygonVertexIndex", size_t(quads) * 4, joined(size_t(quads) * 4, [&](size_t i) {
                      // Rows hold SIDE - 1 quads but SIDE points, so the two divisors differ. Quad
                      // 224 is x = 0, y = 1, with corners 225, 226, 451 and 450.
                      const int q = int(i / 4), x = q % (SIDE - 1), y = q / (SIDE - 1), k = int(i % 4);
                      const int corner[4] = {y * SIDE + x, y * SIDE + x + 1, (y + 1) * SIDE + x + 1, (y + 1) * SIDE + x};
                      // FBX ends a polygon by storing its last index complemented: 450 becomes
                      // -451.
                      return std::to_string(k == 3 ? ~corner[k] : corner[k]);
                    }));
  geometry += "\t\tLayerElementNormal: 0 {\n\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
              "\t\t\tReferenceInformationType: \"Direct\"\n";
  // Four corners of three components per quad; only the y component is 1, so the normals point
  // straight up whatever the heights are.
  geometry += array("Normals", size_t(quads) * 12, joined(size_t(quads) * 12, [](size_t i) {
                      return std::string(i % 3 == 1 ? "1.0" : "0.0");
                    }));
  geometry += "\t\t}\n\t\tLayerElementUV: 0 {\n\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
              "\t\t\tReferenceInformationType: \"IndexToDirect\"\n";
  geometry += array("UV", size_t(points) * 2, joined(size_t(points) * 2, [&](size_t i) {
                      const int p = int(i / 2);
                      // Point 225 gets u = 0 and v = 1 / 224; the last row and column reach
                      // exactly 1.
                      return fmt_float(float(i % 2 ? p / SIDE : p % SIDE) / float(SIDE - 1));
                    }));
  geometry += array("UVIndex", size_t(quads) * 4, joined(size_t(quads) * 4, [&](size_t i) {
                      const int q = int(i / 4), x = q % (SIDE - 1), y = q / (SIDE - 1), k = int(i % 4);
                      const int corner[4] = {y * SIDE + x, y * SIDE + x + 1, (y + 1) * SIDE + x + 1, (y + 1) * SIDE + x};
                      // These are plain indices into the UV pairs, one per polygon corner, so the
                      // last corner is not complemented here.
                      return std::to_string(corner[k]);
                    }));
  geometry += "\t\t}\n\t\tLayer: 0 {\n\t\t\tVersion: 100\n"
              "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementNormal\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n"
              "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementUV\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n"
              "\t\t}\n\t}\n";

  // Bone b weighs the rows of its band by 0.75 and those of the band below by 0.25.
  std::string objects = geometry + "\tDeformer: 200, \"Deformer::Skin\", \"Skin\" {\n\t\tVersion: 101\n\t}\n";
  // Child id first, then parent: model 10 hangs under the root 0, geometry 100 under the model,
  // skin 200 under the geometry.
  std::string connections = "\tC: \"OO\",10,0\n\tC: \"OO\",100,10\n\tC: \"OO\",200,100\n";
  for (int b = 0; b < BONES; ++b) {
    std::vector<int> indices;
    std::vector<float> weights;
    for (int p = 0; p < points; ++p) {
      // Multiplying before dividing spreads the 225 rows over bands 0 to 15: row 14 gives 224 /
      // 225 = 0, row 15 gives 240 / 225 = 1. A point in band 5 gets 0.75 from bone 5 and 0.25 from
      // bone 4.
      const int band = (p / SIDE) * BONES / SIDE;
      if (band == b) indices.push_back(p), weights.push_back(0.75f);
      if (band == b + 1 || (b == BONES - 1 && band == b)) indices.push_back(p), weights.push_back(0.25f);
    }
    objects += fmt::format("\tDeformer: {}, \"SubDeformer::Bone{}\", \"Cluster\" {{\n\t\tVersion: 100\n", 300 + b, b);
    objects += array("Indexes", indices.size(), joined(indices.size(), [&](size_t i) { return std::to_string(indices[i]); }));
    objects += array("Weights", weights.size(), joined(weights.size(), [&](size_t i) { return fmt_float(weights[i]); }));
    // The translation sits in the last four numbers. For bone 3 this matrix moves z by -2.10 and
    // TransformLink by 2.10, so they cancel and the bind pose leaves the grid undeformed.
    objects += array("Transform", 16, fmt::format("1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,{:.2f},1.0", -0.7f * float(b)));
    objects += array("TransformLink", 16, fmt::format("1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,{:.2f},1.0", 0.7f * float(b)));
    objects += "\t}\n";
    // Bones form a chain with steps of 0.7 along z, so bone b ends at 0.7 * b, as its
    // TransformLink says. Sixteen steps make 11.2, the length of the grid (224 * 0.05).
    objects += test::fbx_model(400 + b, fmt::format("Bone{}", b),
                               b ? R"(			P: "Lcl Translation", "Lcl Translation", "", "A",0,0,0.7)" : "");
    // For b = 3: cluster 303 joins skin 200, bone 403 joins its cluster, and bone 403 hangs under
    // bone 402. Bone 0 hangs under the root.
    connections += fmt::format("\tC: \"OO\",{},200\n\tC: \"OO\",{},{}\n\tC: \"OO\",{},{}\n", 300 + b, 400 + b, 300 + b,
                               400 + b, b ? 400 + b - 1 : 0);
  }
  objects += test::fbx_model(10, "Grid");
  // Object ids stored as 64-bit integers and property values as doubles, as exporters write them
  // (and as assimp insists).
  const std::string text = test::fbx_ascii_file(objects, connections);
  auto ascii = read_ascii(test::bytes_of(text));
  FbxDocument document = test::typed_like_binary(*ascii);
  for (auto [handle, node] : document.nodes.iter()) {
    // Only direct children of Objects carry an id as their first attribute; nodes nested deeper
    // must keep their types.
    const bool object = node.parent.is_some() && document.node(node.parent).name == "Objects";
    const bool connection = node.name == "C";
    const bool vector = node.name == "P";  // this file's properties are all vectors of doubles
    for (size_t i = 0; i < node.attributes.size(); ++i) {
      FbxNode& writable = document.nodes.borrow_mut(handle);
      // A connection starts with the string "OO", so its ids begin at attribute 1. A property
      // starts with four strings, so its numbers begin at attribute 4.
      if ((object && i == 0) || (connection && i > 0))
        writable.attributes[i] = FbxAttribute::i64(*writable.attributes[i].as_i64());
      else if (vector && i >= 4)
        writable.attributes[i] = FbxAttribute::f64(*writable.attributes[i].as_f64());
    }
  }
  return test::write_fbx_binary(document, {.version = 7400});
}

const std::vector<uint8_t>& grid_bytes() {
  // Built on the first call and kept until the program ends. The benchmarks call this before their
  // loops, so generating the file is not timed.
  static const std::vector<uint8_t> bytes = skinned_grid();
  return bytes;
}

void BM_FbxReadDocument(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = grid_bytes();
  for (auto _ : state) benchmark::DoNotOptimize(FbxDocument::read(bytes).is_ok());
  // Throughput is counted in bytes of the deflated file, not of the unpacked arrays.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_FbxReadDocument)->Unit(benchmark::kMillisecond);

void BM_FbxReadObjectGraph(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = grid_bytes();
  // The read is part of the timing, so the cost of the object graph alone is the difference from
  // BM_FbxReadDocument.
  for (auto _ : state) {
    auto document = FbxDocument::read(bytes);
    benchmark::DoNotOptimize(FbxScene::from_document(*document).is_ok());
  }
}
BENCHMARK(BM_FbxReadObjectGraph)->Unit(benchmark::kMillisecond);

void BM_FbxImportIntoScene(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = grid_bytes();
  auto io = std::make_shared<test::MemoryIo>();
  ResourceManager manager(io, std::make_shared<TaskPool>(1));
  size_t triangles = 0;
  for (auto _ : state) {
    auto document = FbxDocument::read(bytes);
    auto fbx = FbxScene::from_document(*document);
    // A fresh scene per iteration keeps imports from piling up in one graph; the manager is shared
    // by the iterations.
    Scene scene;
    auto converted = block_on(convert_fbx_scene(*fbx, manager, scene, "models/grid.fbx", {}));
    if (converted.is_err()) state.SkipWithError(converted.error().message().c_str());
    // Reset so the counter reports one import rather than the sum over the iterations.
    triangles = 0;
    for (auto [handle, node] : scene.graph.pool().iter())
      if (const Mesh* mesh = scene.graph.typed_component<Mesh>(handle))
        for (const Surface& s : mesh->surfaces()) triangles += s.data().data_ref().get().geometry_buffer.triangles().size();
  }
  state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_FbxImportIntoScene)->Unit(benchmark::kMillisecond);

void assimp_read(benchmark::State& state, unsigned flags) {
  const std::vector<uint8_t>& bytes = grid_bytes();
  size_t triangles = 0;
  for (auto _ : state) {
    // The importer owns the scene it returns, so the faces must be counted before it goes out of
    // scope. Its construction and destruction are timed too.
    Assimp::Importer importer;
    // Data in memory has no file name, so "fbx" is the hint that names the format.
    const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), flags, "fbx");
    if (!scene) {
      state.SkipWithError(importer.GetErrorString());
      break;
    }
    triangles = 0;
    // Without triangulation a quad counts as one face, 50,176 in total; with it the count is
    // 100,352.
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) triangles += scene->mMeshes[m]->mNumFaces;
  }
  state.counters["faces"] = double(triangles);
}
void BM_AssimpRead(benchmark::State& state) { assimp_read(state, 0); }
BENCHMARK(BM_AssimpRead)->Unit(benchmark::kMillisecond);
// Requests triangles, joined vertices and tangents, which makes this the closer counterpart of
// BM_FbxImportIntoScene.
void BM_AssimpReadTriangulatedJoinedTangents(benchmark::State& state) {
  assimp_read(state, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_CalcTangentSpace);
}
BENCHMARK(BM_AssimpReadTriangulatedJoinedTangents)->Unit(benchmark::kMillisecond);

}  // namespace
