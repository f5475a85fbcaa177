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
  std::string debug_text() const override;
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  Uuid type_uuid() const override;
  std::unique_ptr<ResourceData> try_clone_box() const override;
};

struct OtherData : ResourceData {
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x2222222222224222ull, 0x8222222222222222ull);
  static constexpr std::string_view TYPE_NAME = "tesmo_test::OtherData";
  std::string debug_text() const override;
  VisitResult visit(std::string_view, Visitor&) override;
  Uuid type_uuid() const override;
  std::unique_ptr<ResourceData> try_clone_box() const override;
};

// Decodes every file as TextData holding its bytes; a file holding "fail" fails.
class TextLoader : public ResourceLoader {
 public:
  std::vector<std::string_view> extensions() const override;
  Uuid data_type_uuid() const override;
  LoaderFuture load(std::string path, std::shared_ptr<ResourceIo> io) override;

  static inline std::atomic<int> loads{0};
};

class OtherLoader : public ResourceLoader {
 public:
  std::vector<std::string_view> extensions() const override;
  Uuid data_type_uuid() const override;
  LoaderFuture load(std::string, std::shared_ptr<ResourceIo>) override;
};

// A file store in memory. Paths are kept normalised; folders are implied by the files.
// The members are compiled once, in fakes.cpp, rather than in every test that makes one.
class MemoryIo final : public ResourceIo {
 public:
  std::map<std::string, Bytes> files;
  std::set<std::string> read_failures;   // paths whose reads fail with an I/O error
  std::set<std::string> write_failures;  // paths whose saves through a batch fail so
  int writes = 0;
  // Every write, save and flush in order: "write P", "save P" (saved whole and on the disk at
  // once), "save unflushed P" (through a batch) and "flush P Q ..." (a batch's, with every file
  // it saved).
  std::vector<std::string> events;
  std::mutex mutex;

  void put(const std::string& path, std::string_view text);
  std::optional<std::string> get(const std::string& path);

  Task<FileResult<Bytes>> load_file(std::string path) override;
  Task<FileResult<void>> write_file(std::string path, Bytes bytes) override;
  FileResult<void> write_file_sync(std::string_view path, std::span<const uint8_t> bytes) override;
  FileResult<void> save_file_sync(std::string_view path, std::span<const uint8_t> bytes) override;
  std::unique_ptr<ResourceSaveBatch> begin_saves() override;
  FileResult<void> create_dir_all(std::string_view) override;
  Task<FileResult<void>> move_file(std::string s, std::string d) override;
  FileResult<void> move_file_sync(std::string_view s, std::string_view d) override;
  Task<FileResult<void>> delete_file(std::string p) override;
  FileResult<void> delete_file_sync(std::string_view p) override;
  Task<FileResult<void>> copy_file(std::string s, std::string d) override;
  FileResult<std::string> canonicalize_path(std::string_view path) const override;
  Task<FileResult<std::vector<std::string>>> read_directory(std::string path) override;
  Task<std::vector<std::string>> walk_directory(std::string, size_t) override;
  Task<FileResult<std::unique_ptr<FileReader>>> file_reader(std::string) override;
  Task<bool> exists(std::string p) override;
  bool exists_sync(std::string_view p) const override;
  Task<bool> is_file(std::string p) override;
  Task<bool> is_dir(std::string p) override;

 private:
  bool is_folder(std::string_view p) const;
  void store(std::string event, std::string_view path, std::span<const uint8_t> bytes);
  friend class MemorySaveBatch;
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
