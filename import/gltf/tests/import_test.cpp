// The glTF import as a whole: buffers and their URIs, textures and the texture search,
// materials, nodes, skins, and the texts of its errors.
#include <gtest/gtest.h>

#include "material/builtin/builtin_shaders.hpp"
#include "import/gltf/steps.hpp"
#include "import/gltf/testing/gltf_writer.hpp"
#include "import/gltf/tests/importer.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/pivot.hpp"

namespace tesmo {
namespace {

using test::FLOAT;
using test::GltfWriter;
using test::json;
using test::UBYTE;

std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// One triangle mesh on one node.
GltfWriter triangle_model() {
  GltfWriter w;
  // Tests build on the numbers given out here: the positions are accessor 0 and the mesh is mesh
  // 0. Its primitive already has a material, without which it would give no surface; several tests
  // overwrite material 0.
  w.mesh({{"POSITION", w.floats(test::triangle_positions(), "VEC3")}});
  w.node({{"mesh", 0}, {"name", "tri"}});
  return w;
}

// The reference points into the scene, so the scene must outlive it.
const Mesh& mesh_named(const Scene& scene, std::string_view name) {
  auto found = scene.graph.find_by_name_from_root(name);
  EXPECT_TRUE(found.has_value()) << name;
  return *found->node->component<Mesh>();
}

// `surface` counts the surfaces that were built, not the primitives in the file; the two differ
// once a primitive is skipped.
const Material& material_of(const Mesh& mesh, size_t surface = 0) {
  return mesh.surfaces()[surface].material().data_ref().get();
}

TEST(GltfImport, BufferSources) {
  test::Importer importer;
  GltfWriter w = triangle_model();
  Scene scene;
  ASSERT_TRUE(importer.run(w.glb(), scene).is_ok());
  EXPECT_EQ(mesh_named(scene, "tri").surfaces().size(), 1u);

  EXPECT_TRUE(importer.error(w.gltf(w.data_uri())).empty());
  // Buffer URIs start from the folder of the model. At this point there is no m.bin at the top, so
  // the plain "m.bin" below can only be found beside the model in models/.
  importer.io->put("models/m.bin", std::string(w.bin.begin(), w.bin.end()));
  importer.io->put("shared/m.bin", std::string(w.bin.begin(), w.bin.end()));
  EXPECT_TRUE(importer.error(w.gltf("m.bin")).empty());
  EXPECT_TRUE(importer.error(w.gltf("../shared/m.bin")).empty());  // ".." inside the working folder stays
  // Added only now, since an earlier copy could have hidden a lookup in the wrong folder.
  importer.io->put("m.bin", std::string(w.bin.begin(), w.bin.end()));
  EXPECT_TRUE(importer.error(w.gltf("m.bin"), "m.glb").empty());  // a model at the top reads ./m.bin

  // Each row fails at a different stage. A data URI without a comma has no payload; "!" is byte 33
  // and no base64 symbol; five symbols cannot form whole bytes. From models/, one ".." reaches the
  // top and a second would leave the working folder. An empty model path has no folder to start
  // from, so "m.bin" fails although that file exists.
  struct Case {
    std::string uri;
    std::string path;
    std::string text;
  } cases[] = {
      {"data:application/octet-stream", "models/m.glb", "Unsupported URL \"data:application/octet-stream\""},
      {"file:///m.bin", "models/m.glb", "Unsupported URL \"file:///m.bin\""},
      {"https://x/m.bin", "models/m.glb", "Unsupported URL \"https://x/m.bin\""},
      {"data:application/octet-stream;base64,!AAA", "models/m.glb", "Invalid symbol 33, offset 0."},
      {"data:application/octet-stream;base64,AAAAA", "models/m.glb", "Invalid input length: 5"},
      {"missing.bin", "models/m.glb", "Io error: No such file or directory (os error 2)"},
      {"/etc/passwd", "models/m.glb", "Unsupported URL \"/etc/passwd\""},
      {"../../etc/passwd", "models/m.glb", "Unsupported URL \"../../etc/passwd\""},
      {"m.bin", "", "Invalid path"},
  };
  for (const Case& c : cases) EXPECT_EQ(importer.error(w.gltf(c.uri), c.path), c.text) << c.uri;

  // A JSON file has no embedded chunk; a container has one, taken once.
  json no_uri = json::parse(w.gltf("x"));
  no_uri["buffers"][0].erase("uri");
  EXPECT_EQ(importer.error(bytes_of(no_uri.dump())), "Missing embedded bin");
  GltfWriter twice = triangle_model();
  // Neither buffer has a URI. The first takes the chunk, so the second finds none, even though
  // both declare the right length.
  twice.doc["buffers"] = json::array({{{"byteLength", 36}}, {{"byteLength", 36}}});
  EXPECT_EQ(importer.error(twice.glb_with_own_buffers()), "Missing embedded bin");
  // The JSON library's message is passed on without a prefix of our own; only its start is
  // compared.
  EXPECT_EQ(importer.error(bytes_of("{")).rfind("[json.exception.parse_error", 0), 0u);
}

TEST(GltfImport, MaterialMapping) {
  test::Importer importer;
  GltfWriter w = triangle_model();
  w.doc["materials"][0] = {{"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 1.5, -1.0, 1.0}}, {"metallicFactor", 0.25}, {"roughnessFactor", 0.75}}},
                           {"emissiveFactor", {1.0, 0.5, 0.0}}};
  w.material({{"emissiveFactor", {1.0, 0.5, 0.25}}, {"extensions", {{"KHR_materials_emissive_strength", {{"emissiveStrength", 4.0}}}}}});
  // The second primitive reuses the positions and takes the material added above, which is number
  // 1 because entry 0 was already there.
  w.doc["meshes"][0]["primitives"].push_back({{"attributes", {{"POSITION", 0}}}, {"material", 1}});
  Scene scene;
  ASSERT_TRUE(importer.run(w.glb(), scene).is_ok());
  const Mesh& mesh = mesh_named(scene, "tri");
  ASSERT_EQ(mesh.surfaces().size(), 2u);
  const Material& m = material_of(mesh);
  EXPECT_EQ(m.shader.untyped(), builtin_gltf_shader().resource);
  // Factors are limited to 0 to 1, scaled by 255 and cut off, not rounded: 0.5 gives 127.5 and so
  // 127, 1.5 gives 255 and -1 gives 0.
  EXPECT_EQ(std::get<MaterialColor>(*m.property_ref("diffuseColor")).value, (Color{127, 255, 0, 255}));
  // Without the strength extension the emissive factor is taken as it is. The second material
  // multiplies it by 4, so (1, 0.5, 0.25) becomes (4, 2, 1).
  EXPECT_EQ(std::get<Vector3>(*m.property_ref("emissionStrength")), Vector3(1.0f, 0.5f, 0.0f));
  EXPECT_EQ(std::get<float>(*m.property_ref("metallicFactor")), 0.25f);
  EXPECT_EQ(std::get<float>(*m.property_ref("roughnessFactor")), 0.75f);
  EXPECT_EQ(m.texture_ref("diffuseTexture"), nullptr);  // the shader's fallbacks apply
  EXPECT_EQ(std::get<Vector3>(*material_of(mesh, 1).property_ref("emissionStrength")), Vector3(4.0f, 2.0f, 1.0f));
  EXPECT_TRUE(mesh.surfaces()[0].material_variable().is_modified());
  EXPECT_TRUE(mesh.surfaces()[0].material_variable().need_sync());

  // NaN becomes 0 rather than an undefined conversion to an integer, and 0.999 * 255 = 254.7 is
  // cut to 254.
  EXPECT_EQ(gltf_color({NAN, 0.999f, 1.0f, 0.0f}), (Color{0, 254, 255, 0}));
  gltf::Material textured;
  // Calls the material step directly with an empty texture list, so index 2 has nothing to refer
  // to.
  textured.normal_texture = 2;
  auto failed = gltf_material(textured, {});
  ASSERT_TRUE(failed.is_err());
  EXPECT_EQ(failed.error().to_string(), "Invalid material index");
}

TEST(GltfImport, PrimitivesWithoutMaterialOrTrianglesGiveNoSurface) {
  test::Importer importer;
  GltfWriter w = triangle_model();
  json& primitives = w.doc["meshes"][0]["primitives"];
  // Mode 1 is a list of lines and the next primitive has no material; both are left out. With the
  // original triangle and the last primitive, two of the four become surfaces.
  primitives.push_back({{"attributes", {{"POSITION", 0}}}, {"material", 0}, {"mode", 1}});
  primitives.push_back({{"attributes", {{"POSITION", 0}}}});
  primitives.push_back({{"attributes", {{"POSITION", 0}}}, {"material", 0}});
  w.node({{"mesh", 0}, {"name", "again"}});
  Scene scene;
  ASSERT_TRUE(importer.run(w.glb(), scene).is_ok());
  const Mesh& a = mesh_named(scene, "tri");
  const Mesh& b = mesh_named(scene, "again");
  ASSERT_EQ(a.surfaces().size(), 2u);
  // Geometry is shared by primitive: two nodes with the same mesh point to the same data, while
  // the two primitives get separate data although they read the same accessor.
  EXPECT_EQ(a.surfaces()[0].data(), b.surfaces()[0].data());  // one geometry for both nodes
  EXPECT_NE(a.surfaces()[0].data(), a.surfaces()[1].data());
  EXPECT_EQ(a.surfaces()[0].data().untyped().kind(), ResourceKind::External);
}

TEST(GltfImport, BlendShapesOfTheFirstSurface) {
  test::Importer importer;
  GltfWriter w;
  const uint32_t p = w.floats(test::triangle_positions(), "VEC3");
  // The target moves just the first vertex, by 1 along z. Each mesh uses this accessor for both of
  // its targets.
  const uint32_t t = w.floats({0, 0, 1, 0, 0, 0, 0, 0, 0}, "VEC3");
  w.material();
  w.add("meshes", {{"primitives", {{{"attributes", {{"POSITION", p}}}, {"material", 0}, {"targets", {{{"POSITION", t}}, {{"POSITION", t}}}}}}},
                   {"weights", {0.5, 1.0}},
                   {"extras", {{"targetNames", {"a", "b"}}}}});
  w.add("meshes", {{"primitives", {{{"attributes", {{"POSITION", p}}}, {"material", 0}, {"targets", {{{"POSITION", t}}, {{"POSITION", t}}}}}}},
                   {"extras", {{"other", 1}}}});
  w.node({{"mesh", 0}, {"name", "a"}});
  w.node({{"mesh", 1}, {"name", "b"}});
  // Must exist before the import runs, or the warning would be missed.
  test::LogCapture log;
  Scene scene;
  ASSERT_TRUE(importer.run(w.glb(), scene).is_ok());
  // Weights are fractions in the file and percentages in the mesh, so 0.5 becomes 50.
  EXPECT_EQ(mesh_named(scene, "a").blend_shapes(), (std::vector<BlendShape>{{50.0f, "a"}, {100.0f, "b"}}));
  // Without weights the shapes start at 0, and without names they are called by their index.
  EXPECT_EQ(mesh_named(scene, "b").blend_shapes(), (std::vector<BlendShape>{{0.0f, "0"}, {0.0f, "1"}}));
  // `extras` is there but holds no usable names, so its text is quoted in the warning. The count
  // of 1 also shows that mesh "a", which has names, gives no such warning.
  EXPECT_EQ(log.count("[WARNING]: glTF: Unable to extract blend shape names from JSON: {\"other\":1}"), 1u);
}

TEST(GltfImport, EmbeddedTexturesTakeTheirSampler) {
  test::Importer importer;
  GltfWriter w = triangle_model();
  const std::vector<uint8_t> png = test::tiny_png();
  const uint32_t image_view = w.view(png);
  // Image 0 comes from a data URI and image 1 from a buffer view, so both ways of embedding are
  // decoded.
  w.add("images", {{"uri", "data:image/png;base64," + base64_encode(png)}});
  w.add("images", {{"bufferView", image_view}, {"mimeType", "image/png"}});
  w.add("samplers", {{"magFilter", 9728}, {"minFilter", 9729}, {"wrapS", 33071}, {"wrapT", 33648}});
  // Texture 0 has a sampler, 1 and 2 have none; the last two share image 1.
  w.add("textures", {{"source", 0}, {"sampler", 0}});
  w.add("textures", {{"source", 1}});
  w.add("textures", {{"source", 1}});
  // The base colour and emission use texture 0, the normal and occlusion texture 1, and
  // metallic-roughness texture 2. Slots with the same texture index must end up with the same
  // resource, and different indices with different ones, even where the image is the same.
  w.doc["materials"][0] = {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}, {"metallicRoughnessTexture", {{"index", 2}}}}},
                           {"normalTexture", {{"index", 1}}}, {"occlusionTexture", {{"index", 1}}}, {"emissiveTexture", {{"index", 0}}}};
  Scene scene;
  auto r = importer.run(w.glb(), scene);
  ASSERT_TRUE(r.is_ok()) << r.error().to_string();
  const Material& m = material_of(mesh_named(scene, "tri"));
  const TextureResource diffuse = *m.texture_ref("diffuseTexture")->value;
  const TextureResource normal = *m.texture_ref("normalTexture")->value;
  EXPECT_EQ(*m.texture_ref("emissionTexture")->value, diffuse);
  EXPECT_EQ(*m.texture_ref("aoTexture")->value, normal);
  EXPECT_NE(*m.texture_ref("metallicRoughnessTexture")->value, normal);  // one image, two textures
  EXPECT_EQ(diffuse.untyped().kind(), ResourceKind::Embedded);
  {
    const Texture& t = diffuse.data_ref().get();
    EXPECT_EQ(t.magnification_filter, TextureMagnificationFilter::Nearest);
    EXPECT_EQ(t.minification_filter, TextureMinificationFilter::Linear);
    EXPECT_EQ(t.s_wrap_mode, TextureWrapMode::ClampToEdge);
    EXPECT_EQ(t.t_wrap_mode, TextureWrapMode::MirroredRepeat);
  }
  const Texture& t = normal.data_ref().get();
  // Defaults for a texture without a sampler: linear filtering, mipmaps when minified, and repeat.
  EXPECT_EQ(t.magnification_filter, TextureMagnificationFilter::Linear);
  EXPECT_EQ(t.minification_filter, TextureMinificationFilter::LinearMipMapLinear);
  EXPECT_EQ(t.s_wrap_mode, TextureWrapMode::Repeat);
}

