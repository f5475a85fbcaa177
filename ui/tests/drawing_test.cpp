// The drawing output, read back the way the renderer's interface pass reads it. A small
// software rasteriser follows the pass's rules (scissor from the clip rectangle, brush colour,
// a glyph page multiplying only the alpha, blending over in command order), so the picture of
// a title and its panel can be checked here and looked at (ui_title.png in the build folder).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "texture/texture_data.hpp"
#include "ui/border.hpp"
#include "ui/text_widget.hpp"
#include "ui/user_interface.hpp"

namespace tesmo::ui {
namespace {

// Draws an interface's commands into a float image in software and checks both the picture and the
// command list. Title builds a text, with or without a panel, and runs the update that must come
// before the drawing context is read. Tests then rasterise that context and look at pixels, or
// inspect its commands directly. Pixels are stored row by row, with channels from 0 to 1 until
// save_png turns them into bytes.
struct Image {
  int width, height;
  std::vector<Vector4> pixels;
  Vector4& at(int x, int y) { return pixels[size_t(y) * width + x]; }
};

// Twice the signed area of the triangle a, b, p: zero on the line through a and b, with the sign
// telling the side. For a (0,0), b (4,0) and p (0,3) it gives 12.
float edge(Vector2 a, Vector2 b, Vector2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

// Vertex positions are taken as pixel coordinates and command.transform is not applied, which fits
// because CommandsCarryWhatThePassNeeds expects it to be the identity.
Image rasterize(const DrawingContext& context, int width, int height, Vector4 clear) {
  Image image{width, height, std::vector<Vector4>(size_t(width) * height, clear)};
  const auto& vertices = context.vertex_buffer();
  for (const Command& command : context.command_buffer()) {
    const Color* solid = command.brush.solid_color();
    // Colour bytes become fractions, so an alpha of 150 is about 0.59. A gradient has no solid
    // colour and is drawn as opaque white.
    const Vector4 brush = solid ? Vector4(solid->r, solid->g, solid->b, solid->a) / 255.0f : Vector4(1.0f);
    const FontPage* page = nullptr;
    uint32_t page_size = 0;
    // Without a glyph page, page stays null and the triangles get the bare brush. The at() lookups
    // throw on an unknown height key or page index.
    if (const auto* glyphs = std::get_if<FontPageTexture>(&command.texture)) {
      auto data = glyphs->font.data_ref();
      const FontAtlas& atlas = data->atlases().at(glyphs->height_key);
      page = &atlas.pages.at(glyphs->page_index);
      page_size = data->page_size();
    }
    const Rectf& clip = command.clip_bounds;
    const int x0 = std::max(0, int(std::floor(clip.position.x)));
    const int y0 = std::max(0, int(std::floor(clip.position.y)));
    // The end is exclusive and capped to the image: a clip at 50 with width 40 covers columns 50
    // to 89.
    const int x1 = std::min(width, x0 + int(std::ceil(clip.size.x)));
    const int y1 = std::min(height, y0 + int(std::ceil(clip.size.y)));
    for (uint32_t t = command.triangles.start; t < command.triangles.end; ++t) {
      const TriangleDefinition& tri = context.triangle_buffer()[t];
      const Vertex &a = vertices[tri[0]], &b = vertices[tri[1]], &c = vertices[tri[2]];
      // Dividing by the signed area makes the weights positive inside for either winding. A
      // triangle without area is skipped, as it would divide by zero.
      const float area = edge(a.pos, b.pos, c.pos);
      if (area == 0.0f) continue;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          // Samples at the pixel's centre.
          const Vector2 p(float(x) + 0.5f, float(y) + 0.5f);
          // Weights of the three corners, which add up to one; a negative one puts the pixel
          // outside. For corners (0,0), (4,0), (0,4) and the point (0.5,0.5), the area is 16 and
          // the weights are 0.75, 0.125 and 0.125.
          const float wa = edge(b.pos, c.pos, p) / area, wb = edge(c.pos, a.pos, p) / area, wc = edge(a.pos, b.pos, p) / area;
          if (wa < 0.0f || wb < 0.0f || wc < 0.0f) continue;
          Vector4 color = brush;
          if (page) {
            const Vector2 uv = wa * a.tex_coord + wb * b.tex_coord + wc * c.tex_coord;
            // Takes the nearest texel. The clamp matters at the far edge: with a page of 1024, a
            // coordinate of 1.0 would give 1024 and is held at 1023.
            const int u = std::clamp(int(uv.x * float(page_size)), 0, int(page_size) - 1);
            const int v = std::clamp(int(uv.y * float(page_size)), 0, int(page_size) - 1);
            color.a *= float(page->pixels[size_t(v) * page_size + u]) / 255.0f;
          }
          color.a *= command.opacity;
          Vector4& dst = image.at(x, y);
          // The new colour is weighted by its alpha and the old one by the rest. Black at alpha
          // 220 over grey 0.5 leaves about 0.07.
          dst = Vector4(Vector3(color) * color.a + Vector3(dst) * (1.0f - color.a), color.a + dst.a * (1.0f - color.a));
        }
    }
  }
  return image;
}

// Returns void because the ASSERT macros need it; a failed one leaves only this function, and the
// calling test goes on.
void save_png(const Image& image, const std::string& path) {
  std::vector<uint8_t> bytes;
  // Clamps before scaling so the cast cannot wrap, and rounds to the nearest byte: 0.5 becomes
  // 128.
  for (const Vector4& p : image.pixels)
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(std::lround(std::clamp(p[i], 0.0f, 1.0f) * 255.0f)));
  auto texture = Texture::from_bytes(TextureKind::Rectangle{uint32_t(image.width), uint32_t(image.height)},
                                     TexturePixelKind::RGBA8, std::move(bytes));
  ASSERT_TRUE(texture);
  ASSERT_TRUE(texture->save_image(path).is_ok());
}

// Lies between the limits of is_text and is_shadow, so bare background counts as neither. 0.5 is
// exact in a float, which lets untouched pixels be compared for equality.
constexpr Vector4 GREY{0.5f, 0.5f, 0.5f, 1.0f};

// The panel is built before the text, so the text is drawn over it and its command comes last.
// Without a panel, the handle keeps its default.
struct Title {
  UserInterface ui{Vector2(360.0f, 120.0f)};
  WidgetHandle panel, text;
  Title(bool shadow, bool with_panel) {
    if (with_panel)
      panel = BorderBuilder(WidgetBuilder()
                                .with_desired_position({12, 10})
                                .with_width(330)
                                .with_height(100)
                                .with_background(Brush(Color(0, 0, 0, 150)))
                                .with_foreground(Brush(Color(255, 240, 120, 90))))
                  .with_stroke_thickness(Thickness::uniform(1.5f))
                  .with_corner_radius(10)
                  .build(ui);
    text = TextBuilder(WidgetBuilder().with_desired_position({0, 20}).with_width(360).with_foreground(Brush(Color(255, 60, 160, 255))))
               .with_text("R A V O N T A\nnight ride through the city")
               .with_font_size(26)
               .with_horizontal_text_alignment(HorizontalAlignment::Center)
               .with_shadow(shadow)
               .with_shadow_brush(Brush(Color(0, 0, 0, 220)))
               .with_shadow_offset({3, 3})
               .build(ui);
    ui.update({360.0f, 120.0f}, 0.0f);
  }
};

// Full cover gives about (1, 0.24, 0.63). Over grey, red passes 0.75 once a glyph covers more than
// half the pixel.
bool is_text(const Vector4& p) { return p.r > 0.75f && p.g < 0.45f; }  // the pink, mostly covered
// Over grey, the shadow's black at alpha 220 falls below 0.2 at roughly 70 percent cover.
bool is_shadow(const Vector4& p) { return p.r < 0.2f && p.g < 0.2f && p.b < 0.2f; }

// Renders the same text with and without its shadow; the bare picture then serves as a mask of
// where glyphs are.
TEST(Drawing, TheTitleHasGlyphPixelsInsideItsBoxAndItsShadowThreePixelsDownRight) {
  Title with_shadow(true, false), plain(false, false);
  const Image shadowed = rasterize(with_shadow.ui.drawing_context(), 360, 120, GREY);
  const Image bare = rasterize(plain.ui.drawing_context(), 360, 120, GREY);
  const Rectf box = with_shadow.ui.node(with_shadow.text).widget().screen_bounds();
  size_t text_pixels = 0, shadow_pixels = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 360; ++x) {
      const Vector4 p = shadowed.pixels[size_t(y) * 360 + x];
      const bool inside = x >= box.position.x && y >= box.position.y && x < box.position.x + box.size.x &&
                          y < box.position.y + box.size.y;
      // The text's box moved by the shadow offset of (3, 3) that Title sets.
      const bool inside_shadow = x >= box.position.x + 3 && y >= box.position.y + 3 &&
                                 x < box.position.x + box.size.x + 3 && y < box.position.y + box.size.y + 3;
      if (!inside && !inside_shadow) {
        EXPECT_EQ(p, GREY) << x << "," << y;  // nothing outside the box and its shadow
        continue;
      }
      if (is_text(p)) {
        ++text_pixels;
        EXPECT_TRUE(inside);
      }
      if (is_shadow(p)) {
        ++shadow_pixels;
        // Every shadow pixel is a glyph pixel of the plain text moved by (3, 3).
        ASSERT_GE(x, 3);
        // These two guards keep the lookup below from going negative. A shadow pixel at (103, 43)
        // is compared with the bare one at (100, 40).
        ASSERT_GE(y, 3);
        EXPECT_FALSE(bare.pixels[size_t(y - 3) * 360 + (x - 3)] == GREY) << x << "," << y;
      }
    }
  // Without these minimums, a picture with no text at all would pass the loop.
  EXPECT_GT(text_pixels, 300u);
  EXPECT_GT(shadow_pixels, 100u);
}

