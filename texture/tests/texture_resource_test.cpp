/*
 * Checks the functions that make texture resources: from raw bytes, from encoded image data, as a
 * cube render target, and as a deep clone of another resource. Each result is compared field by
 * field with a texture built directly, so the tests show that wrapping a texture in a resource
 * neither drops nor changes anything. Around that they check the id, the resource kind and the
 * number of holders. The last test covers sources that have no texture to clone, where the program
 * stops with a message.
 */
#include "texture/texture_resource.hpp"

#include <gtest/gtest.h>

#include "resource/testing/fakes.hpp"
#include "texture/decode.hpp"
#include "texture/tests/fixtures.hpp"

namespace tesmo {
namespace {

using K = TexturePixelKind;
using Kind = TextureKind;

// A fixed id that is neither nil nor random, so a resource that keeps it can be told from one that
// was given a new id.
const Uuid SOME_UUID = Uuid::from_u128(0x0123456789abcdefull, 0x0fedcba987654321ull);

// Everything a texture carries, so one comparison shows which field a constructor got wrong.
void expect_same_texture(const Texture& a, const Texture& b) {
  // The cache slot is left out on purpose of this list: textures built separately have slots of
  // their own and would never match. Tests that care about the slot compare it themselves. A new
  // texture field needs a line here, or constructors that lose it go unnoticed.
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_EQ(a.pixel_kind, b.pixel_kind);
  EXPECT_EQ(a.minification_filter, b.minification_filter);
  EXPECT_EQ(a.magnification_filter, b.magnification_filter);
  EXPECT_EQ(a.s_wrap_mode, b.s_wrap_mode);
  EXPECT_EQ(a.t_wrap_mode, b.t_wrap_mode);
  EXPECT_EQ(a.r_wrap_mode, b.r_wrap_mode);
  EXPECT_EQ(a.base_level, b.base_level);
  EXPECT_EQ(a.max_level, b.max_level);
  EXPECT_EQ(a.min_lod, b.min_lod);
  EXPECT_EQ(a.max_lod, b.max_lod);
  EXPECT_EQ(a.lod_bias, b.lod_bias);
  EXPECT_EQ(a.mip_count, b.mip_count);
  EXPECT_EQ(a.anisotropy, b.anisotropy);
  EXPECT_EQ(a.modifications_counter, b.modifications_counter);
  EXPECT_EQ(a.sampler_properties_modifications, b.sampler_properties_modifications);
  EXPECT_EQ(a.is_render_target, b.is_render_target);
}

TEST(TextureResource, FromBytesWrapsLevelZeroOrRefusesTheCount) {
  // Sizes follow from the kind: 64 * 64 * 4 and 256 * 16 * 4 both give 16384, so the count alone
  // does not fix the shape. A 4 x 4 DXT1 image is a single block of 8 bytes. The refused cases are
  // one byte off in either direction, empty, or 12 bytes where a cube needs 72.
  struct Case {
    Kind kind;
    K pixel;
    size_t bytes;
    bool made;
  } cases[] = {
      {Kind::Rectangle{64, 64}, K::RGBA8, 16384, true},
      {Kind::Rectangle{256, 16}, K::RGBA8, 16384, true},
      {Kind::Cube{2}, K::RGB8, 6 * 2 * 2 * 3, true},
      {Kind::Volume{16, 16, 16}, K::RGB8, 16 * 16 * 16 * 3, true},
      {Kind::Rectangle{4, 4}, K::DXT1RGB, 8, true},
      {Kind::Rectangle{64, 64}, K::RGBA8, 16383, false},
      {Kind::Rectangle{64, 64}, K::RGBA8, 16385, false},
      {Kind::Rectangle{64, 64}, K::RGBA8, 0, false},
      {Kind::Cube{2}, K::RGB8, 2 * 2 * 3, false},  // one face is not a cube
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes of " + std::string(pixel_kind_name(c.pixel)));
    std::vector<uint8_t> bytes(c.bytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
    auto resource = texture_resource::from_bytes(SOME_UUID, c.kind, c.pixel, bytes, ResourceKind::Embedded);
    // The outer optional tells whether the byte count fitted. It is checked before the resource is
    // opened, and refused cases end here.
    ASSERT_EQ(resource.has_value(), c.made);
    if (!c.made) continue;
    ASSERT_TRUE(resource->is_ok());
    EXPECT_EQ(resource->resource_uuid(), SOME_UUID);
    EXPECT_EQ(resource->untyped().kind(), ResourceKind::Embedded);
    // Built from the same arguments, so this comparison is about the wrapping and not about how
    // bytes are laid out.
    Texture expected = *Texture::from_bytes(c.kind, c.pixel, bytes);
    expect_same_texture(*resource->data_ref(), expected);
  }

  // The resource kind is the caller's, and a fresh resource has one holder.
  auto external = texture_resource::from_bytes(SOME_UUID, Kind::Line{2}, K::R8, {1, 2}, ResourceKind::External);
  ASSERT_TRUE(external);
  EXPECT_EQ(external->untyped().kind(), ResourceKind::External);
  EXPECT_EQ(external->untyped().use_count(), 1);
}

TEST(TextureResource, LoadFromMemoryDecodesOrHandsTheErrorBack) {
  std::vector<uint8_t> pixels(4 * 4 * 3, 200);
  const std::vector<uint8_t> png = test::png(4, 4, PngColour::Rgb, 8, pixels);
  TextureImportOptions options;
  // Both options differ from a plain texture's values, LinearMipMapLinear and 16.0, so the
  // comparison below notices if they are not passed on to the decoder.
  options.minification_filter = TextureMinificationFilter::Linear;
  options.anisotropy = 2.0f;

  auto resource = texture_resource::load_from_memory(SOME_UUID, ResourceKind::External, png, options);
  ASSERT_TRUE(resource.is_ok()) << resource.error().text();
  EXPECT_EQ(resource->resource_uuid(), SOME_UUID);
  EXPECT_EQ(resource->untyped().kind(), ResourceKind::External);
  expect_same_texture(*resource->data_ref(), load_texture_from_memory(png, options).value());

  // Four ways to fail: nothing at all, a signature cut short, an image cut in half, and a DDS
  // marker with almost nothing behind it.
  const std::vector<std::vector<uint8_t>> undecodable = {
      {}, {0x89, 'P', 'N', 'G'}, std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2), {'D', 'D', 'S', ' ', 1}};
  for (const auto& data : undecodable) {
    SCOPED_TRACE(data.size());
    auto failed = texture_resource::load_from_memory(SOME_UUID, ResourceKind::External, data, options);
    ASSERT_TRUE(failed.is_err());
    // The decoder's error must arrive unchanged, so it is compared with that of a direct call on
    // the same data.
    EXPECT_EQ(failed.error(), load_texture_from_memory(data, options).error());
  }
}

// A render target is loaded from the start although it has no pixels: nil id, embedded kind, empty
// bytes.
TEST(TextureResource, CubeRenderTarget) {
  const TextureResource target = texture_resource::new_cube_render_target(512);
  ASSERT_TRUE(target.is_ok());
  EXPECT_TRUE(target.resource_uuid().is_nil());
  EXPECT_EQ(target.untyped().kind(), ResourceKind::Embedded);

  // Starts from a default texture and sets what a target changes, so every other field is expected
  // to keep its default.
  Texture expected;
  expected.kind = Kind::Cube{512};
  expected.minification_filter = TextureMinificationFilter::Linear;
  expected.magnification_filter = TextureMagnificationFilter::Linear;
  expected.anisotropy = 1.0f;
  expected.is_render_target = true;
  const Texture& texture = *target.data_ref();
  expect_same_texture(texture, expected);
  // The kind says 512 while there is no data, so a target's size cannot be worked out from its
  // bytes.
  EXPECT_TRUE(texture.bytes.bytes.empty());
  EXPECT_EQ(texture.cache_index->load(), UINT64_MAX);

  // Each target is a resource and a cache slot of its own.
  const TextureResource other = texture_resource::new_cube_render_target(512);
  // Both have the nil id and equal contents and still differ, so handles compare by the resource
  // they hold.
  EXPECT_NE(other, target);
  // Fresh slots hold the same number, so this inequality is about which slot it is and not about
  // the value in it.
  EXPECT_NE(other.data_ref()->cache_index, texture.cache_index);
}

// A deep clone gets a new id and its own pixel buffer, but keeps the resource kind and the link to
// the source's cache slot. Run for both kinds, so a clone that always picked one of them would
// fail.
TEST(TextureResource, DeepClonesAreSeparateResourcesSharingTheCacheSlot) {
  for (ResourceKind kind : {ResourceKind::External, ResourceKind::Embedded}) {
    SCOPED_TRACE(std::string(resource_kind_name(kind)));
    TextureResource source =
        *texture_resource::from_bytes(SOME_UUID, Kind::Rectangle{2, 1}, K::RGB8, {1, 2, 3, 4, 5, 6}, kind);
    {
      // Fields no constructor sets, so a copy that drops them shows.
      ResourceDataRef<Texture> data = source.data_ref();
      Texture& texture = data.get_mut();
      texture.t_wrap_mode = TextureWrapMode::MirroredRepeat;
      texture.lod_bias = 0.5f;
      texture.modifications_counter = 7;
      texture.cache_index->store(3);
    }
    const TextureResource first = texture_resource::deep_clone(source);
    const TextureResource second = texture_resource::deep_clone(source);

    EXPECT_EQ(first.untyped().kind(), kind);
    EXPECT_NE(first.resource_uuid(), SOME_UUID);
    EXPECT_NE(first.resource_uuid(), second.resource_uuid());
    // The upper half of byte 6 holds the version of an id: 0x4A shifted right by 4 gives 4, the
    // random kind.
    EXPECT_EQ(first.resource_uuid().bytes[6] >> 4, 4);  // version 4
    EXPECT_NE(first, source);

    const Texture& original = *source.data_ref();
    const Texture& a = *first.data_ref();
    const Texture& b = *second.data_ref();
    expect_same_texture(a, original);
    expect_same_texture(b, original);
    // Different addresses with equal contents: the source and both clones each own a buffer, so
    // writing to one cannot change another.
    EXPECT_NE(a.bytes.bytes.data(), original.bytes.bytes.data());
    EXPECT_NE(a.bytes.bytes.data(), b.bytes.bytes.data());
    // Unlike the buffer, the slot is the very same object, so an index stored through one texture
    // is seen through all three.
    EXPECT_EQ(a.cache_index, original.cache_index);
    EXPECT_EQ(b.cache_index, original.cache_index);
  }
}

TEST(TextureResourceDeathTest, DeepCloneNeedsLoadedTextureData) {
  // Each death check runs its statement in a child process, so the test survives and goes on to
  // the next state. The texts are regular expressions matched against the error output, which is
  // why the dots further down are escaped.
  const TextureResource pending(UntypedResource::new_pending(SOME_UUID, ResourceKind::External));
  EXPECT_DEATH((void)texture_resource::deep_clone(pending),
               "Attempt to get reference to resource data while it is loading! Type tesmo_texture::Texture");
  const TextureResource unloaded(UntypedResource::from_header({SOME_UUID, ResourceKind::External, {}}));
  EXPECT_DEATH((void)texture_resource::deep_clone(unloaded),
               "Attempt to get reference to resource data while it is unloaded! Type tesmo_texture::Texture");
  const TextureResource failed(
      UntypedResource::new_load_error(ResourceKind::External, "a.png", LoadError::message("broken")));
  // The message also has to name the path, so the broken file can be found.
  EXPECT_DEATH((void)texture_resource::deep_clone(failed),
               "which failed to load! Type tesmo_texture::Texture\\. Path: .*a\\.png");
  // Adopting a resource that holds some other data type succeeds; the mismatch is reported only
  // when the clone asks for the texture.
  const TextureResource foreign = TextureResource::adopt(
      UntypedResource::new_ok(SOME_UUID, ResourceKind::External, std::make_unique<test::TextData>("x")));
  EXPECT_DEATH((void)texture_resource::deep_clone(foreign), "Type mismatch!");
}

}  // namespace
}  // namespace tesmo
