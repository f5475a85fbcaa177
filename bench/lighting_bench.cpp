// The lighting stage of one 1280 x 720 observer frame on the software rasteriser: a generated
// block of 400 boxes on a ground plane, its G-buffer filled once per iteration, then lit by
// ten point lights, ten spot lights or the sun, with and without their shadow maps (the
// renderer's default map sizes), and with ambient occlusion. BM_GBufferFill is the fill alone,
// to set the lighting beside it. Items are frames.
#include <benchmark/benchmark.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/task/task_pool.hpp"
#include "graphics/gl/gl.hpp"
#include "graphics/gl/server.hpp"
#include "renderer/bundle/bundle_drawing.hpp"
#include "renderer/lighting/tests/lighting_rig.hpp"
#include "renderer/testing/test_nodes.hpp"
#include "resource/io.hpp"
#include "scene/pivot.hpp"
#include "scene/transform.hpp"

namespace tesmo {
namespace {

// Used for the rig's targets, the viewport and the depth copy alike, so these agree in size.
constexpr std::uint32_t W = 1280, H = 720;

// Holds the window, the renderer's parts and the scene for the whole program. Each frame is a fill
// followed by a light; the constructor does everything that should not be timed.
struct Bench {
  Bench() : manager(std::make_shared<FsResourceIo>(), std::make_shared<TaskPool>(1)) {
    GlServerOptions options;
    // With vsync on, a frame's time could be held to the display's refresh.
    options.vsync = false;
    options.window = {"lighting bench", 64, 64, false, true};
    auto created = create_gl_graphics_server(std::move(options)).value();
    window = std::move(created.window);
    server = std::move(created.server);
    // The optionals from here on are filled in the constructor's body, because they need the
    // server, which exists only once the window has been created.
    resources.emplace(RendererResources::create(*server).value());
    memory.emplace(server->capabilities());
    buffers.emplace(server);
    lighting.emplace(DeferredLightRenderer::create(*server).value());
    rig.emplace(server, W, H);
    rig->look(Vector3(0, 12, 14), Vector3(0, 0, -10));
    material = MaterialResource(UntypedResource::new_embedded(std::make_unique<Material>(Material::standard())));
    PivotBuilder(BaseBuilder()).build(graph);
    const SurfaceResource cube = new_surface_resource(SurfaceData::make_cube(Matrix4(1.0f)));
    // Turning by 90 degrees about x takes the xy plane to the xz plane, which lays the quad flat
    // as the ground at y = 0.
    add(new_surface_resource(SurfaceData::make_quad(Matrix4(1.0f))), Vector3(0, 0, -10),
        glm::angleAxis(glm::radians(90.0f), Vector3(1, 0, 0)), Vector3(60.0f));
    // Twenty rows of twenty boxes, 2 apart: x runs from -20 to 18 and z from 0 to -38. All of them
    // share one cube surface.
    for (int i = 0; i < 400; ++i) {
      // Heights run from 1 to 5: box 1 gets 1 + 7 % 5 = 3. Its centre is then placed at 1.5, half
      // its height, so that it stands on the ground.
      const float height = 1.0f + static_cast<float>((i * 7) % 5);
      add(cube, Vector3(static_cast<float>(i % 20) * 2.0f - 20.0f, height * 0.5f, -static_cast<float>(i / 20) * 2.0f),
          UnitQuaternion(1, 0, 0, 0), Vector3(1.0f, height, 1.0f));
    }
    // Brings the nodes' transforms up to date once. fill collects from the graph without updating
    // it, so a node added or moved later would need another update.
    graph.update(Vector2(1.0f), 0.0f, GraphUpdateOptions{});
  }

  // Adds one drawable node with the shared material, which must therefore be set before the first
  // call.
  void add(const SurfaceResource& surface, Vector3 position, UnitQuaternion rotation, Vector3 scale) {
    BaseBuilder base;
    base.with_local_transform(
        TransformBuilder().with_local_position(position).with_local_rotation(rotation).with_local_scale(scale).build());
    graph.add_node(Node::make(test::TestDrawer(base.build_base(), surface, material)));
  }

  // Draws the scene into the G-buffer and readies the HDR target for light. The per-frame memory,
  // buffers and dynamic surfaces are emptied first, so that one iteration does not build on what
  // the last one left.
  void fill() {
    memory->clear();
    buffers->reset_for_frame();
    rig->dynamic_surfaces.clear_all();
    const IRect viewport{0, 0, static_cast<int>(W), static_cast<int>(H)};
    rig->gbuffer->clear(viewport, Rgba8{0, 0, 0, 0}, 1.0f, 0);
    // The same pass name goes to the collection and to the drawing context; the bundles gathered
    // for a pass are drawn under that pass.
    const ImmutableString& pass = render_pass_names().gbuffer;
    const auto storage =
        RenderDataBundleStorage::collect(graph, UINT32_MAX, 0.0f, rig->observer.info, pass, false, rig->dynamic_surfaces);
    const Vector3 origin(0.0f);
    // The predicate below accepts each bundle, so nothing collected is left out of the draw.
    const BundleRenderContext context{textures, pass, *rig->gbuffer, *memory, manager, origin, *resources, viewport,
                                      nullptr, Color{0, 0, 0, 255}, false};
    (void)storage.draw_bundles(*server, geometry, shaders, context, [](const RenderDataBundle&) { return true; },
                               std::nullopt)
        .value();
    // The depth buffer is brought over to the HDR target before that target is cleared. The clear
    // passes no depth value, so the copied depth stays for the lighting to test against.
    rig->gbuffer->blit_to(*rig->hdr, 0, 0, W, H, 0, 0, W, H, false, true, true);
    rig->hdr->clear(viewport, Rgba8{0, 0, 0, 0}, std::nullopt, 0);
  }

