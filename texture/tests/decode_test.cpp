/*
 * Feeds small files built in memory to load_texture_from_memory and checks the kind, shape, level
 * count and bytes of the texture that comes back. The image road covers PNG, TGA and TIFF, where
 * the import options decide about a mip chain, a green flip and block compression. The DDS road
 * takes format, shape and levels from the file header, reorders blue-first pixels and cube faces,
 * and drops levels that are incomplete or do not fit the layout. Failures are told apart by kind:
 * a DDS format that is not supported gives the unsupported error, while short or undecodable data
 * gives an image error.
 */
#include "texture/decode.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "fixtures.hpp"

namespace tesmo {
namespace {

using K = TexturePixelKind;

using test::one_level;

// Values wrap at 256, and a shorter ramp with the same step is a prefix of a longer one. The DDS
// tests rely on that: ramp(20) is what must remain of ramp(23) once its last levels are dropped.
std::vector<uint8_t> ramp(size_t count, uint8_t step = 1) {
  std::vector<uint8_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = uint8_t(i * step);
  return out;
}

// ---- Image road ---------------------------------------------------------------------------

TEST(DecodeImage, LayoutsMapToPixelKinds) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    K kind;
    std::vector<uint8_t> expected;  // level-0 bytes as the texture must hold them
  };
  // Six pixels of 3x2 at 1, 2, 3 and 4 bytes each give 6, 12, 18 and 24 bytes. The steps differ so
  // that neighbouring samples differ and a swapped channel shows.
  const auto grey = ramp(6, 40), grey_alpha = ramp(12, 20), rgb = ramp(18, 13), rgba = ramp(24, 10);
  // 16-bit samples are given little-endian, as textures hold them.
  const auto grey16 = ramp(12, 21), rgba16 = ramp(48, 5);
  // The palette case expands 4-bit indices to RGB8: index 1 becomes 4, 5, 6. The last case reuses
  // the 24 bytes of rgba as six pixels of two 16-bit samples.
  const Case cases[] = {
      {"png grey", test::png(3, 2, PngColour::Grey, 8, grey), K::Luminance8, grey},
      {"png grey+alpha", test::png(3, 2, PngColour::GreyAlpha, 8, grey_alpha), K::LuminanceAlpha8, grey_alpha},
      {"png rgb", test::png(3, 2, PngColour::Rgb, 8, rgb), K::RGB8, rgb},
      {"png rgba", test::png(3, 2, PngColour::Rgba, 8, rgba), K::RGBA8, rgba},
      {"png grey 16", test::png(3, 2, PngColour::Grey, 16, grey16), K::Luminance16, grey16},
      {"png rgba 16", test::png(3, 2, PngColour::Rgba, 16, rgba16), K::RGBA16, rgba16},
      {"png palette", test::png(3, 2, PngColour::Palette, 4, {0, 1, 2, 2, 1, 0}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}),
       K::RGB8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 7, 8, 9, 4, 5, 6, 1, 2, 3}},
      {"tga rgb", test::tga(3, 2, 3, rgb), K::RGB8, rgb},
      {"tga rgba", test::tga(3, 2, 4, rgba), K::RGBA8, rgba},
      {"tiff rgb", test::tiff(3, 2, K::RGB8, rgb), K::RGB8, rgb},
      {"tiff grey+alpha 16", test::tiff(3, 2, K::LuminanceAlpha16, rgba), K::LuminanceAlpha16, rgba},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With a single level the whole byte vector is level 0, so it can be compared directly with
    // the expected pixels.
    auto texture = load_texture_from_memory(c.file, one_level());
    ASSERT_TRUE(texture.is_ok()) << texture.error().text();
    EXPECT_EQ(texture->pixel_kind, c.kind);
    EXPECT_EQ(texture->kind, TextureKind(TextureKind::Rectangle{3, 2}));
    EXPECT_EQ(texture->mip_count, 1u);
    EXPECT_EQ(texture->bytes.bytes, c.expected);
  }
}

