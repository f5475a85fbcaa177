/*
 * Tests textures from the resource manager's side: loading with and without an options file, the
 * built-in textures, and storage through a Visitor. TextureLoaderTest runs a real ResourceManager
 * over an in-memory file store, so a request passes through the manager and a worker to the
 * TextureLoader while the test waits for the result. The visitor tests write a texture or
 * hand-made entries, turn them into bytes, and read them back through stored. Log lines are
 * checked as well, because a bad options file does not fail the load.
 */
#include "texture/loader.hpp"

#include <gtest/gtest.h>

#include "core/visitor/visit.hpp"
#include "texture/builtin.hpp"
#include "texture/tests/fixtures.hpp"
#include "resource/testing/fakes.hpp"
#include "texture/texture_data.hpp"

namespace tesmo {
namespace {

using K = TexturePixelKind;

std::vector<uint8_t> rgb_png(uint32_t size) {
  std::vector<uint8_t> pixels(size * size * 3);
  // The product wraps at 256, so byte 37 is 259 - 256 = 3; the pixels vary instead of forming a
  // flat colour.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  return test::png(size, size, PngColour::Rgb, 8, pixels);
}

class TextureLoaderTest : public ::testing::Test {
 protected:
  TextureLoaderTest() : io(std::make_shared<test::MemoryIo>()), manager(io, std::make_shared<TaskPool>(2)) {
    // The guard from lock_with_timeout is a temporary that lasts to the end of the statement, so
    // the loaders stay locked while the texture loader is put in.
    set_loader(*lock_with_timeout(*manager.state()->loaders), std::make_unique<TextureLoader>());
  }

  Result<UntypedResource, LoadError> load(const std::string& path) {
    auto resource = manager.request_untyped(path);
    // The request itself is expected to succeed even for a file that cannot be loaded; a load
    // error arrives through the wait.
    EXPECT_TRUE(resource.is_ok());
    return test::wait(*resource);
  }
  const Texture& texture_of(const UntypedResource& resource) {
    // Keeping a handle in the fixture holds the texture for the rest of the test, so the returned
    // reference outlives the caller's resource.
    handles.push_back(Resource<Texture>(resource));
    return *handles.back().data_ref();
  }

