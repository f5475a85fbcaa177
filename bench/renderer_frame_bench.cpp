// One 1280 x 720 frame of a generated block on llvmpipe: 2,000 boxes on a ground plate, ten point
// lights along the streets and the moon as a directional light with cascaded shadows, seen from
// a camera above the block. The whole frame is timed beside the G-buffer fill alone, the frame
// with each costly stage switched off (the difference is that stage's time), and the HDR chain
// and FXAA on their own. Every iteration ends with the GPU finished, so the figures are the
// rasteriser's too. Run with EGL_PLATFORM=surfaceless SDL_VIDEODRIVER=offscreen
// LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe.
#include <benchmark/benchmark.h>

#include <glm/gtc/quaternion.hpp>

#include <cstdio>
#include <random>

#include "core/task/task_pool.hpp"
#include "graphics/gl/gl.hpp"
#include "graphics/server.hpp"
#include "renderer/fxaa.hpp"
#include "renderer/frame_renderer.hpp"
#include "resource/io.hpp"
#include "resource/manager.hpp"
#include "scene/camera.hpp"
#include "scene/light/directional.hpp"
#include "scene/light/point.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/scene_record.hpp"
#include "scene/transform.hpp"

namespace tesmo {
namespace {

// Builds one fixed scene with its window, server and renderer, then times two kinds of work on it.
// The frame benchmarks go through with_settings, which draws whole frames under changed quality
// settings and puts the defaults back. The stage benchmarks reach into the render data an earlier
// whole frame made for the same scene handle and run a single stage against it. All of them share
// the one Block, so the first to run pays for building it before its timed loop. W and H size the
// window, the renderer, the observer and the viewports, and these have to agree.
constexpr std::uint32_t W = 1280, H = 720;

// The default rotation is the identity quaternion, with w first.
Transform placed(Vector3 position, Vector3 scale = Vector3(1.0f), UnitQuaternion rotation = UnitQuaternion(1, 0, 0, 0)) {
  return TransformBuilder().with_local_position(position).with_local_scale(scale).with_local_rotation(rotation).build();
}

// Members are destroyed in reverse order of declaration: the renderer goes first, then the scene,
// the manager and the server, and the window last. Keep the window and server above whatever uses
// them.
struct Block {
  Block() : manager(std::make_shared<FsResourceIo>(), std::make_shared<TaskPool>(1)) {
    GlServerOptions options;
    // Waiting for the display would round the frame time up to its refresh interval.
    options.vsync = false;
    options.window = {"bench", W, H, false, true};
    auto created = create_gl_graphics_server(std::move(options));
    if (created.is_err()) {
      std::fprintf(stderr, "no GL: %s\n", created.error().message().c_str());
      std::abort();
    }
    window = std::move(created.value().window);
    server = std::move(created.value().server);
    renderer = std::move(Renderer::create(server, W, H, manager)).value();

    // A fixed seed gives the same skyline on every run, so timings can be compared between runs.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> height(1.0f, 6.0f);
    // Every box, the plate included, shares this one surface and one material; only the transforms
    // differ.
    const SurfaceResource cube = new_surface_resource(SurfaceData::make_cube(Matrix4(1.0f)));
    const MaterialResource material = new_standard_material();
    auto add_box = [&](Vector3 position, Vector3 scale) {
      MeshBuilder(BaseBuilder().with_local_transform(placed(position, scale)))
          .with_surfaces({SurfaceBuilder(cube).with_material(material).build()})
          .build(scene.graph);
    };
    // The centre at y = -0.5 with a thickness of 1 puts the top at y = 0. It spans x from -60 to
    // 60 and z from -10 to 90, enough to lie under all the boxes.
    add_box({0, -0.5f, 40}, {120, 1, 100});  // the ground plate
    for (int i = 0; i < 2000; ++i) {
      const float h = height(random);
      // A grid of 50 columns by 40 rows at a pitch of 2.2, leaving gaps of 0.6 between boxes 1.6
      // wide. Centres run from x = -55 to 52.8 and z = 0 to 85.8; for example i = 123 is column
      // 23, row 2, at x = -4.4, z = 4.4. A centre at h / 2 stands the box on the plate whatever
      // its height.
      add_box({float(i % 50) * 2.2f - 55.0f, h / 2, float(i / 50) * 2.2f}, {1.6f, h, 1.6f});
    }
    // Two rows of five: x from -16 to 16 in steps of 8, at z = 6 and z = 16.
    for (int i = 0; i < 10; ++i)
      PointLightBuilder(BaseLightBuilder(BaseBuilder().with_local_transform(
                            placed({float(i % 5) * 8.0f - 16.0f, 3.0f, 6.0f + float(i / 5) * 10.0f}))))
          .with_radius(8.0f)
          .build(scene.graph);
    DirectionalLightBuilder(BaseLightBuilder(BaseBuilder().with_local_transform(
                                placed({0, 30, 0}, Vector3(1.0f), glm::angleAxis(glm::radians(60.0f), Vector3(1, 0, 0))))))
        .build(scene.graph);
    // Turning +Z by 28 degrees about X tilts it downwards; from height 14 that ray meets the
    // ground about 26 units ahead, near z = 14, among the front rows.
    CameraBuilder(BaseBuilder().with_local_transform(
                      placed({0, 14, -12}, Vector3(1.0f), glm::angleAxis(glm::radians(28.0f), Vector3(1, 0, 0)))))
        .build(scene.graph);
    // Runs once all nodes are in the graph. Nothing moves afterwards, so the frames are drawn
    // without another update.
    scene.graph.update(Vector2(W, H), 0.0f, GraphUpdateOptions{});
    frame();  // compiles the shaders and makes the render data
  }