TEST(DecodeImage, FloatTiffAndHdr) {
  // 1.5, 2.0 and -1.0 lie outside 0 to 1 on purpose: float samples must come through unclamped,
  // and the comparison is byte for byte.
  std::vector<float> samples = {0.25f, 0.5f, 1.5f, 2.0f, -1.0f, 0.0f};
  std::vector<uint8_t> bytes(samples.size() * 4);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  auto texture = load_texture_from_memory(test::tiff(2, 1, K::RGB32F, bytes), one_level());
  ASSERT_TRUE(texture.is_ok()) << texture.error().text();
  EXPECT_EQ(texture->pixel_kind, K::RGB32F);
  EXPECT_EQ(texture->bytes.bytes, bytes);
}

TEST(DecodeImage, SamplerSettingsComeFromTheOptions) {
  TextureImportOptions options = one_level();
  options.magnification_filter = TextureMagnificationFilter::Nearest;
  options.s_wrap_mode = TextureWrapMode::ClampToEdge;
  options.t_wrap_mode = TextureWrapMode::MirroredRepeat;
  options.r_wrap_mode = TextureWrapMode::ClampToBorder;
  // Each number differs from the others, so two settings copied into each other's field would be
  // noticed.
  options.base_level = 2, options.max_level = 7, options.min_lod = -3, options.max_lod = 9, options.lod_bias = 0.5f;
  options.anisotropy = 4;
  auto texture = load_texture_from_memory(test::png(1, 1, PngColour::Grey, 8, {9}), options);
  ASSERT_TRUE(texture.is_ok());
  EXPECT_EQ(texture->minification_filter, TextureMinificationFilter::Linear);
  EXPECT_EQ(texture->magnification_filter, TextureMagnificationFilter::Nearest);
  EXPECT_EQ(texture->s_wrap_mode, TextureWrapMode::ClampToEdge);
  EXPECT_EQ(texture->t_wrap_mode, TextureWrapMode::MirroredRepeat);
  EXPECT_EQ(texture->r_wrap_mode, TextureWrapMode::ClampToBorder);
  EXPECT_EQ(texture->base_level, 2u);
  EXPECT_EQ(texture->max_level, 7u);
  EXPECT_EQ(texture->min_lod, -3.0f);
  EXPECT_EQ(texture->max_lod, 9.0f);
  EXPECT_EQ(texture->lod_bias, 0.5f);
  EXPECT_EQ(texture->anisotropy, 4.0f);
  // Taking settings from the options does not count as a modification; the counter stays at its
  // default of 1.
  EXPECT_EQ(texture->sampler_properties_modifications, 1u);
  EXPECT_FALSE(texture->is_render_target);
}

// The chain ends before the first level in which either side would shift to 0; the shorter side is
// not held at 1. 256x64 stops after 4x1, seven levels in. 3x5 has 3x5 and 1x2 only, since 3 >> 2
// is 0, and so holds 60 + 8 = 68 bytes.
TEST(DecodeImage, MipChainLevels) {
  struct Case {
    uint32_t width, height, levels;
  } cases[] = {{256, 64, 7}, {1, 1, 1}, {3, 5, 2}, {8, 8, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const auto file = test::png(c.width, c.height, PngColour::Rgba, 8, ramp(size_t(c.width) * c.height * 4));
    auto texture = load_texture_from_memory(file, TextureImportOptions{});
    ASSERT_TRUE(texture.is_ok());
    EXPECT_EQ(texture->mip_count, c.levels);
    uint64_t total = 0;
    for (uint32_t l = 0; l < c.levels; ++l) total += uint64_t(c.width >> l) * (c.height >> l) * 4;
    EXPECT_EQ(texture->bytes.bytes.size(), total);
  }
}

TEST(DecodeImage, SixteenBitChainKeepsSixteenBitSamples) {
  // A constant 16-bit grey of 0x1234 must stay exactly 0x1234 in every level.
  std::vector<uint8_t> pixels;
  // Low byte first, so each pair reads as 0x1234. Shrinking through 8 bits would lose the low
  // byte, which a constant image makes easy to see.
  for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {0x34, 0x12});
  auto texture = load_texture_from_memory(test::png(4, 4, PngColour::Grey, 16, pixels), TextureImportOptions{});
  ASSERT_TRUE(texture.is_ok());
  EXPECT_EQ(texture->pixel_kind, K::Luminance16);
  EXPECT_EQ(texture->mip_count, 3u);
  // Levels 4x4, 2x2 and 1x1 at 2 bytes a pixel: 42 bytes. The size is asserted first because the
  // loop reads the bytes in pairs.
  ASSERT_EQ(texture->bytes.bytes.size(), (16u + 4u + 1u) * 2);
  for (size_t i = 0; i < texture->bytes.bytes.size(); i += 2) {
    EXPECT_EQ(texture->bytes.bytes[i], 0x34);
    EXPECT_EQ(texture->bytes.bytes[i + 1], 0x12);
  }
}

