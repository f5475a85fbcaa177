// The graph at scene scale, on trees of default pivots eight wide at 10,000 and 100,000 nodes:
// building, the update after a move of the root (every global changes) and with nothing changed,
// a copy of the whole tree with its handles remapped; and a chain 100,000 deep built, copied and
// removed. Beside them the bare work the update stands for: one matrix product per node over flat
// arrays, parents before children.
#include <benchmark/benchmark.h>

#include <vector>

#include "scene/graph/graph.hpp"
#include "scene/pivot.hpp"

namespace tesmo {
namespace {

constexpr int k_branching = 8;

Node pivot_at(float x) {
  return std::move(PivotBuilder(BaseBuilder().with_local_transform(
                                    TransformBuilder().with_local_position({x, 0.001f, 0}).build())))
      .build_node();
}

// Node i hangs under node (i - 1) / 8: parents are always made before their children.
Graph build_wide(int nodes) {
  Graph g;
  std::vector<Handle<Node>> handles{g.add_node(pivot_at(0.0f))};
  handles.reserve(nodes);
  for (int i = 1; i < nodes; ++i) {
    Handle<Node> h = g.add_node(pivot_at(0.5f));
    g.link_nodes(h, handles[(i - 1) / k_branching]);
    handles.push_back(h);
  }
  return g;
}

// Built from the top down: every new node is linked under the one made before it.
Graph build_chain(int nodes) {
  Graph g;
  Handle<Node> below = g.add_node(pivot_at(0.0f));
  for (int i = 1; i < nodes; ++i) {
    Handle<Node> h = g.add_node(pivot_at(0.5f));
    g.link_nodes(h, below);
    below = h;
  }
  return g;
}

void step(Graph& g) { g.update(Vector2(1.0f), 0.016f, {}); }

void BM_Build(benchmark::State& state) {
  for (auto _ : state) {
    Graph g = build_wide(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(g.root());
    state.PauseTiming();
    { Graph dropped = std::move(g); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UpdateAllChanged(benchmark::State& state) {
  Graph g = build_wide(static_cast<int>(state.range(0)));
  step(g);
  float x = 0.0f;
  for (auto _ : state) {
    g.node(g.root()).base_mut().local_transform_mut().set_position({x += 0.001f, 0, 0});
    step(g);
  }
  // The update must have done exactly the flat walk's work: each global its parent's times its
  // local, to the bit.
  for (uint32_t i = 0; i < g.pool().record_count(); ++i) {
    const Base& base = g.node(Handle<Node>(i, g.pool().records()[i].generation)).base();
    const Matrix4 parent = base.parent().is_some() ? g.node(base.parent()).base().global_transform() : Matrix4(1.0f);
    if (base.global_transform() != parent * base.local_transform().matrix()) {
      state.SkipWithError("a global differs from its parent's times its local");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UpdateIdle(benchmark::State& state) {
  Graph g = build_wide(static_cast<int>(state.range(0)));
  step(g);
  for (auto _ : state) step(g);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The products with nothing around them, as the update after a move of the root does them.
void BM_FlatMatrixWalk(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  std::vector<Matrix4> local(nodes, Matrix4(1.0f)), global(nodes);
  std::vector<int> parent(nodes);
  for (int i = 0; i < nodes; ++i) {
    local[i][3] = Vector4(0.5f, 0.001f, 0, 1);
    parent[i] = (i - 1) / k_branching;
  }
  float x = 0.0f;
  for (auto _ : state) {
    local[0][3].x = (x += 0.001f);
    global[0] = local[0];
    for (int i = 1; i < nodes; ++i) global[i] = global[parent[i]] * local[i];
    benchmark::DoNotOptimize(global.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * nodes);
}

// The whole tree copied into a second graph, then every copy's handles remapped.
void BM_CopyAndRemap(benchmark::State& state) {
  Graph g = build_wide(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Graph destination;
    OldToNewHandleMap map;
    g.copy_node_into(g.root(), destination, map);
    map.remap_handles(destination);
    benchmark::DoNotOptimize(destination.root());
    state.PauseTiming();
    { Graph dropped = std::move(destination); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

constexpr int k_chain = 100'000;

void BM_DeepChainBuild(benchmark::State& state) {
  for (auto _ : state) {
    Graph g = build_chain(k_chain);
    benchmark::DoNotOptimize(g.root());
    state.PauseTiming();
    { Graph dropped = std::move(g); }
    state.ResumeTiming();
  }
}

void BM_DeepChainCopy(benchmark::State& state) {
  Graph g = build_chain(k_chain);
  for (auto _ : state) {
    Graph destination;
    OldToNewHandleMap map;
    g.copy_node_into(g.root(), destination, map);
    benchmark::DoNotOptimize(destination.root());
    state.PauseTiming();
    { Graph dropped = std::move(destination); }
    state.ResumeTiming();
  }
}

// The chain hangs under a root of its own, so the graph keeps its root.
void BM_DeepChainRemove(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Graph g = build_chain(k_chain);
    Handle<Node> top = g.node(g.root()).base().children()[0];
    state.ResumeTiming();
    g.remove_node(top);
    benchmark::DoNotOptimize(g.node_count());
  }
}

#define TESMO_SCENE_BENCH(name) \
  BENCHMARK(name)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
TESMO_SCENE_BENCH(BM_Build);
TESMO_SCENE_BENCH(BM_UpdateAllChanged);
TESMO_SCENE_BENCH(BM_FlatMatrixWalk);
TESMO_SCENE_BENCH(BM_UpdateIdle);
TESMO_SCENE_BENCH(BM_CopyAndRemap);
#define TESMO_CHAIN_BENCH(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)
TESMO_CHAIN_BENCH(BM_DeepChainBuild);
TESMO_CHAIN_BENCH(BM_DeepChainCopy);
TESMO_CHAIN_BENCH(BM_DeepChainRemove);

}  // namespace
}  // namespace tesmo
