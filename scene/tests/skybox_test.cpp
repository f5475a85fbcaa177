/*
 * Checks how a sky box turns its optional face textures into one cube texture, and when it refuses
 * to. The faces go in as fields, create_cubemap tests them against one another and joins their
 * bytes, and the cube is read back through the data of the cubemap resource. A failed build is
 * followed both on a box without a cube and on one that has a cube already. The remaining tests
 * cover the faces that ship with the library and the stored form, which leaves the cube out, so
 * that create_cubemap has to be called after reading.
 */
#include "scene/skybox.hpp"

#include <gtest/gtest.h>

#include "core/task/task_pool.hpp"
#include "core/visitor/visitor.hpp"
#include "resource/manager.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/testing/test_nodes.hpp"

namespace tesmo {
namespace {

using testing::LogCapture;

// The byte count is asked of the texture kind itself, so the buffer fits mip 0: a 4 by 4 RGB8 face
// takes 48 bytes, each equal to fill.
TextureResource rect(uint32_t width, uint32_t height, TexturePixelKind kind = TexturePixelKind::RGB8,
                     uint8_t fill = 7) {
  uint64_t size = TextureKind(TextureKind::Rectangle{width, height}).mip_size_in_bytes(kind, 0);
  return *texture_resource::from_bytes(Uuid::new_v4(), TextureKind::Rectangle{width, height}, kind,
                                       std::vector<uint8_t>(size, fill), ResourceKind::Embedded);
}
// The fill of 9 tells a line from the faces made by rect, which hold 7. A line of 4 in RGB8 takes
// 12 bytes, as many as a 2 by 2 face.
TextureResource line(uint32_t length, TexturePixelKind kind = TexturePixelKind::RGB8) {
  uint64_t size = TextureKind(TextureKind::Line{length}).mip_size_in_bytes(kind, 0);
  return *texture_resource::from_bytes(Uuid::new_v4(), TextureKind::Line{length}, kind,
                                       std::vector<uint8_t>(size, 9), ResourceKind::Embedded);
}

// ASSERT_TRUE returns from this helper alone: without a cube the callback is skipped and the
// calling test goes on. The data guard outlives the call to f.
template <class F>
void with_cube(const SkyBox& sky, F&& f) {
  ASSERT_TRUE(sky.cubemap);
  auto data = sky.cubemap->data_ref();
  f(*data);
}

TEST(SkyBox, CubesBuiltFromTheFacesThereAre) {
  // With no face to take a size from, the build still succeeds and gives a one-pixel cube of six
  // zero bytes.
  SkyBox empty;
  ASSERT_TRUE(empty.create_cubemap().is_ok());
  with_cube(empty, [](const Texture& t) {
    EXPECT_EQ(t.kind, TextureKind(TextureKind::Cube{1}));
    EXPECT_EQ(t.pixel_kind, TexturePixelKind::R8);
    EXPECT_EQ(t.bytes.bytes, std::vector<uint8_t>(6, 0));
  });

  SkyBox top_only;
  top_only.top = rect(4, 4, TexturePixelKind::RGB8, 200);
  ASSERT_TRUE(top_only.create_cubemap().is_ok());
  with_cube(top_only, [](const Texture& t) {
    EXPECT_EQ(t.kind, TextureKind(TextureKind::Cube{4}));
    const size_t face = 4 * 4 * 3;
    ASSERT_EQ(t.bytes.bytes.size(), 6 * face);
    // Dividing by the face size gives the face index. At 48 bytes a face, bytes 96 to 143 belong
    // to index 2 and hold 200; the absent faces stay zero.
    for (size_t i = 0; i < t.bytes.bytes.size(); ++i)
      ASSERT_EQ(t.bytes.bytes[i], i / face == 2 ? 200 : 0) << i;  // left, right, top, ...
    EXPECT_EQ(t.s_wrap_mode, TextureWrapMode::ClampToEdge);
    EXPECT_EQ(t.t_wrap_mode, TextureWrapMode::ClampToEdge);
    EXPECT_EQ(t.r_wrap_mode, TextureWrapMode::Repeat);
    EXPECT_EQ(t.sampler_properties_modifications, 3u);
  });
}

TEST(SkyBox, FacesThatFailTheChecks) {
  struct Case {
    const char* name;
    SkyBox sky;
    std::string message;
  };
  TextureResource pending(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External));
  // The index in a message follows the cube order left, right, top, bottom, front, back, not the
  // order of the initialisers. The first face present in that order sets the size and kind for the
  // rest, so with a 4 by 4 left face it is the bottom one, index 3, that is reported.
  Case cases[] = {
      {"not square", SkyBox{.front = rect(4, 2)}, "Input texture is not square. Index: 4, width: 4, height: 2"},
      {"different size", SkyBox{.left = rect(4, 4), .bottom = rect(2, 2)},
       "Some input texture differs in size or pixel kind. Index: 3. Expected width: 4, height: 4, kind: "
       "RGB8. Actual width: 2, height: 2, kind: RGB8."},
      {"different pixel kind", SkyBox{.right = rect(2, 2), .top = rect(2, 2, TexturePixelKind::RGBA8)},
       "Some input texture differs in size or pixel kind. Index: 2. Expected width: 2, height: 2, kind: "
       "RGB8. Actual width: 2, height: 2, kind: RGBA8."},
      {"still loading", SkyBox{.back = pending}, "Input texture is not loaded. Index: 5"},
      {"a line first", SkyBox{.front = rect(2, 2), .left = line(4)}, "Unsupported texture kind: Line { length: 4 }"},
      // A line after a rectangle passes the checks; one of another byte count cannot be a face.
      {"a later line of another size", SkyBox{.back = line(5), .left = rect(2, 2)}, "Cube map was failed to build."},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = c.sky.create_cubemap();
    ASSERT_TRUE(result.is_err());
    EXPECT_EQ(result.error().message(), c.message);
    // A failed build must not leave a partial cube behind.
    EXPECT_FALSE(c.sky.cubemap);
  }
  // A later line that holds exactly a face's bytes is used as that face.
  SkyBox fitting{.back = line(4), .left = rect(2, 2)};
  ASSERT_TRUE(fitting.create_cubemap().is_ok());
  // The back face is the last of the six, so the cube's final byte comes from the line.
  with_cube(fitting, [](const Texture& t) { EXPECT_EQ(t.bytes.bytes.back(), 9); });
}

TEST(SkyBox, ABrokenRebuildThroughReflectionKeepsTheOldCube) {
  // A single colour gives one-pixel RGBA8 faces, 24 bytes in all, which the 2 by 2 RGB8 front face
  // set below cannot match.
  SkyBox sky = SkyBox::from_single_color(Color(1, 2, 3, 4));
  with_cube(sky, [](const Texture& t) {
    EXPECT_EQ(t.pixel_kind, TexturePixelKind::RGBA8);
    EXPECT_EQ(t.bytes.bytes, (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
  });
  std::optional<TextureResource> old_cube = sky.cubemap;
  LogCapture log;
  ReflectRef ref = reflect_ref(sky);
  // Setting the field succeeds although the rebuild it starts fails: the new face is kept, the
  // error goes to the log and the old cube stays.
  ref.info->set_field(ref.ptr, "front", ReflectBox::make(std::optional<TextureResource>(rect(2, 2))),
                      [](SetFieldResult r) { EXPECT_TRUE(r.is_ok()); });
  EXPECT_EQ(log.count("Operation failed! Reason: Some input texture differs in size or pixel kind."), 1u);
  EXPECT_EQ(sky.cubemap, old_cube);
  ASSERT_TRUE(sky.front);

  ref.info->set_field(ref.ptr, "front", ReflectBox::make(std::optional<TextureResource>()), [](SetFieldResult r) {
    EXPECT_TRUE(r.is_ok());
  });
  EXPECT_NE(sky.cubemap, old_cube);  // rebuilt without the front face
  // The cube is derived from the faces, and reflection does not offer it as a field.
  ref.info->field(ref.ptr, "cubemap", [](std::optional<ReflectCRef> f) { EXPECT_FALSE(f); });
}

TEST(SkyBox, TheBuiltInFacesAllDecodeToOneSizeAndKind) {
  auto faces = builtin_sky_box_faces();
  ASSERT_EQ(faces.size(), 6u);
  // This order differs from the cube order: here left is at 4 and right at 5.
  const char* names[] = {"skybox/front.png", "skybox/back.png", "skybox/top.png",
                         "skybox/bottom.png", "skybox/left.png", "skybox/right.png"};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(faces[i].file_name, names[i]);
    EXPECT_EQ(faces[i].extension, "png");
    EXPECT_EQ(faces[i].texture.untyped().kind(), ResourceKind::External);
    auto data = faces[i].texture.data_ref();
    EXPECT_EQ(data->kind, TextureKind(TextureKind::Rectangle{512, 512})) << names[i];
    EXPECT_EQ(data->pixel_kind, TexturePixelKind::RGB8) << names[i];
    EXPECT_EQ(data->minification_filter, TextureMinificationFilter::Linear);
  }
  // Byte 25 follows the 8-byte signature, the chunk's length and type, width, height and bit
  // depth: 8 + 4 + 4 + 4 + 4 + 1. The palette must have been expanded for the face to decode to
  // RGB8 above.
  EXPECT_EQ(faces[3].png[25], 3) << "the bottom face is a palette image";  // IHDR colour type
  EXPECT_EQ(faces[0].uuid.to_string(), "f8d4519b-2947-4c83-9aa5-800a70ae918e");

  const SkyBox& builtin = SkyBox::builtin();
  EXPECT_EQ(*builtin.front, faces[0].texture);
  EXPECT_EQ(*builtin.left, faces[4].texture);
  with_cube(builtin, [](const Texture& t) { EXPECT_EQ(t.kind, TextureKind(TextureKind::Cube{512})); });
  EXPECT_EQ(SkyBox::builtin().cubemap, builtin.cubemap);
}

TEST(SkyBox, TheFacesRoundTripAndTheCubeIsNotStored) {
  auto io = std::make_shared<test::MemoryIo>();
  auto manager = std::make_shared<ResourceManager>(io, std::make_shared<TaskPool>(1));
  for (const BuiltInSkyBoxFace& face : builtin_sky_box_faces())
    manager->state()->add_built_in(BuiltInResource{std::string(face.name), std::nullopt, face.texture.untyped()});

  SkyBox sky = SkyBox::builtin();
  // The copy still carries the cube of the built-in box, so the search for "Cubemap" below shows
  // that a cube which is set is not written.
  sky.top.reset();
  // Both forms go through the same load_from_bytes call, which has to tell binary from text by
  // itself.
  for (bool text : {false, true}) {
    Visitor writer;
    ASSERT_TRUE(sky.visit("SkyBox", writer).is_ok());
    std::string ascii = save_ascii_to_string(writer);
    EXPECT_EQ(ascii.find("Cubemap"), std::string::npos);
    std::vector<uint8_t> bytes = text ? std::vector<uint8_t>(ascii.begin(), ascii.end())
                                      : save_binary_to_vec(writer).value();
    Visitor reader = load_from_bytes(bytes).value();
    reader.blackboard_insert(manager);
    SkyBox read;
    ASSERT_TRUE(read.visit("SkyBox", reader).is_ok());
    EXPECT_EQ(read.front, sky.front);
    EXPECT_EQ(read.bottom, sky.bottom);
    EXPECT_FALSE(read.top);
    EXPECT_FALSE(read.cubemap);
    ASSERT_TRUE(read.create_cubemap().is_ok());
  }
}

}  // namespace
}  // namespace tesmo
