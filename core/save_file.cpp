#include "core/save_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tesmo {
namespace {

namespace fs = std::filesystem;

// More links than this in a row is a loop, as the system itself counts them.
constexpr int MAX_LINK_HOPS = 40;
// Names tried before giving up on a folder crowded with files of our own pattern.
constexpr int MAX_NAME_TRIES = 1000;

// The file a save really replaces: `path` itself, or the end of the chain of links it starts,
// with what the system says of it in `found` when it exists. A link to nothing leads to the name
// the link points at, which the save then creates.
Result<fs::path, int> save_target(const fs::path& path, std::optional<struct stat>& found) {
  fs::path target = path;
  for (int hops = 0;; ++hops) {
    struct stat st{};
    if (::lstat(target.c_str(), &st) != 0) {
      if (errno == ENOENT) return target;
      return Err{errno};
    }
    if (!S_ISLNK(st.st_mode)) {
      found = st;
      return target;
    }
    if (hops == MAX_LINK_HOPS) return Err{ELOOP};
    std::error_code ec;
    fs::path link = fs::read_symlink(target, ec);
    if (ec) return Err{ec.value()};
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
}

// A temporary file in `folder` under a name that no file has; opened for writing with the
// permission bits a newly created file gets.
Result<std::pair<int, fs::path>, int> create_temporary(const fs::path& folder) {
  static std::atomic<uint64_t> counter{0};
  const std::string stem = ".tesmo-save-" + std::to_string(::getpid()) + "-";
  for (int tries = 0; tries < MAX_NAME_TRIES; ++tries) {
    fs::path name = folder / (stem + std::to_string(counter.fetch_add(1, std::memory_order_relaxed)));
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{fd, std::move(name)};
    if (errno != EEXIST) return Err{errno};
  }
  return Err{EEXIST};
}

int write_all(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Gives the file open at `fd`, which has no name, the name `target`.
int link_unnamed(int fd, const fs::path& target) {
  // Linking a file by its descriptor alone takes a privilege before Linux 6.10 (and fails as if
  // the file were not there); linking its entry in /proc does not, but costs a walk through
  // /proc for every file.
  static std::atomic<bool> by_descriptor{true};
  bool tried = by_descriptor.load(std::memory_order_relaxed);
  if (tried) {
    if (::linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return errno;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
  // Where /proc served and the descriptor alone did not, the privilege was missing.
  if (tried) by_descriptor.store(false, std::memory_order_relaxed);
  return 0;
}

enum class Creation : uint8_t {
  Made,
  // The file system cannot make a file without a name.
  Unsupported,
  // Another save made the file first; this one replaces it.
  Taken,
};

// Gives the new file at `target` the content `bytes` in one step: written while the file has no
// name yet, then linked under the target's. Nothing is left to clean up after a crash or a
// failure, and nobody sees the file before it is whole. Does nothing unless it gives Made.
Result<Creation, int> create_whole(const fs::path& target, std::span<const uint8_t> bytes, SaveFlush flush) {
  fs::path folder = target.parent_path();
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    // EISDIR: a kernel that does not know O_TMPFILE takes it for a folder opened for writing.
    if (errno == EOPNOTSUPP || errno == EISDIR) return Creation::Unsupported;
    return Err{errno};
  }
  int error = write_all(fd, bytes);
  if (error == 0 && flush == SaveFlush::Now && ::fsync(fd) != 0) error = errno;
  if (error == 0) error = link_unnamed(fd, target);
  ::close(fd);
  if (error == EEXIST) return Creation::Taken;
  // No /proc to link through. (A folder that has gone away fails the temporary file too, and
  // the save says so.)
  if (error == ENOENT) return Creation::Unsupported;
  if (error != 0) return Err{error};
  return Creation::Made;
}

}  // namespace

Result<void, int> save_file_os_error(const fs::path& path, std::span<const uint8_t> bytes, SaveFlush flush) {
  std::optional<struct stat> old;
  fs::path target = TESMO_TRY(save_target(path, old));
  if (old && S_ISDIR(old->st_mode)) return Err{EISDIR};
  if (!old) {
    Creation made = TESMO_TRY(create_whole(target, bytes, flush));
    if (made == Creation::Made) return {};
  }

  auto [fd, temporary] = TESMO_TRY(create_temporary(target.parent_path()));
  int error = write_all(fd, bytes);
  if (error == 0 && old && ::fchmod(fd, old->st_mode & 07777) != 0) error = errno;
  // The data must be on the disk before the new name points at it, or a crash right after the
  // rename could leave an empty file where the old one was. A caller that flushes later keeps
  // that promise itself, before anything relies on the file.
  if (error == 0 && flush == SaveFlush::Now && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return Err{error};
  }
  return {};
}

Result<void, int> flush_saved_files(std::span<const std::string> paths) {
  // syncfs writes a whole file system out at once (the data of every file, the folders naming
  // them) with one commit and one flush of the device, where an fsync of each file would wait for
  // the device once per file. It also writes out whatever else is waiting on that file system.
  std::vector<dev_t> flushed;
  // The last failure on each file system not flushed yet: another of its files may still serve.
  std::vector<std::pair<dev_t, int>> failed;
  int stat_error = 0;
  for (const std::string& path : paths) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
      if (errno != ENOENT && stat_error == 0) stat_error = errno;
      continue;
    }
    if (std::find(flushed.begin(), flushed.end(), st.st_dev) != flushed.end()) continue;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int error = fd < 0 ? errno : ::syncfs(fd) != 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
    if (error == 0)
      flushed.push_back(st.st_dev);
    else
      failed.emplace_back(st.st_dev, error);
  }
  for (const auto& [device, error] : failed)
    if (std::find(flushed.begin(), flushed.end(), device) == flushed.end()) return Err{error};
  if (stat_error != 0) return Err{stat_error};
  return {};
}

Result<void, std::string> save_file(const fs::path& path, std::span<const uint8_t> bytes) {
  return save_file_os_error(path, bytes).map_err([](int error) { return std::string(std::strerror(error)); });
}

}  // namespace tesmo