TEST(DecodeImage, FloatImagesGetAChainToo) {
  std::vector<float> samples(4 * 4 * 3, 0.75f);
  std::vector<uint8_t> bytes(samples.size() * 4);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  auto texture = load_texture_from_memory(test::tiff(4, 4, K::RGB32F, bytes), TextureImportOptions{});
  ASSERT_TRUE(texture.is_ok()) << texture.error().text();
  EXPECT_EQ(texture->mip_count, 3u);
  ASSERT_EQ(texture->bytes.bytes.size(), (16u + 4u + 1u) * 12);
  float last;
  // The last four bytes are the blue sample of the 1x1 level, the one that has been through the
  // most shrinking. A constant image must keep its value there, give or take float rounding.
  std::memcpy(&last, texture->bytes.bytes.data() + texture->bytes.bytes.size() - 4, 4);
  EXPECT_FLOAT_EQ(last, 0.75f);
}

TEST(DecodeImage, GreenFlip) {
  TextureImportOptions options = one_level();
  // The same options serve all four images below, so what differs between the results comes from
  // the pixel layout alone.
  options.flip_green_channel = true;
  auto rgba = load_texture_from_memory(test::png(1, 1, PngColour::Rgba, 8, {10, 200, 30, 40}), options);
  ASSERT_TRUE(rgba.is_ok());
  // 255 - 200 = 55; red, blue and alpha stay as they were.
  EXPECT_EQ(rgba->bytes.bytes, (std::vector<uint8_t>{10, 55, 30, 40}));

  auto rgb16 = load_texture_from_memory(test::png(1, 1, PngColour::Rgb, 16, {1, 0, 0x10, 0x00, 3, 0}), options);
  ASSERT_TRUE(rgb16.is_ok());
  // Green is 0x0010 stored low byte first, and 0xFFFF - 0x0010 = 0xFFEF is stored as EF FF. The
  // flip works on the whole 16-bit sample.
  EXPECT_EQ(rgb16->bytes.bytes, (std::vector<uint8_t>{1, 0, 0xEF, 0xFF, 3, 0}));

  auto grey = load_texture_from_memory(test::png(1, 1, PngColour::GreyAlpha, 8, {77, 99}), options);
  ASSERT_TRUE(grey.is_ok());
  // Grey with alpha has no green. Its second byte is alpha, which a flip by position alone would
  // spoil.
  EXPECT_EQ(grey->bytes.bytes, (std::vector<uint8_t>{77, 99}));

  // Float normal maps hold green in [0, 1]; the flip is 1 - g.
  std::vector<float> samples = {0.1f, 0.25f, 0.9f};
  std::vector<uint8_t> bytes(12);
  std::memcpy(bytes.data(), samples.data(), 12);
  auto real = load_texture_from_memory(test::tiff(1, 1, K::RGB32F, bytes), options);
  ASSERT_TRUE(real.is_ok());
  float green;
  std::memcpy(&green, real->bytes.bytes.data() + 4, 4);
  // Exact equality is fine here, because 0.25 and 1 - 0.25 are both exact in binary.
  EXPECT_EQ(green, 0.75f);
}

