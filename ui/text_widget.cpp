/*
 * Connects FormattedText to the widget system. Layout passes its sizes in as the constraint,
 * messages change the text's properties and ask for a new layout or just a redraw, and drawing
 * turns the finished glyphs into textured rectangles. Drawing is const and builds nothing itself,
 * so it depends on the arrange step having run after the last change. TextBuilder collects
 * settings and hands a finished node to the interface, which owns it from then on.
 */
#include "ui/text_widget.hpp"

#include <algorithm>
#include <cmath>

#include "ui/draw.hpp"
#include "ui/style.hpp"
#include "ui/user_interface.hpp"

namespace tesmo::ui {

Vector2 Text::measure_override(UserInterface&, Vector2 available) {
  // This constraint is provisional: the returned size is the text's own extent whatever the box,
  // and arranging later replaces the constraint with the final one.
  formatted_text.set_constraint(available);
  return formatted_text.build();
}

Vector2 Text::arrange_override(UserInterface&, Vector2 final_size) {
  // A changed constraint only realigns lines, so this second build normally reuses the glyphs from
  // measuring. The result is the full size given, not the text's extent, which leaves
  // right-aligned text room inside a wide widget.
  formatted_text.set_constraint(final_size);
  formatted_text.build();
  return final_size;
}

namespace {

// The glyphs of each page the text uses become one command, pages in order of first use.
void draw_glyphs(DrawingContext& context, const DrawState& state, const Widget& widget, const FormattedText& text,
                 Vector2 offset, const Brush& brush) {
  const std::vector<TextGlyph>& glyphs = text.glyphs();
  if (glyphs.empty()) return;
  std::vector<uint32_t> pages;
  for (const TextGlyph& g : glyphs)
    if (std::find(pages.begin(), pages.end(), g.page_index) == pages.end()) pages.push_back(g.page_index);
  Rectf bounds = widget.screen_bounds();
  bounds.position += offset;
  const Vector2 origin = widget.screen_position + offset;
  for (uint32_t page : pages) {
    // Goes through the lines once per page, because a glyph needs its line's position, and one
    // command can name just one page texture.
    for (const TextLine& line : text.lines())
      for (uint32_t i = line.begin; i < line.end; ++i) {
        const TextGlyph& g = glyphs[i];
        if (g.page_index != page) continue;
        // Whole pixels, so every texel of the picture lands on one pixel.
        const Vector2 p = glm::round(origin + line.position + g.position);
        context.push_rect(Rectf(p.x, p.y, g.size.x, g.size.y), g.tex_min, g.tex_max);
      }
    // The height key has to match the size used for layout, since the texture coordinates belong
    // to that atlas.
    context.commit(state.clip, bounds, brush, FontPageTexture{text.font(), page, text.height_key()}, widget.material,
                   state.opacity);
  }
}

}  // namespace

void Text::draw(DrawingContext& context, const DrawState& state) const {
  // Drawn first so that the text covers its shadow where they overlap.
  if (shadow) draw_glyphs(context, state, widget, formatted_text, shadow_offset, shadow_brush);
  draw_glyphs(context, state, widget, formatted_text, Vector2(0.0f), widget.foreground);
}

void Text::handle_message(UserInterface& ui, WidgetHandle self, UiMessage& message) {
  // Messages from widgets climb through parents, so this node also sees those of its children;
  // they and its own notifications are ignored here.
  if (message.direction != MessageDirection::ToWidget || message.destination != self) return;
  bool layout = false, visual = false;
  // The setters report whether anything changed, so a message that repeats the current value
  // causes no work.
  if (const auto* m = message.data_as<text_message::Text>()) layout = formatted_text.set_text(m->value);
  else if (const auto* m = message.data_as<text_message::FontSize>()) layout = formatted_text.set_font_size(m->value);
  else if (const auto* m = message.data_as<text_message::Font>()) layout = formatted_text.set_font(m->value);
  else if (const auto* m = message.data_as<text_message::HorizontalAlignment>())
    layout = formatted_text.set_horizontal_alignment(m->value);
  else if (const auto* m = message.data_as<text_message::VerticalAlignment>())
    layout = formatted_text.set_vertical_alignment(m->value);
  else if (const auto* m = message.data_as<text_message::Shadow>()) {
    visual = shadow != m->value;
    shadow = m->value;
  } else if (const auto* m = message.data_as<text_message::ShadowBrush>()) {
    visual = !(shadow_brush == m->value);
    shadow_brush = m->value;
  } else if (const auto* m = message.data_as<text_message::ShadowOffset>()) {
    visual = shadow_offset != m->value;
    shadow_offset = m->value;
  }
  // Invalidating the layout also marks the drawing as out of date, so one of the two calls is
  // enough.
  if (layout) ui.invalidate_layout(self);
  else if (visual) ui.invalidate_visual();
}

void Text::update(UserInterface& ui, WidgetHandle self, float) {
  // Marks the layout dirty on each update while the font is pending. Node updates run before
  // layout, so measuring retries the build in the same update, and this stops once the font has
  // arrived.
  if (formatted_text.waits_for_font()) ui.invalidate_layout(self);
}

TextBuilder& TextBuilder::with_text(std::string text) {
  text_ = std::move(text);
  return *this;
}
TextBuilder& TextBuilder::with_font(FontResource font) {
  font_ = std::move(font);
  return *this;
}
TextBuilder& TextBuilder::with_font_size(float size) {
  font_size_ = size;
  return *this;
}
TextBuilder& TextBuilder::with_horizontal_text_alignment(HorizontalAlignment alignment) {
  horizontal_ = alignment;
  return *this;
}
TextBuilder& TextBuilder::with_vertical_text_alignment(VerticalAlignment alignment) {
  vertical_ = alignment;
  return *this;
}
TextBuilder& TextBuilder::with_shadow(bool shadow) {
  shadow_ = shadow;
  return *this;
}
TextBuilder& TextBuilder::with_shadow_brush(Brush brush) {
  shadow_brush_ = std::move(brush);
  return *this;
}
TextBuilder& TextBuilder::with_shadow_offset(Vector2 offset) {
  shadow_offset_ = offset;
  return *this;
}

WidgetHandle TextBuilder::build(UserInterface& ui) const {
  // The text is filled in directly rather than by messages, because it has no handle until
  // add_node.
  auto text = std::make_unique<Text>();
  text->widget = widget_.build(ui, style_key::BRUSH_TEXT, {});
  text->formatted_text.set_text(text_);
  text->formatted_text.set_font(font_.value_or(ui.default_font()));
  // An explicit size wins, then the style's value, then 14.
  text->formatted_text.set_font_size(font_size_.value_or(ui.style_value<float>(style_key::TEXT_FONT_SIZE).value_or(14.0f)));
  text->formatted_text.set_horizontal_alignment(horizontal_);
  text->formatted_text.set_vertical_alignment(vertical_);
  text->shadow = shadow_;
  text->shadow_brush = shadow_brush_;
  text->shadow_offset = shadow_offset_;
  // Links the node under the parent stored in its widget, or under the root if that parent is not
  // valid.
  return ui.add_node(UiNode(std::move(text)));
}

}  // namespace tesmo::ui
