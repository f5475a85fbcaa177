/*
 * Opens a font face from memory with FreeType and turns characters into glyph pictures packed into
 * atlas pages. Opening checks the options and the face, then keeps the vertical metrics in font
 * units, which each query scales to pixels. A glyph request picks the atlas of its height, answers
 * from the character map if it can, and otherwise rasterises the glyph and records the result. The
 * atlases share one face, whose current size has to follow the atlas being filled.
 */
#include "ui/font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/visitor/visitor.hpp"

namespace tesmo::ui {

// One library per face: faces are read on loader threads, and FreeType objects of one library
// must not be used from two threads at once.
struct Font::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FT_F26Dot6 char_size = 0;  // the size last set, in 26.6 pixels
};

// The face goes before its library, because closing a library destroys the faces still open in it.
// Either handle is null when open_face stopped early.
void Font::FaceDeleter::operator()(Face* face) const {
  if (face->face) FT_Done_Face(face->face);
  if (face->library) FT_Done_FreeType(face->library);
  delete face;
}

// Only bit-identical heights share a key; 16.0 has the key 0x41800000. Sanitise the height first,
// as atlas() does.
uint32_t font_height_key(float height) { return std::bit_cast<uint32_t>(height); }
float font_height_from_key(uint32_t key) { return std::bit_cast<float>(key); }

float Font::sanitize_height(float height) {
  if (!(height >= 1.0f)) return 1.0f;  // also NaN
  return std::min(height, 4096.0f);
}

Font::Font() = default;
Font::~Font() = default;
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;

// The copied span stays valid because owned_bytes_ shares the same buffer. For static data that
// pointer is null and the program holds the bytes.
Font::Font(const Font& other)
    : owned_bytes_(other.owned_bytes_),
      bytes_(other.bytes_),
      page_size_(other.page_size_),
      units_per_em_(other.units_per_em_),
      ascender_units_(other.ascender_units_),
      descender_units_(other.descender_units_),
      has_kerning_(other.has_kerning_),
      atlases_(other.atlases_) {
  // The bytes opened once already; should they fail now the copy simply has no face.
  if (other.face_)
    if (auto face = open_face(bytes_); face.is_ok()) face_ = std::move(face).value();
}

Font& Font::operator=(const Font& other) {
  // The copy is complete before this font is touched, so an exception during copying leaves it
  // unchanged.
  if (this != &other) *this = Font(other);
  return *this;
}

Result<std::unique_ptr<Font::Face, Font::FaceDeleter>, FontError> Font::open_face(std::span<const uint8_t> bytes) {
  if (bytes.size() > size_t(std::numeric_limits<FT_Long>::max())) return Err{FontError{"font file too large"}};
  // Owned from here on, so each early return below releases whatever was already opened.
  std::unique_ptr<Face, FaceDeleter> face(new Face);
  if (FT_Init_FreeType(&face->library) != 0) {
    face->library = nullptr;
    return Err{FontError{"FreeType could not be initialised"}};
  }
  // FreeType does not copy the bytes, so they must outlive the face.
  FT_Error error = FT_New_Memory_Face(face->library, bytes.data(), FT_Long(bytes.size()), 0, &face->face);
  if (error != 0) {
    face->face = nullptr;
    // The text is null when FreeType was built without its error strings.
    const char* text = FT_Error_String(error);
    return Err{FontError{std::string("not a readable font: ") + (text ? text : "FreeType error " + std::to_string(error))}};
  }
  FT_Face f = face->face;
  // The metric queries divide by the units per em, so zero has to be refused here.
  if (!FT_IS_SCALABLE(f) || f->units_per_EM == 0) return Err{FontError{"not a scalable font"}};
  if (f->num_glyphs <= 0) return Err{FontError{"the font has no glyphs"}};
  if (FT_Select_Charmap(f, FT_ENCODING_UNICODE) != 0) return Err{FontError{"the font has no Unicode character map"}};
  return face;
}

