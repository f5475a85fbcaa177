// Mesh geometry: a 256 x 256 sphere generated with tangents, the tangent pass alone on it,
// dynamic batching of 10,000 small meshes into per-frame geometry, and the world box of a skinned
// mesh of 4,096 vertices on 20 bones (a rider), which its transform walk and each of its draws
// take again: with the bone slots' boxes kept, and once with them worked out anew.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "core/hash.hpp"
#include "scene/graph/graph.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/mesh/surface_bounds.hpp"
#include "scene/pivot.hpp"
#include "scene/render_data.hpp"

namespace {

using namespace tesmo;

// Times the whole making of the sphere, including its allocation and release, as a new one is
// built in each iteration.
void BM_SphereWithTangents(benchmark::State& state) {
  for (auto _ : state) {
    SurfaceData sphere = SurfaceData::make_sphere(256, 256, 1.0f, Matrix4(1.0f));
    benchmark::DoNotOptimize(sphere.vertex_buffer.raw_data().data());
  }
  // The count is taken from a further sphere made after the loop, outside the timing.
  state.counters["vertices"] = static_cast<double>(SurfaceData::make_sphere(256, 256, 1.0f, Matrix4(1.0f)).vertex_buffer.vertex_count());
}
BENCHMARK(BM_SphereWithTangents)->Unit(benchmark::kMillisecond);

// The sphere is made once before the loop and its tangents are worked out again on the same
// vertices, so the difference from the benchmark above is the cost of generation.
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
  // Finds the frame's surface for this combination of layout, material and render path, and lets
  // the mesh write its triangles into it. Meshes with equal keys end up in one surface, as all
  // 10,000 cubes here do.
  void push_triangles(DynamicSurfaceCache& cache, std::span<const VertexAttributeDescriptor> layout,
                      const MaterialResource& material, RenderPath render_path, uint64_t sort_index, Handle<Node>,
                      TriangleWriter writer, std::optional<AxisAlignedBoundingBox>) override {
    (void)sort_index;  // one bundle for the whole frame, as for meshes at one depth
    uint64_t key = hash_vertex_descriptors(layout, resource_identity_word(material.untyped()));
    // Mixing in the render path keeps geometry of different paths in separate surfaces even where
    // layout and material agree.
    key = fx_mix(key, static_cast<uint64_t>(render_path));
    SurfaceResource surface = cache.get_or_create(key, layout);
    auto data = surface.data_ref();
    SurfaceData& target = data.get_mut();
    // The writer runs before this call returns, while the data reference is still held, so nothing
    // of the mesh needs to be kept for later.
    writer(target.vertex_buffer, target.geometry_buffer);
  }
  // Instances are counted and not stored; this benchmark is about the triangle path above.
  void push(const SurfaceResource&, const MaterialResource&, RenderPath, uint64_t, SurfaceInstanceData) override {
    ++instances;
  }
  size_t instances = 0;
};

// Builds the meshes once and then times only their gathering: each mesh hands its geometry to the
// storage through the render context. They share one cube and one material, so they can merge
// fully.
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
  // The meshes' global transforms must be current before they are gathered, and one update is
  // enough as nothing moves afterwards.
  graph.update(Vector2(1.0f), 0.0f, GraphUpdateOptions{});
  DynamicSurfaceCache cache;
  ObserverInfo observer;
  for (auto _ : state) {
    // Without this the cache would return the surface of the previous iteration, and the writers
    // would add to it: 10,000 cubes after the first frame, 20,000 after the second.
    cache.clear_all();
    FrameStorage storage;
    RenderContext context;
    // The context holds plain pointers, so the observer, storage, graph and cache must outlive the
    // gathering loop.
    context.observer_info = &observer;
    context.storage = &storage;
    context.graph = &graph;
    context.render_pass_name = ImmutableString("GBuffer");
    context.dynamic_surface_cache = &cache;
    for (Handle<Node> mesh : meshes) graph.node(mesh).gather_render_data(context);
    benchmark::DoNotOptimize(storage.instances);
  }
  // Items are meshes, so the reported rate is meshes per second.
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_DynamicBatchingOf10000Meshes)->Unit(benchmark::kMillisecond);

