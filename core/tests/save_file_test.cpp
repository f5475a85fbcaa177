#include "core/save_file.hpp"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tesmo {
namespace {

namespace fs = std::filesystem;

std::span<const uint8_t> bytes_of_text(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::string read_file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Every entry of a folder by name, sorted; links are listed, not followed.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

mode_t permission_bits(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

#if defined(__x86_64__)
#define TESMO_TEST_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define TESMO_TEST_AUDIT_ARCH AUDIT_ARCH_AARCH64
#endif

// A system call the system refuses with `error` whenever its argument `flags_arg` holds every
// bit of `flags` (every call when `flags` is 0), as a kernel or file system without a feature
// would.
struct Refusal {
  long number;
  unsigned flags_arg;
  uint32_t flags;
  int error;
};

std::vector<Refusal> refused_opens(uint32_t flags, int error) {
  std::vector<Refusal> out{{__NR_openat, 2, flags, error}};
#ifdef __NR_open
  out.push_back({__NR_open, 1, flags, error});
#endif
  return out;
}

std::vector<Refusal> refused_renames(int error) {
  std::vector<Refusal> out{{__NR_renameat2, 0, 0, error}};
#ifdef __NR_rename
  out.push_back({__NR_rename, 0, 0, error});
#endif
#ifdef __NR_renameat
  out.push_back({__NR_renameat, 0, 0, error});
#endif
  return out;
}

// Runs `body` on a thread of its own that the system refuses `refusals`; the threads it starts
// inherit them, the rest of the test program does not. Where the system takes no call filter
// (a sandbox may refuse them), the test is skipped and false comes back.
[[nodiscard]] bool run_refused(const std::vector<Refusal>& refusals, const std::function<void()>& body) {
#ifdef TESMO_TEST_AUDIT_ARCH
  std::vector<sock_filter> code{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, TESMO_TEST_AUDIT_ARCH, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  // The low half of a 64-bit argument.
  const uint32_t low_half = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4;
  for (const Refusal& r : refusals) {
    const uint32_t arg = static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * r.flags_arg) + low_half;
    code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(r.number), 0, 4));
    code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg));
    code.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, r.flags));
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, r.flags, 0, 1));
    const uint32_t refused = SECCOMP_RET_ERRNO | (static_cast<uint32_t>(r.error) & SECCOMP_RET_DATA);
    code.push_back(BPF_STMT(BPF_RET | BPF_K, refused));
  }
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  int refused_filter = 0;
  std::thread thread([&] {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      refused_filter = errno;
      return;
    }
    body();
  });
  thread.join();
  if (refused_filter == 0) return true;
  [&] { GTEST_SKIP() << "this system takes no call filter: " << std::strerror(refused_filter); }();
  return false;
#else
  (void)refusals;
  (void)body;
  [] { GTEST_SKIP() << "no system call filter for this processor"; }();
  return false;
#endif
}

class SaveFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tesmo_save_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(SaveFile, ReplacesTheContentAndLeavesNothingElse) {
  fs::path file = root_ / "a.txt";
  write_text(file, "old content that is longer");
  ASSERT_TRUE(save_file(file, bytes_of_text("new")).is_ok());
  EXPECT_EQ(read_file_text(file), "new");
  ASSERT_TRUE(save_file(root_ / "fresh.txt", bytes_of_text("")).is_ok());
  EXPECT_EQ(read_file_text(root_ / "fresh.txt"), "");
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"a.txt", "fresh.txt"}));
}