TEST(Drawing, TheTitleOverItsPanelIsWrittenForLooking) {
  Title title(true, true);
  const Image image = rasterize(title.ui.drawing_context(), 360, 120, Vector4(0.1f, 0.15f, 0.3f, 1.0f));
  save_png(image, "ui_title.png");
  // The panel darkens the night behind it; its stroke lightens its edge.
  const Vector4 inside = image.pixels[size_t(100) * 360 + 30];
  // The fill's alpha of 150 leaves about 41 percent of the blue: 0.3 becomes 0.12, under the limit
  // of 0.15.
  EXPECT_LT(inside.b, 0.3f * 0.5f);
  // Column 12 is the panel's left edge, inside the 1.5 wide stroke. The stroke's alpha of 90 alone
  // adds about 0.35 of red.
  const Vector4 stroke = image.pixels[size_t(60) * 360 + 12];
  EXPECT_GT(stroke.r, 0.2f);
}

TEST(Drawing, CommandsCarryWhatThePassNeeds) {
  Title title(true, true);
  const DrawingContext& context = title.ui.drawing_context();
  ASSERT_FALSE(context.command_buffer().empty());
  EXPECT_EQ(context.vertex_bytes().size(), context.vertex_buffer().size() * 20);
  // Together with the check after the loop, this proves that the commands cover the triangle
  // buffer from start to end without gap or overlap.
  uint32_t next = 0;
  for (const Command& command : context.command_buffer()) {
    EXPECT_EQ(command.triangles.start, next);  // runs follow each other
    EXPECT_GT(command.triangles.count(), 0u);
    next = command.triangles.end;
    EXPECT_TRUE(command.material == default_widget_material());
    EXPECT_EQ(command.transform, Matrix3(1.0f));
    EXPECT_EQ(command.clip_bounds, Rectf(0, 0, 360, 120));  // the root's children clip to the screen
    for (uint32_t t = command.triangles.start; t < command.triangles.end; ++t)
      for (int i = 0; i < 3; ++i) EXPECT_LT(context.triangle_buffer()[t][i], context.vertex_buffer().size());
  }
  EXPECT_EQ(next, context.triangle_buffer().size());
  // A glyph page names the font, a page of its atlas and that atlas's height key.
  const auto& page = std::get<FontPageTexture>(context.command_buffer().back().texture);
  // 26 is the font size that Title asks for.
  EXPECT_EQ(page.height(), 26.0f);
  EXPECT_LT(page.page_index, page.font.data_ref()->atlases().at(page.height_key).pages.size());
}

