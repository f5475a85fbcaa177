// Test doubles: a payload type, a loader that decodes any file into it, a held-in-memory I/O,
// and a scratch working folder.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "core/visitor/visit.hpp"
#include "core/visitor/visitor.hpp"
#include "resource/manager.hpp"

namespace tesmo::test {

struct TextData : ResourceData {
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x1111111111114111ull, 0x8111111111111111ull);
  static constexpr std::string_view TYPE_NAME = "tesmo_test::TextData";
  std::string text;
  TextData() = default;
  explicit TextData(std::string t) : text(std::move(t)) {}
  std::string debug_text() const override { return "TextData(" + text + ")"; }
  VisitResult visit(std::string_view name, Visitor& visitor) override {
    auto region = TESMO_TRY(visitor.enter_region(name));
    return tesmo::visit(text, "Text", *region);
  }
  Uuid type_uuid() const override { return TYPE_UUID; }
  std::unique_ptr<ResourceData> try_clone_box() const override { return std::make_unique<TextData>(text); }
};

struct OtherData : ResourceData {
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x2222222222224222ull, 0x8222222222222222ull);
  static constexpr std::string_view TYPE_NAME = "tesmo_test::OtherData";
  std::string debug_text() const override { return "OtherData"; }
  VisitResult visit(std::string_view, Visitor&) override { return {}; }
  Uuid type_uuid() const override { return TYPE_UUID; }
  std::unique_ptr<ResourceData> try_clone_box() const override { return std::make_unique<OtherData>(); }
};

// Decodes every file as TextData holding its bytes; a file holding "fail" fails.
class TextLoader : public ResourceLoader {
 public:
  std::vector<std::string_view> extensions() const override { return {"txt", "text"}; }
  Uuid data_type_uuid() const override { return TextData::TYPE_UUID; }
  LoaderFuture load(std::string path, std::shared_ptr<ResourceIo> io) override { return run(std::move(path), std::move(io)); }

  static inline std::atomic<int> loads{0};

 private:
  static LoaderFuture run(std::string path, std::shared_ptr<ResourceIo> io) {
    loads.fetch_add(1);
    auto load = io->load_file(path);
    auto bytes = co_await load;
    if (bytes.is_err()) co_return Err{load_error_from(std::move(bytes).error())};
    std::string text(bytes->begin(), bytes->end());
    if (text == "fail") co_return Err{LoadError::message("bad content")};
    co_return std::unique_ptr<ResourceData>(std::make_unique<TextData>(std::move(text)));
  }
};

class OtherLoader : public ResourceLoader {
 public:
  std::vector<std::string_view> extensions() const override { return {"oth"}; }
  Uuid data_type_uuid() const override { return OtherData::TYPE_UUID; }
  LoaderFuture load(std::string, std::shared_ptr<ResourceIo>) override { return run(); }

 private:
  static LoaderFuture run() { co_return std::unique_ptr<ResourceData>(std::make_unique<OtherData>()); }
};

// A file store in memory. Paths are kept normalised; folders are implied by the files.
class MemoryIo final : public ResourceIo {
 public:
  std::map<std::string, Bytes> files;
  std::set<std::string> read_failures;  // paths whose reads fail with an I/O error
  int writes = 0;
  std::mutex mutex;

  void put(const std::string& path, std::string_view text) {
    std::lock_guard l(mutex);
    files[path] = Bytes(text.begin(), text.end());
  }
  std::optional<std::string> get(const std::string& path) {
    std::lock_guard l(mutex);
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return std::string(it->second.begin(), it->second.end());
  }

