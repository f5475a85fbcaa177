// The interface pass over the recording GL fake: what each command draws and with which state
// (scissor, stencil, blending), the widget block's contents, the commands that are skipped, the
// font pages made into textures, and the frame buffers of texture targets.
#include "renderer/ui_renderer.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "material/material_data.hpp"
#include "renderer/cache/shader_cache.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/cache/uniform_block.hpp"
#include "renderer/cache/uniform_memory.hpp"
#include "renderer/renderer_resources.hpp"
#include "renderer/testing/fake_server.hpp"
#include "renderer/ui_frame.hpp"
#include "graphics/frame_buffer.hpp"
#include "graphics/server.hpp"
#include "ui/builtin_fonts.hpp"
#include "ui/draw.hpp"
#include "ui/user_interface.hpp"

namespace tesmo {
namespace {

using ::testing::HasSubstr;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The interface measures y downwards from the top, while glScissor takes the lower left corner
// measured from the bottom.
TEST(UiScissor, ClipBoundsBecomeABoxMeasuredFromTheBottom) {
  struct Case {
    float x, y, w, h;
    std::int32_t viewport_height;
    ScissorBox expected;
  };
  // Position is rounded down and size up, each by itself. In the first case y is 20 and the height
  // 51, so the box starts at 720 - 20 - 51 = 649. In the third, y becomes -3 and the start 10 + 3
  // - 4 = 9. NaN turns into 0, and sizes too large for the integer stop at its maximum.
  const Case cases[] = {
      {10.4f, 20.6f, 100.2f, 50.1f, 720, {10, 649, 101, 51}},
      {0.0f, 0.0f, 1280.0f, 720.0f, 720, {0, 0, 1280, 720}},
      {-3.5f, -2.5f, 4.0f, 4.0f, 10, {-4, 9, 4, 4}},  // floor goes down, also below zero
      {NaN, NaN, NaN, NaN, 100, {0, 100, 0, 0}},
      {0.0f, 0.0f, 1e30f, 1e30f, 100, {0, 100 - std::numeric_limits<std::int32_t>::max(),
                                      std::numeric_limits<std::int32_t>::max(),
                                      std::numeric_limits<std::int32_t>::max()}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui_scissor_box(c.x, c.y, c.w, c.h, c.viewport_height), c.expected) << c.x << " " << c.y;
}

// Both axes are scaled by 2 / size, and y is flipped: x = 200 gives 200 * 2 / 200 - 1 = 1, while y
// = 100 gives 1 - 100 * 2 / 100 = -1.
TEST(UiProjection, PixelsMapTopLeftToTheUpperLeftCorner) {
  const Matrix4 p = ui_projection(200.0f, 100.0f);
  const Vector4 top_left = p * Vector4(0, 0, 0, 1), bottom_right = p * Vector4(200, 100, 0, 1);
  EXPECT_FLOAT_EQ(top_left.x, -1.0f);
  EXPECT_FLOAT_EQ(top_left.y, 1.0f);
  EXPECT_FLOAT_EQ(bottom_right.x, 1.0f);
  EXPECT_FLOAT_EQ(bottom_right.y, -1.0f);
  // glm indexes by column first, so this is the scale of z.
  EXPECT_FLOAT_EQ(p[2][2], -1.0f);
}

// Reads a value at a byte offset of the block. Copying the bytes avoids alignment and aliasing
// trouble; the offset plus the size of T must stay within the written bytes.
template <class T>
T read(const UniformStagingBlockBase& block, std::size_t offset) {
  T value;
  std::memcpy(&value, block.bytes().data() + offset, sizeof(T));
  return value;
}

// The bounds are a position and a size. The block stores corners instead, so the far one is
// expected at (5 + 20, 6 + 10) = (25, 16).
ui::Command command_with(ui::Brush brush) {
  ui::Command c;
  c.brush = std::move(brush);
  c.bounds = Rectf(5, 6, 20, 10);
  c.opacity = 0.25f;
  return c;
}

// The offsets below are the byte layout the widget shader's block is read with. Moving a member in
// the shader or in write_widget_block changes them.
TEST(UiWidgetBlock, ALinearGradientOfThreePointsFillsThreeEntriesAndZeroesTheRest) {
  ui::LinearGradient gradient;
  gradient.from = {0.1f, 0.2f};
  gradient.to = {0.9f, 0.8f};
  gradient.stops = {{0.0f, Color(255, 0, 0, 255)}, {0.5f, Color(0, 255, 0, 255)}, {1.0f, Color(0, 0, 255, 51)}};
  UniformStagingBlock<2048> block;
  write_widget_block(block, command_with(gradient), ui_projection(100, 50), 100, 50);

  EXPECT_EQ(block.len(), UI_WIDGET_BLOCK_SIZE);
  // The projection matrix comes first, and its first element is 2 / width.
  EXPECT_FLOAT_EQ(read<float>(block, 0), 2.0f / 100);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(read<float>(block, 112 + 4 * i), 1.0f) << "solid colour is white";
  // Colours start at 128 with 16 bytes each, so the green of point 1 lies at 128 + 16 + 4 = 148.
  EXPECT_FLOAT_EQ(read<float>(block, 128 + 16 * 1 + 4), 1.0f);  // point 1 green
  EXPECT_FLOAT_EQ(read<float>(block, 128 + 16 * 2 + 12), 0.2f);  // point 2 alpha 51 / 255
  // The arrays have 16 entries whatever the number of stops, and those past the third must be
  // zero. Sixteen colours end at 384, where the stop positions begin.
  for (int i = 3; i < 16; ++i) {
    EXPECT_EQ(read<Vector4>(block, 128 + 16 * i), Vector4(0.0f)) << i;
    EXPECT_EQ(read<float>(block, 384 + 16 * i), 0.0f) << i;
  }
  // Each position is one float but takes 16 bytes, the array stride of std140. The second
  // therefore lies at 400, and the array ends at 640.
  EXPECT_FLOAT_EQ(read<float>(block, 384 + 16), 0.5f);
  EXPECT_EQ(read<Vector2>(block, 640), Vector2(0.1f, 0.2f));
  EXPECT_EQ(read<Vector2>(block, 648), Vector2(0.9f, 0.8f));
  EXPECT_EQ(read<Vector2>(block, 656), Vector2(100, 50));
  // The upper left corner of the command's bounds; the lower right one follows at 672.
  EXPECT_EQ(read<Vector2>(block, 664), Vector2(5, 6));
  EXPECT_EQ(read<Vector2>(block, 672), Vector2(25, 16));
  // 0 means that the texture is not a font page.
  EXPECT_EQ(read<std::uint32_t>(block, 680), 0u);
  EXPECT_FLOAT_EQ(read<float>(block, 684), 0.25f);
  // The brush kind: 0 for a solid colour, 1 for a linear and 2 for a radial gradient, as the next
  // test shows.
  EXPECT_EQ(read<std::int32_t>(block, 688), 1);
  // The number of gradient points in use.
  EXPECT_EQ(read<std::int32_t>(block, 692), 3);
}

TEST(UiWidgetBlock, BrushKindsAndFontPagesSetTheirMembers) {
  ui::RadialGradient radial;
  radial.center = {0.3f, 0.7f};
  // Writing all 20 would run past the 16 colour entries into the stop positions at 384.
  radial.stops.assign(20, {0.5f, Color(10, 20, 30, 40)});  // more than the shader holds
  UniformStagingBlock<2048> block;
  write_widget_block(block, command_with(radial), ui_projection(10, 10), 10, 10);
  EXPECT_EQ(read<Vector2>(block, 640), Vector2(0.3f, 0.7f));
  // A radial gradient has a centre and no second point, so the place of the linear one's end stays
  // zero.
  EXPECT_EQ(read<Vector2>(block, 648), Vector2(0.0f));
  EXPECT_EQ(read<std::int32_t>(block, 688), 2);
  EXPECT_EQ(read<std::int32_t>(block, 692), 16) << "the first 16 points are drawn";

  ui::Command solid = command_with(Color(255, 0, 51, 255));
  // An empty page is enough here: the flag at 680 depends on which kind of texture the command
  // holds.
  solid.texture = ui::FontPageTexture{};
  // The block is used a second time. It has to be emptied so that the new command's bytes start at
  // offset 0, where the reads expect them.
  block.clear();
  write_widget_block(block, solid, ui_projection(10, 10), 10, 10);
  // The solid colour's blue, 51 / 255 = 0.2.
  EXPECT_FLOAT_EQ(read<float>(block, 112 + 8), 0.2f);
  EXPECT_EQ(read<Vector4>(block, 128), Vector4(0.0f));
  EXPECT_EQ(read<std::uint32_t>(block, 680), 1u) << "a font page";
  EXPECT_EQ(read<std::int32_t>(block, 688), 0);
  EXPECT_EQ(read<std::int32_t>(block, 692), 0);
}

// A material that is loaded from the start, made from a shader definition in text form. Tests use
// it for shaders the interface pass cannot draw with.
MaterialResource material_of(std::string_view definition) {
  return MaterialResource(UntypedResource::new_ok(Uuid::new_v4(), ResourceKind::Embedded,
                                                  std::make_unique<Material>(Material::from_shader(
                                                      test::shader_from_text(definition)))));
}

// Runs UiRenderer over a fake GL that records its calls. The fixture keeps the caches and buffers
// that a frame needs, and they live on between render() calls, so a test can check what a second
// frame reuses.
class UiPassTest : public test::FakeServerTest {
 protected:
  UiPassTest()
      : memory(server().capabilities()), buffers(server_), backbuffer(server().back_buffer()) {
    // The checks in this constructor are EXPECT, as gtest's ASSERT macros return from the function
    // and cannot be used in a constructor.
    auto created = RendererResources::create(server());
    EXPECT_TRUE(created.is_ok());
    resources.emplace(std::move(created).value());
    auto made = UiRenderer::create(server());
    EXPECT_TRUE(made.is_ok());
    renderer.emplace(std::move(made).value());
    // Creating the resources and the renderer records many calls of its own, which must not enter
    // the tests' counts.
    fake.clear_calls();
  }

  // Each call stands for one frame: the uniform memory starts anew and the recorded calls are
  // dropped, so calls() afterwards counts the latest frame alone. Log messages are not dropped and
  // add up over the frames.
  Result<RenderPassStatistics, FrameworkError> render(const ui::DrawingContext& drawing, float w = 1280,
                                                      float h = 720) {
    memory.clear();
    buffers.reset_for_frame();
    fake.clear_calls();
    const UiRenderContext context{server(), *backbuffer, drawing, *resources, textures, buffers, shaders, memory,
                                  manager, IRect{0, 0, std::int32_t(w), std::int32_t(h)}, w, h};
    return renderer->render(context);
  }

  UiFrameContext frame_context() {
    return {server(), *backbuffer, 1280, 720, *resources, textures, buffers, shaders, memory, *renderer};
  }

  // A command of one quad in the default widget material.
  static void push_quad(ui::DrawingContext& drawing, Rectf rect, Rectf clip,
                        std::optional<ui::ClippingGeometry> clipping = std::nullopt,
                        const MaterialResource& material = ui::default_widget_material(),
                        ui::CommandTexture texture = {}) {
    // commit() closes a command over the triangles pushed since the one before, so the rectangle
    // has to be pushed first. One quad is two triangles in the statistics.
    drawing.push_rect(rect);
    drawing.commit(clip, rect, ui::Brush(Color(255, 255, 255, 255)), std::move(texture), material, 1.0f,
                   std::move(clipping));
  }

  // A single triangle, so that the clip pass adds one draw and one triangle to the statistics and
  // can be told from a quad's two.
  static ui::ClippingGeometry clip_triangle() {
    ui::ClippingGeometry shape;
    shape.vertex_buffer = {{{0, 0}, {}, {}}, {{50, 0}, {}, {}}, {{0, 50}, {}, {}}};
    shape.triangle_buffer = {{0, 1, 2}};
    return shape;
  }

  UniformMemoryAllocator memory;
  UniformBufferCache buffers;
  std::shared_ptr<GpuFrameBuffer> backbuffer;
  std::optional<RendererResources> resources;
  std::optional<UiRenderer> renderer;
  TextureCache textures;
  ShaderCache shaders;
};

TEST_F(UiPassTest, TheTwoGeometryBuffersAreMadeForTwentyByteVertices) {
  // The fixture has already made a renderer. The calls counted here belong to a second one.
  fake.clear_calls();
  ASSERT_TRUE(UiRenderer::create(server()).is_ok());
  // Both names must turn up equally often, and the next line rules out that both counts are zero.
  EXPECT_EQ(calls_containing("\"UiGeometryBuffer"), calls_containing("\"UiClippingGeometryBuffer"));
  EXPECT_GE(calls_containing("\"UiGeometryBuffer"), 1u);
  // Three attributes with the colour normalised bytes at 16, one for the clipping buffer.
  EXPECT_EQ(calls("glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, true, 20, 16)"), 1u);
  // Once for each buffer: the clipping one reads the position out of the same vertex layout.
  EXPECT_EQ(calls("glVertexAttribPointer(0, 2, GL_FLOAT, false, 20, 0)"), 2u);
  EXPECT_EQ(calls("glVertexAttribPointer"), 4u);
}

TEST_F(UiPassTest, AnEmptyOutputUploadsAndDrawsNothing) {
  ui::DrawingContext drawing;
  auto stats = render(drawing);
  ASSERT_TRUE(stats.is_ok());
  // The first number counts draw calls, the second triangles.
  EXPECT_EQ(stats.value(), (RenderPassStatistics{0, 0}));
  EXPECT_EQ(calls("glDrawElements"), 0u);
}

TEST_F(UiPassTest, CommandsDrawInOrderWithTheirScissorAndBlendingAndAClipPassBeforeClippedOnes) {
  ui::DrawingContext drawing;
  // The clip bounds are those of the first scissor case above, so the box (10, 649, 101, 51) can
  // be looked for below.
  push_quad(drawing, Rectf(0, 0, 100, 100), Rectf(10.4f, 20.6f, 100.2f, 50.1f), clip_triangle());
  push_quad(drawing, Rectf(0, 0, 10, 10), Rectf(0, 0, 1280, 720));
  auto stats = render(drawing);
  ASSERT_TRUE(stats.is_ok()) << stats.error().message();
  EXPECT_EQ(stats.value(), (RenderPassStatistics{3, 5}));  // clip 1 + quad 2, quad 2

  const auto& all = fake.calls();
  std::vector<std::string> seen;
  // Keeps just the draws and the calls that set scissor, stencil and clearing, so that positions
  // in seen give their order.
  for (const std::string& call : all)
    if (call.starts_with("glDrawElements") || call.starts_with("glScissor") || call.starts_with("glStencilFunc") ||
        call.starts_with("glStencilOp") || call.starts_with("glClear(") || call == "glEnable(GL_STENCIL_TEST)" ||
        call == "glDisable(GL_STENCIL_TEST)" || call == "glDisable(GL_SCISSOR_TEST)")
      seen.push_back(call);
  // A call that is not found gets seen.size(), which is larger than any real position. A missing
  // call on the left side of an EXPECT_LT therefore fails the check.
  const auto index_of = [&](std::string_view prefix, std::size_t from = 0) {
    for (std::size_t i = from; i < seen.size(); ++i)
      if (seen[i].starts_with(prefix)) return i;
    return seen.size();
  };
  // The stencil function starts as always-passing, so switching the test on is what counts.
  const std::size_t clear = index_of("glClear(0x400)");  // the stencil bit
  const std::size_t always = index_of("glEnable(GL_STENCIL_TEST)");
  // The clip pass adds one to the stencil wherever a triangle of the shape covers a pixel.
  const std::size_t incr = index_of("glStencilOp(GL_KEEP, GL_KEEP, GL_INCR");
  const std::size_t first_draw = index_of("glDrawElements");
  // The clipped command then draws where the stencil is exactly 1, that is, where the shape
  // covered the pixel once.
  const std::size_t equal = index_of("glStencilFunc(GL_EQUAL, 1");
  const std::size_t scissor = index_of("glScissor(10, 649, 101, 51)");
  const std::size_t second_draw = index_of("glDrawElements", first_draw + 1);
  // Searched for after the second draw, since the test may also have been switched off earlier in
  // the frame.
  const std::size_t stencil_off = index_of("glDisable(GL_STENCIL_TEST)", second_draw + 1);
  const std::size_t third_draw = index_of("glDrawElements", second_draw + 1);
  const std::string listing = ::testing::PrintToString(seen);
  EXPECT_LT(clear, always) << listing;
  EXPECT_LT(always, first_draw) << listing;
  EXPECT_LT(incr, first_draw) << listing;
  EXPECT_LT(first_draw, equal) << listing;
  EXPECT_LT(equal, second_draw) << listing;
  EXPECT_LT(scissor, second_draw) << listing;
  EXPECT_LT(stencil_off, third_draw) << "the unclipped command ignores the stencil: " << listing;
  // third_draw stands on the right side in the check before, where a missing call would pass. Here
  // it must really exist.
  EXPECT_LT(third_draw, seen.size()) << listing;
  // All three draws share this blend function, and it is set a single time for the frame.
  EXPECT_EQ(calls("glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)"),
            1u);
}

TEST_F(UiPassTest, AnEmptyTriangleRunIsStillOneDrawOfNothing) {
  ui::DrawingContext drawing;
  push_quad(drawing, Rectf(0, 0, 10, 10), Rectf(0, 0, 10, 10));
  // Recording through push_rect gives a command its triangles, so the empty run is made by
  // changing the recorded command.
  auto& command = const_cast<ui::Command&>(drawing.command_buffer()[0]);
  command.triangles.end = command.triangles.start;
  auto stats = render(drawing);
  ASSERT_TRUE(stats.is_ok());
  // The draw call counts although it has no triangles.
  EXPECT_EQ(stats.value(), (RenderPassStatistics{1, 0}));
}

TEST_F(UiPassTest, AMaterialStillLoadingSkipsItsCommandButKeepsItsClipPassAndTheNextCommand) {
  // Nothing completes this resource, so it stays pending for the whole test.
  const MaterialResource loading(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External));
  ui::DrawingContext drawing;
  push_quad(drawing, Rectf(0, 0, 10, 10), Rectf(0, 0, 10, 10), clip_triangle(), loading);
  push_quad(drawing, Rectf(0, 0, 10, 10), Rectf(0, 0, 10, 10));
  auto stats = render(drawing);
  ASSERT_TRUE(stats.is_ok());
  // The clip shape's one triangle and the second quad's two. The first quad is missing, but its
  // clip pass has been drawn.
  EXPECT_EQ(stats.value(), (RenderPassStatistics{2, 3}));
  // The one block written is the drawn command's, at the start of the page.
  EXPECT_EQ(calls_containing("glBindBufferRange(GL_UNIFORM_BUFFER, 0, "), 1u);
  // Offset 0 shows that the skipped command took no space in the uniform page. The last member
  // checked in the block tests ends at 696, and the bound range is 704 bytes, the next multiple of
  // 16.
  EXPECT_EQ(calls_containing(", 0, 704)"), 1u);
}

TEST_F(UiPassTest, ACommandWithAVertexOrValueThatIsNotFiniteIsSkippedWithOneMessage) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ui::DrawingContext drawing;
  push_quad(drawing, Rectf(0, 0, 10, 10), Rectf(0, 0, 10, 10));
  // A NaN position spreads to the vertices made from it, which are checked apart from the values
  // of the widget block.
  push_quad(drawing, Rectf(nan, 0, 10, 10), Rectf(0, 0, 10, 10));  // its vertices
  push_quad(drawing, Rectf(0, 0, 10, 10), Rectf(0, 0, 10, 10));
  // glm's index names the column first, so this is the x translation of a 2D transform. The
  // vertices of this command stay finite.
  const_cast<ui::Command&>(drawing.command_buffer()[2]).transform[2][0] = nan;  // its widget block
  push_quad(drawing, Rectf(0, 0, 10, 10), Rectf(0, 0, 10, 10));
  // The second frame skips the same two commands again but must not repeat the messages.
  for (int frame = 0; frame < 2; ++frame) {
    auto stats = render(drawing);
    ASSERT_TRUE(stats.is_ok()) << stats.error().message();
    // The first and the last command are drawn, two triangles each. The bad ones between them do
    // not end the pass.
    EXPECT_EQ(stats.value(), (RenderPassStatistics{2, 4}));
    EXPECT_EQ(calls("glDrawElements"), 2u);
  }
  // Counted over both frames, as render() leaves the log alone.
  EXPECT_EQ(log.count("A command of an interface was skipped: a vertex of it is not at a finite position."), 1u);
  EXPECT_EQ(log.count("is not a finite number."), 1u);
}

TEST_F(UiPassTest, AShaderWithoutAForwardPassEndsTheCallAfterTheCommandsBefore) {
  // The shader's one pass is called Other, while the interface pass asks for Forward.
  const MaterialResource broken = material_of(test::definition_text("NoForward", {"Other"}));
  ui::DrawingContext drawing;
  push_quad(drawing, Rectf(0, 0, 10, 10), Rectf(0, 0, 10, 10));
  push_quad(drawing, Rectf(0, 0, 10, 10), Rectf(0, 0, 10, 10), std::nullopt, broken);
  push_quad(drawing, Rectf(0, 0, 10, 10), Rectf(0, 0, 10, 10));
  auto stats = render(drawing);
  // Unlike a pending material or a NaN, a missing pass is an error that ends the call.
  ASSERT_TRUE(stats.is_err());
  EXPECT_THAT(stats.error().message(), HasSubstr("No render pass with name Forward!"));
  // The first command had been drawn before the error, and the third is not reached.
  EXPECT_EQ(calls("glDrawElements"), 1u);
}

TEST_F(UiPassTest, AShaderOverTheCommandBlockCapacityIsSkippedWithOneMessage) {
  // Nine property groups g0 to g8, bound at 0 to 8, each with one float. Doubled braces are
  // avoided by passing both numbers as arguments to the format text.
  std::string groups;
  for (int i = 0; i < 9; ++i)
    groups += fmt::format("(name: \"g{}\", kind: PropertyGroup([(name: \"v\", kind: Float(value: 1.0))]), binding: {}),",
                          i, i);
  const MaterialResource wide = material_of(test::definition_text("Wide", {"Forward"}, groups));
  ui::DrawingContext drawing;
  push_quad(drawing, Rectf(0, 0, 10, 10), Rectf(0, 0, 10, 10), std::nullopt, wide);
  push_quad(drawing, Rectf(0, 0, 10, 10), Rectf(0, 0, 10, 10));
  for (int frame = 0; frame < 2; ++frame) {
    auto stats = render(drawing);
    ASSERT_TRUE(stats.is_ok());
    // The wide shader's command is left out in both frames and the one after it is drawn, so this
    // is a skip and not an error.
    EXPECT_EQ(stats.value(), (RenderPassStatistics{1, 2}));
  }
  // One message for two frames.
  EXPECT_EQ(log.count("9 property groups"), 1u);
}

TEST_F(UiPassTest, TextureCommandsBindTheirTextureOrWhiteWhileItLoads) {
  const TextureResource loaded = test::rgba_texture(4, 4, 7);
  const TextureResource loading(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External));
  ui::DrawingContext drawing;
  push_quad(drawing, Rectf(0, 0, 10, 10), Rectf(0, 0, 10, 10), std::nullopt, ui::default_widget_material(), loaded);
  // The pending texture must not make the render fail, and it must not put an entry into the
  // texture cache.
  push_quad(drawing, Rectf(0, 0, 10, 10), Rectf(0, 0, 10, 10), std::nullopt, ui::default_widget_material(), loading);
  ASSERT_TRUE(render(drawing).is_ok());
  EXPECT_EQ(textures.entries().alive_count(), 1u) << "only the loaded texture reached the GPU";
}

