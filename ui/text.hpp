// Laid-out text: UTF-8 turned into lines of positioned glyphs of one font at one size, aligned
// inside a rectangle. Lines break at line feeds only; there is no shaping beyond kerning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/math/types.hpp"
#include "ui/font.hpp"

namespace tesmo::ui {

// Stored by position: never reorder.
enum class HorizontalAlignment : uint8_t { Stretch, Left, Center, Right };
enum class VerticalAlignment : uint8_t { Stretch, Top, Center, Bottom };

struct TextGlyph {
  Vector2 position{0.0f, 0.0f};  // top left of the picture, from the top left of its line
  Vector2 size{0.0f, 0.0f};
  Vector2 tex_min{0.0f, 0.0f};
  Vector2 tex_max{0.0f, 0.0f};
  uint32_t page_index = 0;
};

struct TextLine {
  uint32_t begin = 0;  // glyph range [begin, end)
  uint32_t end = 0;
  Vector2 position{0.0f, 0.0f};  // top left of the line inside the text's rectangle
  float width = 0.0f;
};

class FormattedText {
 public:
  // Each setter gives whether the value changed. Text that is not UTF-8 is repaired.
  bool set_text(std::string_view text);
  bool set_font(FontResource font);
  bool set_font_size(float size);
  bool set_horizontal_alignment(HorizontalAlignment alignment);
  bool set_vertical_alignment(VerticalAlignment alignment);
  // The rectangle the lines are aligned in; an infinite side aligns to the text's own extent.
  bool set_constraint(Vector2 constraint);

  const std::string& text() const { return text_; }
  const FontResource& font() const { return font_; }
  float font_size() const { return font_size_; }
  HorizontalAlignment horizontal_alignment() const { return horizontal_; }
  VerticalAlignment vertical_alignment() const { return vertical_; }

  // Lays the text out when something changed and gives its size: the widest line by the sum of
  // the line heights. A font that is not loaded yet gives empty lines as high as the font size,
  // and the next build tries again.
  Vector2 build();
  bool waits_for_font() const { return waiting_for_font_; }

  const std::vector<TextLine>& lines() const { return lines_; }
  const std::vector<TextGlyph>& glyphs() const { return glyphs_; }
  Vector2 size() const { return size_; }
  float line_height() const { return line_height_; }
  // The height key of the atlas the glyphs come from.
  uint32_t height_key() const { return font_height_key(Font::sanitize_height(font_size_)); }

 private:
  void lay_out_glyphs();
  void align();

  std::string text_;
  std::u32string code_points_;
  FontResource font_;
  float font_size_ = 14.0f;
  HorizontalAlignment horizontal_ = HorizontalAlignment::Left;
  VerticalAlignment vertical_ = VerticalAlignment::Top;
  Vector2 constraint_{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};

  bool glyphs_dirty_ = true;
  bool align_dirty_ = true;
  bool waiting_for_font_ = false;
  std::vector<TextLine> lines_;
  std::vector<TextGlyph> glyphs_;
  Vector2 size_{0.0f, 0.0f};
  float line_height_ = 0.0f;
};

}  // namespace tesmo::ui
