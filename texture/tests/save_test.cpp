/*
 * Saves textures to image files in a scratch directory and mostly judges the result by decoding
 * the file again. Small textures with a known byte pattern go through save_image, and the file's
 * bytes then go through load_texture_from_memory. The other half is about failure: which error a
 * texture, extension or path gives, and that no file is created or changed by it. Both halves
 * depend on the scratch directory being fresh for each test, since one of them lists its contents.
 */
#include "texture/texture_data.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "fixtures.hpp"
#include "texture/decode.hpp"

namespace tesmo {
namespace {

using K = TexturePixelKind;
namespace fs = std::filesystem;

// Builds a texture whose level 0 is filled exactly. The size comes from the same kind and pixel
// kind that from_bytes is given, so the optional can be opened without a check.
Texture rectangle(uint32_t w, uint32_t h, K kind) {
  std::vector<uint8_t> bytes(TextureKind(TextureKind::Rectangle{w, h}).mip_size_in_bytes(kind, 0));
  // The pattern wraps at 256: bytes 0, 1, 36 and 37 are 3, 10, 255 and 6. Neighbours differ, so
  // swapped channels or rows show up in a comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
  return *Texture::from_bytes(TextureKind::Rectangle{w, h}, kind, std::move(bytes));
}

using test::one_level;

TEST(SaveTexture, LosslessFormatsRoundTrip) {
  test::ScratchDir scratch;
  // `read_back` differs from `saved` where the file does not keep the distinction: SRGB8 returns
  // as RGB8 and R8 as Luminance8. Only the label changes; the bytes must be equal in every case.
  // The upper-case extension shows that case does not matter.
  struct Case {
    K saved;
    const char* extension;
    K read_back;
  } cases[] = {
      {K::RGBA8, "png", K::RGBA8},
      {K::SRGB8, "png", K::RGB8},
      {K::RG8, "png", K::LuminanceAlpha8},
      {K::R8, "PNG", K::Luminance8},
      {K::R16, "png", K::Luminance16},
      {K::RG16, "png", K::LuminanceAlpha16},
      {K::RGB16, "png", K::RGB16},
      {K::RGBA16, "png", K::RGBA16},
      {K::RGB8, "tga", K::RGB8},
      {K::RGBA8, "bmp", K::RGBA8},
      {K::RGBA16, "tiff", K::RGBA16},
      {K::RGBA32F, "tif", K::RGBA32F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(pixel_kind_name(c.saved)) + "." + c.extension);
    const Texture texture = rectangle(3, 2, c.saved);
    // Cases with the same extension share one path, so later saves also replace an existing file.
    const std::string path = scratch.file(std::string("round.") + c.extension);
    auto saved = texture.save_image(path);
    ASSERT_TRUE(saved.is_ok()) << saved.error().text();
    auto loaded = load_texture_from_memory(test::read_file(path), one_level());
    ASSERT_TRUE(loaded.is_ok()) << loaded.error().text();
    EXPECT_EQ(loaded->pixel_kind, c.read_back);
    EXPECT_EQ(loaded->kind, texture.kind);
    // The texture holds one level, so this needs a load that adds no further ones.
    EXPECT_EQ(loaded->bytes, texture.bytes);
  }
}

// JPEG changes the samples, so only success is checked here, and for the HDR file that it can be
// decoded.
TEST(SaveTexture, LossyAndFloatFormatsWrite) {
  test::ScratchDir scratch;
  EXPECT_TRUE(rectangle(8, 8, K::RGB8).save_image(scratch.file("photo.jpg")).is_ok());
  EXPECT_TRUE(rectangle(8, 8, K::RGB32F).save_image(scratch.file("light.hdr")).is_ok());
  EXPECT_TRUE(load_texture_from_memory(test::read_file(scratch.file("light.hdr")), one_level()).is_ok());
}

// RGBE has no sign, infinity or NaN: such samples are written as 0 or its largest value, and
// the file reads back with the finite samples as they were.
TEST(SaveTexture, HdrSamplesOutsideItsRangeAreWrittenAtItsEnds) {
  test::ScratchDir scratch;
  // Two pixels of three samples. The format keeps one exponent for a whole pixel, so positive
  // infinity sits apart from 2.0 and 0.5, which it would otherwise flatten to zero. Those two fit
  // together exactly, as 128 and 32 parts of 256 at a scale of 4.
  const float samples[6] = {-1.0f, INFINITY, NAN, 2.0f, 0.5f, -INFINITY};
  std::vector<uint8_t> bytes(sizeof samples);
  std::memcpy(bytes.data(), samples, sizeof samples);
  const Texture texture = *Texture::from_bytes(TextureKind::Rectangle{2, 1}, K::RGB32F, std::move(bytes));
  ASSERT_TRUE(texture.save_image(scratch.file("range.hdr")).is_ok());
  auto loaded = load_texture_from_memory(test::read_file(scratch.file("range.hdr")), one_level());
  ASSERT_TRUE(loaded.is_ok()) << loaded.error().text();
  // Guards the copy below, which reads 24 bytes.
  ASSERT_EQ(loaded->bytes.bytes.size(), sizeof samples);
  float back[6];
  std::memcpy(back, loaded->bytes.bytes.data(), sizeof back);
  EXPECT_EQ(back[0], 0.0f);
  // Infinity turns into a very large number that is still finite, hence the pair of checks.
  EXPECT_GT(back[1], 1e38f);
  EXPECT_TRUE(std::isfinite(back[1]));
  EXPECT_EQ(back[2], 0.0f);
  EXPECT_EQ(back[3], 2.0f);
  EXPECT_EQ(back[4], 0.5f);
  EXPECT_EQ(back[5], 0.0f);
}

TEST(SaveTexture, RefusalsTouchNoFile) {
  test::ScratchDir scratch;
  Texture cube;
  cube.kind = TextureKind::Cube{2};
  cube.bytes.bytes.resize(24);
  // The cases show two grounds for refusal. UnsupportedFormat is about the texture itself, its
  // pixel kind or its shape. Image is about the file: an extension that is absent, unknown or
  // cannot be written, or a format that cannot hold such samples.
  struct Case {
    const char* name;
    Texture texture;
    const char* file;
    TextureError::Kind error;
  } cases[] = {
      {"BGRA8", rectangle(2, 2, K::BGRA8), "a.png", TextureError::Kind::UnsupportedFormat},
      {"DXT5", rectangle(4, 4, K::DXT5RGBA), "b.png", TextureError::Kind::UnsupportedFormat},
      {"R32F", rectangle(2, 2, K::R32F), "c.png", TextureError::Kind::UnsupportedFormat},
      {"cube", cube, "d.png", TextureError::Kind::UnsupportedFormat},
      {"no extension", rectangle(2, 2, K::RGBA8), "noext", TextureError::Kind::Image},
      {"unknown extension", rectangle(2, 2, K::RGBA8), "e.xyz", TextureError::Kind::Image},
      {"no encoder", rectangle(2, 2, K::RGBA8), "f.dds", TextureError::Kind::Image},
      {"float in png", rectangle(2, 2, K::RGB32F), "g.png", TextureError::Kind::Image},
      {"16 bits in bmp", rectangle(2, 2, K::RGB16), "h.bmp", TextureError::Kind::Image},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch.file(c.file);
    auto result = c.texture.save_image(path);
    ASSERT_TRUE(result.is_err());
    EXPECT_EQ(result.error().kind, c.error);
    // Only this kind has a fixed message; the wording of the others is left open.
    if (c.error == TextureError::Kind::UnsupportedFormat) {
      EXPECT_EQ(result.error().text(), "Unsupported format!");
    }
    // Not even an empty file may remain after a refusal.
    EXPECT_FALSE(fs::exists(path));
  }
}

TEST(SaveTexture, FailedWriteKeepsTheOldFileAndReportsIt) {
  test::ScratchDir scratch;
  const std::string path = scratch.file("keep.png");
  ASSERT_TRUE(rectangle(2, 2, K::RGBA8).save_image(path).is_ok());
  const auto before = test::read_file(path);

  // A path in a missing directory cannot be written; the error says why.
  auto result = rectangle(2, 2, K::RGBA8).save_image(scratch.file("missing/dir/x.png"));
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().kind, TextureError::Kind::Io);
  // Part of the system's own message for a path that does not exist, so the cause must survive
  // into the error's text.
  EXPECT_NE(result.error().text().find("No such file"), std::string::npos);

