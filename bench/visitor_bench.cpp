// The visitor against the libraries a user would pick instead, on the same records: 10,000
// described items saved to bytes and loaded back (beside cereal's binary archive writing into and
// reading from a byte vector, as the visitor does), and the text form written from a built tree
// (beside nlohmann-json's dump of the same data). The binary pairs are also timed by turns in one
// benchmark each (`..._VisitorByCereal`), whose "ratio" counter, the visitor's median time over
// cereal's, is the comparison to read on a loaded host. The older cases below time the visitor's own
// forms on a tree of 100,000 mixed fields.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>
#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <istream>
#include <ostream>
#include <streambuf>
#include <vector>

#include "core/reflect/describe.hpp"
#include "core/visitor/impls.hpp"
#include "core/visitor/visit.hpp"

namespace bench {

struct Item {
  std::string name;
  glm::vec3 position{};
  float weight = 0;
  uint32_t id = 0;
  bool flag = false;
  std::vector<float> values;
};
struct Scene {
  std::vector<Item> items;
};

template <class Archive>
void serialize(Archive& a, Item& item) {
  a(item.name, item.position.x, item.position.y, item.position.z, item.weight, item.id, item.flag,
    item.values);
}
template <class Archive>
void serialize(Archive& a, Scene& scene) {
  a(scene.items);
}

}  // namespace bench

TESMO_DESCRIBE(bench::Item, "tesmo_bench::Item", "tesmo-bench", "", TESMO_FIELD(name),
               TESMO_FIELD(position), TESMO_FIELD(weight), TESMO_FIELD(id), TESMO_FIELD(flag),
               TESMO_FIELD(values))
TESMO_DESCRIBE(bench::Scene, "tesmo_bench::Scene", "tesmo-bench", "", TESMO_FIELD(items))
TESMO_DESCRIBED_VISIT(bench::Item)
TESMO_DESCRIBED_VISIT(bench::Scene)

namespace {

using namespace tesmo;

// As in the pool benchmark: first touches of fresh pages cost more than the work measured here,
// and whether freed memory goes back to the kernel depends on its size. Keeping freed memory in
// the process makes every run, ours and the peers', reuse warm pages.
[[maybe_unused]] const bool kWarmHeap = [] {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  return true;
}();

constexpr int ITEMS = 10000;

// cereal's archives take standard streams: these buffers put a stream straight onto a byte
// vector, so cereal's side copies its bytes once, as the visitor's does, and no string stream
// stands between.
class VectorOutBuffer : public std::streambuf {
 public:
  explicit VectorOutBuffer(std::vector<char>& out) : out_(out) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    out_.insert(out_.end(), s, s + n);
    return n;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) out_.push_back(static_cast<char>(c));
    return c;
  }

 private:
  std::vector<char>& out_;
};

class VectorInBuffer : public std::streambuf {
 public:
  explicit VectorInBuffer(const std::vector<char>& in) {
    char* p = const_cast<char*>(in.data());
    setg(p, p, p + in.size());
  }
};

std::vector<char> cereal_bytes(const bench::Scene& s) {
  std::vector<char> bytes;
  VectorOutBuffer buffer(bytes);
  std::ostream out(&buffer);
  {
    cereal::BinaryOutputArchive archive(out);
    archive(s);
  }
  return bytes;
}

const bench::Scene& scene() {
  static const bench::Scene s = [] {
    bench::Scene out;
    for (int i = 0; i < ITEMS; ++i) {
      bench::Item item;
      item.name = "item " + std::to_string(i);
      item.position = glm::vec3(0.5f * i, -0.25f * i, 1.0f / (i + 1));
      item.weight = 0.1f * i;
      item.id = static_cast<uint32_t>(i);
      item.flag = (i & 1) != 0;
      item.values = {1.5f, -2.0f, 0.125f * i, 3.0f};
      out.items.push_back(std::move(item));
    }
    return out;
  }();
  return s;
}

std::vector<uint8_t> visitor_bytes(bench::Scene& s) {
  Visitor v;
  (void)visit(s, "Scene", v);
  return save_binary_to_vec(v).value();
}

void BM_StructsToBytes_Visitor(benchmark::State& state) {
  bench::Scene s = scene();
  for (auto _ : state) {
    std::vector<uint8_t> bytes = visitor_bytes(s);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * ITEMS);
}
void BM_StructsToBytes_Cereal(benchmark::State& state) {
  bench::Scene s = scene();
  for (auto _ : state) {
    std::vector<char> bytes = cereal_bytes(s);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * ITEMS);
}

