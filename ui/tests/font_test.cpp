// Fonts from bytes: the atlas pages glyphs land in, and damaged files, which must give an error
// or a usable font, never a crash (run under the address sanitizer to see overreads).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "ui/builtin_fonts.hpp"
#include "ui/font.hpp"
#include "ui/text.hpp"

namespace tesmo::ui {
namespace {

std::vector<uint8_t> dejavu() {
  std::span<const uint8_t> bytes = builtin_font_file("DejaVuSans.ttf");
  return {bytes.begin(), bytes.end()};
}

TEST(Font, TheFourBuiltInFacesLoad) {
  for (const BuiltInResource* built_in : builtin_fonts()) {
    SCOPED_TRACE(built_in->id);
    FontResource font(built_in->resource);
    EXPECT_TRUE(font.data_ref()->has_face());
    EXPECT_EQ(built_in->source->extension, "ttf");
  }
  EXPECT_EQ(default_font_built_in().resource.resource_uuid().to_string(), "77260e8e-f6fa-429c-8009-13dda2673925");
  EXPECT_EQ(bold_italic_font_built_in().id, "Bold Italic Font");
}

// The faces are compiled in from the Debian font files as escaped bytes: every one of the 256
// byte values occurs in them, so each must come back as the file holds it.
TEST(Font, TheBuiltInFacesAreTheFontFilesByteForByte) {
  for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                           "DejaVuSans-BoldOblique.ttf"}) {
    SCOPED_TRACE(name);
    std::ifstream in(std::string(TESMO_DEJAVU_DIR) + "/" + name, std::ios::binary);
    ASSERT_TRUE(in);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    const std::span<const uint8_t> embedded = builtin_font_file(name);
    EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), file.begin(), file.end()));
  }
  EXPECT_TRUE(builtin_font_file("DejaVuSans").empty());
  EXPECT_TRUE(builtin_font_file("").empty());
}

TEST(Font, GlyphsFillShelvesAndPagesAndMarkWhatChanged) {
  Font font = Font::from_memory(dejavu(), FontImportOptions{64}).value();
  FontAtlas& atlas = font.atlas(20.0f);
  EXPECT_TRUE(atlas.pages.empty());
  const FontGlyph a = font.glyph(U'A', 20.0f);
  ASSERT_EQ(atlas.pages.size(), 1u);
  EXPECT_TRUE(atlas.pages[0].modified);
  EXPECT_EQ(atlas.pages[0].pixels.size(), 64u * 64u);
  atlas.pages[0].modified = false;  // as the renderer does once it has the page's texture
  EXPECT_EQ(font.glyph(U'A', 20.0f).tex_min, a.tex_min);  // found again, not drawn again
  EXPECT_FALSE(atlas.pages[0].modified);
  for (char32_t c = U'B'; c <= U'Z'; ++c) font.glyph(c, 20.0f);
  EXPECT_GT(atlas.pages.size(), 1u);  // 64 pixels hold a few capitals only
  // Every picture lies inside its page with a free pixel around it, and pictures never overlap.
  std::vector<std::vector<int>> owner(atlas.pages.size(), std::vector<int>(64 * 64, -1));
  for (size_t i = 0; i < atlas.glyphs.size(); ++i) {
    const FontGlyph& g = atlas.glyphs[i];
    const int x0 = int(g.tex_min.x * 64), y0 = int(g.tex_min.y * 64);
    EXPECT_GE(x0, 1);
    EXPECT_GE(y0, 1);
    EXPECT_LE(x0 + int(g.bitmap_size.x), 63);
    EXPECT_LE(y0 + int(g.bitmap_size.y), 63);
    for (int y = y0 - 1; y <= y0 + int(g.bitmap_size.y); ++y)
      for (int x = x0 - 1; x <= x0 + int(g.bitmap_size.x); ++x) {
        int& cell = owner[g.page_index][y * 64 + x];
        const bool inside = x >= x0 && y >= y0 && x < x0 + int(g.bitmap_size.x) && y < y0 + int(g.bitmap_size.y);
        if (inside) {
          EXPECT_EQ(cell, -1) << "glyph " << i << " overlaps glyph " << cell;
          cell = int(i);
        }
      }
  }
  // Heights have atlases of their own, keyed by the bits of the height.
  font.glyph(U'A', 20.5f);
  EXPECT_EQ(font.atlases().size(), 2u);
  EXPECT_TRUE(font.atlases().count(font_height_key(20.5f)));
}