TEST_F(SaveFile, WritesThroughSymbolicLinksBesideTheirTarget) {
  fs::create_directories(root_ / "links");
  fs::create_directories(root_ / "data");
  struct Case {
    const char* name;
    // Makes the link (or chain) `links/<name>` and gives the file it must reach.
    fs::path (*make)(const fs::path& root, const std::string& name);
  };
  const Case cases[] = {
      {"relative",
       [](const fs::path& root, const std::string& name) {
         fs::path real = root / "data" / (name + ".txt");
         write_text(real, "old");
         fs::create_symlink(fs::path("..") / "data" / (name + ".txt"), root / "links" / name);
         return real;
       }},
      {"absolute",
       [](const fs::path& root, const std::string& name) {
         fs::path real = root / "data" / (name + ".txt");
         write_text(real, "old");
         fs::create_symlink(real, root / "links" / name);
         return real;
       }},
      {"chain",
       [](const fs::path& root, const std::string& name) {
         fs::path real = root / "data" / (name + ".txt");
         write_text(real, "old");
         fs::create_symlink(fs::path("..") / "data" / (name + ".txt"), root / "data" / (name + ".hop"));
         fs::create_symlink(root / "data" / (name + ".hop"), root / "links" / name);
         return real;
       }},
      {"dangling",
       [](const fs::path& root, const std::string& name) {
         fs::path real = root / "data" / (name + ".txt");
         fs::create_symlink(real, root / "links" / name);
         return real;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path link = root_ / "links" / c.name;
    fs::path real = c.make(root_, c.name);
    ASSERT_TRUE(save_file(link, bytes_of_text(std::string("through ") + c.name)).is_ok());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file_text(real), std::string("through ") + c.name);
  }
  // No temporary file stayed behind in either folder.
  EXPECT_EQ(entries(root_ / "links"), (std::vector<std::string>{"absolute", "chain", "dangling", "relative"}));
  EXPECT_EQ(entries(root_ / "data"),
            (std::vector<std::string>{"absolute.txt", "chain.hop", "chain.txt", "dangling.txt", "relative.txt"}));
}

TEST_F(SaveFile, NeverOverwritesAnotherFile) {
  fs::path file = root_ / "a.txt";
  write_text(file, "old");
  // A file of the user's own beside the target, and files under the names the helper itself
  // would try first.
  std::vector<std::string> others = {"a.txt.tmp", "a.txt~"};
  for (int i = 0; i < 200; ++i) others.push_back(".tesmo-save-" + std::to_string(::getpid()) + "-" + std::to_string(i));
  for (const std::string& name : others) write_text(root_ / name, "mine");
  ASSERT_TRUE(save_file(file, bytes_of_text("new")).is_ok());
  EXPECT_EQ(read_file_text(file), "new");
  for (const std::string& name : others) EXPECT_EQ(read_file_text(root_ / name), "mine") << name;
  EXPECT_EQ(entries(root_).size(), others.size() + 1);
}

TEST_F(SaveFile, KeepsThePermissionBits) {
  fs::path file = root_ / "private.txt";
  write_text(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(save_file(file, bytes_of_text("new")).is_ok());
  EXPECT_EQ(permission_bits(file), 0640u);
  ASSERT_EQ(::chmod(file.c_str(), 0755), 0);
  ASSERT_TRUE(save_file(file, bytes_of_text("newer")).is_ok());
  EXPECT_EQ(permission_bits(file), 0755u);

  // A new file gets what creating it any other way gives.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_TRUE(save_file(root_ / "new.txt", bytes_of_text("x")).is_ok());
  EXPECT_EQ(permission_bits(root_ / "new.txt"), 0666u & ~mask);
}

TEST_F(SaveFile, FailuresLeaveTheOldFileAndNoTemporary) {
  write_text(root_ / "keep.txt", "old");
  fs::create_directories(root_ / "folder");
  fs::create_symlink("loop_b", root_ / "loop_a");
  fs::create_symlink("loop_a", root_ / "loop_b");
  struct Case {
    fs::path path;
    std::string error;
  };
  const Case cases[] = {
      {root_ / "folder", "Is a directory"},
      {root_ / "missing" / "x.txt", "No such file or directory"},
      {root_ / "loop_a", "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto saved = save_file(c.path, bytes_of_text("new"));
    ASSERT_TRUE(saved.is_err());
    EXPECT_EQ(saved.error(), c.error);
  }

  // A write that fails half way, after the temporary file exists: the file size limit stops it.
  struct sigaction ignore{}, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit limit{}, saved_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  limit = saved_limit;
  limit.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  auto saved = save_file(root_ / "keep.txt", bytes_of_text("far more than four bytes"));
  // A new file, written before it has a name, leaves nothing either.
  auto made = save_file(root_ / "new.txt", bytes_of_text("far more than four bytes"));
  ::setrlimit(RLIMIT_FSIZE, &saved_limit);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  ASSERT_TRUE(saved.is_err());
  EXPECT_EQ(saved.error(), "File too large");
  ASSERT_TRUE(made.is_err());
  EXPECT_EQ(made.error(), "File too large");

  EXPECT_EQ(read_file_text(root_ / "keep.txt"), "old");
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"folder", "keep.txt", "loop_a", "loop_b"}));
  EXPECT_TRUE(entries(root_ / "folder").empty());
}

