// FBX files converted into scenes: meshes with their layers and materials, skinned meshes bound
// to their bones, blend shapes, lights, pivots in the file's hierarchy, textures found or
// decoded, the errors that stop a conversion, and the model loader's way in.
#include <gtest/gtest.h>

#include <cstring>
#include <glm/gtc/quaternion.hpp>

#include "import/fbx/convert/tests/converter.hpp"
#include "import/fbx/surface_builder.hpp"
#include "import/fbx/testing/binary_writer.hpp"
#include "import/fbx/testing/fixtures.hpp"
#include "import/fbx/testing/scene_text.hpp"
#include "scene/light/directional.hpp"
#include "scene/light/point.hpp"
#include "scene/light/spot.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/pivot.hpp"
#include "scene/testing/scene_loading.hpp"

namespace tesmo {
namespace {

using K = FbxError::Kind;

const Base& base_of(const Scene& scene, Handle<Node> handle) { return scene.graph.node(handle).base(); }

// Copies the span into a vector so that tests can compare it with an expected list.
std::vector<Handle<Node>> children_of(const Scene& scene, Handle<Node> handle) {
  std::span<const Handle<Node>> c = base_of(scene, handle).children();
  return {c.begin(), c.end()};
}

const Mesh& mesh_named(const Scene& scene, std::string_view name) {
  const Mesh* mesh = scene.graph.typed_component<Mesh>(test::node_named(scene, name));
  EXPECT_NE(mesh, nullptr) << name;
  return *mesh;
}

// A surface's buffers unpacked into plain values, so that tests can check vertices without knowing
// the layout in use.
struct SurfaceContents {
  uint8_t vertex_size = 0;
  std::vector<FbxVertex> vertices;  // bone fields stay zero for the static layout
  size_t triangles = 0;
  bool has_blend_shapes = false;
};

// Reads each vertex by its own stride and copies no more than the smaller of that stride and
// FbxVertex. A static vertex has 48 bytes and a skinned one 68: the extra 20 are four float
// weights and four index bytes, which lie at the end and are left untouched for the static layout.
SurfaceContents contents(const Surface& surface) {
  // Kept in a local because the reference taken from it on the next line is used until the end of
  // the function.
  auto data = surface.data().data_ref();
  const SurfaceData& d = data.get();
  SurfaceContents out;
  out.vertex_size = d.vertex_buffer.vertex_size();
  std::span<const uint8_t> bytes = d.vertex_buffer.raw_data();
  for (uint32_t i = 0; i < d.vertex_buffer.vertex_count(); ++i) {
    FbxVertex v;
    std::memcpy(&v, bytes.data() + size_t(i) * out.vertex_size, std::min<size_t>(out.vertex_size, sizeof v));
    out.vertices.push_back(v);
  }
  out.triangles = d.geometry_buffer.triangles().size();
  out.has_blend_shapes = d.blend_shapes_container.has_value();
  return out;
}

const Material& material_of(const Surface& surface) { return surface.material().data_ref().get(); }

// A quaternion and its negation are the same rotation, hence the absolute value. The dot product
// is the cosine of half the angle between the two, so the bound of 1e-5 lets them differ by about
// half a degree.
bool near(const UnitQuaternion& a, const UnitQuaternion& b) { return std::abs(glm::dot(a, b)) > 1.0f - 1e-5f; }

// Runs the same cube through each encoding the fixtures offer and expects an identical scene, so a
// reader that differs for one encoding shows up under that encoding's name.
TEST(FbxConversion, CubeInEveryEncoding) {
  for (const test::FbxEncoding& encoding : test::fbx_encodings()) {
    SCOPED_TRACE(encoding.name);
    auto fbx = test::read_fbx_scene(test::encode_fbx(test::fbx_cube_file(), encoding));
    ASSERT_TRUE(fbx.is_ok()) << fbx.error().message();
    test::Converter converter;
    Scene scene;
    auto converted = converter.run_scene(*fbx, scene);
    ASSERT_TRUE(converted.is_ok()) << converted.error().message();

    const Handle<Node> cube = test::node_named(scene, "Cube");
    // The cube must be the root's only child, so no other object in the file may have become a
    // node there.
    EXPECT_EQ(children_of(scene, scene.graph.root()), std::vector<Handle<Node>>{cube});
    const Transform& t = base_of(scene, cube).local_transform();
    EXPECT_EQ(*t.position(), Vector3(0.0f, 1.5f, -2.0f));
    EXPECT_TRUE(near(*t.rotation(), glm::angleAxis(glm::radians(90.0f), Vector3(1, 0, 0))));

    // Two materials by polygon: two faces in the first surface, four in the second; eight
    // corners with a normal per face corner give 24 vertices.
    const Mesh& mesh = mesh_named(scene, "Cube");
    ASSERT_EQ(mesh.surfaces().size(), 2u);
    const SurfaceContents first = contents(mesh.surfaces()[0]), second = contents(mesh.surfaces()[1]);
    // Each square face is cut into two triangles, so two faces give 4 and the other four give 8.
    EXPECT_EQ(first.triangles, 4u);
    EXPECT_EQ(second.triangles, 8u);
    EXPECT_EQ(first.vertices.size() + second.vertices.size(), 24u);
    EXPECT_EQ(first.vertex_size, 48u);
    // Texture coordinates flipped to (u, 1 - v); tangents computed, as the file has none.
    for (const FbxVertex& v : first.vertices) {
      EXPECT_TRUE(v.tex_coord.y == 0.0f || v.tex_coord.y == 1.0f);
      EXPECT_NE(v.tangent, Vector4(0, 2, 0, 1));
    }

    const MaterialProperty* red = material_of(mesh.surfaces()[0]).property_ref("diffuseColor");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(*red, MaterialProperty(MaterialColor(Color{255, 0, 0, 255})));
    EXPECT_NE(mesh.surfaces()[0].material(), mesh.surfaces()[1].material());
    // The material is made during conversion and belongs to the mesh's scene as an embedded
    // resource, while the surface data is marked external.
    EXPECT_EQ(mesh.surfaces()[0].material().untyped().kind(), ResourceKind::Embedded);
    EXPECT_EQ(mesh.surfaces()[0].data().untyped().kind(), ResourceKind::External);
  }
}

// Two triangles over four control points, normals by polygon (two values only) and texture
// coordinates by polygon vertex.
std::string by_polygon_file() {
  // A negative index closes a polygon and stores its corner as the bitwise complement: -3 is
  // corner 2 and -4 is corner 3. The list therefore reads as triangles 0, 1, 2 and 0, 2, 3, which
  // share corners 0 and 2.
  const std::string geometry = R"(	Geometry: 5, "Geometry::Pair", "Mesh" {
		Vertices: *12 {
			a: 0,0,0,1,0,0,1,1,0,0,1,0
		}
		PolygonVertexIndex: *6 {
			a: 0,1,-3,0,2,-4
		}
		LayerElementNormal: 0 {
			MappingInformationType: "ByPolygon"
			ReferenceInformationType: "Direct"
			Normals: *6 {
				a: 0,0,1,0,0,-1
			}
		}
		LayerElementUV: 0 {
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "Direct"
			UV: *12 {
				a: 0.25,0.75,0.25,0.75,0.25,0.75,0.25,0.75,0.25,0.75,0.25,0.75
			}
		}
	}
)";
  // Each connection names the child first and then its parent: model 6 goes under 0, the root, and
  // geometry 5 under model 6.
  return test::fbx_ascii_file(geometry + test::fbx_model(6, "Pair"), "\tC: \"OO\",6,0\n\tC: \"OO\",5,6");
}

