// 10,000 small resources registered by one scan of a temporary tree, then requested and loaded
// through a fake loader on the task pool.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "resource/manager.hpp"

namespace tesmo {
namespace {

struct Blob : ResourceData {
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x3333333333334333ull, 0x8333333333333333ull);
  static constexpr std::string_view TYPE_NAME = "tesmo_bench::Blob";
  size_t size = 0;
  std::string debug_text() const override { return "Blob"; }
  VisitResult visit(std::string_view, Visitor&) override { return {}; }
  Uuid type_uuid() const override { return TYPE_UUID; }
  std::unique_ptr<ResourceData> try_clone_box() const override { return std::make_unique<Blob>(*this); }
};

class BlobLoader : public ResourceLoader {
 public:
  std::vector<std::string_view> extensions() const override { return {"blob"}; }
  Uuid data_type_uuid() const override { return Blob::TYPE_UUID; }
  LoaderFuture load(std::string path, std::shared_ptr<ResourceIo> io) override { return run(std::move(path), std::move(io)); }

 private:
  static LoaderFuture run(std::string path, std::shared_ptr<ResourceIo> io) {
    auto load = io->load_file(path);
    auto bytes = co_await load;
    if (bytes.is_err()) co_return Err{LoadError::message(bytes.error().to_string())};
    auto blob = std::make_unique<Blob>();
    blob->size = bytes->size();
    co_return std::unique_ptr<ResourceData>(std::move(blob));
  }
};

constexpr int COUNT = 10000;

void BM_ScanRequestLoad(benchmark::State& state) {
  std::string previous = std::filesystem::current_path().string();
  std::string root = (std::filesystem::temp_directory_path() / "tesmo-res-bench-XXXXXX").string();
  if (!::mkdtemp(root.data())) std::abort();
  std::filesystem::current_path(root);
  for (int d = 0; d < 100; ++d) {
    std::string dir = "data/d" + std::to_string(d);
    std::filesystem::create_directories(dir);
    for (int i = 0; i < COUNT / 100; ++i) std::ofstream(dir + "/r" + std::to_string(i) + ".blob") << "0123456789abcdef";
  }
  Log::set_console_enabled(false);
  Log::set_enabled(MessageKind::Information, false);
  Log::set_enabled(MessageKind::Warning, false);
  for (auto _ : state) {
    auto io = std::make_shared<FsResourceIo>();
    ResourceManager manager(io, std::make_shared<TaskPool>(3));
    set_loader(*lock_with_timeout(*manager.state()->loaders), std::make_unique<BlobLoader>());
    auto t0 = std::chrono::steady_clock::now();
    manager.load_registry();
    auto t1 = std::chrono::steady_clock::now();
    std::vector<UntypedResource> handles;
    handles.reserve(COUNT);
    for (int d = 0; d < 100; ++d)
      for (int i = 0; i < COUNT / 100; ++i)
        handles.push_back(manager.request_untyped("data/d" + std::to_string(d) + "/r" + std::to_string(i) + ".blob").value());
    auto t2 = std::chrono::steady_clock::now();
    for (auto& h : handles)
      while (h.is_loading()) std::this_thread::yield();
    auto t3 = std::chrono::steady_clock::now();
    using S = std::chrono::duration<double>;
    state.counters["scan_s"] = S(t1 - t0).count();
    state.counters["requests_per_s"] = COUNT / S(t2 - t1).count();
    state.counters["all_loaded_s"] = S(t3 - t1).count();
    std::filesystem::remove_all("data");  // the next round scans a fresh tree
    for (int d = 0; d < 100; ++d) {
      std::string dir = "data/d" + std::to_string(d);
      std::filesystem::create_directories(dir);
      for (int i = 0; i < COUNT / 100; ++i) std::ofstream(dir + "/r" + std::to_string(i) + ".blob") << "0123456789abcdef";
    }
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_ScanRequestLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tesmo