// A save whose flush is left for later replaces the file the same way, in one step: a second
// name of the old file keeps the old content, and nothing else is left in the folder. The saves
// that fail are told at the end, in the order asked, and the others are made all the same.
TEST_F(SaveFile, SavesFlushedLaterReplaceWholeAndFlushTogether) {
  fs::path file = root_ / "a.meta";
  write_text(file, "old");
  fs::create_hard_link(file, root_ / "other-name");
  SaveBatch batch;
  batch.save(file, bytes_of("new"));
  batch.save(root_ / "missing" / "c.meta", bytes_of("x"));
  batch.save(root_ / "b.meta", bytes_of("fresh"));
  batch.save(file / "x", bytes_of("x"));
  SaveBatch::Outcome outcome = batch.finish();
  EXPECT_EQ(outcome.flush_error, 0) << std::strerror(outcome.flush_error);
  ASSERT_EQ(outcome.failures.size(), 2u);
  EXPECT_EQ(outcome.failures[0].path, root_ / "missing" / "c.meta");
  EXPECT_EQ(outcome.failures[0].error, ENOENT);
  EXPECT_EQ(outcome.failures[1].path, file / "x");
  EXPECT_EQ(outcome.failures[1].error, ENOTDIR);
  EXPECT_EQ(read_file_text(file), "new");
  EXPECT_EQ(read_file_text(root_ / "other-name"), "old");
  EXPECT_EQ(read_file_text(root_ / "b.meta"), "fresh");
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"a.meta", "b.meta", "other-name"}));

  SaveBatch::Outcome nothing = SaveBatch().finish();
  EXPECT_TRUE(nothing.failures.empty());
  EXPECT_EQ(nothing.flush_error, 0);
  // A batch goes on after it has finished, and tells only the new failures.
  batch.save(root_ / "c.meta", bytes_of("later"));
  outcome = batch.finish();
  EXPECT_TRUE(outcome.failures.empty());
  EXPECT_EQ(read_file_text(root_ / "c.meta"), "later");
}

// Many saves in many folders, more than the writer's rounds take at once, all land; saves at
// one path land in the order asked. A batch dropped without finishing still makes its saves.
TEST_F(SaveFile, BatchedSavesInManyFoldersAllLand) {
  constexpr int FOLDERS = 12, FILES = 100;
  for (int d = 0; d < FOLDERS; ++d) fs::create_directories(root_ / std::to_string(d));
  SaveBatch batch;
  auto file = [&](int d, int i) { return root_ / std::to_string(d) / (std::to_string(i) + ".meta"); };
  for (int i = 0; i < FILES; ++i)
    for (int d = 0; d < FOLDERS; ++d) batch.save(file(d, i), bytes_of(std::to_string(d * FILES + i)));
  for (const char* text : {"one", "two", "three"}) batch.save(root_ / "0" / "again.meta", bytes_of(text));
  SaveBatch::Outcome outcome = batch.finish();
  EXPECT_TRUE(outcome.failures.empty());
  EXPECT_EQ(outcome.flush_error, 0);
  for (int d = 0; d < FOLDERS; ++d) {
    EXPECT_EQ(entries(root_ / std::to_string(d)).size(), FILES + (d == 0 ? 1u : 0u));
    for (int i = 0; i < FILES; ++i) ASSERT_EQ(read_file_text(file(d, i)), std::to_string(d * FILES + i));
  }
  EXPECT_EQ(read_file_text(root_ / "0" / "again.meta"), "three");

  {
    SaveBatch dropped;
    dropped.save(root_ / "dropped.meta", bytes_of("kept"));
  }
  EXPECT_EQ(read_file_text(root_ / "dropped.meta"), "kept");
}

