// N small resources in a temporary tree (N / 100 per folder, metadata beside each): a scan of
// the tree, one request per resource and the wait until all are loaded, through the manager and
// a fake loader on the task pool; beside it the same work with a hash map from path to
// identifier and plain file reads.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "resource/manager.hpp"

namespace tesmo {
namespace {

struct Blob : ResourceData {
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x3333333333334333ull, 0x8333333333333333ull);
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

constexpr int FOLDERS = 100;

std::string resource_path(int folder, int i) {
  return "data/d" + std::to_string(folder) + "/r" + std::to_string(i) + ".blob";
}

// A tree of `count` resources, with their metadata unless asked otherwise, made once per count
// and kept for the run.
class Tree {
 public:
  explicit Tree(int count, bool with_metadata = true) : count_(count) {
    previous_ = std::filesystem::current_path().string();
    root_ = (std::filesystem::temp_directory_path() / "tesmo-res-bench-XXXXXX").string();
    if (!::mkdtemp(root_.data())) std::abort();
    std::filesystem::current_path(root_);
    for (int d = 0; d < FOLDERS; ++d) {
      std::filesystem::create_directories("data/d" + std::to_string(d));
      for (int i = 0; i < count / FOLDERS; ++i) {
        std::string path = resource_path(d, i);
        std::ofstream(path) << "0123456789abcdef";
        if (with_metadata) std::ofstream(metadata_path(path)) << metadata_text(Uuid::new_v4());
      }
    }
  }
  ~Tree() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(root_);
  }
  int count() const { return count_; }
  // Takes every metadata file away again, as before the first scan, and puts the disk in order:
  // a scan that flushes its own new files writes out whatever else waits on the file system,
  // and would otherwise pay for this set-up (and for what other programs wrote meanwhile) in
  // the timed part, which the hash map, never flushing, does not.
  void remove_metadata() const {
    for (int d = 0; d < FOLDERS; ++d)
      for (int i = 0; i < count_ / FOLDERS; ++i) std::filesystem::remove(metadata_path(resource_path(d, i)));
    int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) std::abort();
    ::close(fd);
  }

 private:
  int count_;
  std::string previous_, root_;
};

void quiet_log() {
  Log::set_console_enabled(false);
  Log::set_enabled(MessageKind::Information, false);
  Log::set_enabled(MessageKind::Warning, false);
}

void BM_ResourceScanRequestLoad(benchmark::State& state) {
  quiet_log();
  Tree tree(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto io = std::make_shared<FsResourceIo>();
    ResourceManager manager(io, std::make_shared<TaskPool>(3));
    set_loader(*lock_with_timeout(*manager.state()->loaders), std::make_unique<BlobLoader>());
    manager.load_registry();
    std::vector<UntypedResource> handles;
    handles.reserve(tree.count());
    for (int d = 0; d < FOLDERS; ++d)
      for (int i = 0; i < tree.count() / FOLDERS; ++i)
        handles.push_back(manager.request_untyped(resource_path(d, i)).value());
    for (auto& h : handles)
      while (h.is_loading()) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * tree.count());
}

// The same work with a hash map: walk the tree, read each metadata file for the identifier,
// map path to identifier, then look every path up and read its file.
void BM_HashMapScanRequestLoad(benchmark::State& state) {
  Tree tree(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<std::string, std::string> ids;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("data")) {
      if (!entry.is_regular_file() || entry.path().extension() != ".blob") continue;
      std::ifstream meta(entry.path().string() + ".meta");
      std::stringstream text;
      text << meta.rdbuf();
      ids.emplace(entry.path().lexically_normal().string(), text.str());
    }
    size_t bytes = 0;
    for (int d = 0; d < FOLDERS; ++d)
      for (int i = 0; i < tree.count() / FOLDERS; ++i) {
        std::string path = resource_path(d, i);
        auto it = ids.find(path);
        if (it == ids.end()) std::abort();
        std::ifstream file(path, std::ios::binary);
        std::stringstream data;
        data << file.rdbuf();
        bytes += data.str().size();
      }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * tree.count());
}

// The first scan of a tree of new resources: every metadata file is made by the scan.
void BM_FirstScan(benchmark::State& state) {
  quiet_log();
  Tree tree(static_cast<int>(state.range(0)), false);
  for (auto _ : state) {
    state.PauseTiming();
    tree.remove_metadata();
    auto io = std::make_shared<FsResourceIo>();
    ResourceManager manager(io, std::make_shared<TaskPool>(3));
    set_loader(*lock_with_timeout(*manager.state()->loaders), std::make_unique<BlobLoader>());
    state.ResumeTiming();
    manager.load_registry();
    if (!manager.registry_is_loaded()) state.SkipWithError("no registry");
  }
  state.SetItemsProcessed(state.iterations() * tree.count());
}

// The same with a hash map: walk the tree, give each file a new identifier, write it beside the
// file and map path to identifier.
void BM_HashMapFirstScan(benchmark::State& state) {
  Tree tree(static_cast<int>(state.range(0)), false);
  for (auto _ : state) {
    state.PauseTiming();
    tree.remove_metadata();
    state.ResumeTiming();
    std::unordered_map<std::string, Uuid> ids;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("data")) {
      if (!entry.is_regular_file() || entry.path().extension() != ".blob") continue;
      Uuid uuid = Uuid::new_v4();
      std::ofstream(entry.path().string() + ".meta") << metadata_text(uuid);
      ids.emplace(entry.path().lexically_normal().string(), uuid);
    }
    benchmark::DoNotOptimize(ids.size());
  }
  state.SetItemsProcessed(state.iterations() * tree.count());
}

BENCHMARK(BM_FirstScan)->Arg(1000)->Arg(16000)->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HashMapFirstScan)->Arg(1000)->Arg(16000)->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_ResourceScanRequestLoad)->Arg(1000)->Arg(4000)->Arg(16000)->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HashMapScanRequestLoad)->Arg(1000)->Arg(4000)->Arg(16000)->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tesmo
