/*
 * Pins the rules of the texture data model without decoding an image file: how many bytes a mip
 * level takes, what a new texture starts with, what a clone shares with its source, and which
 * names and counts the reflection tables give out. The level size rule carries the construction
 * tests, since from_bytes is expected to take a buffer of exactly the level 0 size. The reflection
 * tests compare literal strings, orders and counts, so adding, renaming or reordering a described
 * field or pixel kind has to be matched here.
 */
#include "texture/texture_data.hpp"

#include <gtest/gtest.h>

#include "core/reflect/reflect_impl.hpp"
#include "texture/texture_meta.hpp"

namespace tesmo {
namespace {

using K = TexturePixelKind;
using Kind = TextureKind;

// Each side is shifted right by the level, and block formats then round each side up to whole
// blocks of 4. Rectangle 5x3 in DXT5RGBA is 2 x 1 blocks of 16 bytes, so 32. A side that shifts
// down to 0 makes the level empty: 4x4 in DXT1RGB still fills one 8-byte block at level 2, where
// it is 1x1, but has 0 bytes at level 3.
TEST(TextureDataModel, LevelSizes) {
  struct Case {
    Kind kind;
    K pixel;
    uint32_t level;
    // Size of this one level with all six faces of a cube counted: 64 * 64 * 3 * 6 = 73728.
    uint64_t bytes;
  } cases[] = {
      {Kind::Rectangle{256, 128}, K::RGBA8, 0, 131072},
      {Kind::Rectangle{256, 128}, K::RGBA8, 1, 32768},
      {Kind::Rectangle{256, 128}, K::DXT1RGB, 0, 16384},
      {Kind::Cube{64}, K::RGB8, 0, 73728},
      {Kind::Rectangle{5, 3}, K::DXT5RGBA, 0, 32},
      {Kind::Rectangle{4, 4}, K::DXT1RGB, 0, 8},
      {Kind::Rectangle{4, 4}, K::DXT1RGB, 1, 8},
      {Kind::Rectangle{4, 4}, K::DXT1RGB, 2, 8},
      {Kind::Rectangle{4, 4}, K::DXT1RGB, 3, 0},  // no clamping to 1
      {Kind::Rectangle{8, 2}, K::R8, 2, 0},
      {Kind::Line{10}, K::RGB16, 1, 30},
      {Kind::Volume{8, 8, 5}, K::R8RGTC, 0, 2 * 2 * 2 * 8},  // depth grouped in fours too
      {Kind::Volume{2, 3, 4}, K::RGBA32F, 0, 24 * 16},
      {Kind::Rectangle{UINT32_MAX, UINT32_MAX}, K::RGBA32F, 0, UINT64_MAX},  // saturates
      {Kind::Rectangle{UINT32_MAX, 1}, K::R8, 32, 0},  // shifts of 32 or more
      {Kind::Rectangle{UINT32_MAX, 1}, K::R8, 200, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + " " + std::string(pixel_kind_name(c.pixel)));
    EXPECT_EQ(c.kind.mip_size_in_bytes(c.pixel, c.level), c.bytes);
  }
}

TEST(TextureDataModel, DefaultsAndCopies) {
  const Texture texture;
  EXPECT_EQ(texture.kind, Kind(Kind::Rectangle{0, 0}));
  EXPECT_EQ(texture.pixel_kind, K::RGBA8);
  EXPECT_EQ(texture.mip_count, 1u);
  EXPECT_TRUE(texture.bytes.bytes.empty());
  EXPECT_EQ(texture.kind.mip_size_in_bytes(texture.pixel_kind, 0), 0u);
  EXPECT_EQ(texture.max_level, 1000u);
  EXPECT_EQ(texture.min_lod, -1000.0f);
  EXPECT_EQ(texture.anisotropy, 16.0f);
  EXPECT_EQ(texture.sampler_properties_modifications, 1u);
  EXPECT_EQ(texture.cache_index->load(), UINT64_MAX);
  // Both temporaries live until the end of the statement, so unequal pointers mean that separately
  // built textures get separate cells.
  EXPECT_NE(Texture().cache_index, Texture().cache_index);

  Texture source = *Texture::from_bytes(Kind::Rectangle{1, 1}, K::RGBA8, {1, 2, 3, 4});
  const auto boxed = source.try_clone_box();
  const auto* copy = dynamic_cast<const Texture*>(boxed.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->bytes, source.bytes);
  // The clone must own its pixels, so equal contents have to sit at different addresses.
  EXPECT_NE(copy->bytes.bytes.data(), source.bytes.bytes.data());
  EXPECT_EQ(copy->cache_index, source.cache_index);
  // The index cell, unlike the pixels, is shared: a store through the clone has to be visible in
  // the source.
  copy->cache_index->store(5);
  EXPECT_EQ(source.cache_index->load(), 5u);
}

TEST(TextureDataModel, FromBytesChecksTheLevelSize) {
  // 2x2 RGBA8 needs exactly 16 bytes, so one byte short, one too many and an empty buffer are all
  // refused.
  for (size_t n : {15u, 17u, 0u}) EXPECT_FALSE(Texture::from_bytes(Kind::Rectangle{2, 2}, K::RGBA8, std::vector<uint8_t>(n)));
  const auto texture = Texture::from_bytes(Kind::Rectangle{2, 2}, K::RGBA8, std::vector<uint8_t>(16, 9));
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->mip_count, 1u);
  EXPECT_EQ(texture->minification_filter, TextureMinificationFilter::LinearMipMapLinear);
  // 2x2 in DXT1RGB still takes one whole 4x4 block, 8 bytes.
  EXPECT_TRUE(Texture::from_bytes(Kind::Rectangle{2, 2}, K::DXT1RGB, std::vector<uint8_t>(8)));
}

// The strings are compared whole, so punctuation counts: the i/o text has a colon before its
// detail, while the image and file load texts have none. The debug text names the variant and
// quotes its payload instead.
TEST(TextureDataModel, ErrorTexts) {
  EXPECT_EQ(TextureError::unsupported().text(), "Unsupported format!");
  EXPECT_EQ(TextureError::unsupported().debug_text(), "UnsupportedFormat");
  EXPECT_EQ(TextureError::image("bad").text(), "Image loading error bad");
  EXPECT_EQ(TextureError::io("gone").text(), "An i/o error has occurred: gone");
  EXPECT_EQ(TextureError::file_load({FileAccessError::Kind::Custom, "x"}).text(), "A file load error has occurred x");
  EXPECT_EQ(TextureError::image("bad").debug_text(), "Image(\"bad\")");
}

TEST(TextureDataModel, Descriptions) {
  // Names by tag, as the debug text prints them.
  const char* names[] = {"R8", "RGB8", "RGBA8", "RG8", "R16", "RG16", "BGR8", "BGRA8", "RGB16",
                         "RGBA16", "DXT1RGB", "DXT1RGBA", "DXT3RGBA", "DXT5RGBA", "R8RGTC", "RG8RGTC",
                         "RGB32F", "RGBA32F", "Luminance8", "LuminanceAlpha8", "Luminance16",
                         "LuminanceAlpha16", "RGB16F", "R32F", "R16F", "SRGBA8", "SRGB8"};
  // Stops the test on a mismatch, because the loop below indexes entries by tag. The table has to
  // stay in numeric order for entry i to hold value i.
  ASSERT_EQ(EnumMeta<K>::entries.size(), TEXTURE_PIXEL_KIND_COUNT);
  for (uint32_t i = 0; i < TEXTURE_PIXEL_KIND_COUNT; ++i) {
    EXPECT_EQ(enum_name(K(i)), names[i]);
    EXPECT_EQ(pixel_kind_name(K(i)), names[i]);
    EXPECT_EQ(uint32_t(EnumMeta<K>::entries[i].value), i);
  }
  EXPECT_EQ(enum_name(TextureError::Kind::FileLoadError), "FileLoadError");

  // Texture: 19 described fields, of which cache_index is printed but not reflected or visited.
  std::vector<std::string_view> fields;
  // Skipping hidden fields drops one of the 19, which leaves 18.
  for_each_field<Texture>([&](const auto& f) {
    if (!f.opts.hidden) fields.push_back(f.name);
  });
  EXPECT_EQ(fields.size(), 18u);
  EXPECT_EQ(fields.front(), "kind");
  EXPECT_EQ(fields.back(), "is_render_target");
  size_t options_fields = 0;
  for_each_field<TextureImportOptions>([&](const auto&) { ++options_fields; });
  EXPECT_EQ(options_fields, 14u);
  EXPECT_EQ(TypeMeta<Texture>::package, "tesmo-texture");
}

}  // namespace
}  // namespace tesmo