TEST_F(UiPassTest, AModifiedFontPageGetsANewTextureAndAnUnmarkedOneKeepsIt) {
  const ui::FontResource font = ui::FontResource(ui::default_font_built_in().resource);
  // A command names a font page by font, page index and height key. The renderer looks up the page
  // itself when it draws.
  ui::FontPageTexture page{font, 0, ui::font_height_key(20.0f)};
  {
    // The inner block releases the lock before page_of() and render() need the font.
    HeaderGuard header = font.untyped().lock();
    // Asking for a glyph draws it into an atlas page. That creates page 0 for this height and
    // marks it as modified.
    dynamic_cast<ui::Font*>(header->state.data())->glyph(U'A', 20.0f);
  }
  // Looks the page up again on each call, so the checks see what the last render() stored in it.
  // at() throws when the height or the page is missing.
  auto page_of = [&]() -> ui::FontPage& {
    HeaderGuard header = font.untyped().lock();
    return dynamic_cast<ui::Font*>(header->state.data())->atlases_mut().at(page.height_key).pages.at(0);
  };
  ASSERT_TRUE(page_of().modified);
  ui::DrawingContext drawing;
  push_quad(drawing, Rectf(0, 0, 10, 10), Rectf(0, 0, 10, 10), std::nullopt, ui::default_widget_material(), page);

  ASSERT_TRUE(render(drawing).is_ok());
  ASSERT_TRUE(page_of().texture.has_value());
  // Making the texture clears the mark; otherwise each frame would build the page again.
  EXPECT_FALSE(page_of().modified);
  const Uuid first = page_of().texture->resource_uuid();
  // A font page has one channel, hence GL_R8.
  EXPECT_EQ(calls("glTexImage2D(GL_TEXTURE_2D, 0, GL_R8"), 1u);

  ASSERT_TRUE(render(drawing).is_ok());
  EXPECT_EQ(page_of().texture->resource_uuid(), first);
  EXPECT_EQ(calls("glTexImage2D"), 0u) << "nothing is made again";

  // The flag alone decides: no pixel has changed, and still the page gets a texture with a new id
  // instead of an update of the old one.
  page_of().modified = true;
  ASSERT_TRUE(render(drawing).is_ok());
  EXPECT_NE(page_of().texture->resource_uuid(), first);
  EXPECT_FALSE(page_of().modified);
}

