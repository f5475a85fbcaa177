// The process-wide log. Every message is one line: the kind's prefix, the text, a line feed.
// Lines go to standard output, to the log file when one is set, and (without the prefix) to
// every listener. Any thread may log; whole lines never interleave.
//
// Writing never fails towards the caller: console and file errors lose the line for that output
// only, a closed standard output cannot kill the process, and a listener whose receiver is gone
// is dropped.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/channel.hpp"
#include "core/result.hpp"

namespace tesmo {

enum class MessageKind : uint8_t {
  Information = 0,
  Warning = 1,
  Error = 2,
};

// "[INFO]: ", "[WARNING]: ", "[ERROR]: "
std::string_view message_prefix(MessageKind kind);

struct LogMessage {
  MessageKind kind = MessageKind::Information;
  std::string content;             // the text with its final line feed, without the prefix
  std::chrono::nanoseconds time{};  // since the log was created
};

using LogListener = Sender<LogMessage>;

// An open file the log appends lines to; owns its descriptor.
class LogFile {
 public:
  // Creates (or truncates) the file at `path` for writing.
  static Result<LogFile, std::string> create(const std::string& path);
  explicit LogFile(int owned_fd) : fd_(owned_fd) {}
  LogFile(LogFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  LogFile& operator=(LogFile&& other) noexcept;
  LogFile(const LogFile&) = delete;
  ~LogFile();

  int fd() const { return fd_; }

 private:
  int fd_;
};

class Log {
 public:
  // Writes the text as one message of the kind; a line feed is appended.
  static void writeln(MessageKind kind, std::string_view text);
  static void info(std::string_view text) { writeln(MessageKind::Information, text); }
  static void warn(std::string_view text) { writeln(MessageKind::Warning, text); }
  static void err(std::string_view text) { writeln(MessageKind::Error, text); }

  // An Error written only when `text` differs from the last text written under `id`, so an
  // error met every frame is written once (and again only when it changes).
  static void err_once(uint64_t id, std::string_view text);

  // Replaces the log file (none: console only); the previous file is closed.
  static void set_file(std::optional<LogFile> file);

  static void add_listener(LogListener listener);
  static void set_enabled(MessageKind kind, bool enabled);
  static void set_console_enabled(bool enabled);
};

// The display text of an error: its message() or to_string() when it has one (a VisitError has
// the latter), else the error itself as text.
template <class E>
std::string error_display_text(const E& error) {
  if constexpr (requires { { error.message() } -> std::convertible_to<std::string>; })
    return error.message();
  else if constexpr (requires { { error.to_string() } -> std::convertible_to<std::string>; })
    return error.to_string();
  else
    return std::string(std::string_view(error));
}

// For results nobody else needs: an error is written as "Operation failed! Reason: <text>".
template <class T, class E>
void log_error(const Result<T, E>& result) {
  if (result.is_err())
    Log::err("Operation failed! Reason: " + error_display_text(result.error()));
}

}  // namespace tesmo