namespace tesmo {
namespace {

TEST(TextureDataModel, ImportOptionsReflection) {
  const TextureImportOptions options;
  const TypeInfo& info = reflect_info<TextureImportOptions>();
  EXPECT_EQ(info.type_name(), "tesmo_texture::TextureImportOptions");
  EXPECT_EQ(info.assembly_name(), "tesmo-texture");
  std::vector<std::string> names;
  info.fields(&options, [&](std::span<const FieldEntry> entries) {
    for (const auto& e : entries) names.emplace_back(e.descriptor->display_name);
  });
  // These are display names in table order, 14 of them like the options fields counted above, so
  // moving a field changes this list.
  EXPECT_EQ(names, (std::vector<std::string>{"Minification Filter", "Magnification Filter", "S Wrap Mode",
                                             "T Wrap Mode", "R Wrap Mode", "Anisotropy", "Compression",
                                             "Mip Filter", "Flip Green Channel", "Base Level", "Max Level",
                                             "Min Lod", "Max Lod", "Lod Bias"}));
  const std::string text = debug_text(ReflectCRef{&options, &info});
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // debug text uses the code name of a field, not its display name.
  EXPECT_EQ(text.rfind("TextureImportOptions { minification_filter: LinearMipMapLinear, ", 0), 0u) << text;
}

}  // namespace
}  // namespace tesmo
