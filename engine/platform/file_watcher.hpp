// A recursive file-system watcher over inotify: one watch per folder, folders created later
// watched as they appear. Change events go into a channel from the watcher's own thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "core/channel.hpp"
#include "core/result.hpp"

namespace tesmo {

struct FileSystemEvent {
  enum class Kind : uint8_t { Created, Modified, Removed, Moved };
  Kind kind = Kind::Modified;
  std::string path;  // below the watched folder, joined to its path
};

// A failure to start, in the form the runtime writes it: Io("<reason> (os error <n>)").
struct WatcherError {
  std::string reason;
  int os_error = 0;
  std::string debug_text() const;
};

class FileWatcher {
 public:
  // Watches `folder` and every folder below it, sending events into `sender`. Fails when
  // inotify cannot be had or a folder cannot be watched (the system's watch limit, for one).
  static Result<std::unique_ptr<FileWatcher>, WatcherError> watch_recursive(const std::string& folder,
                                                                            Sender<FileSystemEvent> sender);
  ~FileWatcher();  // stops the thread and closes inotify
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  size_t watch_count() const;

 private:
  FileWatcher(int inotify_fd, int stop_fd, Sender<FileSystemEvent> sender);
  Result<void, WatcherError> add_tree(const std::string& folder);
  void run();

  int inotify_fd_;
  int stop_fd_;
  Sender<FileSystemEvent> sender_;
  mutable std::mutex mutex_;                        // folders_ grows on the watcher's thread
  std::unordered_map<int, std::string> folders_;  // watch descriptor -> folder path
  std::thread thread_;
};

// What the resource manager keeps: the watcher with the receiving end of its events.
struct ResourceWatcher {
  std::unique_ptr<FileWatcher> watcher;
  Receiver<FileSystemEvent> events;
};

}  // namespace tesmo
