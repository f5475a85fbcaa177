#include "core/save_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tesmo {
namespace {

namespace fs = std::filesystem;

// When a save's content reaches the disk.
enum class SaveFlush : uint8_t {
  // Before the save returns: after a power loss the file holds the old content or the new.
  Now,
  // A new file at the batch's flush, with the batch's other files; a power loss before it may
  // leave the file empty or take it away. A file that replaces another is still flushed before
  // it takes the other's place, so that the old content is never lost to an empty file.
  Later,
};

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

constexpr std::string_view TEMPORARY_PREFIX = ".tesmo-save-";

// The numbers of the temporary files this process has made and not yet renamed or removed.
// A temporary's name is the prefix, the writer's pid, "-" and a number of the writer's own.
class OwnTemporaries {
 public:
  void add(uint64_t number) {
    std::lock_guard lock(mutex_);
    numbers_.push_back(number);
  }
  void remove(uint64_t number) {
    std::lock_guard lock(mutex_);
    if (auto it = std::find(numbers_.begin(), numbers_.end(), number); it != numbers_.end()) numbers_.erase(it);
  }
  bool has(uint64_t number) {
    std::lock_guard lock(mutex_);
    return std::find(numbers_.begin(), numbers_.end(), number) != numbers_.end();
  }

 private:
  std::mutex mutex_;
  std::vector<uint64_t> numbers_;  // one per save going on: a handful
};

OwnTemporaries& own_temporaries() {
  // Never destroyed: a save may run on a thread that outlives the static destructors.
  static OwnTemporaries* const own = new OwnTemporaries;
  return *own;
}

struct Temporary {
  int fd;
  fs::path path;
  uint64_t number;
};

// A temporary file in `folder` under a name that no file has; opened for writing with the
// permission bits a newly created file gets. Its number stays among this process's own until
// the caller has renamed or removed it.
Result<Temporary, int> create_temporary(const fs::path& folder) {
  static std::atomic<uint64_t> counter{0};
  const std::string stem = std::string(TEMPORARY_PREFIX) + std::to_string(::getpid()) + "-";
  for (int tries = 0; tries < MAX_NAME_TRIES; ++tries) {
    const uint64_t number = counter.fetch_add(1, std::memory_order_relaxed);
    fs::path name = folder / (stem + std::to_string(number));
    // Known as this process's own before it exists, so no sweep ever finds it unclaimed.
    own_temporaries().add(number);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return Temporary{fd, std::move(name), number};
    const int error = errno;
    own_temporaries().remove(number);
    if (error != EEXIST) return Err{error};
  }
  return Err{EEXIST};
}

// The number in text form, written as std::to_string writes it, and no larger than `max`.
std::optional<uint64_t> name_number(std::string_view digits, uint64_t max) {
  if (digits.empty() || digits.size() > 20 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Whether the temporary file of `writer` numbered `number` belongs to a save still going on.
bool temporary_in_use(pid_t writer, uint64_t number) {
  if (writer == ::getpid()) return own_temporaries().has(number);
  return ::kill(writer, 0) == 0 || errno == EPERM;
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

// Saves as save_file_os_error says and gives the file it replaced or made.
Result<fs::path, int> save_whole(const fs::path& path, std::span<const uint8_t> bytes, SaveFlush flush) {
  std::optional<struct stat> old;
  fs::path target = TESMO_TRY(save_target(path, old));
  if (old && S_ISDIR(old->st_mode)) return Err{EISDIR};
  bool replaces = old.has_value();
  if (!replaces) {
    Creation made = TESMO_TRY(create_whole(target, bytes, flush));
    if (made == Creation::Made) return target;
    replaces = made == Creation::Taken;
  }

  auto [fd, temporary, number] = TESMO_TRY(create_temporary(target.parent_path()));
  int error = write_all(fd, bytes);
  if (error == 0 && old && ::fchmod(fd, old->st_mode & 07777) != 0) error = errno;
  // The data must be on the disk before the new name points at it, or a crash right after the
  // rename could leave an empty file where the old one was.
  if (error == 0 && (flush == SaveFlush::Now || replaces) && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  own_temporaries().remove(number);
  if (error != 0) return Err{error};
  return target;
}

}  // namespace

bool remove_abandoned_save(const fs::path& path) {
  const fs::path file_name = path.filename();
  std::string_view name = file_name.native();
  if (!name.starts_with(TEMPORARY_PREFIX)) return false;
  name.remove_prefix(TEMPORARY_PREFIX.size());
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos) return false;
  const auto writer = name_number(name.substr(0, dash), std::numeric_limits<pid_t>::max());
  const auto number = name_number(name.substr(dash + 1), std::numeric_limits<uint64_t>::max());
  if (!writer || *writer == 0 || !number) return false;
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Abandoned once the process its name names is gone, not after some age: a save in progress
  // keeps its process alive however slow it is, and the very next scan after a kill cleans up.
  // A pid taken over by a later process only keeps the file until that one ends too; this
  // process's own pid proves nothing, since a process started afresh (in a container, say)
  // often gets the pid of the one killed, so of its own it keeps what its saves have in hand.
  // Writers on other machines or in other pid namespaces cannot be told from dead ones.
  if (temporary_in_use(static_cast<pid_t>(*writer), *number)) return false;
  return ::unlink(path.c_str()) == 0;
}

Result<void, int> save_file_os_error(const fs::path& path, std::span<const uint8_t> bytes) {
  TESMO_TRY(save_whole(path, bytes, SaveFlush::Now));
  return {};
}

// The batch's saves are made by a few threads of its own, each taking the saves of some
// folders, so the caller goes on at once and saves in different folders go on side by side.
// Putting them on the disk uses syncfs, which writes a whole file system out at once (the data
// of every file, the folders naming them, with one flush of the device) where an fsync of each
// file would wait for the device once per file. Left to the end, even that would keep the
// caller waiting for all of the batch's writes together, so one more thread writes out, round
// after round, what has been saved so far.
struct SaveBatch::State {
  // Two savers keep up with a first scan of thousands of new files in a hundred folders; a
  // third gains little, a folder's entries being written one at a time.
  static constexpr size_t SAVER_COUNT = 2;
  // Saves between two rounds of the writer. Each round waits for the device once, so a round
  // per save would cost more than it gains; a few hundred leave the flush at the end little
  // more than the last of them.
  static constexpr uint64_t SAVES_PER_ROUND = 512;

  struct Job {
    uint64_t order;
    fs::path path;
    std::vector<uint8_t> bytes;
  };
  struct Saver {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Job> jobs;
    bool idle = false;
    bool finishing = false;
    std::thread thread;
  };
  struct FileSystem {
    dev_t device;
    int handle;  // open on a folder or a file of that file system, for syncfs
  };
  struct OrderedFailure {
    uint64_t order;
    Failure failure;
  };

  std::array<Saver, SAVER_COUNT> savers;
  uint64_t asked = 0;
  bool started = false;
  // No thread could be started: the caller makes each save itself.
  bool saving_in_place = false;
  fs::path caller_last_folder;

  std::thread writer;

  // Guards the rest; finish() reads file_systems without it once the savers have stopped.
  std::mutex mutex;
  std::condition_variable writer_wake;
  uint64_t saved = 0;
  uint64_t written = 0;  // the saves the writer's last round began after
  bool writer_idle = false;
  bool writer_stopping = false;
  std::vector<FileSystem> file_systems;
  std::vector<OrderedFailure> failures;
  // The first failure to find the file system of a saved file: finish() cannot promise that
  // file's place on the disk and says so.
  int unknown_error = 0;

  ~State() {
    stop_savers();
    stop_writer();
    for (const FileSystem& f : file_systems) ::close(f.handle);
  }

  void start() {
    started = true;
    try {
      for (Saver& s : savers) s.thread = std::thread([this, &s] { run_saver(s); });
    } catch (const std::system_error&) {
      saving_in_place = true;
      stop_savers();
      return;
    }
    // Without a writer the flush at the end does all the work, later but no worse.
    try {
      writer = std::thread([this] { write_out(); });
    } catch (const std::system_error&) {
    }
  }

  void ask(fs::path path, std::vector<uint8_t> bytes) {
    if (!started) start();
    Job job{asked++, std::move(path), std::move(bytes)};
    if (saving_in_place) {
      make(job, caller_last_folder);
      return;
    }
    // One folder's saves all go to one saver, in the order asked.
    Saver& s = savers[std::hash<std::string>()(job.path.parent_path().native()) % SAVER_COUNT];
    bool wake;
    {
      std::lock_guard lock(s.mutex);
      s.jobs.push_back(std::move(job));
      wake = s.idle;
    }
    if (wake) s.wake.notify_one();
  }

  void run_saver(Saver& s) {
    fs::path last_folder;
    std::unique_lock lock(s.mutex);
    for (;;) {
      s.idle = true;
      s.wake.wait(lock, [&] { return s.finishing || !s.jobs.empty(); });
      s.idle = false;
      if (s.jobs.empty()) return;
      std::vector<Job> jobs = std::exchange(s.jobs, {});
      lock.unlock();
      for (Job& job : jobs) make(job, last_folder);
      lock.lock();
    }
  }

  // `last_folder`: the last folder the calling thread saved in whose file system is known;
  // most saves go on in the same folder.
  void make(Job& job, fs::path& last_folder) {
    auto target = save_whole(job.path, job.bytes, SaveFlush::Later);
    if (target.is_err()) {
      std::lock_guard lock(mutex);
      failures.push_back({job.order, {std::move(job.path), target.error()}});
      return;
    }
    fs::path folder = target->parent_path();
    if (folder.empty()) folder = ".";
    if (folder != last_folder) {
      if (int error = learn_file_system(folder, *target); error != 0) {
        std::lock_guard lock(mutex);
        if (unknown_error == 0) unknown_error = error;
      } else {
        last_folder = std::move(folder);
      }
    }
    bool round_due;
    {
      std::lock_guard lock(mutex);
      ++saved;
      round_due = writer_idle && saved >= written + SAVES_PER_ROUND;
    }
    // Waking the writer for every save would cost more than the save itself.
    if (round_due) writer_wake.notify_one();
  }

  // Adds the file system holding `file` to those the batch flushes; gives the system's error
  // when it cannot.
  int learn_file_system(const fs::path& folder, const fs::path& file) {
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0) return errno;
    std::lock_guard lock(mutex);
    for (const FileSystem& f : file_systems)
      if (f.device == st.st_dev) return 0;
    // A folder that may be written and searched but not read still lets the new file be opened.
    int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) handle = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) return errno;
    file_systems.push_back({st.st_dev, handle});
    return 0;
  }