TEST(Drawing, ChildrenAreClippedToAClippingParentAndEmptyClipsDropCommands) {
  UserInterface ui(Vector2(200.0f, 100.0f));
  WidgetHandle frame = BorderBuilder(WidgetBuilder().with_desired_position({50, 20}).with_width(40).with_height(30)).build(ui);
  WidgetHandle text = TextBuilder(WidgetBuilder()).with_text("WWWWWWWW").with_font_size(20).build(ui);
  // Linked before the update, so that layout and clipping already treat the text as the frame's
  // child.
  ui.link_nodes(text, frame);
  WidgetHandle outside = TextBuilder(WidgetBuilder().with_desired_position({500, 500})).with_text("A").build(ui);
  (void)outside;
  ui.update({200.0f, 100.0f}, 0.0f);
  const auto& commands = ui.drawing_context().command_buffer();
  ASSERT_EQ(commands.size(), 3u);  // fill, stroke, the clipped text; the far text clips to nothing
  // The text's clip is exactly the frame's rectangle; the loop below then checks that no pixel
  // outside it has changed.
  EXPECT_EQ(commands[2].clip_bounds, Rectf(50, 20, 40, 30));
  const Image image = rasterize(ui.drawing_context(), 200, 100, Vector4(0, 0, 0, 1));
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
      if (x < 50 || x >= 90 || y < 20 || y >= 50) { EXPECT_EQ(image.pixels[size_t(y) * 200 + x], Vector4(0, 0, 0, 1)); }
}

TEST(Drawing, GradientBrushesAndOpacityReachTheCommand) {
  UserInterface ui(Vector2(100.0f, 100.0f));
  LinearGradient gradient{{0, 0}, {1, 1}, {{0.0f, Color::RED}, {0.5f, Color::GREEN}, {1.0f, Color::BLUE}}};
  BorderBuilder(WidgetBuilder().with_width(10).with_height(10).with_background(Brush(gradient)).with_opacity(0.5f)).build(ui);
  ui.update({100.0f, 100.0f}, 0.0f);
  const Command& fill = ui.drawing_context().command_buffer().at(0);
  // The gradient must arrive whole, with its three stops, and not be reduced to a single colour.
  EXPECT_EQ(std::get<LinearGradient>(fill.brush.kind).stops.size(), 3u);
  EXPECT_FLOAT_EQ(fill.opacity, 0.5f);
  // No position was set, so the box sits at the origin.
  EXPECT_EQ(fill.bounds, Rectf(0, 0, 10, 10));
}

}  // namespace
}  // namespace tesmo::ui
