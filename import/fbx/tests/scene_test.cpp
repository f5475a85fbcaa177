// The object graph: every fixture reads to the same scene in every encoding; then the objects,
// their properties and their links, one fixture at a time.
#include <gtest/gtest.h>

#include <cmath>

#include "import/fbx/scene/scene.hpp"
#include "import/fbx/testing/fixtures.hpp"
#include "import/fbx/testing/scene_text.hpp"
#include "resource/testing/fakes.hpp"

namespace tesmo {
namespace {

using test::bytes_of;

// Reads a text that is expected to be good. A failure is recorded with its message through
// ADD_FAILURE, since a fatal ASSERT cannot be used in a function that returns a value.
FbxScene scene_of(std::string_view text) {
  auto scene = test::read_fbx_scene(bytes_of(text));
  if (scene.is_err()) ADD_FAILURE() << scene.error().message();
  return std::move(scene).value();
}

// The n-th component of kind T, in pool order.
template <class T>
std::pair<Handle<FbxComponent>, const T*> nth(const FbxScene& scene, size_t n) {
  // The counter goes down just for components of kind T, because n-- is evaluated after the null
  // check. With n = 0 the first match is returned.
  for (auto [h, c] : scene.components.iter())
    if (const T* t = c.template get<T>(); t && n-- == 0) return {h, t};
  ADD_FAILURE() << "no such component";
  return {};
}

// A missing model is recorded as a failure with its name, and the empty handle is returned so that
// the test can go on.
Handle<FbxComponent> model_handle(const FbxScene& scene, std::string_view name) {
  Handle<FbxComponent> handle = test::find_fbx_model(scene, name);
  if (handle.is_none()) ADD_FAILURE() << "no model " << name;
  return handle;
}

// Returns a default model when the name is not found, which model_handle has already reported. It
// is static so that the reference stays valid after the call.
const FbxModel& model(const FbxScene& scene, std::string_view name) {
  static const FbxModel none;
  const FbxModel* found = scene.get<FbxModel>(model_handle(scene, name));
  return found ? *found : none;
}

// Built before main runs, so the fixture functions must not depend on globals of other source
// files that are themselves set up at run time: the order between files is not fixed.
const std::pair<const char*, std::string> FIXTURES[] = {
    {"cube", test::fbx_cube_file()},
    {"skinned quad", test::fbx_skinned_quad_file()},
    {"animated", test::fbx_animated_file()},
    {"lights and textures", test::fbx_lights_and_textures_file()},
};

// The scene read straight from the fixture's text is the reference, and each encoding has to give
// the same description.
TEST(FbxScene, EveryFixtureReadsAlikeInEveryEncoding) {
  for (const auto& [name, text] : FIXTURES) {
    SCOPED_TRACE(name);
    const std::string expected = test::describe_fbx_scene(scene_of(text));
    // Keeps the comparison from passing on empty or nearly empty descriptions.
    EXPECT_GT(expected.size(), 200u);
    for (const test::FbxEncoding& encoding : test::fbx_encodings()) {
      SCOPED_TRACE(encoding.name);
      auto scene = test::read_fbx_scene(test::encode_fbx(text, encoding));
      ASSERT_TRUE(scene.is_ok()) << scene.error().message();
      EXPECT_EQ(test::describe_fbx_scene(*scene), expected);
    }
  }
}

// Checks a plain mesh: transforms with their defaults, layers for each corner and each polygon,
// and two materials.
TEST(FbxScene, Cube) {
  FbxScene scene = scene_of(test::fbx_cube_file());
  const FbxModel& cube = model(scene, "Cube");
  EXPECT_EQ(cube.translation, Vector3(0, 1.5f, -2));
  EXPECT_EQ(cube.rotation, Vector3(90, 0, 0));
  EXPECT_EQ(cube.scale, Vector3(1));  // no "Lcl Scaling": the default
  EXPECT_EQ(cube.geometric_scale, Vector3(2));
  EXPECT_EQ(cube.geometric_translation, Vector3(0));
  // Stays the identity here. In the skinned quad the bones get theirs from the sub-deformers
  // linked to them.
  EXPECT_EQ(cube.inv_bind_transform, Matrix4(1.0f));
  ASSERT_EQ(cube.geoms.size(), 1u);
  const FbxMeshGeometry* geometry = scene.get<FbxMeshGeometry>(cube.geoms[0]);
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(geometry->vertices.size(), 8u);
  EXPECT_EQ(geometry->vertices[6], Vector3(1, 1, 1));
  // Six faces of four corners give 24 indices. A ByPolygonVertex layer needs one entry for each,
  // hence 24 normals and 24 UV indices, the latter pointing into just four distinct coordinates.
  EXPECT_EQ(geometry->indices.size(), 24u);
  ASSERT_TRUE(geometry->normals);
  EXPECT_EQ(geometry->normals->mapping, FbxMapping::ByPolygonVertex);
  EXPECT_EQ(geometry->normals->reference, FbxReference::Direct);
  EXPECT_EQ(geometry->normals->elements.size(), 24u);
  ASSERT_TRUE(geometry->uvs);
  EXPECT_EQ(geometry->uvs->reference, FbxReference::IndexToDirect);
  EXPECT_EQ(geometry->uvs->elements, (std::vector<Vector2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
  EXPECT_EQ(geometry->uvs->index.size(), 24u);
  ASSERT_TRUE(geometry->materials);
  // The reference says IndexToDirect, but a material layer names its materials directly.
  EXPECT_EQ(geometry->materials->mapping, FbxMapping::ByPolygon);
  EXPECT_EQ(geometry->materials->reference, FbxReference::Direct);
  EXPECT_TRUE(geometry->materials->index.empty());
  // One number per face; each is a position in the model's list of two materials checked below.
  EXPECT_EQ(geometry->materials->elements, (std::vector<int32_t>{0, 0, 1, 1, 1, 1}));
  EXPECT_FALSE(geometry->tangents);
  // Fatal, because both entries are accessed by position right after.
  ASSERT_EQ(cube.materials.size(), 2u);
  EXPECT_EQ(scene.get<FbxMaterial>(cube.materials[0])->diffuse_color, Color(255, 0, 0, 255));
  EXPECT_EQ(scene.get<FbxMaterial>(cube.materials[1])->diffuse_color, Color(127, 127, 127, 255));
}

// Follows the links from the model to its geometry, its deformers and their sub-deformers, then on
// to the bones for the skin and to the shape for the blend shape.
TEST(FbxScene, SkinAndBlendShape) {
  FbxScene scene = scene_of(test::fbx_skinned_quad_file());
  const FbxModel& quad = model(scene, "Quad");
  const FbxMeshGeometry* geometry = scene.get<FbxMeshGeometry>(quad.geoms.at(0));
  // The skin comes first and the blend shape second; the lines below rely on that order.
  ASSERT_EQ(geometry->deformers.size(), 2u);
  const FbxDeformer* skin = scene.get<FbxDeformer>(geometry->deformers[0]);
  ASSERT_EQ(skin->subdeformers.size(), 2u);
  const FbxSubDeformer* a = scene.get<FbxSubDeformer>(skin->subdeformers[0]);
  const FbxSubDeformer* b = scene.get<FbxSubDeformer>(skin->subdeformers[1]);
  // Pairs of control point and weight. Between the two bones, point 1 gets 0.75 + 0.25 and point 3
  // gets 0.5 + 0.5. Point 2 appears in neither list.
  EXPECT_EQ(a->weights, (std::vector<std::pair<int32_t, float>>{{0, 1.0f}, {1, 0.75f}, {3, 0.5f}}));
  EXPECT_EQ(b->weights, (std::vector<std::pair<int32_t, float>>{{1, 0.25f}, {3, 0.5f}}));
  EXPECT_EQ(a->model, model_handle(scene, "BoneA"));
  EXPECT_EQ(b->model, model_handle(scene, "BoneB"));
  // Column by column, as the file lists them: the translation is the fourth column.
  EXPECT_EQ(a->transform[3], Vector4(-1, -2, -3, 1));
  // The bone's model carries the same matrix as the sub-deformer that refers to it, so later steps
  // can take it from either.
  EXPECT_EQ(model(scene, "BoneA").inv_bind_transform, a->transform);
  EXPECT_EQ(model(scene, "BoneB").inv_bind_transform, Matrix4(Vector4(2, 0, 0, 0), Vector4(0, 2, 0, 0),
                                                              Vector4(0, 0, 2, 0), Vector4(0, 0, 0, 1)));
  EXPECT_EQ(model(scene, "BoneA").children, std::vector{model_handle(scene, "BoneB")});

  const FbxDeformer* morph = scene.get<FbxDeformer>(geometry->deformers[1]);
  ASSERT_EQ(morph->subdeformers.size(), 1u);
  // Both kinds of deformer keep their parts in the same handle list, but here the components are
  // channels and not FbxSubDeformer, so the type asked for has to fit the deformer.
  const FbxBlendShapeChannel* channel = scene.get<FbxBlendShapeChannel>(morph->subdeformers[0]);
  EXPECT_EQ(channel->name, "Smile");
  EXPECT_EQ(channel->deform_percent, 25.5f);
  const FbxShapeGeometry* shape = scene.get<FbxShapeGeometry>(channel->geometry);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->vertices, (std::vector<Vector3>{{0, 0, 0.5f}, {0, 0, 0.25f}}));
  // The shape moves control points 2 and 3; their offsets are the entries 0 and 1 of the short
  // vertex list above.
  EXPECT_EQ(shape->indices, (std::unordered_map<uint32_t, uint32_t>{{2, 0}, {3, 1}}));
  EXPECT_TRUE(shape->normals);
  EXPECT_FALSE(shape->tangents);
}

// Checks which property each curve node drives and which curve is stored under which channel name.
// Nodes are in the model's list in a fixed order, translation before rotation here.
TEST(FbxScene, AnimationCurves) {
  FbxScene scene = scene_of(test::fbx_animated_file());
  const FbxModel& mover = model(scene, "Mover");
  ASSERT_EQ(mover.animation_curve_nodes.size(), 2u);
  const FbxAnimationCurveNode* t = scene.get<FbxAnimationCurveNode>(mover.animation_curve_nodes[0]);
  const FbxAnimationCurveNode* r = scene.get<FbxAnimationCurveNode>(mover.animation_curve_nodes[1]);
  EXPECT_EQ(t->actual_type, FbxAnimationCurveNodeType::Translation);
  EXPECT_EQ(r->actual_type, FbxAnimationCurveNodeType::Rotation);
  // Two curves came under "d|X": the later one stays.
  ASSERT_EQ(t->curves.size(), 2u);
  const FbxAnimationCurve* x = scene.get<FbxAnimationCurve>(t->curve("d|X"));
  // Each pair is a time and a value, in rising order of time.
  EXPECT_EQ(x->keys, (std::vector<FbxTimeValuePair>{{0, 1}, {0.5f, 1.5f}, {2, -4}}));
  // A curve without keys is still linked and found, whereas a channel that has no curve gives an
  // empty handle. Code using curves has to deal with both.
  EXPECT_TRUE(scene.get<FbxAnimationCurve>(t->curve("d|Y"))->keys.empty());
  EXPECT_TRUE(t->curve("d|Z").is_none());
  EXPECT_EQ(scene.get<FbxAnimationCurve>(r->curve("d|Y"))->keys, (std::vector<FbxTimeValuePair>{{0, 90}, {1, 180}}));
}

// Checks lights held by models, textures held by a material under the property they feed, and
// video content passed on to the textures.
TEST(FbxScene, LightsMaterialsTexturesAndVideos) {
  FbxScene scene = scene_of(test::fbx_lights_and_textures_file());
  const FbxLight* spot = scene.get<FbxLight>(model(scene, "SpotHolder").light);
  ASSERT_NE(spot, nullptr);
  EXPECT_EQ(spot->color, Color(255, 127, 63, 255));
  EXPECT_EQ(spot->light_type, 2);
  EXPECT_EQ(spot->radius, 25.0f);
  // The factor is pi / 180 as a float. The comparison is exact, so the expected value is computed
  // by the same multiplication and not written as a rounded constant.
  EXPECT_EQ(spot->hot_spot_cone_angle, 40.0f * 0.017453292f);
  // "Cone angle" came first, so the default hot spot of 90 degrees was taken off it.
  EXPECT_EQ(spot->falloff_angle_delta, 60.0f * 0.017453292f - 1.5707964f);
  const FbxLight* sun = scene.get<FbxLight>(model(scene, "SunHolder").light);
  EXPECT_EQ(sun->light_type, 1);
  EXPECT_EQ(sun->radius, 10.0f);
  EXPECT_EQ(sun->color, Color(255, 255, 255, 255));
  size_t lights = 0;
  // Adds 1 for each component that is a light.
  for (auto [h, c] : scene.components.iter()) lights += c.get<FbxLight>() != nullptr;
  EXPECT_EQ(lights, 2u);  // the camera attribute is not a light

  const FbxMaterial* painted = scene.get<FbxMaterial>(model(scene, "Painted").materials.at(0));
  EXPECT_EQ(painted->diffuse_color, Color(255, 127, 0, 255));
  ASSERT_EQ(painted->textures.size(), 2u);
  EXPECT_EQ(painted->textures[0].first, "DiffuseColor");
  EXPECT_EQ(painted->textures[1].first, "NormalMap");
  const FbxTexture* diffuse = scene.get<FbxTexture>(painted->textures[0].second);
  EXPECT_EQ(diffuse->filename, "textures/wood.png");
  // The eight bytes every PNG file starts with, decoded from base64.
  EXPECT_EQ(diffuse->content, (std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
  EXPECT_TRUE(diffuse->texture.is_none());  // its connection to itself was skipped
  const FbxTexture* bump = scene.get<FbxTexture>(painted->textures[1].second);
  EXPECT_EQ(bump->filename, "");
  // The texture has no file name of its own, so the path comes from the texture it links to.
  EXPECT_EQ(bump->get_file_path(scene), "maps/bump.png");
  // The video whose content is not base64 has none to give.
  EXPECT_TRUE(scene.get<FbxTexture>(bump->texture)->content.empty());
  EXPECT_TRUE(nth<FbxVideo>(scene, 1).second->content.empty());
}

// Text exporters write long content as base64 pieces, one quoted piece per line after an empty
// first value; the content is all of them.
TEST(FbxScene, VideoContentOverSeveralLines) {
  // A copy of the fixture, since its content line is replaced below.
  std::string text = test::fbx_lights_and_textures_file();
  const std::string one_line = "Content: \"iVBORw0KGgo=\"";
  // The pieces have 3, 4 and 5 characters, so they do not end on base64's groups of four and must
  // be joined before decoding: 12 characters with one padding sign give 8 bytes. If the fixture's
  // line ever changes, find returns npos and replace throws, so the test cannot pass without its
  // edit.
  text.replace(text.find(one_line), one_line.size(), "Content: , \n\t\t\t\"iVB\",\n\t\t\t\"ORw0\",\n\t\t\t\"KGgo=\"");
  for (const test::FbxEncoding& encoding : test::fbx_encodings()) {
    SCOPED_TRACE(encoding.name);
    auto scene = test::read_fbx_scene(test::encode_fbx(text, encoding));
    ASSERT_TRUE(scene.is_ok()) << scene.error().message();
    EXPECT_EQ(nth<FbxVideo>(*scene, 0).second->content, (std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
  }
}

// Covers content stored as plain bytes. The value is exchanged in the parsed document, which is
// then written as binary and read back.
TEST(FbxScene, VideoContentAsRawBytes) {
  auto document = read_ascii(bytes_of(test::fbx_lights_and_textures_file())).value();
  FbxDocument typed = test::typed_like_binary(document);
  // The search is depth-first, so this is the first Content record in the file, the one that
  // belongs to the video checked below.
  auto content = FbxNode::find_child_handle_by_name(typed, typed.root, "Content").value();
  typed.nodes.borrow_mut(content).attributes[0] = FbxAttribute::raw({0, 1, 2, 0xFF});
  auto scene = test::read_fbx_scene(test::write_fbx_binary(typed, {7500}));
  ASSERT_TRUE(scene.is_ok()) << scene.error().message();
  // Raw bytes are taken as they are, without base64 decoding, and the texture linked to the video
  // receives the same content.
  EXPECT_EQ(nth<FbxVideo>(*scene, 0).second->content, (std::vector<uint8_t>{0, 1, 2, 0xFF}));
  EXPECT_EQ(nth<FbxTexture>(*scene, 0).second->content, (std::vector<uint8_t>{0, 1, 2, 0xFF}));
}

// Each row breaks one rule of the file, and the whole read has to fail with the same message in
// every encoding.
TEST(FbxScene, Failures) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // The indices in the messages follow from the record layouts. A P record has four strings before
  // its values, so a vector takes 4, 5 and 6, and with just 1 and 2 given index 6 is missing. A
  // connection has its parent at 2, and a geometry its class at 2.
  const Case cases[] = {
      {"old version", test::fbx_ascii_file("", "", 7000), "FBX: Version is not supported: 7000"},
      {"no header", "Objects: {\n}\nConnections: {\n}\n",
       "FBX: An error has occurred: FBX DOM: Unable to find FBXHeaderExtension node"},
      {"no objects", "FBXHeaderExtension: {\n FBXVersion: 7400\n}\nConnections: {\n}\n",
       "FBX: An error has occurred: FBX DOM: Unable to find Objects node"},
      {"no connections", "FBXHeaderExtension: {\n FBXVersion: 7400\n}\nObjects: {\n}\n",
       "FBX: An error has occurred: FBX DOM: Unable to find Connections node"},
      {"model without properties", test::fbx_ascii_file("\tModel: 1, \"Model::M\", \"Null\" {\n\t}\n", ""),
       "FBX: An error has occurred: FBX DOM: Unable to find Properties70 node"},
      {"object without identifier", test::fbx_ascii_file("\tModel: {\n\t}\n", ""),
       "FBX: An error has occurred: Unable to get 0' attribute because index out of bounds."},
      {"geometry without class", test::fbx_ascii_file("\tGeometry: 1, \"Geometry::G\" {\n\t}\n", ""),
       "FBX: An error has occurred: Unable to get 2' attribute because index out of bounds."},
      {"property value missing",
       test::fbx_model(1, "M", "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",1,2"),
       "FBX: An error has occurred: Unable to get 6' attribute because index out of bounds."},
      {"connection without parent", test::fbx_ascii_file(test::fbx_model(1, "M"), "\tC: \"OO\",1\n"),
       "FBX: An error has occurred: Unable to get 2' attribute because index out of bounds."},
      {"shape without vertices",
       test::fbx_ascii_file("\tGeometry: 1, \"Geometry::S\", \"Shape\" {\n\t\tIndexes: *1 {\n\t\t\ta: 0\n\t\t}\n\t}\n", ""),
       "FBX: An error has occurred: No vertices element!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    // A row may give a bare model record, which is wrapped into a complete file here. The row
    // without a header begins with Objects and so stays as written, as its error depends on that.
    if (text.find("FBXHeaderExtension") == std::string::npos && text.starts_with("\tModel")) text = test::fbx_ascii_file(text, "");
    for (const test::FbxEncoding& encoding : test::fbx_encodings()) {
      SCOPED_TRACE(encoding.name);
      auto scene = test::read_fbx_scene(test::encode_fbx(text, encoding));
      ASSERT_TRUE(scene.is_err());
      EXPECT_EQ(scene.error().message(), c.expected);
    }
  }
}

// Covers a model without a name, one with the usual prefix, one without it, and one with a single
// colon that merely resembles it.
TEST(FbxScene, ModelNames) {
  const std::string objects = "\tModel: 1 {\n\t\tProperties70: {\n\t\t}\n\t}\n" + test::fbx_model(2, "Arm") +
                              "\tModel: 3, \"Lantern\", \"Null\" {\n\t\tProperties70: {\n\t\t}\n\t}\n" +
                              "\tModel: 4, \"Model:Bolt\", \"Null\" {\n\t\tProperties70: {\n\t\t}\n\t}\n";
  FbxScene scene = scene_of(test::fbx_ascii_file(objects, ""));
  std::vector<std::string> names;
  // The file holds nothing but models, so the pointer is dereferenced without a check. Names are
  // compared in pool order, which here is the order in the file.
  for (auto [h, c] : scene.components.iter()) names.push_back(c.get<FbxModel>()->name);
  // Only a leading "Model::" goes; other names keep every byte.
  EXPECT_EQ(names, (std::vector<std::string>{"Unnamed", "Arm", "Lantern", "Model:Bolt"}));
}

// The two values lie above and below the known types. Both become type 0 with one warning, and the
// file is still read.
TEST(FbxScene, LightTypeOutsideTheKnownOnes) {
  for (const char* type : {"7", "-1"}) {
    // A new capture for each value, made before the scene is read, so the count covers that
    // value's warning alone.
    test::LogCapture log;
    const std::string light = std::string("\tNodeAttribute: 5, \"NodeAttribute::L\", \"Light\" {\n\t\tProperties70: {\n") +
                              "\t\t\tP: \"LightType\", \"enum\", \"\", \"\"," + type + "\n\t\t}\n\t}\n";
    FbxScene scene = scene_of(test::fbx_ascii_file(light, ""));
    EXPECT_EQ(nth<FbxLight>(scene, 0).second->light_type, 0);
    EXPECT_EQ(log.count(std::string("[WARNING]: FBX: Unknown light type ") + type + ", fallback to Point!"), 1u);
  }
}

// A connection lists the child first and the parent second: "OO",2,1 puts B under A.
TEST(FbxScene, Connections) {
  // Identifier 3 is used twice. Connections go to the later object, "C again", so the first C
  // takes no part in them.
  const std::string objects = test::fbx_model(1, "A") + test::fbx_model(2, "B") + test::fbx_model(3, "C") +
                              test::fbx_model(3, "C again") + test::fbx_model(4, "D");
  test::LogCapture log;
  // Unknown identifiers and links to oneself are passed over; a link that would make A a
  // descendant of itself is refused with a warning.
  FbxScene scene = scene_of(test::fbx_ascii_file(objects, R"(	C: "OO",2,1
	C: "OO",3,2
	C: "OO",1,3
	C: "OO",99,1
	C: "OO",1,99
	C: "OO",4,4
	C: "OO",4,2)"));
  EXPECT_EQ(model(scene, "A").children, std::vector{model_handle(scene, "B")});
  EXPECT_EQ(model(scene, "B").children, (std::vector{model_handle(scene, "C again"), model_handle(scene, "D")}));
  EXPECT_TRUE(model(scene, "C again").children.empty());
  EXPECT_TRUE(model(scene, "D").children.empty());
  // The refused link is the one that is reported by name.
  EXPECT_EQ(log.count("[WARNING]: FBX: Model A is not made a child of C again: the link would close a cycle"), 1u);
  // The first object of identifier 3 stays in the pool, unreachable.
  EXPECT_EQ(scene.components.alive_count(), 5u);
}

// get_file_path follows the links from texture to texture until one has a file name, so it has to
// end on a cycle as well as at the end of a chain.
TEST(FbxScene, TextureNameChainsEnd) {
  const std::string objects = R"(	Texture: 1, "Texture::A", "" {
	}
	Texture: 2, "Texture::B", "" {
		RelativeFilename: ""
	}
	Texture: 3, "Texture::C", "" {
		RelativeFilename: "..\shared\c.tga"
	}
	Material: 4, "Material::M", "" {
		Properties70:  {
		}
	}
)";
  // A and B link to each other and neither has a name: the walk ends and gives an empty path. The
  // last connection puts a material under texture C.
  FbxScene cycle = scene_of(test::fbx_ascii_file(objects, "\tC: \"OO\",2,1\n\tC: \"OO\",1,2\n\tC: \"OO\",4,3\n"));
  EXPECT_EQ(nth<FbxTexture>(cycle, 0).second->get_file_path(cycle), "");
  // A link to a component that is not a texture ends the chain too.
  EXPECT_EQ(nth<FbxTexture>(cycle, 2).second->texture, Handle<FbxComponent>());
  // From A, which has no name, the walk passes B, whose name is empty, and reaches C. The
  // backslashes of C's path come out as forward slashes.
  FbxScene chain = scene_of(test::fbx_ascii_file(objects, "\tC: \"OO\",2,1\n\tC: \"OO\",3,2\n"));
  EXPECT_EQ(nth<FbxTexture>(chain, 0).second->get_file_path(chain), "../shared/c.tga");
}

}  // namespace
}  // namespace tesmo
