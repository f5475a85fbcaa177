// Saving, loading and resolving scenes in the binary form. Trees of default pivots eight wide at
// 10,000 and 100,000 nodes, saved to bytes (the visits and the binary writer) and loaded back
// (the binary reader, the visits and the resolve), timed by the bytes of the file; and a mixed
// scene of 10,000 nodes: 9,000 nodes of its own (one in ten a cube mesh with a material of its
// own, in a tree ten wide) and 100 instances of a ten-node model.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "core/log.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/pivot.hpp"
#include "scene/testing/scene_loading.hpp"

namespace tesmo {
namespace {

// Two scene fixtures are built on first use, kept for the life of the process and shared by the
// benchmarks that follow, so construction stays outside the timed loops. The pivot trees also keep
// their saved bytes, which serve as the load input and as the size behind the throughput figures.
// The mixed scene is saved afresh by each benchmark that loads it. Loads go through the context of
// the same fixture whose scene was saved.
constexpr int k_own_nodes = 9'000;
constexpr int k_instances = 100;
constexpr int k_model_nodes = 10;

struct Fixture {
  // Declared before the scene, so it is constructed first and destroyed last.
  testing::SceneLoadingContext context = testing::scene_loading_context();
  Scene scene;

  Fixture() {
    Log::set_console_enabled(false);
    Graph& g = scene.graph;
    std::vector<Handle<Node>> handles{g.root()};
    // The root counts as the first node, so the loop adds 8,999. Multiples of ten from 10 to 8,990
    // become meshes, 899 in all.
    for (int i = 1; i < k_own_nodes; ++i) {
      Node node = i % 10 == 0 ? mesh_variants()[1].constructor()
                              : PivotBuilder(BaseBuilder().with_name(std::string("n").append(std::to_string(i)))).build_node();
      Handle<Node> h = g.add_node(std::move(node));
      // The parent index is below i, so the parent's handle is already stored: node 10 goes under
      // the root, node 11 under node 1.
      g.link_nodes(h, handles[(i - 1) / 10]);
      handles.push_back(h);
    }

    Scene model_scene;
    Graph& m = model_scene.graph;
    // Nine parts and the root make the ten nodes of the model.
    for (int i = 1; i < k_model_nodes; ++i)
      PivotBuilder(BaseBuilder().with_name("part" + std::to_string(i))).build(m);
    Resource<Model> model = testing::add_model_resource(*context.manager, NodeMapping::UseHandles, std::move(model_scene));
    auto data = model.data_ref();
    for (int i = 0; i < k_instances; ++i) {
      // A fresh map for each copy, because the same model handles translate to different new nodes
      // every time.
      OldToNewHandleMap map;
      Handle<Node> root = data->scene().graph.copy_node_recursive(data->scene().graph.root(), g, map, model);
      g.node(root).base_mut().set_is_resource_instance_root(true);
    }
  }
};

// ---- Trees of default pivots.

struct PivotTree {
  testing::SceneLoadingContext context = testing::scene_loading_context();
  Scene scene;
  std::vector<uint8_t> bytes;

  explicit PivotTree(int nodes) {
    Log::set_console_enabled(false);
    Graph& g = scene.graph;
    std::vector<Handle<Node>> handles{g.root()};
    handles.reserve(nodes);
    for (int i = 1; i < nodes; ++i) {
      Handle<Node> h = PivotBuilder(BaseBuilder()).build(g);
      // Nodes 1 to 8 hang under the root and node 9 starts the children of node 1.
      g.link_nodes(h, handles[(i - 1) / 8]);
      handles.push_back(h);
    }
    bytes = testing::save_scene(scene, false);
  }
};

// Builds a tree once per size. The library may call a benchmark function several times, and saving
// and loading both use the same sizes, so later calls get the cached tree.
PivotTree& pivot_tree(int nodes) {
  static std::map<int, std::unique_ptr<PivotTree>> trees;
  auto& tree = trees[nodes];
  if (!tree) tree = std::make_unique<PivotTree>(nodes);
  return *tree;
}

void BM_PivotTreeSave(benchmark::State& state) {
  PivotTree& tree = pivot_tree(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<uint8_t> bytes = testing::save_scene(tree.scene, false);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tree.bytes.size()));
  state.counters["file_bytes"] = static_cast<double>(tree.bytes.size());
}

void BM_PivotTreeLoadResolve(benchmark::State& state) {
  PivotTree& tree = pivot_tree(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto loaded = testing::load_scene(tree.bytes, tree.context, true);
    if (loaded.is_err()) state.SkipWithError("load failed");
    // The loaded scene is destroyed while the clock is stopped, so teardown does not count as
    // loading.
    state.PauseTiming();
    { auto dropped = std::move(loaded); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tree.bytes.size()));
}

BENCHMARK(BM_PivotTreeSave)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PivotTreeLoadResolve)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- The mixed scene.

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_SaveBinary(benchmark::State& state) {
  Fixture& f = fixture();
  size_t bytes = 0;
  for (auto _ : state) {
    // A new visitor for each iteration, so every save starts from an empty one.
    Visitor writer;
    benchmark::DoNotOptimize(f.scene.visit("Scene", writer).is_ok());
    bytes = save_binary_to_vec(writer).value().size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["nodes"] = static_cast<double>(f.scene.graph.node_count());
}
BENCHMARK(BM_SaveBinary)->Unit(benchmark::kMillisecond);

void BM_LoadBinary(benchmark::State& state) {
  Fixture& f = fixture();
  const std::vector<uint8_t> bytes = testing::save_scene(f.scene, false);
  for (auto _ : state) {
    // Passing false leaves out the resolve, which is timed on its own below. The result dies at
    // the end of the loop body with the clock running, so its teardown is included here.
    auto loaded = testing::load_scene(bytes, f.context, false);
    if (loaded.is_err()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_LoadBinary)->Unit(benchmark::kMillisecond);

void BM_Resolve(benchmark::State& state) {
  Fixture& f = fixture();
  const std::vector<uint8_t> bytes = testing::save_scene(f.scene, false);
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration needs a newly loaded, unresolved scene, since resolving changes it; loading
    // happens with the clock stopped.
    Scene scene = std::move(testing::load_scene(bytes, f.context, false).value());
    state.ResumeTiming();
    scene.resolve();
    state.PauseTiming();
    { Scene dropped = std::move(scene); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Resolve)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tesmo