// Guards the choice of index for by-polygon data: the normal must be picked by polygon number, not
// by corner or control point. With two normals for six corners, a wrong index would give wrong
// values or run past the end.
TEST(FbxConversion, ByPolygonLayersFollowThePolygonNumber) {
  test::Converter converter;
  Scene scene;
  auto converted = converter.run(by_polygon_file(), scene);
  ASSERT_TRUE(converted.is_ok()) << converted.error().message();
  const SurfaceContents pair = contents(mesh_named(scene, "Pair").surfaces()[0]);
  ASSERT_EQ(pair.triangles, 2u);
  ASSERT_EQ(pair.vertices.size(), 6u);  // corners 0 and 2 differ by their polygon's normal
  for (size_t i = 0; i < 6; ++i) {
    // The first three vertices come from the first polygon with normal +Z, the rest from the
    // second with -Z.
    EXPECT_EQ(pair.vertices[i].normal, Vector3(0, 0, i < 3 ? 1.0f : -1.0f)) << i;
    // The file stores v as 0.75, and the flip gives 1 - 0.75 = 0.25.
    EXPECT_EQ(pair.vertices[i].tex_coord, Vector2(0.25f, 0.25f));
  }
}

// Follows a skin from its clusters to the finished mesh: bone nodes, bind poses, packed vertex
// weights, and the effectors that bind_fbx_skins rewrites to nodes.
TEST(FbxConversion, SkinnedQuadBindsItsBones) {
  test::Converter converter;
  Scene scene;
  auto converted = converter.run(test::fbx_skinned_quad_file(), scene);
  ASSERT_TRUE(converted.is_ok()) << converted.error().message();
  const Handle<Node> bone_a = test::node_named(scene, "BoneA"), bone_b = test::node_named(scene, "BoneB");
  EXPECT_EQ(children_of(scene, bone_a), std::vector<Handle<Node>>{bone_b});
  EXPECT_EQ(base_of(scene, bone_b).global_position(), Vector3(1, 2, 3));  // globals are computed
  // The bone's inverse bind pose is its cluster's transform.
  EXPECT_EQ(Vector3(base_of(scene, bone_a).inv_bind_pose_transform()[3]), Vector3(-1, -2, -3));

  const Mesh& quad = mesh_named(scene, "Quad");
  ASSERT_EQ(quad.surfaces().size(), 1u);
  const Surface& surface = quad.surfaces()[0];
  // Bones in first use: control point 0 is weighted by A only.
  EXPECT_EQ(surface.bones(), (std::vector<Handle<Node>>{bone_a, bone_b}));
  const SurfaceContents c = contents(surface);
  EXPECT_EQ(c.vertex_size, 68u);
  ASSERT_EQ(c.vertices.size(), 4u);
  ASSERT_EQ(surface.vertex_weights().size(), 4u);
  // What each control point should end up with. The indices are positions in the surface's bone
  // list, so 0 means BoneA and 1 means BoneB; slots without a weight keep index 0 and weight 0.
  struct Case {
    Vector3 position;
    Vector4 weights;
    std::array<uint8_t, 4> indices;
  } cases[] = {
      {{0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}},
      {{1, 0, 0}, {0.75f, 0.25f, 0, 0}, {0, 1, 0, 0}},
      {{1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},  // no cluster names it
      {{0, 1, 0}, {0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}},
  };
  for (const Case& want : cases) {
    // Gives each corner its own number in the trace: (0,0) is 0, (1,0) is 1, (0,1) is 2 and (1,1)
    // is 3.
    SCOPED_TRACE(want.position.x + 2 * want.position.y);
    // Looks the vertex up by position so that the test does not depend on the order in which the
    // surface emits vertices.
    auto at = std::find_if(c.vertices.begin(), c.vertices.end(),
                           [&](const FbxVertex& v) { return v.position == want.position; });
    ASSERT_NE(at, c.vertices.end());
    EXPECT_EQ(at->bone_weights, want.weights);
    EXPECT_EQ(at->bone_indices, want.indices);
    // Weight sets run parallel to the vertex buffer, so the vertex's index also finds its set. The
    // corner without a cluster is expected to have no weights.
    const VertexWeightSet& set = surface.vertex_weights()[size_t(at - c.vertices.begin())];
    // Effectors must already be scene nodes here; had the binding step been skipped, they would
    // still hold FBX handles and not equal either bone.
    for (size_t k = 0; k < set.count; ++k)
      EXPECT_EQ(Handle<Node>(set.weights[k].effector), want.indices[k] == 0 ? bone_a : bone_b);
  }

  // Checks that blend shapes survive on a mesh that is skinned as well, with the weight and name
  // from the file, and that the shape data reached the surface.
  EXPECT_EQ(quad.blend_shapes(), (std::vector<BlendShape>{{25.5f, "Smile"}}));
  EXPECT_EQ(quad.blend_shapes_property_name(), "blendShapesStorage");
  EXPECT_TRUE(c.has_blend_shapes);
}

// Three models without geometry or lights: A and C are connected to the root and B to A. The test
// covers both passes of the conversion, since B is first linked to the root and must then leave
// it.
TEST(FbxConversion, ModelsBecomePivotsInTheFileHierarchy) {
  const std::string objects = test::fbx_model(1, "A", R"(			P: "Lcl Rotation", "Lcl Rotation", "", "A",90,0,90)") +
                              test::fbx_model(2, "B", R"(			P: "Lcl Translation", "Lcl Translation", "", "A",1,0,0)") +
                              test::fbx_model(3, "C");
  test::Converter converter;
  Scene scene;
  auto converted = converter.run(test::fbx_ascii_file(objects, "\tC: \"OO\",1,0\n\tC: \"OO\",2,1\n\tC: \"OO\",3,0"), scene);
  ASSERT_TRUE(converted.is_ok()) << converted.error().message();
  const Handle<Node> a = test::node_named(scene, "A"), b = test::node_named(scene, "B"), c = test::node_named(scene, "C");
  // B must be missing from this list, as a node has a single parent and linking it to A takes it
  // off the root.
  EXPECT_EQ(children_of(scene, scene.graph.root()), (std::vector<Handle<Node>>{a, c}));
  EXPECT_EQ(children_of(scene, a), std::vector<Handle<Node>>{b});
  for (Handle<Node> h : {a, b, c}) EXPECT_NE(scene.graph.typed_component<Pivot>(h), nullptr);
  // X first, then Z, about fixed axes: B's offset along X ends up along Y.
  const Vector3 p = base_of(scene, b).global_position();
  EXPECT_NEAR(p.x, 0.0f, 1e-6f);
  EXPECT_NEAR(p.y, 1.0f, 1e-6f);
  EXPECT_NEAR(p.z, 0.0f, 1e-6f);
}

TEST(FbxConversion, Lights) {
  test::Converter converter;
  Scene scene;
  auto fbx = test::read_fbx_scene(test::bytes_of(test::fbx_lights_and_textures_file()));
  ASSERT_TRUE(fbx.is_ok());
  auto converted = converter.run_scene(*fbx, scene);
  ASSERT_TRUE(converted.is_ok()) << converted.error().message();
  // Expected values are taken from the parsed light itself, so the test checks the transfer into
  // the node and not the numbers in the fixture.
  const FbxLight* fbx_spot = nullptr;
  for (auto [h, component] : fbx->components.iter())
    if (const FbxLight* l = component.get<FbxLight>(); l && l->light_type == 2) fbx_spot = l;
  ASSERT_NE(fbx_spot, nullptr);

  const SpotLight* spot = scene.graph.typed_component<SpotLight>(test::node_named(scene, "SpotHolder"));
  ASSERT_NE(spot, nullptr);
  EXPECT_EQ(*spot->base_light.color(), (Color{fbx_spot->color.r, fbx_spot->color.g, fbx_spot->color.b, 255}));
  EXPECT_EQ(*spot->base_light.scatter(), Vector3(0.03f));
  EXPECT_EQ(*spot->base_light.intensity(), 1.0f);
  EXPECT_EQ(*spot->hotspot_cone_angle(), fbx_spot->hot_spot_cone_angle);
  EXPECT_EQ(*spot->distance(), fbx_spot->radius);
  EXPECT_EQ(*spot->shadow_bias(), 0.00005f);
  EXPECT_NE(scene.graph.typed_component<DirectionalLight>(test::node_named(scene, "SunHolder")), nullptr);
  // A model with a material but no geometry is a pivot.
  EXPECT_NE(scene.graph.typed_component<Pivot>(test::node_named(scene, "Painted")), nullptr);

  // One row per light type, with the flags in the order point, spot, directional. Types 3 and 4
  // are expected to fall back to a point light just like 0.
  struct Case {
    uint8_t type;
    bool point, spot, directional;
  } cases[] = {{0, true, false, false}, {1, false, false, true}, {2, false, true, false},
               {3, true, false, false}, {4, true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    Graph graph;
    FbxLight light;
    light.light_type = c.type;
    // Calls the light conversion directly with an empty base and a fresh graph, which covers types
    // without writing a file for each.
    const Handle<Node> node = convert_fbx_light(light, BaseBuilder(), graph);
    EXPECT_EQ(graph.typed_component<PointLight>(node) != nullptr, c.point);
    EXPECT_EQ(graph.typed_component<SpotLight>(node) != nullptr, c.spot);
    // All three kinds are checked for every row, so a node that matched a second kind would fail
    // too.
    EXPECT_EQ(graph.typed_component<DirectionalLight>(node) != nullptr, c.directional);
    if (c.point) {
      EXPECT_EQ(*graph.typed_component<PointLight>(node)->radius(), light.radius);
    }
  }
}

// The smallest PNG: one opaque pixel.
constexpr std::string_view ONE_PIXEL_PNG =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// The video's content on one line, or in `lines` pieces after an empty first value as text
// exporters write long content.
std::string with_content(std::string text, std::string_view content, size_t lines = 1) {
  // The exact text the fixture must contain: if it is not found, the replace below throws
  // std::out_of_range instead of leaving the file unchanged.
  const std::string old = "Content: \"iVBORw0KGgo=\"";
  std::string stored = "Content: \"" + std::string(content) + "\"";
  if (lines > 1) {
    // The empty first value is the bare comma here; the real pieces follow it, one per line.
    stored = "Content: ,";
    // Rounds up so that no more than the requested number of pieces results. The one-pixel image
    // has 96 characters, so four lines give (96 + 3) / 4 = 24 characters each.
    const size_t piece = (content.size() + lines - 1) / lines;
    for (size_t at = 0; at < content.size(); at += piece)
      stored += std::string(at ? "," : "") + "\n\t\t\t\"" + std::string(content.substr(at, piece)) + "\"";
  }
  text.replace(text.find(old), old.size(), stored);
  return text;
}

TEST(FbxConversion, MaterialTextures) {
  // The material's diffuse texture is embedded (a bare PNG signature that does not decode in the
  // fixture); its normal map is named through a chain of textures as maps/bump.png.
  struct Case {
    // A row gives the embedded content, the search option and the files that exist, then which of
    // the two textures should be bound. An empty warning means that the log is not checked.
    const char* name;
    std::string content;
    MaterialSearchOptions search;
    std::vector<std::string> files;
    // In the first row the diffuse binding is absent because decoding fails, yet the conversion
    // goes on. In "not found" the only file lies below the model's folder, while the search looks
    // for the bare name bump.png from that folder upwards. The materials folder row has no files
    // at all and still expects a normal map, because that option does not check for existence.
    bool diffuse, normal;
    std::string warning;
    size_t lines = 1;
  } cases[] = {
      {"found next to the model", "iVBORw0KGgo=", {}, {"models/bump.png"}, false, true,
       "Unable to decode the texture wood.png embedded in 3D model models/lit.fbx"},
      {"found further up", std::string(ONE_PIXEL_PNG), {}, {"bump.png"}, true, true, ""},
      {"not found", std::string(ONE_PIXEL_PNG), {}, {"models/maps/bump.png"}, true, false,
       "Unable to find a texture bump.png for 3D model models/lit.fbx using RecursiveUp option!"},
      {"materials folder, unchecked", std::string(ONE_PIXEL_PNG), MaterialSearchOptions::materials_directory("tex"),
       {}, true, true, ""},
      {"path as written", std::string(ONE_PIXEL_PNG), {MaterialSearchOptions::Kind::UsePathDirectly, {}},
       {"maps/bump.png"}, true, true, ""},
      {"embedded over several lines", std::string(ONE_PIXEL_PNG), {}, {"bump.png"}, true, true, "", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Converter converter;
    // The normal map's bytes are deliberately no image: this test asks only whether a binding was
    // made, not whether the file loads.
    for (const std::string& file : c.files) converter.io->put(file, "not an image either");
    auto fbx = test::read_fbx_scene(test::bytes_of(with_content(test::fbx_lights_and_textures_file(), c.content, c.lines)));
    ASSERT_TRUE(fbx.is_ok());
    // Capturing has to start before the conversion, or the warning would be missed.
    test::LogCapture log;
    auto map = block_on(convert_fbx_materials(*fbx, converter.manager, "models/lit.fbx", c.search));
    ASSERT_TRUE(map.is_ok()) << map.error().message();
    ASSERT_EQ(map->size(), 1u);
    // Exactly one material was asserted above, so the first entry is the one under test.
    const Material& material = map->begin()->second.data_ref().get();
    const MaterialTextureBinding* diffuse = material.texture_ref("diffuseTexture");
    const MaterialTextureBinding* normal = material.texture_ref("normalTexture");
    EXPECT_EQ(diffuse != nullptr, c.diffuse);
    EXPECT_EQ(normal != nullptr, c.normal);
    if (diffuse) {
      ASSERT_TRUE(diffuse->value.has_value());
      // An embedded image is decoded during conversion, so its resource must be loaded already.
      EXPECT_TRUE(diffuse->value->is_ok());
      EXPECT_EQ(diffuse->value->untyped().kind(), ResourceKind::External);
    }
    if (!c.warning.empty()) { EXPECT_TRUE(log.has(c.warning)) << ::testing::PrintToString(log.lines()); }
  }
}

TEST(FbxConversion, Errors) {
  // Each case breaks one link of a scene that converts.
  auto model_named = [](FbxScene& fbx, std::string_view name) {
    return fbx.components.borrow_mut(test::find_fbx_model(fbx, name)).get<FbxModel>();
  };
  // The tag is a null pointer passed only for its type, which selects the component kind to search
  // for; it is never dereferenced.
  auto first = [](FbxScene& fbx, auto* tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    for (auto [h, component] : fbx.components.iter())
      if (component.template get<T>()) return h;
    // A default handle when the scene holds no component of that kind.
    return Handle<FbxComponent>();
  };
  // Each row takes a valid file and changes one thing in the parsed scene, so the fault lies in
  // the links between components rather than in the file's syntax.
  struct Case {
    const char* name;
    std::string file;
    std::function<void(FbxScene&)> spoil;
    K kind;
  } cases[] = {
      {"a bone model that made no node", test::fbx_skinned_quad_file(),
       [&](FbxScene& fbx) {
         // Clears the model of every cluster. The empty handle has no entry in the model map, so
         // the failure comes from the skin binding, after all nodes have been made.
         for (auto [h, component] : fbx.components.iter())
           if (component.get<FbxSubDeformer>()) fbx.components.borrow_mut(h).get<FbxSubDeformer>()->model = {};
       },
       K::UnableToRemapModelToNode},
      {"a light handle naming a geometry", test::fbx_skinned_quad_file(),
       [&](FbxScene& fbx) { model_named(fbx, "BoneA")->light = first(fbx, (FbxMeshGeometry*)nullptr); },
       K::UnexpectedType},
      {"a geometry handle naming a light", test::fbx_lights_and_textures_file(),
       [&](FbxScene& fbx) { model_named(fbx, "Painted")->geoms.push_back(first(fbx, (FbxLight*)nullptr)); },
       K::UnexpectedType},
      {"a texture handle naming a video", test::fbx_lights_and_textures_file(),
       [&](FbxScene& fbx) {
         // Redirects the first texture slot of the first material to a video, so the lookup finds
         // a component but not of the kind it needs.
         fbx.components.borrow_mut(first(fbx, (FbxMaterial*)nullptr)).get<FbxMaterial>()->textures[0].second =
             first(fbx, (FbxVideo*)nullptr);
       },
       K::UnexpectedType},
      {"a material index past the model's materials", test::fbx_cube_file(),
       [&](FbxScene& fbx) { model_named(fbx, "Cube")->materials.pop_back(); }, K::IndexOutOfBounds},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fbx = test::read_fbx_scene(test::bytes_of(c.file));
    ASSERT_TRUE(fbx.is_ok());
    test::Converter converter;
    Scene scene;
    // Converts the unspoiled scene first, which shows that the later error comes from the spoiled
    // link and not from the fixture.
    ASSERT_TRUE(converter.run_scene(*fbx, scene).is_ok());
    c.spoil(*fbx);
    // A new scene, so that nodes from the first conversion cannot affect the second.
    Scene spoiled;
    auto converted = converter.run_scene(*fbx, spoiled);
    ASSERT_TRUE(converted.is_err());
    EXPECT_EQ(converted.error().kind, c.kind) << converted.error().debug_text();
  }
}

// Bone indices are stored in one byte, so 0 to 255 are usable and a surface can address 256 bones.
// The 257th would need index 256 and must be reported, not wrapped round to 0.
TEST(FbxConversion, MoreBonesThanAByteAddressesFail) {
  // One triangle per bone, all in one surface: 256 bones fit, 257 do not.
  for (size_t bones : {256u, 257u}) {
    FbxScene fbx;
    FbxMeshGeometry geometry;
    FbxDeformer skin;
    for (size_t b = 0; b < bones; ++b) {
      // Every bone gets three control points of its own, so bone 2 starts at 6. No vertex is
      // shared, and each triangle brings exactly one new bone into the surface.
      const int32_t first = int32_t(geometry.vertices.size());
      // The x coordinate keeps the triangles apart, and raising the third point keeps its three
      // corners from lying on one line.
      for (int k = 0; k < 3; ++k) geometry.vertices.push_back({float(b), float(k), float(k == 2)});
      // The complement of the last index closes the polygon, as in the file format.
      geometry.indices.insert(geometry.indices.end(), {first, first + 1, ~(first + 2)});
      FbxSubDeformer cluster;
      // Each cluster names a real model in the pool, which becomes a pivot; without it the
      // 256-bone case would fail when the skin is bound.
      cluster.model = fbx.components.spawn(FbxComponent{FbxModel{}});
      for (int k = 0; k < 3; ++k) cluster.weights.emplace_back(first + k, 1.0f);
      skin.subdeformers.push_back(fbx.components.spawn(FbxComponent{std::move(cluster)}));
    }
    // Components are spawned from the inside out, because each owner stores the handles of what it
    // uses and is itself moved into the pool.
    geometry.deformers.push_back(fbx.components.spawn(FbxComponent{std::move(skin)}));
    FbxModel mesh;
    mesh.name = "Skinned";
    mesh.geoms.push_back(fbx.components.spawn(FbxComponent{std::move(geometry)}));
    fbx.components.spawn(FbxComponent{std::move(mesh)});

    test::Converter converter;
    Scene scene;
    auto converted = converter.run_scene(fbx, scene);
    if (bones == 256) {
      ASSERT_TRUE(converted.is_ok()) << converted.error().debug_text();
      EXPECT_EQ(mesh_named(scene, "Skinned").surfaces()[0].bones().size(), 256u);
    } else {
      ASSERT_TRUE(converted.is_err());
      EXPECT_EQ(converted.error().kind, K::IndexOutOfBounds);
    }
  }
}

// Covers the whole way in, from a path to a loaded model, with the importer plugged into the
// general loader. The other tests start from text or an already parsed scene.
TEST(FbxConversion, ThroughTheModelLoader) {
  testing::SceneLoadingContext context = testing::scene_loading_context();
  // The same store the manager reads from, so files added below are visible to the loader. The
  // cast relies on the loading context using a MemoryIo.
  auto io = std::static_pointer_cast<test::MemoryIo>(context.manager->state()->resource_io);
  ModelLoader loader{*context.manager, context.serialization, context.dyn_types};
  loader.fbx_importer = fbx_importer();
  // Stores raw bytes under the store's own mutex, as a binary file is not text.
  auto put = [&](const std::string& path, const std::vector<uint8_t>& bytes) {
    std::lock_guard l(io->mutex);
    io->files[path] = bytes;
  };
  put("models/cube.fbx", test::ascii_to_binary(test::fbx_cube_file(), {.version = 7500}));
  // A well-formed file whose only fault is its version number.
  io->put("models/old.fbx", test::fbx_ascii_file("", "", 7000));

  test::LogCapture log;
  auto loaded = block_on(loader.load("models/cube.fbx", io));
  ASSERT_TRUE(loaded.is_ok()) << loaded.error().display_text();
  const Scene& scene = static_cast<const Model&>(**loaded).scene();
  // The loader names the root after the file, without its folder.
  EXPECT_EQ(base_of(scene, scene.graph.root()).name_view(), "cube.fbx");
  EXPECT_EQ(mesh_named(scene, "Cube").surfaces().size(), 2u);
  EXPECT_TRUE(log.has("FBX models/cube.fbx loaded in ")) << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(log.has("\t- Conversion - "));

  // The first file has an unsupported version and the second was never stored, which covers one
  // parse failure and one read failure.
  struct Case {
    const char* path;
    const char* text;
  } cases[] = {
      {"models/old.fbx", "FBX: Version is not supported: 7000"},
      {"models/missing.fbx", "FBX: File load error"},
  };
  for (const Case& c : cases) {
    auto failed = block_on(loader.load(c.path, io));
    ASSERT_TRUE(failed.is_err()) << c.path;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and any detail after the prefix is ignored.
    EXPECT_EQ(failed.error().display_text().rfind(c.text, 0), 0u) << failed.error().display_text();
  }
}

}  // namespace
}  // namespace tesmo