TEST(GltfImport, ImageErrors) {
  test::Importer importer;
  // "%" is byte 37 and no base64 symbol. "AAAA" is valid base64 but decodes to three zero bytes,
  // which match no image format.
  struct Case {
    json image;
    std::string text;
  } cases[] = {
      {{{"uri", "http://x/a.png"}}, "Unsupported material URI \"http://x/a.png\""},
      {{{"uri", "data:image/png;base64,%%%%"}}, "Invalid symbol 37, offset 0."},
      {{{"uri", "data:image/png;base64,AAAA"}}, "Image loading error unrecognised image format"},
      {{{"bufferView", 1}}, "Invalid material index"},  // a view past its buffer's bytes
  };
  for (const Case& c : cases) {
    GltfWriter w = triangle_model();
    // This becomes view 1, after the one for the positions. It would end at byte 130 of a 36-byte
    // buffer. Only the last case has an image that reads it; the others carry it too and still
    // report their own error.
    w.add("bufferViews", {{"buffer", 0}, {"byteOffset", 30}, {"byteLength", 100}});
    w.add("images", c.image);
    w.add("textures", {{"source", 0}});
    EXPECT_EQ(importer.error(w.glb()), c.text) << c.image.dump();
  }
}

TEST(GltfImport, TextureSearchByOption) {
  test::Importer importer;
  // The contents do not matter: these entries exist so that the search can find a path.
  importer.io->put("a/u.png", "x");
  importer.io->put("lib/t/w.png", "x");
  // Makes `count` textures of one external image. The base colour uses the first and the normal
  // map the last, so a count of 2 gives two texture entries with the same path.
  auto model = [](const std::string& uri, int count = 1) {
    GltfWriter w = triangle_model();
    w.add("images", {{"uri", uri}});
    for (int i = 0; i < count; ++i) w.add("textures", {{"source", 0}});
    w.doc["materials"][0] = {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}},
                             {"normalTexture", {{"index", count - 1}}}};
    return w.glb();
  };
  auto texture_path = [&](const std::vector<uint8_t>& bytes, const std::string& path, ModelImportOptions options) {
    Scene scene;
    auto r = importer.run(bytes, scene, path, options);
    EXPECT_TRUE(r.is_ok()) << r.error().to_string();
    const Material& m = material_of(mesh_named(scene, "tri"));
    const TextureResource t = *m.texture_ref("diffuseTexture")->value;
    EXPECT_EQ(t, *m.texture_ref("normalTexture")->value);  // one path, one resource
    // Asks the resource manager which path the texture was registered under, so the search is
    // judged by its result and not by decoded pixels.
    return importer.manager.state()->uuid_to_path(t.resource_uuid()).value_or("?");
  };
  using K = MaterialSearchOptions::Kind;
  // No such file was added, yet the import succeeds: with this option, and with a materials
  // directory, the path is built without looking for the file.
  EXPECT_EQ(texture_path(model("textures/a.png"), "m.glb", {{K::UsePathDirectly}}), "textures/a.png");
  EXPECT_EQ(texture_path(model("textures/a.png"), "m.glb", {MaterialSearchOptions::materials_directory("data/mat")}),
            "data/mat/textures/a.png");
  // The default search climbs from the model's folder: u.png is not in a/b, but it is in a.
  EXPECT_EQ(texture_path(model("u.png", 2), "a/b/m.glb", {}), "a/u.png");
  EXPECT_EQ(importer.error(model("v.png"), "a/b/m.glb"), "Texture not found: \"v.png\"");
  // lib/t/w.png exists below the working folder, but a URI that still has its folder part "t/"
  // does not find it.
  EXPECT_EQ(importer.error(model("t/w.png"), "m.glb", {{K::WorkingDirectory}}), "Texture not found: \"t/w.png\"");
  // A texture request the resource system refuses.
  EXPECT_EQ(importer.error(model("a.txt"), "m.glb", {{K::UsePathDirectly}}),
            "Unable to get a resource of type 02c23a44-55fa-411a-bc39-eb7a5eadf15c from \"a.txt\"! The resource has no "
            "associated loader for its extension and its actual data has some other data type!");
}

