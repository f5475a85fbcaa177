// Pool spawn, free and borrow against the plain alternative: a std::vector of slots with a
// free list and no generation check; 10,000 objects (in cache) and 1M (out of it).
#include "core/pool/pool.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace {

struct Object {
  float position[3] = {};
  float velocity[3] = {};
  uint32_t id = 0;
};

// The baseline: slots addressed by bare index, freed slots chained through a free list.
class VectorFreeList {
 public:
  uint32_t spawn(const Object& object) {
    if (!free_.empty()) {
      uint32_t index = free_.back();
      free_.pop_back();
      slots_[index] = object;
      return index;
    }
    slots_.emplace_back(object);
    return static_cast<uint32_t>(slots_.size() - 1);
  }
  void free(uint32_t index) {
    slots_[index].reset();
    free_.push_back(index);
  }
  Object& get(uint32_t index) { return *slots_[index]; }

 private:
  std::vector<std::optional<Object>> slots_;
  std::vector<uint32_t> free_;
};


// First touches of fresh pages cost far more than the structures measured here (several
// hundred ns per page on a virtual machine), and whether a freed list goes back to the kernel
// depends on its size. Keeping freed memory in the process makes every run reuse warm pages.
[[maybe_unused]] const bool kWarmHeap = [] {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  return true;
}();

std::vector<uint32_t> shuffled_indices(uint32_t count) {
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(42));
  return order;
}

void BM_PoolSpawn(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    tesmo::Pool<Object> pool;
    for (uint32_t i = 0; i < count; ++i) benchmark::DoNotOptimize(pool.spawn(Object{{}, {}, i}));
  }
  state.SetItemsProcessed(state.iterations() * count);
}
void BM_VectorSpawn(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    VectorFreeList list;
    for (uint32_t i = 0; i < count; ++i) benchmark::DoNotOptimize(list.spawn(Object{{}, {}, i}));
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// Free every object in random order and spawn them again: the reuse path.
void BM_PoolFreeRespawn(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  tesmo::Pool<Object> pool;
  std::vector<tesmo::Handle<Object>> handles;
  for (uint32_t i = 0; i < count; ++i) handles.push_back(pool.spawn(Object{{}, {}, i}));
  auto order = shuffled_indices(count);
  for (auto _ : state) {
    for (uint32_t i : order) benchmark::DoNotOptimize(pool.free(handles[i]));
    for (uint32_t i : order) handles[i] = pool.spawn(Object{{}, {}, i});
  }
  state.SetItemsProcessed(state.iterations() * count);
}
void BM_VectorFreeRespawn(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  VectorFreeList list;
  std::vector<uint32_t> indices;
  for (uint32_t i = 0; i < count; ++i) indices.push_back(list.spawn(Object{{}, {}, i}));
  auto order = shuffled_indices(count);
  for (auto _ : state) {
    for (uint32_t i : order) list.free(indices[i]);
    for (uint32_t i : order) indices[i] = list.spawn(Object{{}, {}, i});
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// Reach every object once through its handle, in random order.
void BM_PoolBorrow(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  tesmo::Pool<Object> pool;
  std::vector<tesmo::Handle<Object>> handles;
  for (uint32_t i = 0; i < count; ++i) handles.push_back(pool.spawn(Object{{}, {}, i}));
  auto order = shuffled_indices(count);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint32_t i : order) sum += pool.borrow(handles[i]).id;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
void BM_PoolTryBorrow(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  tesmo::Pool<Object> pool;
  std::vector<tesmo::Handle<Object>> handles;
  for (uint32_t i = 0; i < count; ++i) handles.push_back(pool.spawn(Object{{}, {}, i}));
  auto order = shuffled_indices(count);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint32_t i : order)
      if (auto object = pool.try_borrow(handles[i])) sum += object.value()->id;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
void BM_VectorBorrow(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  VectorFreeList list;
  std::vector<uint32_t> indices;
  for (uint32_t i = 0; i < count; ++i) indices.push_back(list.spawn(Object{{}, {}, i}));
  auto order = shuffled_indices(count);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint32_t i : order) sum += list.get(indices[i]).id;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_PoolSpawn)->Arg(10000)->Arg(1 << 20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_VectorSpawn)->Arg(10000)->Arg(1 << 20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PoolFreeRespawn)->Arg(10000)->Arg(1 << 20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_VectorFreeRespawn)->Arg(10000)->Arg(1 << 20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PoolBorrow)->Arg(10000)->Arg(1 << 20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PoolTryBorrow)->Arg(10000)->Arg(1 << 20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_VectorBorrow)->Arg(10000)->Arg(1 << 20)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