// A tube of rings up the y axis, each vertex shared by the two bones nearest its ring.
struct SkinnedRider {
  // Vertices name bones by uint8_t, which caps this at 256; the choice of bone pairs below also
  // needs at least two.
  static constexpr int BONES = 20;
  static constexpr int VERTICES = 4096;
  Graph graph;
  // The position in this list is the bone number that the vertices use, so the order of creation
  // matters.
  std::vector<Handle<Node>> bones;
  Handle<Node> mesh;

  SkinnedRider() {
    std::vector<SkinnedVertex> vertices(VERTICES);
    for (int i = 0; i < VERTICES; ++i) {
      // y climbs evenly from 0 to just under 2, while the angle advances 0.1 radian per vertex,
      // about 63 vertices to a turn of the tube.
      const float y = 2.0f * static_cast<float>(i) / VERTICES;
      const float angle = 0.1f * static_cast<float>(i);
      SkinnedVertex& v = vertices[static_cast<size_t>(i)];
      v.position = Vector3(0.2f * std::cos(angle), y, 0.2f * std::sin(angle));
      // Maps the height onto the 19 gaps between bones: vertex 2048 has y = 1, and 1 * 19 / 2 =
      // 9.5 picks bones 9 and 10. The cap at BONES - 2 keeps bone + 1 within the list.
      const int bone = std::min(BONES - 2, static_cast<int>(y * (BONES - 1) / 2.0f));
      v.bone_indices = {static_cast<uint8_t>(bone), static_cast<uint8_t>(bone + 1), 0, 0};
      v.bone_weights = Vector4(0.5f, 0.5f, 0.0f, 0.0f);
    }
    for (int b = 0; b < BONES; ++b) {
      Transform pose;
      // Bones stand 0.1 apart, from 0 to 1.9, each turned a little more than the one below. They
      // are not linked to each other, so the turns do not add up along the tube.
      pose.set_position(Vector3(0.0f, 0.1f * static_cast<float>(b), 0.0f));
      pose.set_rotation(glm::angleAxis(0.05f * static_cast<float>(b), Vector3(0.0f, 0.0f, 1.0f)));
      bones.push_back(PivotBuilder(BaseBuilder().with_local_transform(std::move(pose))).build(graph));
    }
    // The triangle buffer stays empty: the boxes measured here come from the vertices and their
    // bones, and nothing is drawn.
    SurfaceResource data = new_surface_resource(
        SurfaceData(VertexBuffer::new_typed(VERTICES, vertices).value(), TriangleBuffer()));
    std::vector<Surface> surfaces;
    surfaces.push_back(SurfaceBuilder(data).with_bones(bones).build());
    mesh = MeshBuilder(BaseBuilder()).with_surfaces(std::move(surfaces)).build(graph);
    // world_box reads the bones' global transforms, so they have to be worked out before the first
    // measurement.
    graph.update(Vector2(1.0f), 0.0f, GraphUpdateOptions{});
  }
  const Mesh& node() const { return *graph.typed_component<Mesh>(mesh); }
};

// The surface keeps its bone slots' boxes between calls, so after the first iteration this times
// placing those boxes by the bones, without going over the 4,096 vertices again.
void BM_WorldBoxOfASkinnedMesh(benchmark::State& state) {
  SkinnedRider rider;
  const Mesh& mesh = rider.node();
  // The surface refers to its bones by handle, and the graph's pool is what resolves these to
  // nodes.
  for (auto _ : state) benchmark::DoNotOptimize(mesh.world_box(Matrix4(1.0f), rider.graph.pool()));
}
BENCHMARK(BM_WorldBoxOfASkinnedMesh)->Unit(benchmark::kMicrosecond);

void BM_BoneSlotBoxesOfASkinnedMesh(benchmark::State& state) {
  SkinnedRider rider;
  const SurfaceResource data = rider.node().surfaces()[0].data();
  for (auto _ : state) {
    auto ref = data.data_ref();
    // Dropping the kept result makes surface_bounds walk the vertices again; without it, later
    // iterations would time only a lookup.
    ref.get().bounds_cache.reset();
    benchmark::DoNotOptimize(surface_bounds(ref.get()).bone_slots.size());
  }
}
BENCHMARK(BM_BoneSlotBoxesOfASkinnedMesh)->Unit(benchmark::kMicrosecond);

}  // namespace
