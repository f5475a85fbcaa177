/*
 * Implements the test doubles over plain in-memory data, so that loads, saves and failures can be
 * staged without a disk. A loader coroutine awaits the I/O object for a file's bytes and wraps
 * them in a payload, while the store serves those bytes from a map and logs its writes as events.
 * One non-recursive mutex guards the store: its operations take the lock themselves, so none may
 * be called with it held, except the private folder check, which relies on the caller's lock. The
 * other helpers change process-wide state, such as the working folder and console logging, for as
 * long as they live.
 */
#include "resource/testing/fakes.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace tesmo::test {

std::string TextData::debug_text() const { return "TextData(" + text + ")"; }
VisitResult TextData::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return tesmo::visit(text, "Text", *region);
}
Uuid TextData::type_uuid() const { return TYPE_UUID; }
std::unique_ptr<ResourceData> TextData::try_clone_box() const { return std::make_unique<TextData>(text); }

std::string OtherData::debug_text() const { return "OtherData"; }
// There are no fields to store, so not even a region is entered, and reading succeeds whatever the
// file holds.
VisitResult OtherData::visit(std::string_view, Visitor&) { return {}; }
Uuid OtherData::type_uuid() const { return TYPE_UUID; }
std::unique_ptr<ResourceData> OtherData::try_clone_box() const { return std::make_unique<OtherData>(); }

namespace {
// A free coroutine with parameters taken by value: the path and the I/O pointer live in its frame
// across the await, and nothing depends on the loader object staying alive.
LoaderFuture load_text_data(std::string path, std::shared_ptr<ResourceIo> io) {
  // Counted before the read, so failed loads count as well.
  TextLoader::loads.fetch_add(1);
  auto load = io->load_file(path);
  auto bytes = co_await load;
  if (bytes.is_err()) co_return Err{load_error_from(std::move(bytes).error())};
  std::string text(bytes->begin(), bytes->end());
  // The whole content must match: "fail" gives the error, while "fail" with a line feed after it
  // loads as ordinary text.
  if (text == "fail") co_return Err{LoadError::message("bad content")};
  co_return std::unique_ptr<ResourceData>(std::make_unique<TextData>(std::move(text)));
}

LoaderFuture load_other_data() { co_return std::unique_ptr<ResourceData>(std::make_unique<OtherData>()); }
}  // namespace

std::vector<std::string_view> TextLoader::extensions() const { return {"txt", "text"}; }
Uuid TextLoader::data_type_uuid() const { return TextData::TYPE_UUID; }
LoaderFuture TextLoader::load(std::string path, std::shared_ptr<ResourceIo> io) {
  return load_text_data(std::move(path), std::move(io));
}

std::vector<std::string_view> OtherLoader::extensions() const { return {"oth"}; }
Uuid OtherLoader::data_type_uuid() const { return OtherData::TYPE_UUID; }
LoaderFuture OtherLoader::load(std::string, std::shared_ptr<ResourceIo>) { return load_other_data(); }

// Seeds a file without touching `writes` or `events`, so a test's setup does not show up in what
// it later checks.
void MemoryIo::put(const std::string& path, std::string_view text) {
  std::lock_guard l(mutex);
  files[path] = Bytes(text.begin(), text.end());
}
std::optional<std::string> MemoryIo::get(const std::string& path) {
  std::lock_guard l(mutex);
  auto it = files.find(path);
  if (it == files.end()) return std::nullopt;
  return std::string(it->second.begin(), it->second.end());
}

Task<FileResult<Bytes>> MemoryIo::load_file(std::string path) {
  std::lock_guard l(mutex);
  // Checked before the lookup, so a listed path reports the permission error even when no such
  // file is stored.
  if (read_failures.count(path)) co_return Err{io_error("Permission denied (os error 13)")};
  auto it = files.find(path);
  if (it == files.end()) co_return Err{io_error("No such file or directory (os error 2)")};
  co_return it->second;
}
Task<FileResult<void>> MemoryIo::write_file(std::string path, Bytes bytes) { co_return write_file_sync(path, bytes); }
FileResult<void> MemoryIo::write_file_sync(std::string_view path, std::span<const uint8_t> bytes) {
  store("write ", path, bytes);
  return {};
}
FileResult<void> MemoryIo::save_file_sync(std::string_view path, std::span<const uint8_t> bytes) {
  store("save ", path, bytes);
  return {};
}
class MemorySaveBatch final : public ResourceSaveBatch {
 public:
  explicit MemorySaveBatch(MemoryIo& io) : io_(io) {}
  void save(std::string path, Bytes bytes) override {
    bool fails;
    {
      // The lock covers only this check, because store() below locks the same mutex and would
      // deadlock if it were still held.
      std::lock_guard l(io_.mutex);
      fails = io_.write_failures.count(path) != 0;
    }
    if (fails) {
      failures_.push_back({std::move(path), io_error("Permission denied (os error 13)")});
      return;
    }
    // The bytes are readable from the store at once; only the event text tells that they have not
    // been flushed.
    io_.store("save unflushed ", path, bytes);
    saved_.push_back(std::move(path));
  }
  // After saving a.txt and b.txt the event is "flush a.txt b.txt"; with nothing saved it is a bare
  // "flush". Both lists are emptied, so a second call reports only what came after the first.
  Outcome finish() override {
    std::string event = "flush";
    for (const std::string& p : saved_) event += " " + p;
    {
      std::lock_guard l(io_.mutex);
      io_.events.push_back(std::move(event));
    }
    saved_.clear();
    return {std::exchange(failures_, {}), std::nullopt};
  }

