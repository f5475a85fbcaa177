#include "core/save_file.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
  ::setrlimit(RLIMIT_FSIZE, &saved_limit);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  ASSERT_TRUE(saved.is_err());
  EXPECT_EQ(saved.error(), "File too large");

  EXPECT_EQ(read_file_text(root_ / "keep.txt"), "old");
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"folder", "keep.txt", "loop_a", "loop_b"}));
  EXPECT_TRUE(entries(root_ / "folder").empty());
}

// A save whose flush is left for later replaces the file the same way, in one step: a second
// name of the old file keeps the old content, and nothing else is left in the folder. The flush
// of many such files skips those that are gone and reports any other failure.
TEST_F(SaveFile, SavesFlushedLaterReplaceWholeAndFlushTogether) {
  fs::path file = root_ / "a.meta";
  write_text(file, "old");
  fs::create_hard_link(file, root_ / "other-name");
  auto replaced = save_file_os_error(file, bytes_of_text("new"), SaveFlush::Later);
  ASSERT_TRUE(replaced.is_ok()) << std::strerror(replaced.error());
  ASSERT_TRUE(save_file_os_error(root_ / "b.meta", bytes_of_text("fresh"), SaveFlush::Later).is_ok());
  EXPECT_EQ(read_file_text(file), "new");
  EXPECT_EQ(read_file_text(root_ / "other-name"), "old");
  EXPECT_EQ(read_file_text(root_ / "b.meta"), "fresh");
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"a.meta", "b.meta", "other-name"}));
  EXPECT_EQ(save_file_os_error(root_ / "missing" / "c.meta", bytes_of_text("x"), SaveFlush::Later).error(), ENOENT);

  const std::string a = file.string(), b = (root_ / "b.meta").string(), gone = (root_ / "gone.meta").string();
  EXPECT_TRUE(flush_saved_files(std::vector<std::string>{}).is_ok());
  EXPECT_TRUE(flush_saved_files(std::vector<std::string>{a, gone, b}).is_ok());
  // A path through a file is no file that went away: the flush says so.
  auto through_file = flush_saved_files(std::vector<std::string>{a, a + "/x"});
  ASSERT_TRUE(through_file.is_err());
  EXPECT_EQ(through_file.error(), ENOTDIR);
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

}  // namespace
}  // namespace tesmo