namespace {
Result<Font, FontError> check_options(const FontImportOptions& options) {
  if (options.page_size < FontImportOptions::MIN_PAGE_SIZE || options.page_size > FontImportOptions::MAX_PAGE_SIZE)
    return Err{FontError{"page size " + std::to_string(options.page_size) + " is outside 16..8192"}};
  return Font();
}
}  // namespace

Result<Font, FontError> Font::from_static_memory(std::span<const uint8_t> bytes, FontImportOptions options) {
  // Success yields an empty Font, which the lines below fill in.
  Font font = TESMO_TRY(check_options(options));
  font.face_ = TESMO_TRY(open_face(bytes));
  font.bytes_ = bytes;
  font.page_size_ = options.page_size;
  FT_Face f = font.face_->face;
  font.units_per_em_ = float(f->units_per_EM);
  font.ascender_units_ = float(f->ascender);
  // FreeType counts the descender as negative below the baseline. It is stored positive, so a
  // line's height is a plain sum.
  font.descender_units_ = float(-f->descender);
  // Damaged vertical metrics would give lines of no height; take the usual proportions instead.
  if (!(font.ascender_units_ + font.descender_units_ > 0.0f) || font.ascender_units_ < 0.0f ||
      font.descender_units_ < 0.0f) {
    font.ascender_units_ = 0.8f * font.units_per_em_;
    font.descender_units_ = 0.2f * font.units_per_em_;
  }
  font.has_kerning_ = FT_HAS_KERNING(f);
  return font;
}

Result<Font, FontError> Font::from_memory(std::vector<uint8_t> bytes, FontImportOptions options) {
  // The bytes move to their final place before the face is opened, since the face keeps pointing
  // at them.
  auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  Font font = TESMO_TRY(from_static_memory(std::span<const uint8_t>(*owned), options));
  font.owned_bytes_ = std::move(owned);
  return font;
}

float Font::ascender(float height) const {
  height = sanitize_height(height);
  if (!face_) return height;
  // With 1000 units per em and an ascender of 800, height 20 gives 16 pixels.
  return ascender_units_ * height / units_per_em_;
}

float Font::descender(float height) const {
  height = sanitize_height(height);
  if (!face_) return 0.0f;
  return descender_units_ * height / units_per_em_;
}

float Font::kerning(uint32_t left_glyph, uint32_t right_glyph, float height) const {
  if (!face_ || !has_kerning_) return 0.0f;
  FT_Vector delta{0, 0};
  // Unscaled values do not depend on the size last set on the face. At 1000 units per em, -50
  // units at height 20 become -1 pixel.
  if (FT_Get_Kerning(face_->face, left_glyph, right_glyph, FT_KERNING_UNSCALED, &delta) != 0) return 0.0f;
  return float(delta.x) * sanitize_height(height) / units_per_em_;
}

FontAtlas& Font::atlas(float height) {
  height = sanitize_height(height);
  // Map elements do not move on rehashing, so the returned reference survives later insertions.
  auto [it, inserted] = atlases_.try_emplace(font_height_key(height));
  if (inserted) it->second.height = height;
  return it->second;
}

FontGlyph Font::glyph(char32_t code, float height) {
  FontAtlas& a = atlas(height);
  if (auto it = a.char_map.find(code); it != a.char_map.end()) return a.glyphs[it->second];
  FontGlyph g = rasterize(a, code);
  // The index is taken before the push, so it names the slot filled next. Empty results are
  // recorded too, so a failed code point is not tried again at this height.
  a.char_map.emplace(code, uint32_t(a.glyphs.size()));
  a.glyphs.push_back(g);
  return g;
}

