// The interface pass on llvmpipe: a title text with its shadow over a bordered panel drawn into
// a small texture target, and clipping shapes through the stencil. The title is also written to
// ui_title.png in the working directory for a look.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/frame_buffer.hpp"
#include "renderer/testing/gl_renderer.hpp"
#include "renderer/ui_frame.hpp"
#include "renderer/ui_renderer.hpp"
#include "ui/border.hpp"
#include "ui/draw.hpp"
#include "ui/text_widget.hpp"
#include "ui/user_interface.hpp"

namespace tesmo::gl {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// Draws whole interfaces through UiFrameBuffers into a texture and reads the pixels back, so the
// tests judge the picture and not the GL calls.
class UiGlTest : public test::RendererGlTest {
 protected:
  // The base class goes first, because UiRenderer::create needs the server it sets up.
  void SetUp() override {
    RendererGlTest::SetUp();
    auto made = UiRenderer::create(server());
    ASSERT_TRUE(made.is_ok());
    ui_renderer.emplace(std::move(made).value());
  }
  // The reverse order of SetUp: what was made from the server is dropped before the base class
  // takes down its own state.
  void TearDown() override {
    ui_renderer.reset();
    frames = UiFrameBuffers();
    RendererGlTest::TearDown();
  }

  // Draws the interface into a new texture target cleared to `clear`; rows top first.
  std::vector<Pixel> draw(const ui::UserInterface& ui, std::uint32_t w, std::uint32_t h, Color clear) {
    // Zeroed RGBA8 pixels, four bytes each: 200 x 64 needs 51200. The new id makes this a
    // different target from that of an earlier call.
    target = *texture_resource::from_bytes(Uuid::new_v4(), TextureKind::Rectangle{w, h}, TexturePixelKind::RGBA8,
                                           std::vector<std::uint8_t>(std::size_t{w} * h * 4), ResourceKind::Embedded);
    // Uniform memory and buffers are reused from frame to frame, and each call here counts as a
    // new frame.
    memory->clear();
    buffers->reset_for_frame();
    auto backbuffer = server().back_buffer();
    const UiFrameContext context{server(), *backbuffer, w, h, *resources, textures, *buffers, shaders, *memory,
                                 *ui_renderer};
    // The statistics are added to, not replaced, so the counts the tests check hold for a single
    // draw per fixture.
    auto done = frames.render_ui(context, {ui, manager, target, clear}, statistics);
    EXPECT_TRUE(done.is_ok()) << (done.is_ok() ? "" : done.error().message());
    EXPECT_EQ(gl_error(), 0u);
    // The picture is read from the frame buffer that render_ui made for the target. The bytes in
    // the texture resource itself are not looked at.
    auto bytes = frames.find(*target)->read_pixels(ReadTarget::color(0));
    EXPECT_TRUE(bytes.has_value());
    std::vector<Pixel> out(std::size_t{w} * h);
    // Without bytes the caller gets zeroed pixels of the right count, so its indexing stays in
    // range while the failure above is reported.
    if (!bytes) return out;
    // GL returns the bottom row first. With h = 64, row 0 of the result comes from row 63 of the
    // bytes.
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) out[std::size_t{y} * w + x][c] = (*bytes)[((std::size_t{h - 1 - y} * w) + x) * 4 + c];
    return out;
  }

  std::optional<UiRenderer> ui_renderer;
  UiFrameBuffers frames;
  RenderPassStatistics statistics;
  std::optional<TextureResource> target;
};

// The thresholds leave room for smoothed glyph edges. Over the panel's red of 20, text of red 255
// passes 190 at about 73 % coverage. The green limit keeps out the yellow border, whose red is 255
// but whose green is 240.
bool is_text(const Pixel& p) { return p[0] > 190 && p[1] < 115; }                  // the pink
// Blue decides over the panel: 200 falls below 40 once the shadow covers more than 80 % of a
// pixel.
bool is_shadow(const Pixel& p) { return p[0] < 40 && p[1] < 40 && p[2] < 40; }      // near black
// Compared exactly, as an untouched pixel holds the clear colour without any blending.
bool is_grey(const Pixel& p) { return p[0] == 128 && p[1] == 128 && p[2] == 128; }  // the clear colour