TEST(GltfImport, NodeTransforms) {
  // File rotations are x, y, z, w, while `UnitQuaternion` takes w first. The rotation of length 2
  // has to be normalised to the identity. Matrices are column-major, with the translation in
  // elements 12 to 14, and win over a separate translation, so (9, 9, 9) is ignored. A mirrored
  // matrix puts its sign into the scale, here z = -1, because no rotation can hold it.
  struct Case {
    json node;
    Vector3 position, scale;
    UnitQuaternion rotation;
  } cases[] = {
      {json::object(), Vector3(0), Vector3(1), UnitQuaternion(1, 0, 0, 0)},
      {{{"translation", {1, 2, 3}}, {"rotation", {0, 0, 0, 2}}, {"scale", {2, 2, 2}}}, Vector3(1, 2, 3), Vector3(2), UnitQuaternion(1, 0, 0, 0)},
      {{{"matrix", {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1}}, {"translation", {9, 9, 9}}}, Vector3(5, 6, 7), Vector3(2, 3, 4), UnitQuaternion(1, 0, 0, 0)},
      {{{"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}}}, Vector3(0), Vector3(1, 1, -1), UnitQuaternion(1, 0, 0, 0)},
      // A quarter turn about y.
      {{{"matrix", {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}}}, Vector3(0), Vector3(1), UnitQuaternion(std::sqrt(0.5f), 0, std::sqrt(0.5f), 0)},
      // A half turn about x: the trace is negative and x's diagonal the largest.
      {{{"matrix", {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}}}, Vector3(0), Vector3(1), UnitQuaternion(0, 1, 0, 0)},
  };
  for (const Case& c : cases) {
    gltf::Node node;
    json j = {{"asset", {{"version", "2.0"}}}, {"nodes", {c.node}}};
    std::string text = j.dump();
    auto d = gltf::parse_document(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(d.is_ok()) << d.error();
    Transform t = gltf_node_transform(d->nodes[0]);
    // Position and scale are compared exactly; the rotation has a tolerance, as it goes through
    // square roots.
    EXPECT_EQ(*t.position(), c.position) << c.node.dump();
    EXPECT_EQ(*t.scale(), c.scale) << c.node.dump();
    const UnitQuaternion q = *t.rotation();
    // A quaternion and its negative are the same rotation, hence the absolute value of the dot
    // product.
    EXPECT_NEAR(std::abs(glm::dot(q, c.rotation)), 1.0f, 1e-6f) << c.node.dump();
  }
}

TEST(GltfImport, NodeTreeAndSkins) {
  test::Importer importer;
  GltfWriter w;
  const uint32_t p = w.floats(test::triangle_positions(), "VEC3");
  // Three vertices with four equal weights that add up to 1. The joint indices below are all 0,
  // which is valid even for the skins with a single joint.
  const uint32_t weights = w.floats(std::vector<float>(12, 0.25f), "VEC4");
  const uint32_t joints = w.data(std::vector<uint8_t>(12, 0), UBYTE, "VEC4");
  // Builds one matrix for each value, an identity with that x translation. Skins can then be told
  // apart by a single number, which the checks below read back as `[3][0]`: column 3, row 0.
  auto matrices = [&](std::vector<float> translations_x) {
    std::vector<float> m;
    for (float x : translations_x) {
      std::vector<float> one = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
      m.insert(m.end(), one.begin(), one.end());
    }
    return w.floats(m, "MAT4");
  };
  w.material();
  w.add("meshes", {{"primitives", {{{"attributes", {{"POSITION", p}, {"WEIGHTS_0", weights}, {"JOINTS_0", joints}}}, {"material", 0}}}}});
  // Node 0: the joint of skins 0, 1 (same matrix A), 2 (B) and 3 (B). Node 1 is unnamed and a
  // joint of skin 1 with B. Nodes 2 to 5 are skinned meshes of skins 0 to 3; node 6 a camera.
  w.add("skins", {{"joints", {0}}, {"inverseBindMatrices", matrices({1})}});
  w.add("skins", {{"joints", {0, 1}}, {"inverseBindMatrices", matrices({1, 2})}});
  w.add("skins", {{"joints", {0, 1}}, {"inverseBindMatrices", matrices({2})}});  // fewer matrices than joints
  w.add("skins", {{"joints", {0}}});  // no matrices: the identity
  w.node({{"name", "bone"}, {"children", {1}}});
  w.node({{"translation", {0, 1, 0}}});
  for (int s = 0; s < 4; ++s) w.node({{"name", "skinned" + std::to_string(s)}, {"mesh", 0}, {"skin", s}});
  // A node with a skin but no mesh; it must still arrive as a plain pivot under its name.
  w.node({{"name", "camera"}, {"camera", 0}, {"skin", 0}});
  w.doc["cameras"] = json::array({{{"type", "perspective"}, {"perspective", {{"yfov", 1.0}, {"znear", 0.1}}}}});
  Scene scene;
  auto r = importer.run(w.glb(), scene);
  ASSERT_TRUE(r.is_ok()) << r.error().to_string();
  const Graph& g = scene.graph;
  // Handles in creation order after the root: bone, its pivots for skin 2 and 3, node 1, ...
  const Handle<Node> bone(1, 1), pivot2(2, 1), pivot3(3, 1), unnamed(4, 1);
  EXPECT_EQ(g.node(bone).base().name_view(), "bone");
  // A node can hold one inverse bind matrix. The first one, x = 1, stays on the joint itself, and
  // each different one gets a child pivot named after the joint. In this scene the suffix equals
  // both the skin index and the handle index, so the test does not tell them apart.
  EXPECT_EQ(g.node(pivot2).base().name_view(), "bone:2");
  EXPECT_EQ(g.node(pivot3).base().name_view(), "bone:3");
  EXPECT_EQ(g.node(bone).base().inv_bind_pose_transform()[3][0], 1.0f);
  EXPECT_EQ(g.node(pivot2).base().inv_bind_pose_transform()[3][0], 2.0f);
  EXPECT_EQ(g.node(pivot3).base().inv_bind_pose_transform(), Matrix4(1.0f));
  EXPECT_EQ(g.node(unnamed).base().inv_bind_pose_transform()[3][0], 2.0f);
  // The extra pivots are children of the joint and so move with it. They come before the child
  // listed in the file.
  EXPECT_EQ(std::vector<Handle<Node>>(g.node(bone).base().children().begin(), g.node(bone).base().children().end()),
            (std::vector<Handle<Node>>{pivot2, pivot3, unnamed}));
  auto bones = [&](int s) { return mesh_named(scene, "skinned" + std::to_string(s)).surfaces()[0].bones(); };
  EXPECT_EQ(bones(0), (std::vector<Handle<Node>>{bone}));
  // Skin 1 has the same matrix as skin 0 for joint 0, so both use the joint node itself.
  EXPECT_EQ(bones(1), (std::vector<Handle<Node>>{bone, unnamed}));
  // Skin 2 has one matrix for two joints. Joint 0 gets x = 2 and so a pivot; joint 1 has no matrix
  // left and uses its node as it stands, without a pivot for the identity.
  EXPECT_EQ(bones(2), (std::vector<Handle<Node>>{pivot2, unnamed}));
  // A skin with no matrices at all does count as the identity, which differs from x = 1 and needs
  // its own pivot.
  EXPECT_EQ(bones(3), (std::vector<Handle<Node>>{pivot3}));
  auto camera = g.find_by_name_from_root("camera");
  ASSERT_TRUE(camera);
  EXPECT_NE(camera->node->component<Pivot>(), nullptr);
  EXPECT_EQ(g.node(g.root()).base().children().size(), 6u);  // bone, then the nodes that are no node's child
}

TEST(GltfImport, EqualMatricesUpToTheSignOfZeroShareTheNodeAndNaNNeverDoes) {
  GltfWriter w;
  std::vector<float> a = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<float> b = a, n = a;
  // -0.0 equals 0.0 but has other bytes, so comparing the matrices as raw memory would make a
  // needless pivot.
  b[1] = -0.0f;
  // NaN is not equal to itself, so this matrix does not even match its own copy.
  n[5] = NAN;
  std::vector<float> all = a;
  all.insert(all.end(), b.begin(), b.end());
  // Two matrices of 16 floats, 32 in all, are copied as raw bytes, which keeps the sign of the
  // zero.
  std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(all.data()), reinterpret_cast<const uint8_t*>(all.data() + 32));
  const uint32_t ab = w.accessor(w.view(bytes), FLOAT, 2, "MAT4");
  std::vector<float> nn = n;
  nn.insert(nn.end(), n.begin(), n.end());
  const uint32_t nans = w.accessor(w.view_of(nn), FLOAT, 2, "MAT4");
  // One node stands twice in the same skin, with matrices that differ only in the sign of that
  // zero. They count as equal, so no pivot is added.
  w.add("skins", {{"joints", {0, 0}}, {"inverseBindMatrices", ab}});
  // Both skins use the first NaN matrix of the same accessor; the second is spare, as there is one
  // joint. The first skin puts it on the node, the next finds no equal one and adds a pivot.
  w.add("skins", {{"joints", {1}}, {"inverseBindMatrices", nans}});
  w.add("skins", {{"joints", {1}}, {"inverseBindMatrices", nans}});
  w.node({{"name", "a"}});
  w.node({{"name", "n"}});
  test::Importer importer;
  Scene scene;
  ASSERT_TRUE(importer.run(w.glb(), scene).is_ok());
  EXPECT_EQ(scene.graph.node_count(), 1u + 2u + 1u);  // root, the two joints, one pivot for the NaN matrix
}

TEST(GltfImportErrors, DisplayAndDebugTexts) {
  using L = GltfLoadError::Kind;
  // The kind alone carries no inner error, which prints as "None".
  GltfLoadError load = GltfLoadError::of(L::Load);
  EXPECT_EQ(load.to_string(), "None");
  // A custom error is shown as it is, while an operating system error gets the prefix "Io error:
  // ".
  GltfLoadError file = GltfLoadError::from(custom_error("no disk"));
  EXPECT_EQ(file.to_string(), "no disk");
  EXPECT_EQ(GltfLoadError::from(io_error("Permission denied (os error 13)")).to_string(),
            "Io error: Permission denied (os error 13)");
  // The path contains a quote, and both texts must escape it. The debug text also names each
  // wrapping level, from the load error down to the material error.
  GltfLoadError material = GltfLoadError::from(GltfMaterialError::of(GltfMaterialError::Kind::TextureNotFound, "a\"b.png"));
  EXPECT_EQ(material.to_string(), "Texture not found: \"a\\\"b.png\"");
  EXPECT_EQ(material.debug_text(), "Material(TextureNotFound(\"a\\\"b.png\"))");
  EXPECT_EQ(GltfLoadError::from(GltfMaterialError::of(GltfMaterialError::Kind::ShaderLoadFailed)).to_string(),
            "Shader load failed");
  GltfMaterialError m_load = GltfMaterialError::of(GltfMaterialError::Kind::Load);
  EXPECT_EQ(m_load.to_string(), "None");
  // Once the inner error is set, its text replaces "None".
  m_load.load = LoadError::message("gone");
  EXPECT_EQ(m_load.to_string(), "gone");
  // A strip needs three vertices for its first triangle, so 2 is the largest count that is too
  // small.
  GltfSurfaceError strip = GltfSurfaceError::invalid_vertex_count(TriangleTopology::TriangleStrip, 2);
  EXPECT_EQ(strip.to_string(), "Cannot have 2 vertices triangle strip.");
  EXPECT_EQ(GltfLoadError::from(strip).debug_text(), "Surface(InvalidVertexCount(TriangleStrip, 2))");
  EXPECT_EQ(GltfLoadError::of(L::UnsupportedURI, "x").debug_text(), "UnsupportedURI(\"x\")");
  EXPECT_EQ(GltfLoadError::of(L::MissingEmbeddedBin).to_string(), "Missing embedded bin");
  EXPECT_EQ(GltfLoadError::of(L::InvalidIndex).to_string(), "Invalid index");
  struct IntCase {
    IntErrorKind kind;
    const char* text;
  } ints[] = {{IntErrorKind::PosOverflow, "number too large to fit in target type"},
              {IntErrorKind::NegOverflow, "number too small to fit in target type"},
              {IntErrorKind::Zero, "number would be zero for non-zero type"},
              {IntErrorKind::NotAPowerOfTwo, "number is not a power of two"}};
  for (const IntCase& c : ints) {
    // The kind and its detail are set separately: `of()` picks the kind, and the message then
    // comes from `int_error` alone.
    GltfSurfaceError e = GltfSurfaceError::of(GltfSurfaceError::Kind::Int);
    e.int_error = c.kind;
    EXPECT_EQ(e.to_string(), c.text);
  }
  GltfSurfaceError fetch = GltfSurfaceError::of(GltfSurfaceError::Kind::Fetch);
  fetch.fetch = AttributeFetchError::no_such_attribute(VertexAttributeUsage::Normal);
  // The text of the inner fetch error is passed on without a prefix.
  EXPECT_EQ(fetch.to_string(), fetch.fetch.to_string());
  // Pairs the decoder's error with the symbol it stopped at. For bad padding neither the offset 3
  // nor the symbol appears in the text.
  GltfBase64Error padding{Base64Error{Base64Error::Kind::InvalidPadding, 3}, 0};
  EXPECT_EQ(padding.to_string(), "Invalid padding");
  // The symbol is printed as its byte value, 66 for "B", and the offset comes from the decoder's
  // error.
  GltfBase64Error last{Base64Error{Base64Error::Kind::InvalidLastSymbol, 3}, 66};
  EXPECT_EQ(last.to_string(), "Invalid last symbol 66, offset 3.");
}

}  // namespace
}  // namespace tesmo