  void write_out() {
    std::unique_lock lock(mutex);
    for (;;) {
      writer_idle = true;
      writer_wake.wait(lock, [&] { return writer_stopping || saved >= written + SAVES_PER_ROUND; });
      writer_idle = false;
      if (writer_stopping) return;
      written = saved;
      std::vector<FileSystem> now = file_systems;
      lock.unlock();
      // A failure here is left for finish(), which writes everything out again.
      for (const FileSystem& f : now) ::syncfs(f.handle);
      lock.lock();
    }
  }

  // Lets every saver make the saves asked of it, then stop.
  void stop_savers() {
    for (Saver& s : savers) {
      {
        std::lock_guard lock(s.mutex);
        s.finishing = true;
      }
      s.wake.notify_one();
      if (s.thread.joinable()) s.thread.join();
      s.finishing = false;
    }
  }

  void ask_writer_to_stop() {
    {
      std::lock_guard lock(mutex);
      writer_stopping = true;
    }
    writer_wake.notify_one();
  }

  void stop_writer() {
    ask_writer_to_stop();
    if (writer.joinable()) writer.join();
    writer_stopping = false;
  }

  Outcome finish() {
    stop_savers();
    // Only a syncfs that starts after the last save covers every file: the writer's round may
    // have begun before it. That round ends beside this one.
    ask_writer_to_stop();
    Outcome outcome;
    for (const FileSystem& f : file_systems)
      if (::syncfs(f.handle) != 0 && outcome.flush_error == 0) outcome.flush_error = errno;
    stop_writer();
    started = false;
    if (outcome.flush_error == 0) outcome.flush_error = std::exchange(unknown_error, 0);
    std::sort(failures.begin(), failures.end(),
              [](const OrderedFailure& a, const OrderedFailure& b) { return a.order < b.order; });
    for (OrderedFailure& f : failures) outcome.failures.push_back(std::move(f.failure));
    failures.clear();
    return outcome;
  }
};

SaveBatch::SaveBatch() : state_(std::make_unique<State>()) {}
SaveBatch::~SaveBatch() = default;

void SaveBatch::save(fs::path path, std::vector<uint8_t> bytes) {
  state_->ask(std::move(path), std::move(bytes));
}

SaveBatch::Outcome SaveBatch::finish() { return state_->finish(); }

Result<void, std::string> save_file(const fs::path& path, std::span<const uint8_t> bytes) {
  return save_file_os_error(path, bytes).map_err([](int error) { return std::string(std::strerror(error)); });
}

}  // namespace tesmo