  test::LogCapture log;
  // Members are built in this order, and the constructor hands io to manager, so io must stay
  // declared before it. The handles come last and are therefore released before the manager goes.
  std::shared_ptr<test::MemoryIo> io;
  ResourceManager manager;
  std::vector<Resource<Texture>> handles;
};

TEST_F(TextureLoaderTest, LoadsThroughTheManagerWithOrWithoutOptions) {
  io->files["data/plain.png"] = rgb_png(8);
  io->files["data/packed.png"] = rgb_png(8);
  io->put("data/packed.png.options", "(compression: Quality, minification_filter: Linear)");
  io->files["data/broken.png"] = rgb_png(8);
  io->put("data/broken.png.options", "(compression: Smallest)");
  manager.load_registry();

  // No options file: the loader's defaults, a full chain, and not a word in the log.
  auto plain = load("data/plain.png");
  ASSERT_TRUE(plain.is_ok()) << plain.error().display_text();
  {
    const Texture& t = texture_of(*plain);
    EXPECT_EQ(t.kind, TextureKind(TextureKind::Rectangle{8, 8}));
    EXPECT_EQ(t.pixel_kind, K::RGB8);
    // The levels are 8x8, 4x4, 2x2 and 1x1.
    EXPECT_EQ(t.mip_count, 4u);
    EXPECT_EQ(t.anisotropy, 16.0f);
  }
  // Both warnings about options, the malformed one and the unreadable one, contain these words, so
  // a count of 0 rules out either.
  EXPECT_EQ(log.count("options file"), 0u);

  auto packed = load("data/packed.png");
  ASSERT_TRUE(packed.is_ok());
  {
    const Texture& t = texture_of(*packed);
    // Quality compression gives DXT5RGBA even though the PNG has no alpha channel.
    EXPECT_EQ(t.pixel_kind, K::DXT5RGBA);
    EXPECT_EQ(t.mip_count, 1u);
    EXPECT_EQ(t.minification_filter, TextureMinificationFilter::Linear);
  }

  // A malformed file is reported once and the whole file is ignored.
  auto broken = load("data/broken.png");
  ASSERT_TRUE(broken.is_ok());
  // Smallest is not a known compression. Four levels show that the default minification filter was
  // used.
  EXPECT_EQ(texture_of(*broken).mip_count, 4u);
  EXPECT_EQ(log.count("[WARNING]: Malformed options file \"data/broken.png.options\", fallback to defaults! Reason: "),
            1u);
}

TEST_F(TextureLoaderTest, FailuresBecomeLoadErrors) {
  // Nine bytes that match no image format: the read succeeds and the decode fails.
  io->files["data/noise.png"] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  io->put("data/locked.png", "x");
  // The file exists in the store but reading it fails. The same is set up for its options file, so
  // one load meets both failures: the options cost a warning, the image makes the load fail.
  io->read_failures.insert("data/locked.png");
  io->put("data/locked.png.options", "()");
  io->read_failures.insert("data/locked.png.options");
  manager.load_registry();

  auto noise = load("data/noise.png");
  ASSERT_TRUE(noise.is_err());
  EXPECT_EQ(noise.error().display_text().rfind("Image loading error ", 0), 0u) << noise.error().display_text();

  auto locked = load("data/locked.png");
  ASSERT_TRUE(locked.is_err());
  EXPECT_EQ(locked.error().display_text().rfind("A file load error has occurred ", 0), 0u);
  EXPECT_EQ(log.count("[WARNING]: Unable to load options file \"data/locked.png.options\", fallback to defaults!"), 1u);
}

TEST(TextureLoader, AnswersForTextureFiles) {
  TextureLoader loader;
  for (std::string_view e : {"png", "PNG", "Dds", "tif", "jpeg"}) EXPECT_TRUE(loader.supports_extension(e)) << e;
  for (std::string_view e : {"jpe", "webp", ""}) EXPECT_FALSE(loader.supports_extension(e)) << e;
  EXPECT_EQ(loader.data_type_uuid().to_string(), "02c23a44-55fa-411a-bc39-eb7a5eadf15c");
  // The loader announces the type it produces, so its id has to be that of Texture.
  EXPECT_EQ(Texture().type_uuid(), loader.data_type_uuid());

  TextureImportOptions options;
  options.anisotropy = 2.0f;
  // Options passed to the constructor become the loader's defaults. They come back behind a base
  // pointer, hence the cast to the texture record.
  auto boxed = TextureLoader(options).default_import_options();
  auto* record = dynamic_cast<TextureImportOptionsRecord*>(boxed.get());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->options, options);
}

TEST(TextureBuiltIns, AreExternalResourcesWithFixedIds) {
  const BuiltInResource& white = pure_color_built_in();
  EXPECT_EQ(white.id, "Pure Color Texture");
  ASSERT_TRUE(white.source);
  EXPECT_EQ(white.source->extension, "png");
  EXPECT_EQ(white.resource.resource_uuid().to_string(), "9709eef2-305c-44da-91e5-6f293d74408a");
  EXPECT_EQ(white.resource.kind(), ResourceKind::External);
  Resource<Texture> handle(white.resource);
  EXPECT_EQ(handle.data_ref()->bytes.bytes, (std::vector<uint8_t>{255, 255, 255, 255}));
  // The same address on a second call: the built-in is made once and shared.
  EXPECT_EQ(&pure_color_built_in(), &white);

  const BuiltInResource& grid = default_texture_built_in();
  EXPECT_EQ(grid.id, "Default Texture");
  EXPECT_EQ(grid.resource.resource_uuid().to_string(), "58b0e112-a21a-481f-b305-a2dc5a8bea1f");
  // Nine levels are a full chain for a longer side of 256 to 511 pixels.
  EXPECT_EQ(Resource<Texture>(grid.resource).data_ref()->mip_count, 9u);
}

// Writes through a visitor and reads back from its stored bytes.
Result<Visitor, VisitError> stored(Visitor& writer) { return load_binary_from_reader(save_binary_to_vec(writer).value()); }

TEST(TextureVisit, RoundTripKeepsTheStoredFieldsOnly) {
  Texture cube;
  cube.kind = TextureKind::Cube{512};
  // Far fewer bytes than a cube of this size needs; they come back unchanged, so storing does not
  // check them against the shape.
  cube.bytes.bytes = {1, 2, 3};
  cube.pixel_kind = K::R16F;
  cube.s_wrap_mode = TextureWrapMode::Repeat;
  cube.t_wrap_mode = TextureWrapMode::ClampToEdge;
  cube.r_wrap_mode = TextureWrapMode::MirroredRepeat;
  cube.minification_filter = TextureMinificationFilter::NearestMipMapLinear;
  cube.max_level = 7;
  cube.lod_bias = 0.5f;
  cube.mip_count = 2;
  // This flag and the counter below are not stored. They are set to values other than the defaults
  // so that the read can show they were left out.
  cube.is_render_target = true;
  cube.modifications_counter = 9;
  Visitor writer;
  ASSERT_TRUE(cube.visit("Texture", writer).is_ok());
  auto reader = stored(writer);
  ASSERT_TRUE(reader.is_ok());

  {
    // The region objects close their regions when the block ends. Without the block, the visit
    // below would look for Texture from inside Kind.
    auto region = reader->enter_region("Texture");
    ASSERT_TRUE(region.is_ok());
    auto kind = reader->enter_region("Kind");
    ASSERT_TRUE(kind.is_ok());
    EXPECT_EQ(reader->find_field_of("Id", FieldTag::I32).is_ok(), true);
    EXPECT_TRUE(reader->find_field("Width").is_ok());
    // A cube has a single size, so Width is stored without a Height.
    EXPECT_TRUE(reader->find_field("Height").is_err());
  }
  Texture read;
  ASSERT_TRUE(read.visit("Texture", *reader).is_ok());
  EXPECT_EQ(read.kind, cube.kind);
  EXPECT_EQ(read.bytes, cube.bytes);
  EXPECT_EQ(read.pixel_kind, K::R16F);
  EXPECT_EQ(read.t_wrap_mode, TextureWrapMode::ClampToEdge);
  EXPECT_EQ(read.r_wrap_mode, TextureWrapMode::MirroredRepeat);
  EXPECT_EQ(read.minification_filter, cube.minification_filter);
  EXPECT_EQ(read.max_level, 7u);
  EXPECT_EQ(read.lod_bias, 0.5f);
  EXPECT_EQ(read.mip_count, 2u);
  EXPECT_FALSE(read.is_render_target);
  EXPECT_EQ(read.modifications_counter, 0u);
  EXPECT_EQ(read.sampler_properties_modifications, 1u);

  Texture copy;
  Visitor twice;
  ASSERT_TRUE(copy.visit("T", twice).is_ok());
  // A second write under the same name in one visitor is refused, not merged or overwritten.
  EXPECT_EQ(copy.visit("T", twice).error().kind(), VisitErrorKind::RegionAlreadyExists);
}

TEST(TextureVisit, DamagedValuesAreRefused) {
  // Each case writes the entries a texture starts with, one of them damaged.
  struct Case {
    const char* name;
    // The undamaged values are 2 for the pixel kind, 0 for the wrap mode and 1 for the shape, a
    // rectangle. A row changes one of them or the data, so its error can be tied to that change.
    uint32_t kind_id, wrap_id;
    int32_t shape_id;
    int data;  // 0 none, 1 a number, 2 an array of 16-bit elements
    std::string error;
  } cases[] = {
      {"pixel kind", 27, 0, 1, 0, "Invalid texture kind 27!"},
      {"wrap mode", 2, 5, 1, 0, "Unknown ID for type `TextureWrapMode`: `5`"},
      {"shape", 2, 0, -1, 0, "Invalid texture kind -1!"},
      {"no data", 2, 0, 1, 0, "Data"},
      {"data kind", 2, 0, 1, 1, "FieldKind::PodArray"},
      {"data elements", 2, 0, 1, 2, "u16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Visitor w;
    {
      auto region = w.enter_region("T").value();
      // visit takes its value by reference because the same call can read or write, so the
      // constant case values are copied into variables first.
      uint32_t kind_id = c.kind_id, zero = 0, wrap = c.wrap_id, mips = 1, width = 1;
      float one = 1.0f;
      ASSERT_TRUE(visit(kind_id, "KindId", w).is_ok());
      for (const char* e : {"MinificationFilter", "MagnificationFilter"}) {
        // The region closes at the end of each pass, which makes the filters neighbours and not
        // nested in one another.
        auto r = w.enter_region(e).value();
        ASSERT_TRUE(visit(zero, "Id", w).is_ok());
      }
      ASSERT_TRUE(visit(one, "Anisotropy", w).is_ok());
      for (const char* e : {"SWrapMode", "TWrapMode", "RWrapMode"}) {
        auto r = w.enter_region(e).value();
        ASSERT_TRUE(visit(wrap, "Id", w).is_ok());
      }
      ASSERT_TRUE(visit(mips, "MipCount", w).is_ok());
      {
        auto r = w.enter_region("Kind").value();
        int32_t id = c.shape_id;
        ASSERT_TRUE(visit(id, "Id", w).is_ok());
        ASSERT_TRUE(visit(width, "Width", w).is_ok());
        ASSERT_TRUE(visit(width, "Height", w).is_ok());
      }
      if (c.data == 1) {
        ASSERT_TRUE(visit(width, "Data", w).is_ok());
      }
      if (c.data == 2) {
        // One element of two bytes: an array, as the texture expects, but of the wrong element
        // type.
        ASSERT_TRUE(w.add_field("Data", FieldKind::pod_array(PodArray{uint8_t(PodElem::U16), 2, {1, 2}})).is_ok());
      }
    }
    auto reader = stored(w);
    ASSERT_TRUE(reader.is_ok());
    Texture t;
    // Set to something other than the stored kind, so that the check at the end can tell whether a
    // refused id overwrote it.
    t.pixel_kind = K::BGR8;
    auto result = t.visit("T", *reader);
    ASSERT_TRUE(result.is_err());
    const VisitError& e = result.error();
    // A field of the wrong type is matched on what was expected. Other errors are matched on their
    // text joined with the actual type, so a single string per case will do.
    EXPECT_NE((e.kind() == VisitErrorKind::FieldTypeDoesNotMatch ? e.expected() : e.text() + e.actual()).find(c.error),
              std::string::npos)
        << e.to_string();
    // The other cases store a valid kind id, which may already be in place when a later entry
    // fails.
    if (c.kind_id >= 27) {
      EXPECT_EQ(t.pixel_kind, K::BGR8);
    }
  }
}

TEST(TextureResourceData, DebugTextAndCopy) {
  Texture t = *Texture::from_bytes(TextureKind::Rectangle{1, 1}, K::RGBA8, {1, 2, 3, 4});
  // The text gives the number of bytes, not their values, so it stays short for a large texture.
  EXPECT_EQ(t.debug_text().rfind("Texture { kind: Rectangle { width: 1, height: 1 }, bytes: TextureBytes([4 bytes]), "
                                 "pixel_kind: RGBA8, ",
                                 0),
            0u)
      << t.debug_text();
  auto copy = t.try_clone_box();
  EXPECT_EQ(copy->type_uuid(), Texture::TYPE_UUID);
  EXPECT_TRUE(copy->can_be_saved());
}

}  // namespace
}  // namespace tesmo