TEST_F(UiPassTest, APageOfTheWrongSizeWithoutAnOlderTextureDrawsWithWhite) {
  const ui::FontResource font = ui::FontResource(ui::default_font_built_in().resource);
  const uint32_t key = ui::font_height_key(33.0f);
  {
    HeaderGuard header = font.untyped().lock();
    auto* f = dynamic_cast<ui::Font*>(header->state.data());
    f->glyph(U'B', 33.0f);
    ui::FontPage& page = f->atlases_mut().at(key).pages.at(0);
    // Ten bytes do not match the size of the page, so no texture can be made from them.
    page.pixels.resize(10);
    // An older texture would be used in place of the broken page. It is removed to reach the
    // fallback to white.
    page.texture.reset();
  }
  ui::DrawingContext drawing;
  push_quad(drawing, Rectf(0, 0, 10, 10), Rectf(0, 0, 10, 10), std::nullopt, ui::default_widget_material(),
            ui::FontPageTexture{font, 0, key});
  auto stats = render(drawing);
  ASSERT_TRUE(stats.is_ok());
  // The command is drawn all the same, as the bad page costs it just its texture.
  EXPECT_EQ(stats.value().draw_calls, 1u);
  HeaderGuard header = font.untyped().lock();
  // The failed attempt leaves no texture behind in the page.
  EXPECT_FALSE(dynamic_cast<ui::Font*>(header->state.data())->atlases_mut().at(key).pages.at(0).texture);
}

