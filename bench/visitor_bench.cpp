// Writes and reads a visitor tree of 100,000 mixed fields in the binary and the text form.
#include <benchmark/benchmark.h>
#include <glm/vec3.hpp>

#include "core/visitor/impls.hpp"
#include "core/visitor/visit.hpp"

namespace {

using namespace tesmo;

constexpr int REGIONS = 1000;
constexpr int FIELDS_PER_REGION = 100;

Visitor make_tree() {
  Visitor v;
  for (int r = 0; r < REGIONS; ++r) {
    auto region = v.enter_region(item_name(r)).value();
    for (int f = 0; f < FIELDS_PER_REGION; f += 5) {
      uint32_t index = r * 1000 + f;
      float speed = 0.1f * f + r;
      glm::vec3 position(r, -0.5f * f, 1.0f / (f + 1));
      std::string name = "node name " + std::to_string(f);
      bool flag = (f & 1) != 0;
      (void)visit(index, item_name(f), v);
      (void)visit(speed, item_name(f + 1), v);
      (void)visit(position, item_name(f + 2), v);
      (void)visit(name, item_name(f + 3), v);
      (void)visit(flag, item_name(f + 4), v);
    }
  }
  return v;
}

const Visitor& tree() {
  static const Visitor v = make_tree();
  return v;
}

void BM_WriteBinary(benchmark::State& state) {
  size_t size = 0;
  for (auto _ : state) {
    auto bytes = save_binary_to_vec(tree()).value();
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

void BM_ReadBinary(benchmark::State& state) {
  auto bytes = save_binary_to_vec(tree()).value();
  for (auto _ : state) {
    auto v = load_from_bytes(bytes);
    benchmark::DoNotOptimize(v.is_ok());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void BM_WriteText(benchmark::State& state) {
  size_t size = 0;
  for (auto _ : state) {
    auto text = save_ascii_to_string(tree());
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

void BM_ReadText(benchmark::State& state) {
  std::string text = save_ascii_to_string(tree());
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  for (auto _ : state) {
    auto v = load_from_bytes(bytes);
    benchmark::DoNotOptimize(v.is_ok());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

// Building the tree through visits (write mode).
void BM_VisitWrite(benchmark::State& state) {
  for (auto _ : state) {
    Visitor v = make_tree();
    benchmark::DoNotOptimize(&v);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * REGIONS * FIELDS_PER_REGION);
}

BENCHMARK(BM_WriteBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisitWrite)->Unit(benchmark::kMillisecond);

}  // namespace