// Takes the rows top first, as draw() returns them. A failed assertion leaves just this helper,
// and the calling test goes on with its checks.
void save_png(const std::vector<Pixel>& pixels, std::uint32_t w, std::uint32_t h, const std::string& path) {
  std::vector<std::uint8_t> bytes;
  for (const Pixel& p : pixels) bytes.insert(bytes.end(), p.begin(), p.end());
  auto texture = Texture::from_bytes(TextureKind::Rectangle{w, h}, TexturePixelKind::RGBA8, std::move(bytes));
  ASSERT_TRUE(texture);
  EXPECT_TRUE(texture->save_image(path).is_ok());
}

TEST_F(UiGlTest, TheTitleHasGlyphsInsideItsBoxItsShadowThreePixelsOffAndThePanelBehind) {
  constexpr std::uint32_t W = 200, H = 64;
  ui::UserInterface ui(Vector2(W, H));
  // Built before the text and so drawn behind it. It covers 4 to 196 across and 4 to 60 down,
  // which leaves a rim of four pixels in the clear colour on each side.
  const ui::WidgetHandle panel =
      ui::BorderBuilder(ui::WidgetBuilder()
                            .with_desired_position({4, 4})
                            .with_width(192)
                            .with_height(56)
                            .with_background(ui::Brush(Color(20, 40, 200, 255)))
                            .with_foreground(ui::Brush(Color(255, 240, 120, 255))))
          .with_stroke_thickness(ui::Thickness::uniform(2.0f))
          .with_corner_radius(6)
          .build(ui);
  // The box is as wide as the target, so centring the text in it also centres it over the panel.
  const ui::WidgetHandle text =
      ui::TextBuilder(ui::WidgetBuilder().with_desired_position({0, 14}).with_width(W).with_foreground(
                          ui::Brush(Color(255, 60, 160, 255))))
          .with_text("RAVONTA")
          .with_font_size(24)
          .with_horizontal_text_alignment(ui::HorizontalAlignment::Center)
          .with_shadow(true)
          .with_shadow_brush(ui::Brush(Color(0, 0, 0, 255)))
          .with_shadow_offset({3, 3})
          .build(ui);
  // The layout has to be done at the target's size before the draw and before screen_bounds() is
  // read below.
  ui.update(Vector2(W, H), 0.0f);

  const auto pixels = draw(ui, W, H, Color(128, 128, 128, 255));
  save_png(pixels, W, H, "ui_title.png");
  EXPECT_GE(statistics.draw_calls, 4u);  // panel, border, shadow, text

  const Rectf box = ui.node(text).widget().screen_bounds();
  const Rectf panel_box = ui.node(panel).widget().screen_bounds();
  std::size_t text_pixels = 0, shadow_pixels = 0, shadow_under_text = 0, panel_pixels = 0;
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      const Pixel& p = pixels[std::size_t{y} * W + x];
      // dx moves the rectangle both right and down. The far edges are exclusive: a panel at 4 with
      // width 192 holds x from 4 to 195.
      const auto inside = [&](const Rectf& r, float dx) {
        return x >= r.position.x + dx && y >= r.position.y + dx && x < r.position.x + r.size.x + dx &&
               y < r.position.y + r.size.y + dx;
      };
      // This also catches glyphs or shadow that reach past the panel, since they would not be
      // grey.
      if (!inside(panel_box, 0)) {
        EXPECT_TRUE(is_grey(p)) << "nothing outside the panel at " << x << ", " << y;
        continue;
      }
      // The comparison adds 0 or 1. It counts pixels with the exact red and blue of the panel's
      // fill, so the border and blended edges are left out.
      panel_pixels += p[2] == 200 && p[0] == 20;
      if (is_text(p)) {
        ++text_pixels;
        EXPECT_TRUE(inside(box, 0)) << x << ", " << y;
        // A glyph pixel three pixels up and left of a shadow pixel: the shadow is the text moved.
      }
      if (is_shadow(p)) {
        ++shadow_pixels;
        // The shadow's box is the text's box moved by the shadow offset of 3.
        EXPECT_TRUE(inside(box, 3)) << x << ", " << y;
        // Both coordinates are unsigned, so the tests against 3 come first to keep the
        // subtractions from wrapping round.
        if (x >= 3 && y >= 3 && is_text(pixels[std::size_t{y - 3} * W + x - 3])) ++shadow_under_text;
      }
    }
  EXPECT_GT(text_pixels, 100u);
  EXPECT_GT(shadow_pixels, 30u);
  EXPECT_GT(shadow_under_text, 30u);
  // At least 3840 of the panel's 192 x 56 = 10752 pixels must keep the fill colour.
  EXPECT_GT(panel_pixels, 192u * 20u) << "the panel, drawn first, shows around the text";
}