TEST_F(UiPassTest, AZeroSizedTargetDrawsNothing) {
  ui::DrawingContext drawing;
  push_quad(drawing, Rectf(0, 0, 10, 10), Rectf(0, 0, 10, 10));
  // The width is zero and the height is not, so one zero side is enough to end the pass early,
  // with success and empty statistics.
  auto stats = render(drawing, 0, 720);
  ASSERT_TRUE(stats.is_ok());
  EXPECT_EQ(stats.value(), (RenderPassStatistics{}));
  EXPECT_EQ(calls("glDrawElements"), 0u);
}

// ---- the interface frame ----

TextureResource target(std::uint32_t w, std::uint32_t h, TexturePixelKind kind = TexturePixelKind::RGBA8) {
  // RGBA8 takes four bytes a pixel; the other kind used here, R8, takes one.
  const std::size_t bytes = std::size_t{w} * h * (kind == TexturePixelKind::RGBA8 ? 4 : 1);
  return *texture_resource::from_bytes(Uuid::new_v4(), TextureKind::Rectangle{w, h}, kind,
                                       std::vector<std::uint8_t>(bytes), ResourceKind::Embedded);
}

// Changes a loaded texture in place, under the same resource id, as a resize of a render target
// would. The caller passes a byte count that fits the new size and kind.
void set_kind(const TextureResource& texture, TextureKind kind, TexturePixelKind pixel_kind, std::size_t bytes) {
  HeaderGuard header = texture.untyped().lock();
  auto* t = dynamic_cast<Texture*>(header->state.data());
  t->kind = kind;
  t->pixel_kind = pixel_kind;
  t->bytes.bytes.assign(bytes, 0);
}

