/*
 * Turns text into lines of glyph positions in two stages, each behind its own dirty flag. Setters
 * store and mark; nothing is computed before build(), so lines and sizes read earlier are out of
 * date. New text, font or size reruns lay_out_glyphs(), which in turn forces align(). A new
 * alignment or constraint reruns align() alone, which can move whole lines because glyph positions
 * are relative to their line.
 */
#include "ui/text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/utf8.hpp"

namespace tesmo::ui {

bool FormattedText::set_text(std::string_view text) {
  if (text == text_) return false;
  text_ = is_valid_utf8(text) ? std::string(text) : decode_utf8_lossy(text);
  code_points_.clear();
  // Decoding runs on the repaired string and advances pos itself; the stored code points let a
  // change of font or size lay out again without decoding.
  for (size_t pos = 0; pos < text_.size();) code_points_.push_back(char32_t(decode_utf8(text_, pos)));
  glyphs_dirty_ = true;
  return true;
}

bool FormattedText::set_font(FontResource font) {
  if (font == font_) return false;
  font_ = std::move(font);
  glyphs_dirty_ = true;
  return true;
}

bool FormattedText::set_font_size(float size) {
  // NaN differs from itself, so without the second test setting NaN again would count as a change.
  if (size == font_size_ || (std::isnan(size) && std::isnan(font_size_))) return false;
  font_size_ = size;
  glyphs_dirty_ = true;
  return true;
}

bool FormattedText::set_horizontal_alignment(HorizontalAlignment alignment) {
  if (alignment == horizontal_) return false;
  horizontal_ = alignment;
  align_dirty_ = true;
  return true;
}

bool FormattedText::set_vertical_alignment(VerticalAlignment alignment) {
  if (alignment == vertical_) return false;
  vertical_ = alignment;
  align_dirty_ = true;
  return true;
}

bool FormattedText::set_constraint(Vector2 constraint) {
  if (constraint == constraint_) return false;
  constraint_ = constraint;
  align_dirty_ = true;
  return true;
}

Vector2 FormattedText::build() {
  if (glyphs_dirty_ || waiting_for_font_) lay_out_glyphs();
  if (align_dirty_) align();
  return size_;
}

void FormattedText::lay_out_glyphs() {
  glyphs_dirty_ = false;
  align_dirty_ = true;
  lines_.clear();
  glyphs_.clear();
  const float height = Font::sanitize_height(font_size_);

  // The lock is held to the end of the function, so the font cannot be exchanged while its metrics
  // are read.
  HeaderGuard header = font_.untyped().lock();
  ResourceData* data = header->state.data();
  Font* font = dynamic_cast<Font*>(data);
  waiting_for_font_ = header->state.index() == 1;  // Pending: try again on the next build
  if (!font) {
    line_height_ = height;
    TextLine line;
    for (char32_t c : code_points_)
      if (c == U'\n') {
        lines_.push_back(line);
      }
    lines_.push_back(line);
    return;
  }
  line_height_ = font->line_height(height);
  const float ascender = font->ascender(height);
  TextLine line;
  float pen = 0.0f;
  uint32_t previous = 0;
  bool has_previous = false;
  auto end_line = [&] {
    line.end = uint32_t(glyphs_.size());
    line.width = pen;
    lines_.push_back(line);
    line = TextLine{};
    line.begin = uint32_t(glyphs_.size());
    pen = 0.0f;
    has_previous = false;
  };
  for (char32_t c : code_points_) {
    if (c == U'\n') {
      end_line();
      continue;
    }
    // Skipped before pen or previous change, so kerning still applies across it.
    if (c == U'\r') continue;
    // A tab has no picture of its own: it takes the space glyph and four of its advances.
    const bool tab = c == U'\t';
    const FontGlyph g = font->glyph(tab ? U' ' : c, height);
    if (has_previous) pen += font->kerning(previous, g.glyph_index, height);
    // Spaces move the pen but add no glyph, so glyph indices do not match code point indices.
    if (g.bitmap_size.x > 0.0f && g.bitmap_size.y > 0.0f)
      glyphs_.push_back(TextGlyph{Vector2(pen + g.bitmap_top_left.x, ascender + g.bitmap_top_left.y), g.bitmap_size,
                                  g.tex_min, g.tex_max, g.page_index});
    pen += tab ? 4.0f * g.advance : g.advance;
    previous = g.glyph_index;
    has_previous = true;
  }
  // Closes the last line, which has no line feed; empty text gets its one line here.
  end_line();
}

void FormattedText::align() {
  align_dirty_ = false;
  float widest = 0.0f;
  for (const TextLine& line : lines_) widest = std::max(widest, line.width);
  const float total_height = line_height_ * float(lines_.size());
  size_ = Vector2(widest, total_height);
  // With an infinite side, lines align against the widest one: beside a line of 100, a centred
  // line of 60 starts at 20.
  const float box_width = std::isfinite(constraint_.x) ? constraint_.x : widest;
  const float box_height = std::isfinite(constraint_.y) ? constraint_.y : total_height;
  float y = 0.0f;
  switch (vertical_) {
    case VerticalAlignment::Center: y = 0.5f * (box_height - total_height); break;
    // Text higher than the box gets a negative y: 60 in a box of 40 starts at -20 and sticks out
    // at the top.
    case VerticalAlignment::Bottom: y = box_height - total_height; break;
    default: break;
  }
  for (TextLine& line : lines_) {
    float x = 0.0f;
    switch (horizontal_) {
      case HorizontalAlignment::Center: x = 0.5f * (box_width - line.width); break;
      case HorizontalAlignment::Right: x = box_width - line.width; break;
      default: break;
    }
    line.position = Vector2(x, y);
    y += line_height_;
  }
}

}  // namespace tesmo::ui