  void frame() {
    // The pair {0, 1} is the key under which the renderer files this scene's render data. The
    // stage benchmarks look it up with the same pair, so change them together.
    const Renderer::SceneEntry entry{{0, 1}, &scene};
    auto drawn = renderer->render_frame(std::span(&entry, 1), manager, 0.0f);
    if (drawn.is_err()) {
      std::fprintf(stderr, "frame failed: %s\n", drawn.error().message().c_str());
      std::abort();
    }
    // GL calls may return before the drawing is done; without this wait an iteration would time
    // little more than submission.
    server->finish();
  }

  GlWindow window;
  SharedGraphicsServer server;
  ResourceManager manager;
  Scene scene;
  std::unique_ptr<Renderer> renderer;
};

Block& block() {
  // The benchmark library may call a function several times to settle the iteration count, and a
  // static keeps the scene from being rebuilt each time.
  static Block b;
  return b;
}

// The change is a plain function pointer, so the lambdas passed in cannot capture anything. It
// edits a default QualitySettings, and each variant therefore differs from the default only in
// what it sets.
void with_settings(benchmark::State& state, void (*change)(QualitySettings&)) {
  Block& b = block();
  QualitySettings settings;
  change(settings);
  (void)b.renderer->set_quality_settings(settings);
  // One untimed frame lets the renderer absorb the new settings before measuring starts.
  b.frame();
  for (auto _ : state) b.frame();
  (void)b.renderer->set_quality_settings(QualitySettings{});
  state.counters["draws"] = double(b.renderer->statistics().geometry.draw_calls);
}

void BM_Frame(benchmark::State& state) {
  // Changes nothing but takes the same route as the variants, so subtracting their times from this
  // one is fair.
  with_settings(state, [](QualitySettings&) {});
}
void BM_FrameWithoutShadows(benchmark::State& state) {
  with_settings(state, [](QualitySettings& s) {
    // All three kinds go off together, so the difference covers the moon's cascades and the point
    // light shadows; the block has no spot lights.
    s.csm_settings.enabled = false;
    s.point_shadows_enabled = false;
    s.spot_shadows_enabled = false;
  });
}
void BM_FrameWithoutSsao(benchmark::State& state) {
  with_settings(state, [](QualitySettings& s) { s.use_ssao = false; });
}
void BM_FrameWithoutLightScatter(benchmark::State& state) {
  with_settings(state, [](QualitySettings& s) { s.light_scatter_enabled = false; });
}
void BM_FrameWithoutBloomAndFxaa(benchmark::State& state) {
  with_settings(state, [](QualitySettings& s) {
    s.use_bloom = false;
    s.fxaa = false;
  });
}

// The G-buffer pass alone: the bundles collected for the camera and drawn with their decals.
void BM_GBufferFill(benchmark::State& state) {
  Block& b = block();
  Renderer& r = *b.renderer;
  // The lookup relies on the frame drawn by Block's constructor. The cast is there because the
  // container is reached through a const path while filling the G-buffer modifies it.
  RenderDataContainer& data = const_cast<RenderDataContainer&>(r.scene_render_data({0, 1})->scene_data);
  // Taken once, since the camera does not move.
  const Observer observer =
      ObserversCollection::from_scene(b.scene.graph, Vector2(W, H)).cameras.at(0);
  UniformMemoryAllocator memory(b.server->capabilities());
  UniformBufferCache buffers(b.server);
  DynamicSurfaceCache dynamic;
  const QualitySettings settings;
  for (auto _ : state) {
    // These three are emptied each iteration, as for a new frame; otherwise they would pile up
    // data from earlier iterations.
    memory.clear();
    buffers.reset_for_frame();
    dynamic.clear_all();
    // Collecting is inside the timed loop, so the figure includes the processor's walk over the
    // graph as well as the drawing.
    const RenderDataBundleStorage storage = RenderDataBundleStorage::collect(
        b.scene.graph, observer.render_mask, 0.0f, observer.observer_info, ImmutableString("GBuffer"), true, dynamic);
    auto filled = data.gbuffer().fill(GBufferRenderContext{
        .server = *b.server,
        .observer = observer.observer_info,
        .geometry_cache = r.geometry_cache(),
        .bundle_storage = storage,
        .texture_cache = r.texture_cache(),
        .shader_cache = r.shader_cache(),
        .renderer_resources = r.renderer_resources(),
        .quality_settings = settings,
        .graph = b.scene.graph,
        .uniform_buffer_cache = buffers,
        .uniform_memory_allocator = memory,
        .resource_manager = b.manager,
    });
    benchmark::DoNotOptimize(filled.is_ok());
    b.server->finish();
  }
}

void BM_HdrChain(benchmark::State& state) {
  Block& b = block();
  Renderer& r = *b.renderer;
  RenderDataContainer& data = const_cast<RenderDataContainer&>(r.scene_render_data({0, 1})->scene_data);
  UniformBufferCache buffers(b.server);
  const QualitySettings settings;
  const std::optional<ColorGradingLut> no_lut;
  for (auto _ : state) {
    buffers.reset_for_frame();
    // Reads the HDR image already held in the render data, so no scene is drawn here, and writes
    // to LDR target 0. Colour grading is left out by both the empty table and the flag.
    auto drawn = data.hdr_renderer().render(HdrRenderContext{.viewport = {0, 0, int(W), int(H)},
                                                             .server = *b.server,
                                                             .hdr_scene_frame = data.hdr_frame_texture(),
                                                             .ldr_dest_framebuf = *data.ldr_temp_frame_buffer(0),
                                                             .color_grading_lut = no_lut,
                                                             .color_grading_enabled = false,
                                                             .exposure = AutoExposure{},
                                                             .adaptation_speed = 0.016f,
                                                             .quality_settings = settings,
                                                             .texture_cache = r.texture_cache(),
                                                             .resource_manager = b.manager,
                                                             .uniform_buffer_cache = buffers,
                                                             .renderer_resources = r.renderer_resources()});
    benchmark::DoNotOptimize(drawn.is_ok());
    b.server->finish();
  }
}

void BM_Fxaa(benchmark::State& state) {
  Block& b = block();
  Renderer& r = *b.renderer;
  const RenderDataContainer& data = r.scene_render_data({0, 1})->scene_data;
  UniformBufferCache buffers(b.server);
  for (auto _ : state) {
    buffers.reset_for_frame();
    // Reads LDR texture 0 and writes to target 1, because a pass must not sample the texture it is
    // drawing into.
    auto drawn = FxaaRenderer::render(*b.server, {0, 0, int(W), int(H)}, data.ldr_temp_texture(0),
                                      *data.ldr_temp_frame_buffer(1), buffers, r.renderer_resources());
    benchmark::DoNotOptimize(drawn.is_ok());
    b.server->finish();
  }
}

// Each benchmark repeats until it has run for at least two seconds, which evens out frames that
// take many milliseconds each.
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FrameWithoutShadows)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FrameWithoutSsao)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FrameWithoutLightScatter)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FrameWithoutBloomAndFxaa)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GBufferFill)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HdrChain)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Fxaa)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace tesmo