  // Lights what fill has just left in the rig's targets, so it must follow a fill. The context is
  // made anew each time, because run changes the rig's lights and settings between benchmarks.
  void light() {
    DeferredLightingContext context = rig->context(manager, *resources, textures, geometry, shaders, *memory, *buffers, graph);
    benchmark::DoNotOptimize(lighting->render(context).value());
  }

  // Members are destroyed in reverse order, so the graph, the caches and the renderer go while the
  // server and its window still exist. Keep these two first.
  GlWindow window;
  SharedGraphicsServer server;
  ResourceManager manager;
  std::optional<RendererResources> resources;
  std::optional<UniformMemoryAllocator> memory;
  std::optional<UniformBufferCache> buffers;
  // fill does not clear these three caches, so what one frame puts into them remains for later
  // frames and later benchmarks.
  TextureCache textures;
  GeometryCache geometry;
  ShaderCache shaders;
  std::optional<DeferredLightRenderer> lighting;
  std::optional<test::LightingRig> rig;
  MaterialResource material;
  Graph graph;
};

// Built on first use, so the window opens only when a benchmark of this file runs. The one
// instance is shared by them all.
Bench& bench() {
  static Bench b;
  return b;
}

// Kind 0 makes point lights, 2 makes the sun, and other values make spots; run handles negative
// kinds before calling this.
std::vector<LightSource> lights(int kind, bool shadows) {
  std::vector<LightSource> out;
  if (kind == 2) {
    out.push_back(test::directional_light(glm::normalize(Vector3(0.3f, -1.0f, -0.2f))));
  } else {
    for (int i = 0; i < 10; ++i) {
      // Two rows of five lights at height 6, just above the tallest box. Light 7 has i % 5 = 2 and
      // i / 5 = 1, so it hangs at (0, 6, -18).
      const Vector3 position(static_cast<float>(i % 5) * 8.0f - 16.0f, 6.0f, -static_cast<float>(i / 5) * 14.0f - 4.0f);
      out.push_back(kind == 0 ? test::point_light(position, 9.0f)
                              : test::spot_light(position, Vector3(0, -1, 0), 1.0f, 12.0f));
    }
  }
  for (LightSource& light : out) light.cast_shadows = shadows;
  return out;
}

// Sets the lights, the occlusion switch and the shadow distances on each call, since the shared
// bench keeps the values of the benchmark before. A negative kind means no light sources.
void run(benchmark::State& state, int kind, bool shadows, bool ssao) {
  Bench& b = bench();
  b.rig->storage.light_sources = kind < 0 ? std::vector<LightSource>{} : lights(kind, shadows);
  b.rig->settings.use_ssao = ssao;
  // The camera stands within every spot and point shadow distance.
  b.rig->settings.spot_shadows_distance = b.rig->settings.point_shadows_distance = 60.0f;
  for (auto _ : state) {
    b.fill();
    b.light();
    // Waits for the submitted GL work to end; otherwise the loop could time little more than the
    // issuing of commands.
    b.server->finish();
  }
  state.SetItemsProcessed(state.iterations());
}

// Runs the same fill and wait as run but no lighting, so its time can be subtracted from the
// others'.
void BM_GBufferFill(benchmark::State& state) {
  Bench& b = bench();
  for (auto _ : state) {
    b.fill();
    b.server->finish();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GBufferFill)->Unit(benchmark::kMillisecond);

// With neither lights nor occlusion this is the base cost of the lighting stage, against which the
// benchmarks below show what each addition costs.
void BM_AmbientOnly(benchmark::State& s) { run(s, -1, false, false); }
void BM_AmbientWithSsao(benchmark::State& s) { run(s, -1, false, true); }
void BM_TenPointLights(benchmark::State& s) { run(s, 0, false, false); }
void BM_TenPointLightsShadowed(benchmark::State& s) { run(s, 0, true, false); }
void BM_TenSpotLights(benchmark::State& s) { run(s, 1, false, false); }
void BM_TenSpotLightsShadowed(benchmark::State& s) { run(s, 1, true, false); }
void BM_SunWithCascades(benchmark::State& s) { run(s, 2, true, false); }
BENCHMARK(BM_AmbientOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AmbientWithSsao)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenPointLights)->Unit(benchmark::kMillisecond);
// A fixed count of three frames keeps the slow shadowed runs short, in place of the library
// choosing a count by elapsed time.
BENCHMARK(BM_TenPointLightsShadowed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TenSpotLights)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenSpotLightsShadowed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SunWithCascades)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tesmo