// Tests the layer above the pass: UiFrameBuffers picks or makes the frame buffer of an interface's
// target and then runs the renderer on it.
class UiFrameTest : public UiPassTest {
 protected:
  UiFrameTest() {
    // One quad is recorded straight into the interface, so each successful draw() adds one draw
    // call to the statistics.
    push_quad(const_cast<ui::DrawingContext&>(ui.drawing_context()), Rectf(0, 0, 10, 10), Rectf(0, 0, 10, 10));
  }
  Result<void, FrameworkError> draw(std::optional<TextureResource> into, Color clear = Color(1, 2, 3, 4)) {
    memory.clear();
    buffers.reset_for_frame();
    fake.clear_calls();
    return frames.render_ui(frame_context(), {ui, manager, std::move(into), clear}, statistics);
  }
  // Counts calls that mention the name in quotes, which is how a new GPU object shows up in the
  // record.
  std::size_t made(std::string_view name) const { return calls_containing(fmt::format("\"{}\"", name)); }

  ui::UserInterface ui;
  UiFrameBuffers frames;
  // Adds up over all the draws of a test, unlike the recorded calls, which draw() clears.
  RenderPassStatistics statistics;
};

TEST_F(UiFrameTest, ATextureTargetGetsItsFrameBufferOnceAndAgainOnlyWhenItsSizeOrKindChanges) {
  const TextureResource screen = target(512, 256);
  ASSERT_TRUE(draw(screen).is_ok());
  EXPECT_EQ(made("UiFbTexture"), 1u);
  EXPECT_EQ(made("UiDepthStencil"), 1u);
  // The colour texture and the depth and stencil texture are both made in the target's own size.
  EXPECT_EQ(calls("glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 512, 256"), 1u);
  EXPECT_EQ(calls("glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, 512, 256"), 1u);
  EXPECT_EQ(calls("glClearBufferfv(GL_COLOR"), 1u);
  const auto first = frames.find(screen);
  ASSERT_TRUE(first);
  EXPECT_EQ(statistics.draw_calls, 1u);

  // Nothing about the target has changed, so the same frame buffer object serves again.
  ASSERT_TRUE(draw(screen).is_ok());
  EXPECT_EQ(made("UiFbTexture"), 0u);
  EXPECT_EQ(frames.find(screen), first);

  // The resource id stays the same, so the new size alone must cause the new frame buffer.
  set_kind(screen, TextureKind::Rectangle{256, 256}, TexturePixelKind::RGBA8, 256 * 256 * 4);
  ASSERT_TRUE(draw(screen).is_ok());
  EXPECT_EQ(made("UiFbTexture"), 1u);
  const auto resized = frames.find(screen);
  EXPECT_NE(resized, first);

  // This time the size stays and just the pixel kind differs.
  set_kind(screen, TextureKind::Rectangle{256, 256}, TexturePixelKind::R8, 256 * 256);
  ASSERT_TRUE(draw(screen).is_ok());
  EXPECT_EQ(made("UiFbTexture"), 1u);
  EXPECT_NE(frames.find(screen), resized);
  // A new frame buffer replaces the old entry of its target and does not join it.
  EXPECT_EQ(frames.size(), 1u);
  EXPECT_EQ(statistics.draw_calls, 4u);
  // Whatever samples the target sees the drawn picture.
  EXPECT_EQ(textures.get(server(), manager, screen)->gpu_texture,
            frames.find(screen)->color_attachments().at(0).texture);
}

