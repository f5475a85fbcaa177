// Every image format the texture saver writes, read back through the content-recognised decode:
// lossless formats give the same values, lossy ones stay within their stated error, and a layout
// a format cannot hold is its encoder's error.
#include "texture/decode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "fixtures.hpp"
#include "texture/texture_data.hpp"

namespace tesmo {
namespace {

using K = TexturePixelKind;

using test::one_level;

constexpr uint32_t W = 13, H = 7;

struct Layout {
  uint32_t channels, sample_bytes;
};
Layout layout_of(K kind) {
  switch (kind) {
    case K::Luminance8: return {1, 1};
    case K::LuminanceAlpha8: return {2, 1};
    case K::RGB8: return {3, 1};
    case K::RGBA8: return {4, 1};
    case K::Luminance16: return {1, 2};
    case K::LuminanceAlpha16: return {2, 2};
    case K::RGB16: return {3, 2};
    case K::RGBA16: return {4, 2};
    case K::RGB32F: return {3, 4};
    case K::RGBA32F: return {4, 4};
    default: ADD_FAILURE() << "no layout for " << pixel_kind_name(kind); return {4, 1};
  }
}

// Smooth ramps, so that a lossy encoder's error says something; alpha crosses one half.
double sample(uint32_t x, uint32_t y, uint32_t c) {
  static constexpr double BASE[] = {40, 30, 200, 20}, DX[] = {12, 0, -6, 12}, DY[] = {0, 20, -5, 12};
  return (BASE[c] + DX[c] * x + DY[c] * y) / 255.0;
}

Texture fixture(K kind) {
  const Layout layout = layout_of(kind);
  std::vector<uint8_t> bytes;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x)
      for (uint32_t c = 0; c < layout.channels; ++c) {
        // Grey takes the red ramp; grey and alpha take red and the alpha ramp.
        const uint32_t source = layout.channels == 2 && c == 1 ? 3 : c;
        const double v = sample(x, y, source);
        if (layout.sample_bytes == 1) {
          bytes.push_back(uint8_t(std::lround(v * 255)));
        } else if (layout.sample_bytes == 2) {
          // The low byte varies too, so that a format that keeps 8 bits shows.
          const uint32_t s = uint32_t(std::lround(v * 255)) * 256 + (x * 37 + y * 11 + c * 5) % 256;
          bytes.push_back(uint8_t(s)), bytes.push_back(uint8_t(s >> 8));
        } else {
          const float f = float(v * 4.0);  // beyond 1, as light is
          uint8_t b[4];
          std::memcpy(b, &f, 4);
          bytes.insert(bytes.end(), b, b + 4);
        }
      }
  return *Texture::from_bytes(TextureKind::Rectangle{W, H}, kind, std::move(bytes));
}

// Every pixel as RGBA in [0, 1] (floats as they are): grey spreads to RGB, no alpha reads as 1.
std::vector<std::array<double, 4>> normalised(const Texture& t) {
  const Layout layout = layout_of(t.pixel_kind);
  std::vector<std::array<double, 4>> out;
  const uint8_t* p = t.bytes.bytes.data();
  for (uint32_t i = 0; i < W * H; ++i) {
    double s[4] = {0, 0, 0, 1};
    for (uint32_t c = 0; c < layout.channels; ++c, p += layout.sample_bytes) {
      if (layout.sample_bytes == 1) s[c] = *p / 255.0;
      if (layout.sample_bytes == 2) s[c] = (p[0] | p[1] << 8) / 65535.0;
      if (layout.sample_bytes == 4) {
        float f;
        std::memcpy(&f, p, 4);
        s[c] = f;
      }
    }
    if (layout.channels <= 2) out.push_back({s[0], s[0], s[0], layout.channels == 2 ? s[1] : 1.0});
    else out.push_back({s[0], s[1], s[2], s[3]});
  }
  return out;
}

enum class Error { Exact, OneBitAlpha, Absolute, Relative };

struct Format {
  const char* extension;
  bool (*accepts)(Layout);
  Error error;
  double bound;   // Absolute: per sample; Relative: share of the pixel's largest component
  K rgba8_back;   // what RGBA8 and RGB8 textures read back as; R32F for "refused"
  K rgb8_back;
};

bool eight_bit(Layout l) { return l.sample_bytes == 1; }
bool integer(Layout l) { return l.sample_bytes <= 2; }
const Format FORMATS[] = {
    {"png", integer, Error::Exact, 0, K::RGBA8, K::RGB8},
    // Quality 90 with 4:2:0 chroma on smooth ramps: at most 16 steps, 3 on average.
    {"jpg", [](Layout l) { return l.sample_bytes == 1 && (l.channels == 1 || l.channels == 3); }, Error::Absolute,
     16 / 255.0, K::R32F, K::RGB8},
    // At most 256 colours here, so they are kept; alpha becomes 0 or 1 at one half, and
    // transparent pixels read as transparent black.
    {"gif", eight_bit, Error::OneBitAlpha, 0, K::RGBA8, K::RGB8},
    {"webp", eight_bit, Error::Exact, 0, K::RGBA8, K::RGB8},
    {"ppm", [](Layout l) { return l.sample_bytes <= 2 && (l.channels == 1 || l.channels == 3); }, Error::Exact, 0,
     K::R32F, K::RGB8},
    {"tiff", [](Layout) { return true; }, Error::Exact, 0, K::RGBA8, K::RGB8},
    {"tga", eight_bit, Error::Exact, 0, K::RGBA8, K::RGB8},
    {"bmp", eight_bit, Error::Exact, 0, K::RGBA8, K::RGB8},
    {"ico", eight_bit, Error::Exact, 0, K::RGBA8, K::RGBA8},
    // RGBE keeps 8 bits of mantissa under the largest component's exponent.
    {"hdr", [](Layout l) { return l.sample_bytes == 4 && l.channels == 3; }, Error::Relative, 1 / 128.0, K::R32F,
     K::R32F},
    {"exr", [](Layout l) { return l.sample_bytes == 4; }, Error::Exact, 0, K::R32F, K::R32F},
    {"ff", integer, Error::Exact, 0, K::RGBA16, K::RGBA16},
    {"avif", eight_bit, Error::Exact, 0, K::RGBA8, K::RGB8},
    {"qoi", eight_bit, Error::Exact, 0, K::RGBA8, K::RGB8},
};

constexpr K LAYOUTS[] = {K::Luminance8,  K::LuminanceAlpha8,  K::RGB8,   K::RGBA8,  K::Luminance16,
                         K::LuminanceAlpha16, K::RGB16, K::RGBA16, K::RGB32F, K::RGBA32F};

// One scratch folder for the whole test program, removed when it ends.
std::string path_of(const std::string& name) {
  static const test::ScratchDir scratch;
  return scratch.file(name);
}

TEST(ImageCodecs, EveryFormatReadsBackWhatItWrote) {
  for (const Format& format : FORMATS) {
    for (const K kind : LAYOUTS) {
      SCOPED_TRACE(std::string(format.extension) + " " + std::string(pixel_kind_name(kind)));
      const Texture texture = fixture(kind);
      const std::string path = path_of(std::string("codec_") + std::string(pixel_kind_name(kind)) + "." + format.extension);
      std::filesystem::remove(path);
      auto saved = texture.save_image(path);
      if (!format.accepts(layout_of(kind))) {
        // The encoder's own error, before anything is written.
        ASSERT_TRUE(saved.is_err());
        EXPECT_EQ(saved.error().kind, TextureError::Kind::Image);
        EXPECT_FALSE(std::filesystem::exists(path));
        continue;
      }
      ASSERT_TRUE(saved.is_ok()) << saved.error().text();
      auto loaded = load_texture_from_memory(test::read_file(path), one_level());
      ASSERT_TRUE(loaded.is_ok()) << loaded.error().text();
      ASSERT_EQ(loaded->kind, texture.kind);
      if (kind == K::RGBA8) {
        EXPECT_EQ(loaded->pixel_kind, format.rgba8_back);
      }
      if (kind == K::RGB8) {
        EXPECT_EQ(loaded->pixel_kind, format.rgb8_back);
      }
      if (format.error == Error::Exact && loaded->pixel_kind == kind) {
        EXPECT_EQ(loaded->bytes, texture.bytes);
      }

      const auto want = normalised(texture), got = normalised(*loaded);
      double worst = 0, total = 0;
      for (size_t i = 0; i < want.size(); ++i) {
        auto expected = want[i];
        if (format.error == Error::OneBitAlpha)
          expected = expected[3] < 0.5 ? std::array<double, 4>{0, 0, 0, 0}
                                       : std::array<double, 4>{expected[0], expected[1], expected[2], 1};
        const double largest = std::max({expected[0], expected[1], expected[2]});
        for (int c = 0; c < 4; ++c) {
          double error = std::abs(got[i][c] - expected[c]);
          if (format.error == Error::Relative) error /= largest;
          worst = std::max(worst, error);
          total += error;
        }
      }
      // 16-bit samples read back from 16-bit formats exactly; 8-bit ones to the 8-bit step.
      EXPECT_LE(worst, format.bound + 1e-9);
      if (format.error == Error::Absolute) {
        EXPECT_LE(total / (4.0 * double(want.size())), 3 / 255.0);
      }
    }
  }
}

TEST(ImageCodecs, RefusalsNameTheReason) {
  struct Case {
    K kind;
    const char* file;
    const char* says;
  } cases[] = {
      {K::RGBA8, "a.jpg", "JPEG cannot store an alpha channel"},
      {K::RGB16, "b.webp", "WebP stores only 8-bit samples"},
      {K::RGBA8, "c.ppm", "PNM cannot store an alpha channel"},
      {K::RGBA32F, "d.hdr", "Radiance HDR cannot store an alpha channel"},
      {K::RGB8, "e.exr", "OpenEXR stores only float samples here"},
      {K::RGB32F, "f.ff", "Farbfeld stores only 16-bit samples"},
      {K::RGBA8, "g.dds", "no encoder for the DDS format"},
  };
  for (const auto& c : cases) {
    auto result = fixture(c.kind).save_image(path_of(c.file));
    ASSERT_TRUE(result.is_err()) << c.file;
    EXPECT_EQ(result.error().text(), std::string("Image loading error ") + c.says);
  }
  // ICO holds at most 256 x 256 pixels.
  auto big = Texture::from_bytes(TextureKind::Rectangle{257, 1}, K::RGBA8, std::vector<uint8_t>(257 * 4));
  EXPECT_TRUE(big->save_image(path_of("big.ico")).is_err());
  auto largest = Texture::from_bytes(TextureKind::Rectangle{256, 2}, K::RGBA8, std::vector<uint8_t>(256 * 2 * 4, 9));
  ASSERT_TRUE(largest->save_image(path_of("largest.ico")).is_ok());
  EXPECT_EQ(load_texture_from_memory(test::read_file(path_of("largest.ico")), one_level())->bytes, largest->bytes);
}

TEST(ImageCodecs, GifWithManyColoursIsQuantised) {
  // 64 x 64 distinct colours: more than a GIF palette holds.
  std::vector<uint8_t> bytes;
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) bytes.insert(bytes.end(), {uint8_t(x * 4), uint8_t(y * 4), uint8_t(128)});
  auto texture = Texture::from_bytes(TextureKind::Rectangle{64, 64}, K::RGB8, bytes);
  ASSERT_TRUE(texture->save_image(path_of("many.gif")).is_ok());
  auto loaded = load_texture_from_memory(test::read_file(path_of("many.gif")), one_level());
  ASSERT_TRUE(loaded.is_ok());
  ASSERT_EQ(loaded->pixel_kind, K::RGB8);
  int worst = 0;
  for (size_t i = 0; i < bytes.size(); ++i) worst = std::max(worst, std::abs(int(loaded->bytes.bytes[i]) - bytes[i]));
  EXPECT_LE(worst, 32);  // median cut to 256 colours of a 4096-colour ramp
}

}  // namespace
}  // namespace tesmo
