// The graph update over 100,000 nodes after a move of the root, in a deep tree (one chain) and a
// wide one (every node a child of the root), beside the bare work it stands for: one matrix
// product per node over flat arrays.
#include <benchmark/benchmark.h>

#include <vector>

#include "scene/graph/graph.hpp"
#include "scene/pivot.hpp"

namespace tesmo {
namespace {

constexpr int k_nodes = 100'000;

Node pivot_at(float x, std::vector<Handle<Node>> children = {}) {
  return std::move(PivotBuilder(BaseBuilder()
                                    .with_local_transform(TransformBuilder().with_local_position({x, 0.001f, 0}).build())
                                    .with_children(std::move(children))))
      .build_node();
}

// The deep chain is built from its far end up, each new node taking the previous one as its
// child, so no link has to look up a long chain of parents.
Graph build(bool deep) {
  Graph g;
  g.add_node(pivot_at(0.0f));
  Handle<Node> below;
  for (int i = 1; i < k_nodes; ++i) {
    std::vector<Handle<Node>> children;
    if (deep && below.is_some()) children.push_back(below);
    below = g.add_node(pivot_at(0.5f, std::move(children)));
  }
  g.update(Vector2(1.0f), 0.016f, {});
  return g;
}

void update_after_moving_the_root(benchmark::State& state, bool deep) {
  Graph g = build(deep);
  float x = 0.0f;
  for (auto _ : state) {
    g.node(g.root()).base_mut().local_transform_mut().set_position({x += 0.001f, 0, 0});
    g.update(Vector2(1.0f), 0.016f, {});
  }
  benchmark::DoNotOptimize(g.node(g.root()).base().global_transform());
  state.SetItemsProcessed(state.iterations() * k_nodes);
}

void BM_GraphUpdateDeep(benchmark::State& state) { update_after_moving_the_root(state, true); }
void BM_GraphUpdateWide(benchmark::State& state) { update_after_moving_the_root(state, false); }

// The same products with nothing around them: parents before children, matrices side by side.
void BM_FlatMatrixProducts(benchmark::State& state) {
  std::vector<Matrix4> local(k_nodes, Matrix4(1.0f)), global(k_nodes);
  std::vector<int> parent(k_nodes);
  for (int i = 0; i < k_nodes; ++i) {
    local[i][3] = Vector4(0.5f, 0.001f, 0, 1);
    parent[i] = i - 1;
  }
  float x = 0.0f;
  for (auto _ : state) {
    local[0][3].x = (x += 0.001f);
    global[0] = local[0];
    for (int i = 1; i < k_nodes; ++i) global[i] = global[parent[i]] * local[i];
    benchmark::DoNotOptimize(global.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * k_nodes);
}

BENCHMARK(BM_GraphUpdateDeep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphUpdateWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatMatrixProducts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tesmo
