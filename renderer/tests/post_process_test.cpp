// The pieces of the picture's last passes that are plain values: the histogram measure of a
// frame's luminance, the fisheye strength's text, the tone map's stencil bit as its shader states
// it, the debug lines' vertex lists, and the HDR chain's draws and adaptation turns over the
// recording GL fake.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "material/shader/shader.hpp"
#include "renderer/debug_renderer.hpp"
#include "renderer/frame_matrix.hpp"
#include "renderer/hdr/hdr_renderer.hpp"
#include "renderer/hdr/luminance/histogram.hpp"
#include "renderer/quality_settings.hpp"
#include "renderer/renderer_resources.hpp"
#include "renderer/shader_numbers.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/cache/uniform_memory.hpp"
#include "renderer/testing/fake_server.hpp"

namespace tesmo {
namespace {

using ::testing::ElementsAre;

TEST(Histogram, AverageOfTheFullestBins) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<float> values;
    float expected;
  };
  std::vector<float> uniform(4096, 0.5f);
  // One bin of two values and five of one: the five fullest are the pair and the first four
  // singles (ties go to the earlier bin), so 0.5 is left out.
  std::vector<float> ties{0.9f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.9f};
  const Case cases[] = {
      {"all equal", uniform, 0.5f},
      {"ties", ties, (0.9f + 0.9f + 0.1f + 0.2f + 0.3f + 0.4f) / 6.0f},
      // Negative values and NaN share the first bin with the zeros; the mean then is NaN.
      {"first bin", {-1.0f, 0.0f, 0.0f}, -1.0f / 3.0f},
      // Past the last bin: counted into it rather than lost.
      {"bright", {5.0f, 5.0f, 7.0f}, 17.0f / 3.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(HistogramLuminanceEvaluator{}.average_luminance(c.values), c.expected) << c.name;
  EXPECT_TRUE(std::isnan(HistogramLuminanceEvaluator{}.average_luminance(std::vector<float>{nan, 0.25f})));
  EXPECT_TRUE(std::isnan(HistogramLuminanceEvaluator{.top_bins = 0}.average_luminance(uniform)));
}

// The pass that marks the tone map's blocks states the stencil bit in its draw parameters, which
// take no #define: it must be the bit the tone map's two draws test and clear.
TEST(ToneMapStencilBit, TheBloomMarksPassSetsTheBitTheToneMapTests) {
  const std::optional<std::string_view> text = renderer_shader_text("hdr_map.shader");
  ASSERT_TRUE(text);
  auto shader = Shader::from_string(*text);
  ASSERT_TRUE(shader.is_ok()) << shader.error().text();
  const auto& passes = shader.value().definition.passes;
  const auto marks = std::find_if(passes.begin(), passes.end(), [](const auto& p) { return p.name == "BloomMarks"; });
  ASSERT_NE(marks, passes.end());
  const DrawParameters& params = marks->draw_parameters;
  ASSERT_TRUE(params.stencil_test);
  EXPECT_EQ(params.stencil_test->ref_value, TONE_MAP_BLOOM_BIT);
  EXPECT_EQ(params.stencil_op.write_mask, TONE_MAP_BLOOM_BIT);
  EXPECT_EQ(params.stencil_op.zpass, StencilAction::Replace);
}

TEST(Fisheye, TheTextIsTheWholeDecimalGrammar) {
  struct Case {
    const char* text;
    float expected;
  };
  for (const Case& c : {Case{"0.22", 0.22f}, Case{"+0.22", 0.22f}, Case{".22", 0.22f}, Case{"2.2e-1", 0.22f},
                        Case{"-0.1", -0.1f}, Case{" 0.22", 0.0f}, Case{"0,22", 0.0f}, Case{"", 0.0f},
                        Case{"0.22 ", 0.0f}, Case{"abc", 0.0f}})
    EXPECT_EQ(parse_fisheye_strength(c.text), c.expected) << '"' << c.text << '"';
  EXPECT_EQ(parse_fisheye_strength("INF"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(parse_fisheye_strength(nullptr), 0.0f);
}

class PostProcessTest : public test::FakeServerTest {
 protected:
  void SetUp() override {
    auto created = RendererResources::create(server());
    ASSERT_TRUE(created.is_ok());
    resources.emplace(std::move(created).value());
    buffers.emplace(server_);
    fake.clear_calls();
  }
  void TearDown() override {
    target.reset();
    frame.reset();
    buffers.reset();
    resources.reset();
  }
  // The chain's arguments over a 16 x 8 HDR frame into the window, manual exposure 2.
  HdrRenderContext hdr_context(IRect viewport, const QualitySettings& settings) {
    frame = server().create_2d_render_target("Frame", PixelKind::RGBA16F, 16, 8).value();
    target = server().back_buffer();
    return HdrRenderContext{.viewport = viewport,
                            .server = server(),
                            .hdr_scene_frame = frame,
                            .ldr_dest_framebuf = *target,
                            .color_grading_lut = no_lut,
                            .color_grading_enabled = true,
                            .exposure = manual_exposure(2.0f),
                            .adaptation_speed = 0.5f,
                            .quality_settings = settings,
                            .texture_cache = textures,
                            .resource_manager = manager,
                            .uniform_buffer_cache = *buffers,
                            .renderer_resources = *resources};
  }

  std::optional<RendererResources> resources;
  std::optional<UniformBufferCache> buffers;
  TextureCache textures;
  std::shared_ptr<GpuTexture> frame;
  std::shared_ptr<GpuFrameBuffer> target;
  const std::optional<ColorGradingLut> no_lut;
};

TEST_F(PostProcessTest, DebugLinesBecomeVertexPairs) {
  auto debug = DebugRenderer::create(server());
  ASSERT_TRUE(debug.is_ok());
  const Color red{255, 0, 0, 255}, green{0, 255, 0, 128};
  const std::vector<Line> lines{{Vector3(0), Vector3(1), red}, {Vector3(2), Vector3(3), green},
                                {Vector3(4), Vector3(5), red}};
  debug.value().set_lines(lines);
  EXPECT_EQ(debug.value().vertices().size(), 6u);
  EXPECT_THAT(debug.value().line_indices(),
              ElementsAre(std::array<std::uint32_t, 2>{0, 1}, std::array<std::uint32_t, 2>{2, 3},
                          std::array<std::uint32_t, 2>{4, 5}));
  EXPECT_EQ(debug.value().vertices()[3].color, (std::array<std::uint8_t, 4>{0, 255, 0, 128}));
  EXPECT_EQ(debug.value().vertices()[3].position, Vector3(3));

  // No lines still make one (empty) draw.
  debug.value().set_lines({});
  auto back = server().back_buffer();
  auto drawn = debug.value().render(server(), *buffers, {0, 0, 8, 8}, *back, Matrix4(1.0f), *resources);
  ASSERT_TRUE(drawn.is_ok());
  EXPECT_EQ(drawn.value().draw_calls, 1u);
}

TEST_F(PostProcessTest, HdrChainDrawsAndAlternatesItsAdaptationBuffers) {
  struct Case {
    bool bloom;
    LuminanceCalculationMethod method;
    std::uint64_t draws;
  };
  // With bloom, one more: the blocks it wrote zeroed after the tone map.
  for (const Case& c : {Case{false, LuminanceCalculationMethod::DownSampling, 9},
                        Case{true, LuminanceCalculationMethod::DownSampling, 15},
                        Case{false, LuminanceCalculationMethod::Histogram, 3},
                        Case{true, LuminanceCalculationMethod::Histogram, 9}}) {
    auto hdr = HdrRenderer::create(server(), 16, 8);
    ASSERT_TRUE(hdr.is_ok());
    QualitySettings settings;
    settings.use_bloom = c.bloom;
    settings.hdr_luminance_calculation = c.method;
    const HdrRenderContext context = hdr_context({0, 0, 16, 8}, settings);
    fake.clear_calls();
    auto first = hdr.value().render(context);
    ASSERT_TRUE(first.is_ok()) << first.error().message();
    EXPECT_EQ(first.value().draw_calls, c.draws);
    EXPECT_EQ(calls("glDrawElements"), c.draws);
    EXPECT_TRUE(hdr.value().adaptation_chain().swap);
    ASSERT_TRUE(hdr.value().render(context).is_ok());
    EXPECT_FALSE(hdr.value().adaptation_chain().swap);
  }
}

// Full-screen passes read eight-bit targets through the nearest filter only where they read
// them at their texels' centres.
TEST_F(PostProcessTest, TexelCentresAreReadOverTheWholeRectangleOfAnEightBitTexture) {
  struct Case {
    const char* name;
    PixelKind kind;
    IRect viewport;
    bool centres;
  };
  for (const Case& c : {Case{"whole", PixelKind::RGBA8, {0, 0, 16, 8}, true},
                        Case{"three channels", PixelKind::RGB8, {0, 0, 16, 8}, true},
                        Case{"moved", PixelKind::RGBA8, {1, 0, 16, 8}, false},
                        Case{"narrower", PixelKind::RGBA8, {0, 0, 8, 8}, false},
                        Case{"wider", PixelKind::RGBA8, {0, 0, 32, 8}, false},
                        Case{"half floats", PixelKind::RGBA16F, {0, 0, 16, 8}, false},
                        Case{"ten bits", PixelKind::RGB10A2, {0, 0, 16, 8}, false},
                        Case{"srgb", PixelKind::SRGBA8, {0, 0, 16, 8}, false}}) {
    auto texture = server().create_2d_render_target("Picture", c.kind, 16, 8).value();
    EXPECT_EQ(reads_texel_centres(c.viewport, *texture), c.centres) << c.name;
  }
  GpuTextureDescriptor cube;
  cube.kind = GpuTextureKind::cube(8);
  cube.pixel_kind = PixelKind::RGBA8;
  EXPECT_FALSE(reads_texel_centres({0, 0, 8, 8}, *server().create_texture(cube).value()));
}

// Render data that no frame exposes automatically draws no measure or adaptation of the
// luminance under a manual exposure; an automatic one draws them all the same.
TEST_F(PostProcessTest, ManualExposureWithoutLaterReadersDrawsOnlyBloomAndToneMap) {
  struct Case {
    bool automatic;
    bool bloom;
    std::uint64_t draws;
  };
  for (const Case& c : {Case{false, true, 7}, Case{false, false, 1}, Case{true, true, 15}, Case{true, false, 9}}) {
    auto hdr = HdrRenderer::create(server(), 16, 8);
    ASSERT_TRUE(hdr.is_ok());
    QualitySettings settings;
    settings.use_bloom = c.bloom;
    HdrRenderContext context = hdr_context({0, 0, 16, 8}, settings);
    context.adaptation_read_later = false;
    if (c.automatic) context.exposure = Exposure(AutoExposure{0.1f, 2.0f});
    fake.clear_calls();
    auto drawn = hdr.value().render(context);
    ASSERT_TRUE(drawn.is_ok()) << drawn.error().message();
    EXPECT_EQ(drawn.value().draw_calls, c.draws) << c.automatic << c.bloom;
    EXPECT_EQ(calls("glDrawElements"), c.draws);
    EXPECT_EQ(hdr.value().adaptation_chain().swap, c.automatic);
  }
}

TEST_F(PostProcessTest, AZeroViewportSkipsTheChainOnce) {
  auto hdr = HdrRenderer::create(server(), 16, 8);
  ASSERT_TRUE(hdr.is_ok());
  const QualitySettings settings;
  const HdrRenderContext context = hdr_context({0, 0, 0, 8}, settings);
  fake.clear_calls();
  for (int i = 0; i < 2; ++i) {
    auto drawn = hdr.value().render(context);
    ASSERT_TRUE(drawn.is_ok());
    EXPECT_EQ(drawn.value().draw_calls, 0u);
  }
  EXPECT_EQ(calls("glDrawElements"), 0u);
  EXPECT_EQ(log.count("zero size"), 1u);
}

}  // namespace
}  // namespace tesmo