  // A refused save over an existing file leaves it as it was, and leaves no temporary behind.
  EXPECT_TRUE(rectangle(2, 2, K::BGR8).save_image(path).is_err());
  EXPECT_EQ(test::read_file(path), before);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(scratch.path())) files.push_back(entry.path().filename().string());
  // The listing must hold this single name, which also rules out leftovers of the failed saves and
  // a newly created "missing" directory.
  EXPECT_EQ(files, std::vector<std::string>{"keep.png"});
}

TEST(SaveTexture, OnlyTheFirstLevelIsWritten) {
  test::ScratchDir scratch;
  Texture texture = rectangle(2, 2, K::RGBA8);
  const auto level0 = texture.bytes.bytes;
  // Four bytes are the single RGBA8 texel of the 1 x 1 level below a 2 x 2 image. They follow
  // level 0 directly, so a writer that took the whole buffer would have 20 bytes instead of 16.
  texture.bytes.bytes.insert(texture.bytes.bytes.end(), {9, 9, 9, 9});
  texture.mip_count = 2;
  ASSERT_TRUE(texture.save_image(scratch.file("levels.png")).is_ok());
  auto loaded = load_texture_from_memory(test::read_file(scratch.file("levels.png")), one_level());
  EXPECT_EQ(loaded->bytes.bytes, level0);

  // One byte less than level 0 needs. The save has to fail instead of reading beyond the buffer.
  texture.bytes.bytes.resize(15);
  EXPECT_TRUE(texture.save_image(scratch.file("short.png")).is_err());
}

}  // namespace
}  // namespace tesmo