TEST(DecodeImage, CompressionOfEveryLevel) {
  TextureImportOptions options;
  options.compression = CompressionOptions::Speed;
  auto texture = load_texture_from_memory(test::png(8, 8, PngColour::Rgba, 8, ramp(256)), options);
  ASSERT_TRUE(texture.is_ok());
  EXPECT_EQ(texture->pixel_kind, K::DXT1RGBA);
  EXPECT_EQ(texture->mip_count, 4u);
  // 8x8 is four blocks, and 4x4, 2x2 and 1x1 take one block each: 7 blocks of 8 bytes, 56 in all.
  // Levels smaller than a block are still stored as a full one.
  EXPECT_EQ(texture->bytes.bytes.size(), (4u + 1u + 1u + 1u) * 8);

  options = one_level();
  options.compression = CompressionOptions::Quality;
  texture = load_texture_from_memory(test::png(8, 4, PngColour::Rgb, 8, ramp(96)), options);
  ASSERT_TRUE(texture.is_ok());
  // Quality picks the 16-byte block format even for a source without alpha. 8x4 is two blocks,
  // hence 32 bytes.
  EXPECT_EQ(texture->pixel_kind, K::DXT5RGBA);
  EXPECT_EQ(texture->mip_count, 1u);
  EXPECT_EQ(texture->bytes.bytes.size(), 32u);

  // A kind without a block form stays uncompressed, with no error.
  options.compression = CompressionOptions::Speed;
  texture = load_texture_from_memory(test::png(2, 2, PngColour::Rgb, 16, ramp(24)), options);
  ASSERT_TRUE(texture.is_ok());
  EXPECT_EQ(texture->pixel_kind, K::RGB16);
  // 2 x 2 pixels of three 16-bit samples: the 24 input bytes keep their size.
  EXPECT_EQ(texture->bytes.bytes.size(), 24u);
}

TEST(DecodeImage, UndecodableDataGivesAnImageError) {
  // The fixed seed makes the noise the same on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<uint8_t> noise(600);
  for (auto& b : noise) b = uint8_t(random());
  noise[0] = 0x89;  // never a TGA header that happens to parse
  noise[2] = 0xFF;
  auto result = load_texture_from_memory(noise, TextureImportOptions{});
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().kind, TextureError::Kind::Image);
  // Only the prefix is checked, since the detail after it depends on which decoder gives up.
  EXPECT_EQ(result.error().text().rfind("Image loading error ", 0), 0u);
}

TEST(DecodeImage, HostileSizesAreRefusedBeforeDecoding) {
  // A PNG header claiming 60000 x 60000 RGBA (over 13 GiB) with no data behind it.
  auto file = test::png(1, 1, PngColour::Rgba, 8, {1, 2, 3, 4});
  // 0x0000EA60 is 60000, high byte first as PNG stores it. Width sits at offset 16, after the
  // 8-byte signature and the length and type of the first chunk, and height follows at 20.
  const uint8_t big[] = {0, 0, 0xEA, 0x60};
  std::memcpy(file.data() + 16, big, 4);
  std::memcpy(file.data() + 20, big, 4);
  auto result = load_texture_from_memory(file, TextureImportOptions{});
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().kind, TextureError::Kind::Image);
}

// ---- DDS road -----------------------------------------------------------------------------

test::DdsHeader header(test::DdsPixelFormat format, uint32_t width = 4, uint32_t height = 4) {
  // Mip count, caps2, depth and the dx10 switch keep the defaults of DdsHeader; tests that need
  // them set them on the returned copy.
  test::DdsHeader h;
  h.width = width, h.height = height, h.format = format;
  return h;
}