TEST_F(UiFrameTest, TwoHandlesOfOneTargetShareAnEntryAndTheBackBufferIsNotCleared) {
  const TextureResource screen = target(64, 32);
  // A copied handle refers to the same resource, and entries are found by resource.
  const TextureResource same = screen;
  ASSERT_TRUE(draw(screen).is_ok());
  ASSERT_TRUE(draw(same).is_ok());
  EXPECT_EQ(frames.size(), 1u);
  // Without a target the interface goes to the back buffer. It must not be cleared there, since
  // that would wipe out what has been drawn below the interface.
  ASSERT_TRUE(draw(std::nullopt).is_ok());
  EXPECT_EQ(calls("glClear"), 0u);
  EXPECT_EQ(calls("glDrawElements"), 1u);
  EXPECT_EQ(frames.size(), 1u);
}

TEST_F(UiFrameTest, TargetsThatAreNotLoadedRectangleTexturesAreRefused) {
  const TextureResource loading(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External));
  const TextureResource cube = target(4, 4);
  // target() makes rectangles, so the cube is set afterwards: six faces of 4 x 4 pixels with four
  // bytes each are 384 bytes.
  set_kind(cube, TextureKind::Cube{4}, TexturePixelKind::RGBA8, 4 * 4 * 4 * 6);
  for (const TextureResource* t : {&loading, &cube}) {
    auto done = draw(*t);
    ASSERT_TRUE(done.is_err());
    EXPECT_THAT(done.error().message(), HasSubstr("invalid render target state"));
  }
  // draw() drops the calls of the round before, so this line sees the cube's alone. The statistics
  // below cover both refusals.
  EXPECT_EQ(calls("glDrawElements"), 0u);
  EXPECT_EQ(statistics, RenderPassStatistics{});
  // A refused target leaves no entry behind.
  EXPECT_EQ(frames.size(), 0u);
}

