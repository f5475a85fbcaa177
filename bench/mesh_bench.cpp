// Mesh geometry: a 256 x 256 sphere generated with tangents, the tangent pass alone on it, and
// dynamic batching of 10,000 small meshes into per-frame geometry.
#include <benchmark/benchmark.h>

#include "core/hash.hpp"
#include "scene/graph/graph.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/render_data.hpp"

namespace {

using namespace tesmo;

void BM_SphereWithTangents(benchmark::State& state) {
  for (auto _ : state) {
    SurfaceData sphere = SurfaceData::make_sphere(256, 256, 1.0f, Matrix4(1.0f));
    benchmark::DoNotOptimize(sphere.vertex_buffer.raw_data().data());
  }
  state.counters["vertices"] = static_cast<double>(SurfaceData::make_sphere(256, 256, 1.0f, Matrix4(1.0f)).vertex_buffer.vertex_count());
}
BENCHMARK(BM_SphereWithTangents)->Unit(benchmark::kMillisecond);

void BM_TangentPassOfTheSphere(benchmark::State& state) {
  SurfaceData sphere = SurfaceData::make_sphere(256, 256, 1.0f, Matrix4(1.0f));
  for (auto _ : state) {
    auto r = sphere.calculate_tangents();
    benchmark::DoNotOptimize(r.is_ok());
  }
}
BENCHMARK(BM_TangentPassOfTheSphere)->Unit(benchmark::kMillisecond);

// The renderer's merging rule for generated geometry, enough to drive the meshes' writers.
class FrameStorage final : public RenderDataStorage {
 public:
  void push_triangles(DynamicSurfaceCache& cache, std::span<const VertexAttributeDescriptor> layout,
                      const MaterialResource& material, RenderPath render_path, uint64_t sort_index, Handle<Node>,
                      TriangleWriter writer, std::optional<AxisAlignedBoundingBox>) override {
    (void)sort_index;  // one bundle for the whole frame, as for meshes at one depth
    uint64_t key = hash_vertex_descriptors(layout, resource_identity_word(material.untyped()));
    key = fx_mix(key, static_cast<uint64_t>(render_path));
    SurfaceResource surface = cache.get_or_create(key, layout);
    auto data = surface.data_ref();
    SurfaceData& target = data.get_mut();
    writer(target.vertex_buffer, target.geometry_buffer);
  }
  void push(const SurfaceResource&, const MaterialResource&, RenderPath, uint64_t, SurfaceInstanceData) override {
    ++instances;
  }
  size_t instances = 0;
};

void BM_DynamicBatchingOf10000Meshes(benchmark::State& state) {
  Graph graph;
  SurfaceResource cube = new_surface_resource(SurfaceData::make_cube(Matrix4(1.0f)));
  MaterialResource material = new_standard_material();
  std::vector<Handle<Node>> meshes;
  for (int i = 0; i < 10000; ++i) {
    Transform transform;
    std::vector<Surface> surfaces;
    surfaces.push_back(SurfaceBuilder(cube).with_material(material).build());
    meshes.push_back(MeshBuilder(BaseBuilder().with_local_transform(std::move(transform)))
                         .with_surfaces(std::move(surfaces))
                         .with_batching_mode(BatchingMode::Dynamic)
                         .build(graph));
  }
  graph.update(Vector2(1.0f), 0.0f, GraphUpdateOptions{});
  DynamicSurfaceCache cache;
  ObserverInfo observer;
  for (auto _ : state) {
    cache.clear_all();
    FrameStorage storage;
    RenderContext context;
    context.observer_info = &observer;
    context.storage = &storage;
    context.graph = &graph;
    context.render_pass_name = ImmutableString("GBuffer");
    context.dynamic_surface_cache = &cache;
    for (Handle<Node> mesh : meshes) graph.node(mesh).gather_render_data(context);
    benchmark::DoNotOptimize(storage.instances);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_DynamicBatchingOf10000Meshes)->Unit(benchmark::kMillisecond);

}  // namespace
