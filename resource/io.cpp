/*
 * Implements resource file access on POSIX calls, together with the path rules that turn a file's
 * path into a registry key. The asynchronous methods are coroutines whose bodies do the blocking
 * call directly, many by way of a synchronous twin, so they take their strings by value. System
 * failures mostly pass through errno_error, which gives them one wording. Saves go through
 * write_file_replacing or a batch from begin_saves, while write_file writes into the destination
 * itself.
 */
#include "resource/io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "resource/path.hpp"
#include "core/save_file.hpp"
#include "core/utf8.hpp"

namespace tesmo {

FileAccessError io_error(std::string message) {
  return FileAccessError{FileAccessError::Kind::Io, std::move(message)};
}
FileAccessError custom_error(std::string message) {
  return FileAccessError{FileAccessError::Kind::Custom, std::move(message)};
}
// Code 2, for example, gives "No such file or directory (os error 2)".
FileAccessError errno_error(int error) {
  return io_error(std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")");
}

// Takes ownership of the open stream, which the destructor closes. The buffer has to be set before
// the first operation on the stream, so it is done here.
FileReader::FileReader(std::FILE* file, uint64_t byte_count) : file_(file), byte_count_(byte_count) {
  std::setvbuf(file_, nullptr, _IOFBF, 8192);
}
FileReader::~FileReader() { std::fclose(file_); }

FileResult<size_t> FileReader::read(std::span<uint8_t> out) {
  size_t n = std::fread(out.data(), 1, out.size(), file_);
  // A short count alone is no failure, since it also marks the end of the file; the stream's error
  // flag tells the two apart.
  if (n < out.size() && std::ferror(file_)) return Err{errno_error(errno)};
  return n;
}
FileResult<void> FileReader::seek(uint64_t offset) {
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return Err{errno_error(errno)};
  return {};
}

bool ResourceIo::is_valid_file_name(std::string_view name) const {
  // Read as unsigned so that bytes from 128 up, as in UTF-8 names, are not negative and taken for
  // control characters. An empty name passes.
  for (unsigned char c : name) {
    if (c < 32) return false;
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        return false;
      default:
        break;
    }
  }
  return true;
}

namespace {

// The fallback batch for an io without one of its own: each save is carried out on the spot and
// just the failures are held until finish, which also empties the list. It keeps a reference to
// the io, which must outlive it.
class SavingAtOnce final : public ResourceSaveBatch {
 public:
  explicit SavingAtOnce(ResourceIo& io) : io_(io) {}
  void save(std::string path, Bytes bytes) override {
    if (auto saved = io_.save_file_sync(path, bytes); saved.is_err())
      outcome_.failures.push_back({std::move(path), std::move(saved).error()});
  }
  Outcome finish() override { return std::exchange(outcome_, {}); }

 private:
  ResourceIo& io_;
  Outcome outcome_;
};

class FsSaveBatch final : public ResourceSaveBatch {
 public:
  void save(std::string path, Bytes bytes) override {
    batch_.save(std::filesystem::path(std::move(path)), std::move(bytes));
  }
  Outcome finish() override {
    // The core batch reports plain error numbers, with 0 for a flush that succeeded; they are
    // turned into file errors here.
    SaveBatch::Outcome done = batch_.finish();
    Outcome outcome;
    for (const SaveBatch::Failure& f : done.failures)
      outcome.failures.push_back({f.path.string(), errno_error(f.error)});
    if (done.flush_error != 0) outcome.flush_error = errno_error(done.flush_error);
    return outcome;
  }

 private:
  SaveBatch batch_;
};

}  // namespace

std::unique_ptr<ResourceSaveBatch> ResourceIo::begin_saves() { return std::make_unique<SavingAtOnce>(*this); }

FileResult<void> write_file_replacing(std::string_view path, std::span<const uint8_t> bytes) {
  return save_file_os_error(std::filesystem::path(path), bytes).map_err(errno_error);
}