void BM_BytesToStructs_Visitor(benchmark::State& state) {
  bench::Scene s = scene();
  std::vector<uint8_t> bytes = visitor_bytes(s);
  for (auto _ : state) {
    Visitor v = load_binary_from_reader(bytes).value();
    bench::Scene back;
    if (visit(back, "Scene", v).is_err()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(back.items.data());
  }
  state.SetItemsProcessed(state.iterations() * ITEMS);
}
// cereal's load of the scene from its bytes, read in place through a stream buffer.
bench::Scene cereal_scene(const std::vector<char>& bytes) {
  VectorInBuffer buffer(bytes);
  std::istream in(&buffer);
  bench::Scene back;
  {
    cereal::BinaryInputArchive archive(in);
    archive(back);
  }
  return back;
}
void BM_BytesToStructs_Cereal(benchmark::State& state) {
  bench::Scene s = scene();
  const std::vector<char> bytes = cereal_bytes(s);
  for (auto _ : state) {
    bench::Scene back = cereal_scene(bytes);
    benchmark::DoNotOptimize(back.items.data());
  }
  state.SetItemsProcessed(state.iterations() * ITEMS);
}

// The two sides of a peer comparison in one benchmark, by turns: each iteration runs both, in
// an order that alternates, and times each on its own. On a loaded host the spells of stolen time
// then fall on both sides alike, and the ratio of their medians (counter "ratio", the visitor's
// time over the peer's) holds where the times of two separate benchmarks, run seconds apart,
// would not. The benchmark's own time is that of a pair.
template <class Ours, class Theirs>
void run_by_turns(benchmark::State& state, Ours&& ours, Theirs&& theirs) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> our_times;
  std::vector<double> their_times;
  auto timed = [](auto& f) {
    const Clock::time_point start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  bool ours_first = true;
  for (auto _ : state) {
    if (ours_first) {
      our_times.push_back(timed(ours));
      their_times.push_back(timed(theirs));
    } else {
      their_times.push_back(timed(theirs));
      our_times.push_back(timed(ours));
    }
    ours_first = !ours_first;
  }
  auto median = [](std::vector<double>& times) {
    if (times.empty()) return 0.0;
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
  };
  const double our_median = median(our_times);
  const double their_median = median(their_times);
  state.counters["visitor_ms"] = our_median;
  state.counters["peer_ms"] = their_median;
  state.counters["ratio"] = their_median > 0 ? our_median / their_median : 0.0;
  state.SetItemsProcessed(state.iterations() * ITEMS);
}

void BM_StructsToBytes_VisitorByCereal(benchmark::State& state) {
  bench::Scene s = scene();
  run_by_turns(
      state,
      [&] {
        std::vector<uint8_t> bytes = visitor_bytes(s);
        benchmark::DoNotOptimize(bytes.data());
      },
      [&] {
        std::vector<char> bytes = cereal_bytes(s);
        benchmark::DoNotOptimize(bytes.data());
      });
}

void BM_BytesToStructs_VisitorByCereal(benchmark::State& state) {
  bench::Scene s = scene();
  const std::vector<uint8_t> visitor_input = visitor_bytes(s);
  const std::vector<char> cereal_input = cereal_bytes(s);
  bool failed = false;
  run_by_turns(
      state,
      [&] {
        Visitor v = load_binary_from_reader(visitor_input).value();
        bench::Scene back;
        failed |= visit(back, "Scene", v).is_err();
        benchmark::DoNotOptimize(back.items.data());
      },
      [&] {
        bench::Scene back = cereal_scene(cereal_input);
        benchmark::DoNotOptimize(back.items.data());
      });
  if (failed) state.SkipWithError("read failed");
}

nlohmann::json scene_json(const bench::Scene& s) {
  nlohmann::json items = nlohmann::json::array();
  for (const bench::Item& item : s.items)
    items.push_back({{"Name", item.name},
                     {"Position", {item.position.x, item.position.y, item.position.z}},
                     {"Weight", item.weight},
                     {"Id", item.id},
                     {"Flag", item.flag},
                     {"Values", item.values}});
  return {{"Scene", {{"Items", std::move(items)}}}};
}

void BM_TextWrite_Visitor(benchmark::State& state) {
  bench::Scene s = scene();
  Visitor v;
  (void)visit(s, "Scene", v);
  size_t size = 0;
  for (auto _ : state) {
    std::string text = save_ascii_to_string(v);
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
void BM_TextWrite_NlohmannDump(benchmark::State& state) {
  const nlohmann::json json = scene_json(scene());
  size_t size = 0;
  for (auto _ : state) {
    std::string text = json.dump();
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

#define TESMO_PEER_BENCH(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
TESMO_PEER_BENCH(BM_StructsToBytes_Visitor);
TESMO_PEER_BENCH(BM_StructsToBytes_Cereal);
TESMO_PEER_BENCH(BM_BytesToStructs_Visitor);
TESMO_PEER_BENCH(BM_BytesToStructs_Cereal);
TESMO_PEER_BENCH(BM_TextWrite_Visitor);
TESMO_PEER_BENCH(BM_TextWrite_NlohmannDump);
// One run each gives the ratio; a few seconds of pairs make its medians steady.
BENCHMARK(BM_StructsToBytes_VisitorByCereal)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_BytesToStructs_VisitorByCereal)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// ---- The visitor's own forms on a tree of mixed fields.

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