// Where the system cannot make a file without a name, or link one, a new file is made through a
// temporary one instead, and still ends up alone in its folder with the usual permission bits.
TEST_F(SaveFile, NewFilesFallBackToATemporaryFile) {
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct Case {
    const char* name;
    std::vector<Refusal> refusals;
  };
  const Case cases[] = {
      {"a file system without unnamed files", refused_opens(O_TMPFILE, EOPNOTSUPP)},
      {"a kernel that does not know them", refused_opens(O_TMPFILE, EISDIR)},
      {"no linking by descriptor", {{__NR_linkat, 4, AT_EMPTY_PATH, ENOENT}}},
      {"no /proc to link through either", {{__NR_linkat, 4, 0, ENOENT}}},
      {"the name taken meanwhile", {{__NR_linkat, 4, 0, EEXIST}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path folder = root_ / c.name;
    fs::create_directories(folder);
    const bool filtered = run_refused(c.refusals, [&] {
      auto saved = save_file(folder / "alone.txt", bytes_of_text("alone"));
      EXPECT_TRUE(saved.is_ok()) << saved.error();
      SaveBatch batch;
      batch.save(folder / "batched.txt", bytes_of("batched"));
      SaveBatch::Outcome outcome = batch.finish();
      EXPECT_TRUE(outcome.failures.empty());
    });
    if (!filtered) return;
    EXPECT_EQ(read_file_text(folder / "alone.txt"), "alone");
    EXPECT_EQ(read_file_text(folder / "batched.txt"), "batched");
    EXPECT_EQ(permission_bits(folder / "batched.txt"), 0666u & ~mask);
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"alone.txt", "batched.txt"}));
  }
}

// A new file needs no temporary name, so no rename: only a replacement does.
TEST_F(SaveFile, NewFilesAppearWithoutARename) {
  write_text(root_ / "old.txt", "old");
  const bool filtered = run_refused(refused_renames(EPERM), [&] {
    EXPECT_TRUE(save_file(root_ / "new.txt", bytes_of_text("new")).is_ok());
    SaveBatch batch;
    batch.save(root_ / "batched.txt", bytes_of("batched"));
    batch.save(root_ / "old.txt", bytes_of("replaced"));
    SaveBatch::Outcome outcome = batch.finish();
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].path, root_ / "old.txt");
    EXPECT_EQ(outcome.failures[0].error, EPERM);
    auto replaced = save_file(root_ / "old.txt", bytes_of_text("replaced"));
    ASSERT_TRUE(replaced.is_err());
    EXPECT_EQ(replaced.error(), "Operation not permitted");
  });
  if (!filtered) return;
  EXPECT_EQ(read_file_text(root_ / "new.txt"), "new");
  EXPECT_EQ(read_file_text(root_ / "batched.txt"), "batched");
  EXPECT_EQ(read_file_text(root_ / "old.txt"), "old");
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"batched.txt", "new.txt", "old.txt"}));
}

// In a batch only new files wait for the flush at the end: a replacement is put on the disk
// before it takes the old file's place, so a power loss leaves the old content or the new. With
// the flush of a single file refused, new files are still saved and the old one stays as it was.
TEST_F(SaveFile, BatchedReplacementsReachTheDiskBeforeTheyReplace) {
  write_text(root_ / "old.txt", "old");
  std::vector<Refusal> refusals{{__NR_fsync, 0, 0, EIO}, {__NR_fdatasync, 0, 0, EIO}};
  const bool filtered = run_refused(refusals, [&] {
    SaveBatch batch;
    batch.save(root_ / "new.txt", bytes_of("new"));
    batch.save(root_ / "old.txt", bytes_of("replaced"));
    SaveBatch::Outcome outcome = batch.finish();
    EXPECT_EQ(outcome.flush_error, 0);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].path, root_ / "old.txt");
    EXPECT_EQ(outcome.failures[0].error, EIO);
  });
  if (!filtered) return;
  EXPECT_EQ(read_file_text(root_ / "new.txt"), "new");
  EXPECT_EQ(read_file_text(root_ / "old.txt"), "old");
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"new.txt", "old.txt"}));
}

TEST_F(SaveFile, ConcurrentSavesOfOneFileEachLandWhole) {
  fs::path file = root_ / "shared.txt";
  std::vector<std::string> contents;
  for (int i = 0; i < 8; ++i) contents.push_back(std::string(1000 + i, static_cast<char>('a' + i)));
  std::vector<std::thread> threads;
  std::vector<int> ok(contents.size());
  for (size_t i = 0; i < contents.size(); ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) ok[i] += save_file(file, bytes_of_text(contents[i])).is_ok();
    });
  for (auto& t : threads) t.join();
  for (int n : ok) EXPECT_EQ(n, 20);
  EXPECT_NE(std::find(contents.begin(), contents.end(), read_file_text(file)), contents.end());
  EXPECT_EQ(entries(root_), std::vector<std::string>{"shared.txt"});
}

