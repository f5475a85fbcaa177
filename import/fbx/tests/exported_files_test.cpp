// Files written by another program: a generated mesh exported to binary (7500) and ASCII FBX by
// assimp (data/make_exported_files.sh). They must read through the document, the scene and the
// surface steps to the mesh that was generated.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "import/fbx/surface_builder.hpp"
#include "import/fbx/testing/scene_text.hpp"

namespace tesmo {
namespace {

// Reads a whole data file into memory. The path starts at TESMO_SOURCE_DIR, or at the working
// directory when that is unset, so without the variable the test has to be run from the source
// root.
std::vector<uint8_t> load(const char* name) {
  const char* root = std::getenv("TESMO_SOURCE_DIR");
  const auto path = std::filesystem::path(root ? root : ".") / "import" / "fbx" / "tests" / "data" / name;
  // Binary mode keeps the platform from translating line ends, which would damage the binary file.
  std::ifstream in(path, std::ios::binary);
  // A fatal ASSERT cannot be used in a function that returns a value. After a failed open the
  // result is empty, which the first test checks before it reads on.
  EXPECT_TRUE(in.good()) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const FbxModel* find_model(const FbxScene& scene, std::string_view name) {
  return scene.get<FbxModel>(test::find_fbx_model(scene, name));
}

// Takes each file through the scene and the surface builder, then compares counts, colours, bounds
// and normals with the known mesh. The same expectations serve both encodings.
TEST(FbxExportedFiles, ReadToTheGeneratedMesh) {
  for (const char* name : {"exported_shapes_binary.fbx", "exported_shapes_ascii.fbx"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = load(name);
    ASSERT_FALSE(bytes.empty());
    // The file's name tells which answer the format check must give.
    EXPECT_EQ(is_binary_fbx(bytes), std::string_view(name).find("binary") != std::string_view::npos);
    auto scene = test::read_fbx_scene(bytes);
    ASSERT_TRUE(scene.is_ok()) << scene.error().message();

    struct Expected {
      const char* model;
      size_t triangles, vertices;
      Color diffuse;
    };
    // A box has 8 corners, but three faces with different normals meet at each, so 3 * 8 = 24
    // vertices remain after merging.
    for (const Expected& e : {Expected{"Panel", 18, 16, Color(51, 102, 204)}, Expected{"Box", 12, 24, Color(255, 127, 0)}}) {
      SCOPED_TRACE(e.model);
      const FbxModel* model = find_model(*scene, e.model);
      ASSERT_NE(model, nullptr);
      ASSERT_EQ(model->geoms.size(), 1u);
      ASSERT_EQ(model->materials.size(), 1u);
      EXPECT_EQ(scene->get<FbxMaterial>(model->materials[0])->diffuse_color, e.diffuse);
      const FbxMeshGeometry* geometry = scene->get<FbxMeshGeometry>(model->geoms[0]);
      ASSERT_NE(geometry, nullptr);
      auto surfaces = fbx_build_geometry_surfaces(*scene, *model, *geometry);
      ASSERT_TRUE(surfaces.is_ok()) << surfaces.error().message();
      // One material on the model means one surface.
      ASSERT_EQ(surfaces->surfaces.size(), 1u);
      const FbxSurfaceBuilder& surface = surfaces->surfaces[0];
      // Surfaces hold triangles, three indices each: 54 for Panel and 36 for Box.
      EXPECT_EQ(surface.indices.size(), 3 * e.triangles);
      // Corners the exporter wrote apart but that agree in place, normal and texture
      // coordinate are one vertex again.
      EXPECT_EQ(surface.vertices.size(), e.vertices);
      // The bounds start inside out, so the first vertex replaces both of them.
      Vector3 low(1e9f), high(-1e9f);
      for (const FbxVertex& v : surface.vertices) {
        low = glm::min(low, v.position);
        high = glm::max(high, v.position);
      }
      if (std::string_view(e.model) == "Panel") {
        EXPECT_EQ(low, Vector3(0, 0, 0));
        EXPECT_EQ(high, Vector3(1.5f, 0.1f, 1.5f));
        for (const FbxVertex& v : surface.vertices) EXPECT_EQ(v.normal, Vector3(0, 1, 0));
      } else {
        EXPECT_EQ(low, Vector3(3, 0, -1));
        EXPECT_EQ(high, Vector3(5, 2, 1));
      }
    }
  }
}

// Compares the two scenes as text descriptions, so a mismatch prints what differs. Both results
// are checked first, because dereferencing needs a value.
TEST(FbxExportedFiles, BothEncodingsGiveOneScene) {
  auto binary = test::read_fbx_scene(load("exported_shapes_binary.fbx"));
  auto ascii = test::read_fbx_scene(load("exported_shapes_ascii.fbx"));
  ASSERT_TRUE(binary.is_ok() && ascii.is_ok());
  EXPECT_EQ(test::describe_fbx_scene(*binary), test::describe_fbx_scene(*ascii));
}

}  // namespace
}  // namespace tesmo
