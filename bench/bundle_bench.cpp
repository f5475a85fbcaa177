// A frame's render bundles: 10,000 mesh nodes in 100 groups of one surface and one material,
// collected from the graph into 100 bundles of 100 instances, then written as the bundle step
// writes them (the pass blocks, each bundle's material group and light data, the instances'
// blocks or, for runs of rigid instances, their matrices) into uniform memory and uploaded to the
// recording GL fake, so the figures are the CPU side only. The standard shader's program set is
// compiled first, as a drawn frame has it: its G-buffer pass draws instanced, so runs are
// written. Items are instances: the time per item is the time per instance.
#include <benchmark/benchmark.h>

#include <glm/gtc/matrix_transform.hpp>

#include "core/task/task_pool.hpp"
#include "graphics/fake/fake_gl.hpp"
#include "graphics/server.hpp"
#include "renderer/bundle/bundle_drawing.hpp"
#include "renderer/cache/shader_cache.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/renderer_resources.hpp"
#include "resource/manager.hpp"
#include "resource/io.hpp"
#include "scene/graph/graph.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/pivot.hpp"
#include "scene/transform.hpp"

namespace tesmo {
namespace {

constexpr int GROUPS = 100, PER_GROUP = 100, INSTANCES = GROUPS * PER_GROUP;

struct Frame {
  Frame() {
    PivotBuilder(BaseBuilder()).build(graph);
    for (int g = 0; g < GROUPS; ++g) {
      const SurfaceResource surface = new_surface_resource(SurfaceData::make_cube(Matrix4(1.0f)));
      MaterialResource material(UntypedResource::new_embedded(std::make_unique<Material>(Material::standard())));
      (void)material.data_ref().get_mut().set_property("diffuseColor", MaterialColor(Color{200, 10, 10, 255}));
      for (int i = 0; i < PER_GROUP; ++i) {
        BaseBuilder base;
        base.with_local_transform(
            TransformBuilder().with_local_position({float(g % 10) * 3 - 15, float(i % 10) * 3 - 15, -20.0f - g / 10 - i / 10}).build());
        MeshBuilder(std::move(base)).with_surfaces({SurfaceBuilder(surface).with_material(material).build()}).build(graph);
      }
    }
    graph.update(Vector2(1280, 720), 0.0f, GraphUpdateOptions{});
    if (!shaders.get(*server, Material::standard().shader)) std::abort();
    observer.view_matrix = Matrix4(1.0f);
    observer.projection_matrix = glm::perspective(glm::radians(90.0f), 16.0f / 9.0f, 0.1f, 100.0f);
    observer.view_projection_matrix = observer.projection_matrix;
    observer.z_near = 0.1f;
    observer.z_far = 100.0f;
  }

  RenderDataBundleStorage collect() {
    dynamic.clear_all();
    return RenderDataBundleStorage::collect(graph, UINT32_MAX, 0.0f, observer, render_pass_names().gbuffer, true, dynamic);
  }

  void write(const RenderDataBundleStorage& storage) {
    memory.clear();
    const Vector3 light(0.0f);
    const BundleRenderContext context{textures, render_pass_names().gbuffer, *target, memory, manager, light, resources,
                                      IRect{0, 0, 1280, 720}, nullptr, Color{255, 255, 255, 255}, false};
    benchmark::DoNotOptimize(write_light_blocks(storage, context));
    const Matrix4 view_projection = observer.projection_matrix * observer.view_matrix;
    for (const RenderDataBundle& bundle : storage.bundles)
      benchmark::DoNotOptimize(bundle.write_instance_data(view_projection, context, &shaders));
    if (memory.upload(*server).is_err()) std::abort();
    fake.clear_calls();
  }

  FakeGl fake;
  SharedGraphicsServer server = fake.make_server();
  RendererResources resources = RendererResources::create(*server).value();
  std::shared_ptr<GpuFrameBuffer> target = server->back_buffer();
  UniformMemoryAllocator memory{server->capabilities()};
  ResourceManager manager{std::make_shared<FsResourceIo>(), std::make_shared<TaskPool>(1)};
  TextureCache textures;
  ShaderCache shaders;
  DynamicSurfaceCache dynamic;
  Graph graph;
  ObserverInfo observer;
};

Frame& frame() {
  static Frame f;
  return f;
}

void check(benchmark::State& state, const RenderDataBundleStorage& storage) {
  std::size_t instances = 0;
  for (const RenderDataBundle& bundle : storage.bundles) instances += bundle.instances.size();
  if (storage.bundles.size() != GROUPS || instances != INSTANCES) state.SkipWithError("the scene is not all in view");
}

void BM_CollectBundles(benchmark::State& state) {
  Frame& f = frame();
  check(state, f.collect());
  for (auto _ : state) benchmark::DoNotOptimize(f.collect());
  state.SetItemsProcessed(state.iterations() * INSTANCES);
}
BENCHMARK(BM_CollectBundles)->Unit(benchmark::kMicrosecond);

void BM_WriteBundles(benchmark::State& state) {
  Frame& f = frame();
  const RenderDataBundleStorage storage = f.collect();
  check(state, storage);
  for (auto _ : state) f.write(storage);
  state.SetItemsProcessed(state.iterations() * INSTANCES);
}
BENCHMARK(BM_WriteBundles)->Unit(benchmark::kMicrosecond);

void BM_CollectAndWriteBundles(benchmark::State& state) {
  Frame& f = frame();
  for (auto _ : state) f.write(f.collect());
  state.SetItemsProcessed(state.iterations() * INSTANCES);
}
BENCHMARK(BM_CollectAndWriteBundles)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tesmo