TEST(DecodeDds, FormatsMapToPixelKinds) {
  using test::dds_fourcc;
  using test::dds_masks;
  // Grey DDS formats map to the red kinds, not the luminance kinds that a grey PNG gets: L8 and A8
  // become R8, L16 becomes R16 and A8L8 becomes RG8.
  struct Case {
    const char* name;
    test::DdsPixelFormat format;
    size_t pixel_bytes;  // per 2x2 image: 4 pixels, or one block
    K kind;
  } cases[] = {
      {"DXT1", dds_fourcc("DXT1"), 8, K::DXT1RGBA},
      {"DXT3", dds_fourcc("DXT3"), 16, K::DXT3RGBA},
      {"DXT5", dds_fourcc("DXT5"), 16, K::DXT5RGBA},
      {"A8R8G8B8", dds_masks(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 16, K::RGBA8},
      {"R8G8B8", dds_masks(0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0), 12, K::RGB8},
      {"G16R16", dds_masks(0x40, 32, 0xFFFF, 0xFFFF0000, 0, 0), 16, K::RG16},
      {"A8L8", dds_masks(0x20001, 16, 0xFF, 0, 0, 0xFF00), 8, K::RG8},
      {"L16", dds_masks(0x20000, 16, 0xFFFF, 0, 0, 0), 8, K::R16},
      {"L8", dds_masks(0x20000, 8, 0xFF, 0, 0, 0), 4, K::R8},
      {"A8", dds_masks(0x2, 8, 0, 0, 0, 0xFF), 4, K::R8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto data = ramp(c.pixel_bytes, 3);
    auto texture = load_texture_from_memory(test::dds(header(c.format, 2, 2), data), TextureImportOptions{});
    ASSERT_TRUE(texture.is_ok()) << texture.error().text();
    EXPECT_EQ(texture->pixel_kind, c.kind);
    EXPECT_EQ(texture->mip_count, 1u);
    EXPECT_EQ(texture->kind, TextureKind(TextureKind::Rectangle{2, 2}));
    // Bytes stay in file order, except that blue-first pixels are turned red-first.
    auto expected = data;
    // Only the two blue-first formats get a stride. The 0 for the others switches off the loop
    // below, which could not advance with it. G16R16 already has red in its low half and is left
    // alone.
    const size_t stride = c.kind == K::RGBA8 ? 4 : c.kind == K::RGB8 ? 3 : 0;
    for (size_t i = 0; stride && i < expected.size(); i += stride) std::swap(expected[i], expected[i + 2]);
    EXPECT_EQ(texture->bytes.bytes, expected);
    EXPECT_EQ(texture->minification_filter, TextureMinificationFilter::LinearMipMapLinear);
  }
}

TEST(DecodeDds, BlueFirstPixelsLoadRedFirstAndSaveAsPng) {
  // Red, green, blue and white, as the file stores them: B, G, R(, A).
  const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 64, 255, 255, 255, 0};
  // The same four colours without alpha, for the 24-bit format.
  const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  struct Case {
    test::DdsPixelFormat format;
    const std::vector<uint8_t>& pixels;
    uint32_t stride;
    K kind;
  } cases[] = {
      {test::dds_masks(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), rgba, 4, K::RGBA8},
      {test::dds_masks(0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0), rgb, 3, K::RGB8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(pixel_kind_name(c.kind));
    std::vector<uint8_t> stored = c.pixels;
    // Swapping the first and third byte turns the red-first pixels into file order; the decoder
    // has to undo exactly this.
    for (size_t i = 0; i < stored.size(); i += c.stride) std::swap(stored[i], stored[i + 2]);
    auto texture = load_texture_from_memory(test::dds(header(c.format, 2, 2), stored), one_level());
    ASSERT_TRUE(texture.is_ok());
    EXPECT_EQ(texture->pixel_kind, c.kind);
    EXPECT_EQ(texture->bytes.bytes, c.pixels);
    const test::ScratchDir scratch;
    const std::string path = scratch.file("from_dds.png");
    ASSERT_TRUE(texture->save_image(path).is_ok());
    // The round trip also guards alpha: the white pixel with alpha 0 must keep its 255s, so
    // neither the saver nor the loader may multiply colour by alpha.
    EXPECT_EQ(load_texture_from_memory(test::read_file(path), one_level())->bytes.bytes, c.pixels);
  }
}

TEST(DecodeDds, RefusedFormats) {
  using test::dds_fourcc;
  using test::dds_masks;
  // Near misses of accepted formats are refused too. The first entry has the masks of A8R8G8B8
  // with red and blue exchanged, and the second has its colour masks but no alpha.
  const test::DdsPixelFormat refused[] = {
      dds_masks(0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000),  // A8B8G8R8
      dds_masks(0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0),           // X8R8G8B8
      dds_masks(0x40, 16, 0xF800, 0x7E0, 0x1F, 0),              // R5G6B5
      dds_fourcc("DXT2"), dds_fourcc("DXT4"), dds_fourcc("ATI2"),
      {0x4, 113, 0, 0, 0, 0, 0},  // A16B16G16R16F by number
      dds_masks(0x20001, 8, 0x0F, 0, 0, 0xF0),  // A4L4
  };
  for (const auto& format : refused) {
    auto result = load_texture_from_memory(test::dds(header(format), ramp(64)), TextureImportOptions{});
    ASSERT_TRUE(result.is_err());
    // The whole error is compared, so a format refusal cannot pass as an image error about short
    // data.
    EXPECT_EQ(result.error(), TextureError::unsupported());
  }
  auto h = header(dds_fourcc("DXT1"));
  // DXT1 loads on its own, as the format table above shows; the dx10 switch alone turns it into a
  // refusal.
  h.dx10 = true;
  auto result = load_texture_from_memory(test::dds(h, ramp(64)), TextureImportOptions{});
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().text(), "Unsupported format!");
}

TEST(DecodeDds, ShapesFromCaps) {
  const auto l8 = test::dds_masks(0x20000, 8, 0xFF, 0, 0, 0);
  // The cube bit makes a cube whatever face bits stand beside it: all, none, one or a few.
  for (uint32_t faces : {0xFC00u, 0u, 0x400u, 0x5400u, 0x8000u}) {
    SCOPED_TRACE(faces);
    // Width and height differ on purpose: the side of the cube comes from the width, so 64x32
    // gives a cube of 64 and needs 6 * 64 * 64 bytes.
    auto h = header(l8, 64, 32);
    h.caps2 = 0x200 | faces;
    auto cube = load_texture_from_memory(test::dds(h, ramp(6 * 64 * 64)), TextureImportOptions{});
    ASSERT_TRUE(cube.is_ok()) << cube.error().text();
    EXPECT_EQ(cube->kind, TextureKind(TextureKind::Cube{64}));
    EXPECT_EQ(cube->bytes.bytes, ramp(6 * 64 * 64));
    // A cube whose data holds fewer than six faces is short, whichever faces it names.
    auto short_cube = load_texture_from_memory(test::dds(h, ramp(64 * 64)), TextureImportOptions{});
    ASSERT_TRUE(short_cube.is_err());
    EXPECT_EQ(short_cube.error().kind, TextureError::Kind::Image);
  }

  auto h = header(l8, 4, 4);
  h.caps2 = 0x200000 | 0x200;  // both: the cube wins
  EXPECT_EQ(load_texture_from_memory(test::dds(h, ramp(6 * 16)), {})->kind, TextureKind(TextureKind::Cube{4}));

  h = header(l8, 4, 2);
  h.caps2 = 0x200000;
  h.depth = 3, h.depth_flag = true;
  EXPECT_EQ(load_texture_from_memory(test::dds(h, ramp(24)), {})->kind, TextureKind(TextureKind::Volume{4, 2, 3}));
  // The depth of 3 stays in the header with only its flag cleared, so the flag decides. The error
  // is the unsupported one, because the shape is unknown, not the data short.
  h.depth_flag = false;  // a volume without its depth
  EXPECT_EQ(load_texture_from_memory(test::dds(h, ramp(24)), {}).error(), TextureError::unsupported());
}

TEST(DecodeDds, MipCounts) {
  const auto l8 = test::dds_masks(0x20000, 8, 0xFF, 0, 0, 0);
  auto h = header(l8, 8, 8);
  h.mip_map_count = 9;
  h.mip_map_count.reset();  // count field ignored without its flag
  EXPECT_EQ(load_texture_from_memory(test::dds(h, ramp(64 + 16 + 4 + 1)), {})->mip_count, 1u);

  // Levels of 64, 16, 4 and 1 bytes use up the 85 bytes exactly.
  h.mip_map_count = 4;
  auto texture = load_texture_from_memory(test::dds(h, ramp(64 + 16 + 4 + 1)), {});
  EXPECT_EQ(texture->mip_count, 4u);
  EXPECT_EQ(texture->bytes.bytes.size(), 85u);

  // A count of 0 with its flag set is one level, and its data is kept.
  h.mip_map_count = 0;
  texture = load_texture_from_memory(test::dds(h, ramp(64)), {});
  ASSERT_TRUE(texture.is_ok());
  EXPECT_EQ(texture->mip_count, 1u);
  EXPECT_EQ(texture->bytes.bytes, ramp(64));

  // A full non-square chain: levels 8x2, 4x1 fit the layout, 2x1 and 1x1 do not; their bytes go.
  h = header(l8, 8, 2);
  // The height of 2 shifts to 0 at level 2, the same rule that ends the chain of a decoded image.
  // Levels 0 and 1 take 16 + 4 = 20 bytes, and the other 3 are dropped.
  h.mip_map_count = 4;
  texture = load_texture_from_memory(test::dds(h, ramp(16 + 4 + 2 + 1)), {});
  EXPECT_EQ(texture->mip_count, 2u);
  EXPECT_EQ(texture->bytes.bytes, ramp(20));

  // Data ending inside level 2: the count falls to the two complete levels.
  h = header(l8, 8, 8);
  h.mip_map_count = 4;
  // Level 2 needs 4 bytes and only 3 are there, so it goes as a whole and 64 + 16 = 80 bytes
  // remain.
  texture = load_texture_from_memory(test::dds(h, ramp(64 + 16 + 3)), {});
  EXPECT_EQ(texture->mip_count, 2u);
  EXPECT_EQ(texture->bytes.bytes.size(), 80u);

  // Data shorter than level 0 is refused.
  auto short_file = load_texture_from_memory(test::dds(h, ramp(63)), {});
  ASSERT_TRUE(short_file.is_err());
  EXPECT_EQ(short_file.error().kind, TextureError::Kind::Image);
}

TEST(DecodeDds, HugeSizesNeitherWrapNorCrash) {
  // 2^31 x 2^31 with a full chain: the level sizes need 64 bits, and the data is short.
  auto h = header(test::dds_fourcc("DXT5"), 0x80000000u, 0x80000000u);
  // A side of 2^31 has 32 levels, so a count of 40 also asks for shifts beyond the width of the
  // side.
  h.mip_map_count = 40;
  auto result = load_texture_from_memory(test::dds(h, ramp(64)), {});
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().kind, TextureError::Kind::Image);
}