// ---- What killed saves leave behind.

// The pid of a process that has come and gone.
pid_t a_dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  EXPECT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// A process that lives until the test lets it go.
class LiveProcess {
 public:
  LiveProcess() {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[1]);
      char c;
      while (::read(ends[0], &c, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(ends[0]);
    release_ = ends[1];
  }
  ~LiveProcess() {
    ::close(release_);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

// Every file of the folder given to the sweep, as a registry scan gives every entry it meets.
std::vector<std::string> sweep_folder(const fs::path& folder) {
  std::vector<std::string> removed;
  for (const std::string& name : entries(folder))
    if (remove_abandoned_save(folder / name)) removed.push_back(name);
  return removed;
}

// A save killed half way (by the signal of a file grown past its limit, after its temporary
// file was made) leaves that file; the sweep removes it and the other temporaries of dead
// writers, and nothing else: not a live process's, not a name that only looks like one.
TEST_F(SaveFile, ASweepRemovesWhatKilledSavesLeftAndNothingElse) {
  write_text(root_ / "keep.txt", "old");
  const pid_t killed = ::fork();
  if (killed == 0) {
    struct rlimit none{0, 0}, four{4, 4};
    ::setrlimit(RLIMIT_CORE, &none);
    ::setrlimit(RLIMIT_FSIZE, &four);
    ::signal(SIGXFSZ, SIG_DFL);
    (void)save_file(root_ / "keep.txt", bytes_of_text("far more than four bytes"));
    ::_exit(1);
  }
  ASSERT_GT(killed, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  const std::vector<std::string> after_kill = entries(root_);
  ASSERT_EQ(after_kill.size(), 2u);
  const std::string left = after_kill[0];
  ASSERT_EQ(left.rfind(".tesmo-save-" + std::to_string(killed) + "-", 0), 0u) << left;
  ASSERT_EQ(after_kill[1], "keep.txt");

  const std::string dead = ".tesmo-save-" + std::to_string(a_dead_pid());
  LiveProcess live;
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {left, true},
      {dead + "-7", true},
      // A process before this one that had its pid: none of this process's saves holds it.
      {".tesmo-save-" + std::to_string(::getpid()) + "-18446744073709551615", true},
      {".tesmo-save-" + std::to_string(live.pid()) + "-0", false},
      {dead, false},
      {dead + "-", false},
      {dead + "-7.txt", false},
      {dead + "-7-1", false},
      {dead + "-07", false},
      {dead + "-18446744073709551616", false},
      {".tesmo-save-0" + dead.substr(12) + "-7", false},
      {".tesmo-save--7", false},
      {".tesmo-save-0-7", false},
      {"x" + dead + "-7", false},
      {"keep.txt", false},
  };
  for (const Case& c : cases)
    if (c.name != left && c.name != "keep.txt") write_text(root_ / c.name, "half");
  fs::create_directory(root_ / (dead + "-8"));
  fs::create_symlink("keep.txt", root_ / (dead + "-9"));

  const std::vector<std::string> removed = sweep_folder(root_);
  std::vector<std::string> expected;
  for (const Case& c : cases)
    if (c.removed) expected.push_back(c.name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(root_ / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(root_ / (dead + "-8")));
  EXPECT_TRUE(fs::is_symlink(root_ / (dead + "-9")));
  EXPECT_EQ(read_file_text(root_ / "keep.txt"), "old");
}

// This process's own saves going on while a sweep runs beside them keep their temporaries.
TEST_F(SaveFile, ASweepNeverTakesASaveInProgress) {
  fs::path file = root_ / "busy.txt";
  write_text(file, "old");
  std::atomic<bool> done{false};
  int saved = 0, removed = 0;
  std::thread saver([&] {
    for (int i = 0; i < 300; ++i) saved += save_file(file, bytes_of_text(std::string(4096, static_cast<char>('a' + i % 26)))).is_ok();
    done = true;
  });
  while (!done) removed += static_cast<int>(sweep_folder(root_).size());
  saver.join();
  EXPECT_EQ(saved, 300);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(entries(root_), std::vector<std::string>{"busy.txt"});
}

}  // namespace
}  // namespace tesmo