// Works on the text alone, without touching the disk, so links are not resolved. "a/./b/../c"
// collects a and b, drops b at "..", adds c and gives "a/c". A ".." with no name left to drop is
// an error, and "a/.." leaves nothing and gives ".".
FileResult<std::string> normalize_relative_path(std::string_view path) {
  PathComponents c = path_components(path);
  if (c.has_root) return Err{custom_error("Invalid path: " + path_quoted(path))};
  std::vector<std::string_view> names;
  for (std::string_view n : c.names) {
    if (n == ".") continue;
    if (n == "..") {
      if (names.empty()) return Err{custom_error("Path may not start with ..")};
      names.pop_back();
      continue;
    }
    names.push_back(n);
  }
  if (names.empty()) return std::string(".");
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += '/';
    out += names[i];
  }
  // The key is text: a byte that is not UTF-8 would make the registry unwritable.
  return decode_utf8_lossy(out);
}

// ---- file system ----

FileResult<Bytes> FsResourceIo::read_all(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err{errno_error(errno)};
  Bytes out;
  struct stat st{};
  // The size only saves reallocations. The loop below reads until the end, so a file that changes
  // size meanwhile, or one that is not regular, is still read by what read returns.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) out.reserve(static_cast<size_t>(st.st_size));
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      int e = errno;
      ::close(fd);
      return Err{errno_error(e)};
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

FileResult<std::vector<std::string>> FsResourceIo::list_directory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return Err{errno_error(errno)};
  std::vector<std::string> out;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    // Leaving these in would make a directory walk enter the same folder again and climb to its
    // parent.
    if (name == "." || name == "..") continue;
    out.push_back(path_join(path, name));
  }
  ::closedir(dir);
  return out;
}

Task<FileResult<Bytes>> FsResourceIo::load_file(std::string path) { co_return read_all(path); }

Task<FileResult<void>> FsResourceIo::write_file(std::string path, Bytes bytes) {
  co_return write_file_sync(path, bytes);
}

FileResult<void> FsResourceIo::write_file_sync(std::string_view path, std::span<const uint8_t> bytes) {
  std::string p(path);
  // An existing file is emptied as it is opened, and the bytes then go into that same file.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Err{errno_error(errno)};
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return Err{errno_error(e)};
    }
    // write may take fewer bytes than offered: if 6 of 10 are taken, the next round offers the 4
    // from offset 6.
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return Err{errno_error(errno)};
  return {};
}

FileResult<void> FsResourceIo::save_file_sync(std::string_view path, std::span<const uint8_t> bytes) {
  return write_file_replacing(path, bytes);
}

std::unique_ptr<ResourceSaveBatch> FsResourceIo::begin_saves() { return std::make_unique<FsSaveBatch>(); }

bool FsResourceIo::remove_abandoned_save(std::string_view path) {
  // The qualifier reaches the free function, which the member of the same name hides.
  return tesmo::remove_abandoned_save(std::filesystem::path(path));
}

FileResult<void> FsResourceIo::create_dir_all(std::string_view path) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path), ec);
  // Directories that exist already leave the error code clear, so repeating the call succeeds.
  if (ec) return Err{errno_error(ec.value())};
  return {};
}

FileResult<void> FsResourceIo::move_file_sync(std::string_view source, std::string_view destination) {
  // Replaces an existing destination file in one step. It fails when the two paths are on
  // different file systems, as rename does not copy.
  if (::rename(std::string(source).c_str(), std::string(destination).c_str()) != 0)
    return Err{errno_error(errno)};
  return {};
}

Task<FileResult<void>> FsResourceIo::move_file(std::string source, std::string destination) {
  co_return move_file_sync(source, destination);
}

FileResult<void> FsResourceIo::delete_file_sync(std::string_view path) {
  if (::unlink(std::string(path).c_str()) != 0) return Err{errno_error(errno)};
  return {};
}

Task<FileResult<void>> FsResourceIo::delete_file(std::string path) { co_return delete_file_sync(path); }

Task<FileResult<void>> FsResourceIo::copy_file(std::string source, std::string destination) {
  FileResult<Bytes> bytes = read_all(source);
  if (bytes.is_err()) co_return Err{std::move(bytes).error()};
  co_return write_file_sync(destination, *bytes);
}

