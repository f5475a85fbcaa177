#include "core/log.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/fatal.hpp"

namespace tesmo {
namespace {

using Clock = std::chrono::steady_clock;

// Writes every byte unless an error other than an interruption stops it.
void write_log_bytes(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// A write to a closed pipe raises SIGPIPE, whose default action ends the process. The signal is
// blocked on this thread for the write and a SIGPIPE the write raised is taken back, so the rest
// of the process keeps its own signal handling.
void write_console(const char* data, size_t size) {
  sigset_t pipe_set, old_mask;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

  write_log_bytes(STDOUT_FILENO, data, size);

  if (!was_pending) {
    const timespec no_wait{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &no_wait) == -1 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

void fatal_to_log(std::string_view message);

class LogState {
 public:
  static LogState& instance() {
    // Never destroyed: threads may log while the process exits.
    static LogState* state = [] {
      auto* made = new LogState();
      set_fatal_hook(&fatal_to_log);
      return made;
    }();
    return *state;
  }

  void write(MessageKind kind, std::string_view caller_text, const uint64_t* once_id) {
    std::lock_guard lock(mutex_);
    write_locked(kind, caller_text, once_id);
  }

  // A fatal stop must not hang on a log another thread holds for ever.
  void write_fatal(std::string_view message) {
    std::unique_lock lock(mutex_, std::chrono::seconds(1));
    if (lock.owns_lock()) write_locked(MessageKind::Error, message, nullptr);
  }

  std::timed_mutex mutex_;
  std::optional<LogFile> file_;
  std::vector<LogListener> listeners_;
  std::unordered_map<uint64_t, std::string> once_texts_;
  bool enabled_[3] = {true, true, true};
  bool console_enabled_ = true;

 private:
  LogState() : time_origin_(Clock::now()) {}

  void write_locked(MessageKind kind, std::string_view caller_text, const uint64_t* once_id) {
    auto kind_index = static_cast<size_t>(kind);
    if (kind_index >= 3 || !enabled_[kind_index]) return;

    std::string text;
    const std::string_view prefix = message_prefix(kind);
    // Room for the prefix up front, so the line is built in place without another copy.
    text.reserve(prefix.size() + caller_text.size() + 1);
    text.append(caller_text).push_back('\n');

    if (once_id) {
      auto [entry, inserted] = once_texts_.try_emplace(*once_id, text);
      if (!inserted) {
        if (entry->second == text) return;
        entry->second = text;
      }
    }

    if (!listeners_.empty()) {
      const auto time = std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::max(Clock::now() - time_origin_, Clock::duration::zero()));
      std::erase_if(listeners_, [&](const LogListener& listener) {
        return listener.send(LogMessage{kind, text, time}).is_err();
      });
    }

    text.insert(0, prefix);
    if (console_enabled_) write_console(text.data(), text.size());
    if (file_) write_log_bytes(file_->fd(), text.data(), text.size());
  }

  Clock::time_point time_origin_;
};

void fatal_to_log(std::string_view message) { LogState::instance().write_fatal(message); }

// The hook is in place as soon as the log is linked in, not only after its first message.
[[maybe_unused]] const bool g_hook_installed = (LogState::instance(), true);

}  // namespace

std::string_view message_prefix(MessageKind kind) {
  switch (kind) {
    case MessageKind::Information: return "[INFO]: ";
    case MessageKind::Warning: return "[WARNING]: ";
    case MessageKind::Error: return "[ERROR]: ";
  }
  return "";
}

Result<LogFile, std::string> LogFile::create(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Err{"cannot create " + path + ": " + std::strerror(errno)};
  return LogFile(fd);
}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

void Log::writeln(MessageKind kind, std::string_view text) {
  LogState::instance().write(kind, text, nullptr);
}

void Log::err_once(uint64_t id, std::string_view text) {
  LogState::instance().write(MessageKind::Error, text, &id);
}

void Log::set_file(std::optional<LogFile> file) {
  auto& state = LogState::instance();
  std::optional<LogFile> previous;
  {
    std::lock_guard lock(state.mutex_);
    previous = std::exchange(state.file_, std::move(file));
  }
  // Closed outside the lock; a slow close must not hold up other threads' messages.
}

void Log::add_listener(LogListener listener) {
  auto& state = LogState::instance();
  std::lock_guard lock(state.mutex_);
  state.listeners_.push_back(std::move(listener));
}

void Log::set_enabled(MessageKind kind, bool enabled) {
  auto& state = LogState::instance();
  std::lock_guard lock(state.mutex_);
  auto index = static_cast<size_t>(kind);
  if (index < 3) state.enabled_[index] = enabled;
}

void Log::set_console_enabled(bool enabled) {
  auto& state = LogState::instance();
  std::lock_guard lock(state.mutex_);
  state.console_enabled_ = enabled;
}

}  // namespace tesmo