TEST_F(UiGlTest, ClippingShapesKeepPixelsInsideThemAndDropPixelsCoveredTwice) {
  constexpr std::uint32_t W = 16, H = 8;
  ui::UserInterface ui(Vector2(W, H));
  // The commands are recorded by hand, with no widgets involved. The interface exposes its drawing
  // context as const, hence the cast.
  auto& drawing = const_cast<ui::DrawingContext&>(ui.drawing_context());
  drawing.clear();
  // Shape: the left half once, and columns 2 and 3 a second time.
  ui::ClippingGeometry shape;
  // Vertices 0 to 3 span x from 0 to 8, vertices 4 to 7 span x from 2 to 4, both over the full
  // height.
  shape.vertex_buffer = {{{0, 0}, {}, {}}, {{8, 0}, {}, {}}, {{8, 8}, {}, {}}, {{0, 8}, {}, {}},
                         {{2, 0}, {}, {}}, {{4, 0}, {}, {}}, {{4, 8}, {}, {}}, {{2, 8}, {}, {}}};
  // Two triangles per rectangle. A pixel on their shared diagonal belongs to one of them by GL's
  // fill rule, so it counts once. Columns 0, 1 and 4 to 7 reach a stencil of 1, columns 2 and 3
  // reach 2, and just the value 1 lets pixels through.
  shape.triangle_buffer = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}};
  drawing.push_rect(Rectf(0, 0, W, H));
  drawing.commit(Rectf(0, 0, W, H), Rectf(0, 0, W, H), ui::Brush(Color(255, 0, 0, 255)), {},
                 ui::default_widget_material(), 1.0f, shape);
  // A second command without a shape ignores the stencil the first left: it covers the bottom rows.
  drawing.push_rect(Rectf(0, 6, W, 2));
  drawing.commit(Rectf(0, 0, W, H), Rectf(0, 6, W, 2), ui::Brush(Color(0, 255, 0, 255)), {},
                 ui::default_widget_material(), 1.0f);

  const auto pixels = draw(ui, W, H, Color(0, 0, 255, 255));
  // The shape into the stencil, the red rectangle and the green one.
  EXPECT_EQ(statistics.draw_calls, 3u);
  const Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      // In row 3 columns 0 and 1 are red, 2 and 3 blue, 4 to 7 red and the rest blue. Rows 6 and 7
      // are green across the full width, also where the shape covers twice.
      const Pixel expected = y >= 6 ? green : (x < 8 && (x < 2 || x >= 4)) ? red : blue;
      EXPECT_EQ(pixels[std::size_t{y} * W + x], expected) << x << ", " << y;
    }
}

}  // namespace
}  // namespace tesmo::gl