  Task<FileResult<Bytes>> load_file(std::string path) override {
    std::lock_guard l(mutex);
    if (read_failures.count(path)) co_return Err{io_error("Permission denied (os error 13)")};
    auto it = files.find(path);
    if (it == files.end()) co_return Err{io_error("No such file or directory (os error 2)")};
    co_return it->second;
  }
  Task<FileResult<void>> write_file(std::string path, Bytes bytes) override { co_return write_file_sync(path, bytes); }
  FileResult<void> write_file_sync(std::string_view path, std::span<const uint8_t> bytes) override {
    std::lock_guard l(mutex);
    ++writes;
    files[std::string(path)] = Bytes(bytes.begin(), bytes.end());
    return {};
  }
  FileResult<void> create_dir_all(std::string_view) override { return {}; }
  Task<FileResult<void>> move_file(std::string s, std::string d) override { co_return move_file_sync(s, d); }
  FileResult<void> move_file_sync(std::string_view s, std::string_view d) override {
    std::lock_guard l(mutex);
    auto it = files.find(std::string(s));
    if (it == files.end()) return Err{io_error("No such file or directory (os error 2)")};
    files[std::string(d)] = std::move(it->second);
    files.erase(std::string(s));
    return {};
  }
  Task<FileResult<void>> delete_file(std::string p) override { co_return delete_file_sync(p); }
  FileResult<void> delete_file_sync(std::string_view p) override {
    std::lock_guard l(mutex);
    files.erase(std::string(p));
    return {};
  }
  Task<FileResult<void>> copy_file(std::string s, std::string d) override {
    auto load = load_file(s);
    auto b = co_await load;
    if (b.is_err()) co_return Err{b.error()};
    co_return write_file_sync(d, *b);
  }
  FileResult<std::string> canonicalize_path(std::string_view path) const override {
    return normalize_relative_path(path);
  }
  Task<FileResult<std::vector<std::string>>> read_directory(std::string path) override {
    std::lock_guard l(mutex);
    std::string prefix = path == "." ? "" : path + "/";
    std::set<std::string> out;
    for (const auto& [p, _] : files) {
      if (p.compare(0, prefix.size(), prefix) != 0) continue;
      std::string rest = p.substr(prefix.size());
      out.insert(prefix + rest.substr(0, rest.find('/')));
    }
    if (out.empty() && !is_folder(path)) co_return Err{io_error("No such file or directory (os error 2)")};
    co_return std::vector<std::string>(out.begin(), out.end());
  }
  Task<std::vector<std::string>> walk_directory(std::string, size_t) override { co_return std::vector<std::string>{}; }
  Task<FileResult<std::unique_ptr<FileReader>>> file_reader(std::string) override {
    co_return Err{custom_error("not supported")};
  }
  Task<bool> exists(std::string p) override { co_return exists_sync(p); }
  bool exists_sync(std::string_view p) const override {
    std::lock_guard l(const_cast<std::mutex&>(mutex));
    return files.count(std::string(p)) || is_folder(p);
  }
  Task<bool> is_file(std::string p) override {
    std::lock_guard l(mutex);
    co_return files.count(p) > 0;
  }
  Task<bool> is_dir(std::string p) override {
    std::lock_guard l(mutex);
    co_return is_folder(p);
  }

 private:
  bool is_folder(std::string_view p) const {
    std::string prefix = std::string(p) + "/";
    for (const auto& [f, _] : files)
      if (f.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
};

// Makes a fresh folder the working folder for the life of the object.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::string& path() const { return path_; }

 private:
  std::string previous_;
  std::string path_;
};

// Collects log lines.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  // Every line so far: the kind's prefix and the text without its line feed.
  const std::vector<std::string>& lines();
  bool has(std::string_view needle);
  size_t count(std::string_view needle);

 private:
  std::optional<Receiver<LogMessage>> receiver_;
  std::vector<std::string> lines_;
};

// A waker that records the ids of its wakes in order.
struct CountingWaker {
  static inline std::vector<int> woken;
  static const WakerVTable table;
  static Waker make(int* id) { return Waker(&table, id); }
};

// Waits on the calling thread until the handle has left Pending.
Result<UntypedResource, LoadError> wait(const UntypedResource& r);

}  // namespace tesmo::test