TEST_F(UiFrameTest, TheFrameSkipsInterfacesOnDemandWithoutRequestAndThoseWaitingForTheirTarget) {
  ui::UiContainer interfaces;
  auto plain = interfaces.add(ui::UserInterface());
  auto on_demand = interfaces.add(ui::UserInterface());
  auto waiting = interfaces.add(ui::UserInterface());
  for (auto h : {plain, on_demand, waiting})
    push_quad(const_cast<ui::DrawingContext&>(interfaces.try_get(h)->drawing_context()), Rectf(0, 0, 10, 10),
              Rectf(0, 0, 10, 10));
  // Such an interface is drawn when a redraw has been requested. A new one starts with a request,
  // which is why it appears in the first frame.
  interfaces.try_get_mut(on_demand)->set_draw_on_demand(true);
  interfaces.try_get_mut(waiting)->set_render_target(
      TextureResource(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External)));

  // Two frames are needed to see that the request is used up and that the message about the
  // waiting target is not repeated.
  for (int frame = 0; frame < 2; ++frame) {
    fake.clear_calls();
    ASSERT_TRUE(frames.render_user_interfaces(frame_context(), interfaces, manager, statistics).is_ok());
  }
  // The plain interface twice, the one on demand once for its first request.
  EXPECT_EQ(statistics.draw_calls, 3u);
  // Drawing uses up the request, while the interface that waits for its target keeps its own.
  EXPECT_FALSE(interfaces.try_get(on_demand)->need_redraw());
  EXPECT_TRUE(interfaces.try_get(waiting)->need_redraw()) << "drawn once its target is there";
  EXPECT_EQ(log.count("still loading"), 1u);
}

}  // namespace
}  // namespace tesmo
