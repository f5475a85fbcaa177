#include "core/log.hpp"

#include "core/fatal.hpp"
#include "core/visitor/error.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace tesmo {
namespace {

// Reads back everything written to a descriptor that is a file.
std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) return out;
    out.append(buffer, static_cast<size_t>(n));
    at += n;
  }
}

// Standard output goes into an in-memory file while the fixture lives; the log file is another
// one. Between tests the log is left with no file and no listeners.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fflush(stdout);
    saved_stdout_ = dup(STDOUT_FILENO);
    console_ = memfd_create("console", 0);
    dup2(console_, STDOUT_FILENO);
  }
  void TearDown() override {
    restore_stdout();
    close(console_);
    Log::set_file(std::nullopt);
  }
  void restore_stdout() {
    if (saved_stdout_ < 0) return;
    dup2(saved_stdout_, STDOUT_FILENO);
    close(saved_stdout_);
    saved_stdout_ = -1;
  }
  std::string console() const { return read_all(console_); }
  // Sets a fresh log file and gives back a descriptor to read it through.
  int set_log_file() {
    int fd = memfd_create("log", 0);
    log_fd_ = dup(fd);
    Log::set_file(LogFile(log_fd_));
    return fd;
  }

  int saved_stdout_ = -1;
  int console_ = -1;
  int log_fd_ = -1;  // the log's own descriptor of the file
};

TEST_F(LogTest, LinesOnConsoleAndInTheFile) {
  int file = set_log_file();
  Log::writeln(MessageKind::Information, "Hello");
  Log::warn("careful");
  Log::err("");
  Log::info("ends with a line feed\n");
  const std::string expected =
      "[INFO]: Hello\n"
      "[WARNING]: careful\n"
      "[ERROR]: \n"
      "[INFO]: ends with a line feed\n\n";
  EXPECT_EQ(console(), expected);
  EXPECT_EQ(read_all(file), expected);

  // set_file(none) closes the log's descriptor; the console keeps going.
  Log::set_file(std::nullopt);
  EXPECT_EQ(fcntl(log_fd_, F_GETFD), -1);
  Log::info("console only");
  EXPECT_EQ(read_all(file), expected);
  EXPECT_EQ(console(), expected + "[INFO]: console only\n");
  close(file);
}

TEST_F(LogTest, ErrOnceSuppressesOnlyARepeatOfTheLastText) {
  // The log keeps the last text of each identifier for the life of the process: each run of the
  // test (--gtest_repeat) takes identifiers no earlier run wrote under.
  static uint64_t runs = 0;
  const uint64_t id = 7 + 2 * runs++;
  Log::err_once(id, "A");
  Log::err_once(id, "A");
  Log::err_once(id, "B");
  Log::err_once(id, "A");
  Log::err_once(id + 1, "A");  // same text, another identifier
  EXPECT_EQ(console(), "[ERROR]: A\n[ERROR]: B\n[ERROR]: A\n[ERROR]: A\n");
}

TEST_F(LogTest, ListenersGetTheTextWithoutPrefixUntilTheirReceiverIsGone) {
  int file = set_log_file();
  auto [tx, rx] = make_channel<LogMessage>();
  Log::add_listener(std::move(tx));
  Log::info("Hello");
  auto message = rx.try_recv();
  ASSERT_TRUE(message.is_ok());
  EXPECT_EQ(message.value().kind, MessageKind::Information);
  EXPECT_EQ(message.value().content, "Hello\n");
  EXPECT_GT(message.value().time.count(), 0);

  { auto gone = std::move(rx); }
  Log::warn("after");  // drops the listener; console and file still get the line
  EXPECT_EQ(console(), "[INFO]: Hello\n[WARNING]: after\n");
  EXPECT_EQ(read_all(file), "[INFO]: Hello\n[WARNING]: after\n");
  close(file);
}

TEST_F(LogTest, SwitchedOffKindsAndConsole) {
  int file = set_log_file();
  Log::set_enabled(MessageKind::Warning, false);
  Log::warn("dropped");
  Log::set_enabled(MessageKind::Warning, true);
  Log::set_console_enabled(false);
  Log::info("file only");
  Log::set_console_enabled(true);
  EXPECT_EQ(console(), "");
  EXPECT_EQ(read_all(file), "[INFO]: file only\n");
  close(file);
}

TEST_F(LogTest, ClosedOrMissingStandardOutputIsIgnored) {
  int file = set_log_file();
  // A pipe with no reader: the write fails with EPIPE instead of killing the process.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  dup2(ends[1], STDOUT_FILENO);
  close(ends[1]);
  Log::info("into a closed pipe");
  // No standard output at all.
  close(STDOUT_FILENO);
  Log::info("into nothing");
  EXPECT_EQ(read_all(file), "[INFO]: into a closed pipe\n[INFO]: into nothing\n");
  close(file);
}

TEST_F(LogTest, LogErrorWritesOnlyFailures) {
  Result<int, std::string> ok = 1;
  Result<void, SendError<int>> failed = Err{SendError<int>{3}};
  VisitResult visited;
  VisitResult not_visited = Err{VisitError::field_does_not_exist("__ROOT__ > Body > Speed")};
  log_error(ok);
  log_error(failed);
  log_error(visited);
  log_error(not_visited);
  EXPECT_EQ(console(),
            "[ERROR]: Operation failed! Reason: sending on a closed channel\n"
            "[ERROR]: Operation failed! Reason: field does not exist: __ROOT__ > Body > Speed\n");
}

TEST_F(LogTest, LinesFromManyThreadsStayWhole) {
  int file = set_log_file();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) Log::info(std::string(50, static_cast<char>('a' + t)));
    });
  for (auto& t : threads) t.join();
  std::string text = read_all(file);
  size_t lines = 0;
  for (size_t at = 0; at < text.size(); ++lines) {
    size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(at, end - at);
    ASSERT_EQ(line.size(), 8u + 50u);
    EXPECT_EQ(line.find_first_not_of(line.back(), 8), std::string::npos) << line;
    at = end + 1;
  }
  EXPECT_EQ(lines, 800u);
  close(file);
}

TEST(LogDeathTest, FatalMessagesReachTheLogFile) {
  std::string path = ::testing::TempDir() + "fatal_log_test_" + std::to_string(::getpid()) + ".log";
  auto stop = [&] {
    Log::set_file(LogFile::create(path).value());
    fatal("broken invariant");
  };
  EXPECT_DEATH(stop(), "broken invariant");
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buffer[256] = {};
  size_t n = fread(buffer, 1, sizeof buffer - 1, f);
  fclose(f);
  EXPECT_EQ(std::string(buffer, n), "[ERROR]: broken invariant\n");
  unlink(path.c_str());
}

}  // namespace
}  // namespace tesmo