TEST(Font, OddHeightsAndCodePointsStayWithinBounds) {
  Font font = Font::from_memory(dejavu(), FontImportOptions{}).value();
  EXPECT_EQ(Font::sanitize_height(std::numeric_limits<float>::quiet_NaN()), 1.0f);
  EXPECT_EQ(Font::sanitize_height(-3.0f), 1.0f);
  EXPECT_EQ(Font::sanitize_height(1e9f), 4096.0f);
  // Taller than a page: measured, but without a picture.
  const FontGlyph huge = font.glyph(U'W', 2000.0f);
  EXPECT_GT(huge.advance, 0.0f);
  EXPECT_EQ(huge.bitmap_size, Vector2(0.0f));
  // A code point the face lacks draws the face's missing-glyph picture.
  const FontGlyph missing = font.glyph(char32_t(0x10FFFD), 20.0f);
  EXPECT_EQ(missing.glyph_index, 0u);
  EXPECT_GT(font.glyph(char32_t(0x110000), 20.0f).advance, 0.0f);
}

TEST(Font, PageSizesOutsideTheRangeAreRefused) {
  EXPECT_TRUE(Font::from_memory(dejavu(), FontImportOptions{15}).is_err());
  EXPECT_TRUE(Font::from_memory(dejavu(), FontImportOptions{8193}).is_err());
  EXPECT_TRUE(Font::from_memory(dejavu(), FontImportOptions{16}).is_ok());
}

TEST(Font, ACopyHasAFaceOfItsOwnAndTheAtlasesSoFar) {
  Font font = Font::from_memory(dejavu(), FontImportOptions{}).value();
  font.glyph(U'A', 12.0f);
  Font copy = font;
  EXPECT_TRUE(copy.has_face());
  EXPECT_EQ(copy.atlases().size(), 1u);
  copy.glyph(U'B', 12.0f);
  EXPECT_EQ(font.atlases().at(font_height_key(12.0f)).glyphs.size(), 1u);
  EXPECT_EQ(copy.atlases().at(font_height_key(12.0f)).glyphs.size(), 2u);
}

// Lays text out with a font made from damaged bytes; an error is as good as a font.
void use(std::vector<uint8_t> bytes) {
  auto font = Font::from_memory(std::move(bytes), FontImportOptions{256});
  if (font.is_err()) {
    EXPECT_FALSE(font.error().message.empty());
    return;
  }
  for (float height : {9.0f, 31.0f})
    for (char32_t c : std::u32string(U"Ag·W%\u20ac"))
      (void)font->glyph(c, height);
  (void)font->kerning(36, 57, 20.0f);
  EXPECT_GE(font->line_height(20.0f), 0.0f);
}

TEST(DamagedFonts, EveryPrefixGivesAnErrorOrAFont) {
  const std::vector<uint8_t> file = dejavu();
  // The table directory and the first tables byte by byte, then prefixes spread over the file.
  std::vector<size_t> lengths;
  for (size_t n = 0; n < 1024; ++n) lengths.push_back(n);
  for (size_t n = 1024; n < file.size(); n += file.size() / 600) lengths.push_back(n);
  for (size_t n : lengths) {
    SCOPED_TRACE(n);
    use(std::vector<uint8_t>(file.begin(), file.begin() + n));  // exact size: overreads leave the block
  }
  use({});
}

TEST(DamagedFonts, CorruptedBytesGiveAnErrorOrAFont) {
  const std::vector<uint8_t> file = dejavu();
  std::mt19937 random(77);
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> copy = file;
    // The head of the file (directory and small tables) matters most; hit it more often.
    for (int i = 0; i < 8; ++i) {
      const size_t at = random() % 2 ? random() % 4096 : random() % copy.size();
      copy[at] = uint8_t(random());
    }
    use(std::move(copy));
  }
}

}  // namespace
}  // namespace tesmo::ui