FontGlyph Font::rasterize(FontAtlas& atlas, char32_t code) {
  FontGlyph out;
  if (!face_) return out;
  FT_Face f = face_->face;
  // 26.6 fixed point: 16.5 pixels become 1056. At 72 dots per inch a point equals a pixel.
  const auto size = FT_F26Dot6(std::lround(double(atlas.height) * 64.0));
  if (face_->char_size != size) {
    if (FT_Set_Char_Size(f, 0, size, 72, 72) != 0) return out;
    face_->char_size = size;
  }
  const FT_UInt index = FT_Get_Char_Index(f, FT_ULong(code));
  out.glyph_index = index;
  // Unhinted outlines: advances keep their fractions, so measured text does not depend on hinting.
  if (FT_Load_Glyph(f, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0) return out;
  const FT_GlyphSlot slot = f->glyph;
  // 16.16 fixed point: 655360 means 10 pixels.
  const float advance = float(slot->linearHoriAdvance) / 65536.0f;
  out.advance = std::isfinite(advance) && advance >= 0.0f ? advance : 0.0f;
  const FT_Bitmap& bitmap = slot->bitmap;
  const uint32_t w = bitmap.width, h = bitmap.rows;
  // A glyph without a picture, such as a space, still returns its index and advance.
  if (w == 0 || h == 0 || bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || !bitmap.buffer) return out;
  const uint32_t page = page_size_;
  // One empty pixel around every picture, so filtering never reaches a neighbour.
  if (w + 2 > page || h + 2 > page) return out;
  // Starts a new shelf when the row is full: on a 64-pixel page, a cursor at 50 and a width of 14
  // need 65.
  if (atlas.pages.empty() || atlas.cursor_x + w + 1 > page) {
    atlas.cursor_x = 1;
    atlas.cursor_y += atlas.shelf_height;
    atlas.shelf_height = 0;
  }
  // Tested after the shelf step, which may have moved the cursor too low. Only the last page takes
  // new glyphs; earlier ones are not searched for room.
  if (atlas.pages.empty() || atlas.cursor_y + h + 1 > page) {
    atlas.pages.push_back(FontPage{std::vector<uint8_t>(size_t(page) * page, 0), std::nullopt, true});
    atlas.cursor_x = 1;
    atlas.cursor_y = 1;
    atlas.shelf_height = 0;
  }
  FontPage& target = atlas.pages.back();
  const uint32_t x0 = atlas.cursor_x, y0 = atlas.cursor_y;
  const int pitch = bitmap.pitch;
  for (uint32_t row = 0; row < h; ++row) {
    // A negative pitch means the rows are stored bottom-up, so they are read from the end to keep
    // the page top to bottom.
    const uint8_t* src = pitch >= 0 ? bitmap.buffer + size_t(row) * pitch
                                    : bitmap.buffer + size_t(h - 1 - row) * size_t(-pitch);
    std::memcpy(target.pixels.data() + size_t(y0 + row) * page + x0, src, w);
  }
  target.modified = true;
  atlas.cursor_x += w + 1;
  atlas.shelf_height = std::max(atlas.shelf_height, h + 1);

  // bitmap_top counts upward from the baseline, so its sign flips: 12 becomes -12.
  out.bitmap_top_left = Vector2(float(slot->bitmap_left), -float(slot->bitmap_top));
  out.bitmap_size = Vector2(float(w), float(h));
  out.page_index = uint32_t(atlas.pages.size() - 1);
  out.tex_min = Vector2(float(x0) / float(page), float(y0) / float(page));
  out.tex_max = Vector2(float(x0 + w) / float(page), float(y0 + h) / float(page));
  return out;
}

std::string Font::debug_text() const {
  return "Font { page_size: " + std::to_string(page_size_) + ", atlases: " + std::to_string(atlases_.size()) +
         ", face: " + (face_ ? "true" : "false") + " }";
}

VisitResult Font::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return {};
}

Result<void, std::string> Font::save(std::string_view) { return {}; }

std::unique_ptr<ResourceData> Font::try_clone_box() const { return std::make_unique<Font>(*this); }

}  // namespace tesmo::ui