 private:
  MemoryIo& io_;
  std::vector<std::string> saved_;
  std::vector<Failure> failures_;
};
std::unique_ptr<ResourceSaveBatch> MemoryIo::begin_saves() { return std::make_unique<MemorySaveBatch>(*this); }
void MemoryIo::store(std::string event, std::string_view path, std::span<const uint8_t> bytes) {
  std::lock_guard l(mutex);
  ++writes;
  events.push_back(std::move(event) + std::string(path));
  files[std::string(path)] = Bytes(bytes.begin(), bytes.end());
}
FileResult<void> MemoryIo::create_dir_all(std::string_view) { return {}; }
Task<FileResult<void>> MemoryIo::move_file(std::string s, std::string d) { co_return move_file_sync(s, d); }
FileResult<void> MemoryIo::move_file_sync(std::string_view s, std::string_view d) {
  std::lock_guard l(mutex);
  auto it = files.find(std::string(s));
  if (it == files.end()) return Err{io_error("No such file or directory (os error 2)")};
  files[std::string(d)] = std::move(it->second);
  files.erase(std::string(s));
  return {};
}
Task<FileResult<void>> MemoryIo::delete_file(std::string p) { co_return delete_file_sync(p); }
FileResult<void> MemoryIo::delete_file_sync(std::string_view p) {
  std::lock_guard l(mutex);
  // Deleting a path that is not stored succeeds too.
  files.erase(std::string(p));
  return {};
}
// Built from a load and a write, so read_failures applies to the source and the copy is logged as
// a "write" event. The lock is released between the two steps.
Task<FileResult<void>> MemoryIo::copy_file(std::string s, std::string d) {
  auto load = load_file(s);
  auto b = co_await load;
  if (b.is_err()) co_return Err{b.error()};
  co_return write_file_sync(d, *b);
}
FileResult<std::string> MemoryIo::canonicalize_path(std::string_view path) const {
  return normalize_relative_path(path);
}
Task<FileResult<std::vector<std::string>>> MemoryIo::read_directory(std::string path) {
  std::lock_guard l(mutex);
  // With a/x.txt, a/b/y.txt and a/b/z.txt stored, listing "a" uses the prefix "a/" and gives a/b
  // and a/x.txt: the rest is cut at its first slash, and the set merges the two hits for a/b. For
  // "." the prefix is empty, so top-level names come back bare.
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
Task<std::vector<std::string>> MemoryIo::walk_directory(std::string, size_t) { co_return std::vector<std::string>{}; }
Task<FileResult<std::unique_ptr<FileReader>>> MemoryIo::file_reader(std::string) {
  co_return Err{custom_error("not supported")};
}
Task<bool> MemoryIo::exists(std::string p) { co_return exists_sync(p); }
bool MemoryIo::exists_sync(std::string_view p) const {
  // The cast is needed because the method is const and the mutex is not mutable.
  std::lock_guard l(const_cast<std::mutex&>(mutex));
  return files.count(std::string(p)) || is_folder(p);
}
Task<bool> MemoryIo::is_file(std::string p) {
  std::lock_guard l(mutex);
  co_return files.count(p) > 0;
}
Task<bool> MemoryIo::is_dir(std::string p) {
  std::lock_guard l(mutex);
  co_return is_folder(p);
}
bool MemoryIo::is_folder(std::string_view p) const {
  // The slash keeps a file such as ab/x from making "a" a folder.
  std::string prefix = std::string(p) + "/";
  for (const auto& [f, _] : files)
    if (f.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

// Cloning hands back the same pointer, both ways of waking record the id, and releasing does
// nothing. The int is not owned, so it must outlive every waker made from it.
const WakerVTable CountingWaker::table{
    [](void* d) { return d; }, [](void* d) { woken.push_back(*static_cast<int*>(d)); },
    [](void* d) { woken.push_back(*static_cast<int*>(d)); }, [](void*) {}};

ScratchFolder::ScratchFolder() {
  previous_ = std::filesystem::current_path().string();
  std::string tmpl = (std::filesystem::temp_directory_path() / "tesmo-res-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so the string holds the real folder name
  // afterwards.
  if (!::mkdtemp(tmpl.data())) std::abort();
  path_ = tmpl;
  std::filesystem::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
  // Leaves the folder before removing it. The error code overload keeps a failed removal from
  // throwing out of the destructor.
  std::filesystem::current_path(previous_);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

LogCapture::LogCapture() {
  auto [sender, receiver] = make_channel<LogMessage>();
  receiver_ = std::move(receiver);
  Log::add_listener(std::move(sender));
  Log::set_console_enabled(false);
}

LogCapture::~LogCapture() { Log::set_console_enabled(true); }

// Drains what has arrived without blocking and adds it to the lines kept from earlier calls. The
// returned reference is to that same list, so a later call can make it grow.
const std::vector<std::string>& LogCapture::lines() {
  for (;;) {
    auto m = receiver_->try_recv();
    if (m.is_err()) break;
    std::string text = m->content;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    lines_.push_back(std::string(message_prefix(m->kind)) + text);
  }
  return lines_;
}

bool LogCapture::has(std::string_view needle) { return count(needle) > 0; }

size_t LogCapture::count(std::string_view needle) {
  // Counts lines, not occurrences: a line that holds the needle twice adds one.
  size_t n = 0;
  for (const auto& l : lines())
    if (l.find(needle) != std::string::npos) ++n;
  return n;
}

Result<UntypedResource, LoadError> wait(const UntypedResource& r) {
  // Gives block_on an object with a poll method that forwards to the handle. It holds only a
  // reference, which is enough because block_on finishes before this function returns.
  struct Wait {
    const UntypedResource& r;
    auto poll(Context& cx) { return r.poll(cx); }
  };
  return block_on(Wait{r});
}

}  // namespace tesmo::test
