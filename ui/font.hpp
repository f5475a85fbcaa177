// Fonts: a TrueType or OpenType face read by FreeType, and per font height an atlas of glyph
// pictures packed into square one-byte-per-pixel pages that the renderer makes textures of.
// Glyphs are rasterised when text first asks for them; a page that gained glyphs is marked
// modified, and the renderer makes its texture again and clears the mark.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/math/rect.hpp"
#include "core/math/types.hpp"
#include "core/result.hpp"
#include "resource/data.hpp"
#include "resource/resource.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo::ui {

struct FontError {
  std::string message;
  std::string to_string() const { return message; }
  bool operator==(const FontError&) const = default;
};

struct FontImportOptions {
  uint32_t page_size = 1024;  // side of an atlas page in pixels

  static constexpr uint32_t MIN_PAGE_SIZE = 16;
  static constexpr uint32_t MAX_PAGE_SIZE = 8192;

  bool operator==(const FontImportOptions&) const = default;
};

struct FontGlyph {
  // From the pen position on the baseline to the top left of the picture, y growing downward.
  Vector2 bitmap_top_left{0.0f, 0.0f};
  Vector2 bitmap_size{0.0f, 0.0f};
  float advance = 0.0f;
  // Top left and bottom right of the picture in its page, 0..1.
  Vector2 tex_min{0.0f, 0.0f};
  Vector2 tex_max{0.0f, 0.0f};
  uint32_t page_index = 0;
  uint32_t glyph_index = 0;  // the face's index, for kerning
};

struct FontPage {
  std::vector<uint8_t> pixels;  // page_size * page_size coverage bytes, rows top to bottom
  // Made by the renderer from the pixels; replaced whenever the page is modified.
  std::optional<TextureResource> texture;
  bool modified = true;
};

// The glyphs of one height. Pages are filled shelf by shelf, left to right.
struct FontAtlas {
  float height = 0.0f;
  std::vector<FontGlyph> glyphs;
  std::unordered_map<char32_t, uint32_t> char_map;  // code point -> index in glyphs
  std::vector<FontPage> pages;
  // Shelf packer: the free corner of the current shelf and the shelf's height.
  uint32_t cursor_x = 0;
  uint32_t cursor_y = 0;
  uint32_t shelf_height = 0;
};

// The key of a height's atlas: the bits of the f32 height.
uint32_t font_height_key(float height);
float font_height_from_key(uint32_t key);

class Font final : public ResourceData {
 public:
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x692fec79103a483cull, 0xbb0b9fc3a349cb48ull);
  static constexpr std::string_view TYPE_NAME = "tesmo_ui::font::Font";

  // An empty font without a face: it has no glyphs, and its lines are as high as asked.
  Font();
  ~Font() override;
  // A copy reads the same bytes into a face of its own and keeps the atlases built so far.
  Font(const Font& other);
  Font& operator=(const Font& other);
  Font(Font&&) noexcept;
  Font& operator=(Font&&) noexcept;

  // Reads a face from bytes that live as long as the font (data held in the program).
  static Result<Font, FontError> from_static_memory(std::span<const uint8_t> bytes, FontImportOptions options);
  // Reads a face from bytes the font keeps.
  static Result<Font, FontError> from_memory(std::vector<uint8_t> bytes, FontImportOptions options);

  bool has_face() const { return face_ != nullptr; }
  uint32_t page_size() const { return page_size_; }

  // Heights are clamped to [1, 4096] pixels; NaN reads as the smallest.
  static float sanitize_height(float height);
  // Distance from the baseline up to the top of the line and down to its bottom (positive),
  // and the line's height (their sum).
  float ascender(float height) const;
  float descender(float height) const;
  float line_height(float height) const { return ascender(height) + descender(height); }

  // The glyph of a code point at a height, rasterised into the height's atlas on first use.
  // A code point the face lacks gives the face's missing-glyph picture; a glyph FreeType cannot
  // load gives an empty glyph without advance.
  FontGlyph glyph(char32_t code, float height);
  // The extra advance between two glyphs of the face, in pixels at the height.
  float kerning(uint32_t left_glyph, uint32_t right_glyph, float height) const;

  const std::unordered_map<uint32_t, FontAtlas>& atlases() const { return atlases_; }
  std::unordered_map<uint32_t, FontAtlas>& atlases_mut() { return atlases_; }
  FontAtlas& atlas(float height);

  // As resource data: nothing is stored, and saving writes nothing.
  std::string debug_text() const override;
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  Uuid type_uuid() const override { return TYPE_UUID; }
  Result<void, std::string> save(std::string_view path) override;
  bool can_be_saved() const override { return false; }
  std::unique_ptr<ResourceData> try_clone_box() const override;

 private:
  struct Face;
  struct FaceDeleter {
    void operator()(Face* face) const;
  };
  static Result<std::unique_ptr<Face, FaceDeleter>, FontError> open_face(std::span<const uint8_t> bytes);
  FontGlyph rasterize(FontAtlas& atlas, char32_t code);

  std::shared_ptr<const std::vector<uint8_t>> owned_bytes_;
  std::span<const uint8_t> bytes_;
  std::unique_ptr<Face, FaceDeleter> face_;
  uint32_t page_size_ = 1024;
  float units_per_em_ = 1.0f;
  float ascender_units_ = 0.0f;
  float descender_units_ = 0.0f;
  bool has_kerning_ = false;
  std::unordered_map<uint32_t, FontAtlas> atlases_;
};

using FontResource = Resource<Font>;

}  // namespace tesmo::ui