// A relative path is only normalized as text. For an absolute one the parent is resolved on disk
// and the working directory stripped: in "/game", with "/game/link" leading to "/game/data", the
// path "/game/link/a.png" gives "data/a.png". The parent must exist; the last name is appended
// unresolved, so the file need not exist and a link in that place keeps its own name.
FileResult<std::string> FsResourceIo::canonicalize_path(std::string_view path) const {
  PathComponents c = path_components(path);
  if (!c.absolute) return normalize_relative_path(path);
  std::optional<std::string_view> name = path_file_name(path);
  if (!name || c.names.back() != *name) return Err{io_error("Invalid path: " + std::string(path))};
  std::string parent = path_parent(path).value_or(".");
  if (parent.empty()) parent = ".";
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path resolved = fs::canonical(fs::path(parent), ec);
  if (ec)
    return Err{io_error("Unable to canonicalize '" + parent + "'. Reason: " + ec.message())};
  resolved /= std::string(*name);
  fs::path cwd = fs::current_path(ec);
  if (!ec) cwd = fs::canonical(cwd, ec);
  if (ec)
    return Err{io_error("Unable to canonicalize '" + cwd.string() + "'. Reason: " + ec.message())};
  // Compares whole components, so "/game2/a" is not taken to lie under "/game". Stopping before
  // the end of the working directory means that the path is outside it.
  auto [w, r] = std::mismatch(cwd.begin(), cwd.end(), resolved.begin(), resolved.end());
  if (w != cwd.end())
    return Err{io_error("unable to strip prefix from '" + resolved.string() +
                        "'! Reason: prefix not found")};
  std::string out;
  for (; r != resolved.end(); ++r) {
    if (r->empty()) continue;
    if (!out.empty()) out += '/';
    out += r->string();
  }
  return decode_utf8_lossy(out);
}

Task<FileResult<std::vector<std::string>>> FsResourceIo::read_directory(std::string path) {
  co_return list_directory(path);
}

namespace {
// Depth first, a folder before its entries; links below the start are listed, not entered.
std::vector<std::string> walk_directory_now(const std::string& path, size_t max_depth) {
  std::vector<std::string> out;
  struct stat st{};
  // A start that does not exist gives an empty list, not an error.
  if (::stat(path.c_str(), &st) != 0) return out;
  struct Item {
    std::string path;
    size_t depth;
  };
  std::vector<Item> stack{{path, 0}};
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    out.push_back(item.path);
    // The start has depth 0, so a limit of 0 lists it alone and a limit of 1 adds its direct
    // entries.
    if (item.depth >= max_depth) continue;
    struct stat s{};
    // The start may itself be a link to a folder. Below it lstat sees the link and not its target,
    // so a link back to a parent cannot make the walk endless.
    bool is_dir = item.depth == 0 ? (::stat(item.path.c_str(), &s) == 0 && S_ISDIR(s.st_mode))
                                  : (::lstat(item.path.c_str(), &s) == 0 && S_ISDIR(s.st_mode));
    if (!is_dir) continue;
    auto entries = FsResourceIo::list_directory(item.path);
    // A folder that cannot be read stays in the list, without entries.
    if (entries.is_err()) continue;
    // Pushed in reverse because the stack pops the last one first: for entries a and b, a comes
    // off first and its whole subtree is listed before b.
    for (auto it = entries->rbegin(); it != entries->rend(); ++it)
      stack.push_back({std::move(*it), item.depth + 1});
  }
  return out;
}
}  // namespace

Task<std::vector<std::string>> FsResourceIo::walk_directory(std::string path, size_t max_depth) {
  co_return walk_directory_now(path, max_depth);
}

Task<FileResult<std::unique_ptr<FileReader>>> FsResourceIo::file_reader(std::string path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) co_return Err{errno_error(errno)};
  struct stat st{};
  // Measured on the open stream, so the size belongs to the file that will be read. Until the
  // reader is made nothing else owns the stream, hence the fclose on failure.
  if (::fstat(::fileno(f), &st) != 0) {
    int e = errno;
    std::fclose(f);
    co_return Err{errno_error(e)};
  }
  co_return std::make_unique<FileReader>(f, static_cast<uint64_t>(st.st_size));
}

bool FsResourceIo::exists_sync(std::string_view path) const {
  struct stat st{};
  // stat follows links, so a link whose target is gone counts as absent.
  return ::stat(std::string(path).c_str(), &st) == 0;
}

Task<bool> FsResourceIo::exists(std::string path) { co_return exists_sync(path); }

Task<bool> FsResourceIo::is_file(std::string path) {
  struct stat st{};
  co_return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
}

Task<bool> FsResourceIo::is_dir(std::string path) {
  struct stat st{};
  co_return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace tesmo