// The file stores face after face with all levels of each, while the texture stores level after
// level with all faces of each. The level 1 byte of face f moves from offset 5 * f + 4 to 24 + f,
// so the result ends in 4, 14, 24, 34, 44, 54.
TEST(DecodeDds, CubeLevelsAreReorderedLevelMajor) {
  // Each face f holds level 0 (2x2, bytes 10f..10f+3) then level 1 (1x1, byte 10f+4).
  std::vector<uint8_t> data;
  for (uint8_t f = 0; f < 6; ++f)
    for (uint8_t i = 0; i < 5; ++i) data.push_back(uint8_t(10 * f + i));
  auto h = header(test::dds_masks(0x20000, 8, 0xFF, 0, 0, 0), 2, 2);
  h.caps2 = 0x200 | 0xFC00;
  h.mip_map_count = 2;
  auto texture = load_texture_from_memory(test::dds(h, data), {});
  ASSERT_TRUE(texture.is_ok());
  ASSERT_EQ(texture->mip_count, 2u);
  std::vector<uint8_t> expected;
  for (uint8_t f = 0; f < 6; ++f)
    for (uint8_t i = 0; i < 4; ++i) expected.push_back(uint8_t(10 * f + i));
  for (uint8_t f = 0; f < 6; ++f) expected.push_back(uint8_t(10 * f + 4));
  EXPECT_EQ(texture->bytes.bytes, expected);
}

TEST(DecodeDds, BrokenHeadersGoDownTheImageRoad) {
  auto file = test::dds(header(test::dds_fourcc("DXT1")), ramp(8));
  // The size field follows the 4-byte magic. With it wrong the file is not taken as DDS despite
  // the magic and a supported format, so the image decoders get it and the failure is an image
  // error, not the unsupported one.
  file[4] = 100;  // header size field is not 124
  auto result = load_texture_from_memory(file, {});
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().kind, TextureError::Kind::Image);
}

}  // namespace
}  // namespace tesmo
