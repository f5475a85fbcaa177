/*
 * Turns inotify's reports on a folder tree into FileSystemEvent values. watch_recursive opens the
 * descriptors, registers the tree through add_tree and only then starts the thread, whose run loop
 * waits on inotify and on an eventfd that tells it to stop. Events carry a watch descriptor rather
 * than a path, so run looks the folder up in folders_, which add_tree fills. mutex_ guards that
 * map, since watch_count may be called from another thread.
 */
#include "engine/platform/file_watcher.hpp"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tesmo {

namespace {

constexpr uint32_t WATCH_MASK = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

WatcherError os_error(int error) { return WatcherError{std::strerror(error), error}; }

std::string join(const std::string& folder, std::string_view name) {
  if (folder.empty() || folder == ".") return folder.empty() ? std::string(name) : "./" + std::string(name);
  return folder + "/" + std::string(name);
}

}  // namespace

std::string WatcherError::debug_text() const {
  return "Io(\"" + reason + " (os error " + std::to_string(os_error) + ")\")";
}

FileWatcher::FileWatcher(int inotify_fd, int stop_fd, Sender<FileSystemEvent> sender)
    : inotify_fd_(inotify_fd), stop_fd_(stop_fd), sender_(std::move(sender)) {}

Result<std::unique_ptr<FileWatcher>, WatcherError> FileWatcher::watch_recursive(const std::string& folder,
                                                                                Sender<FileSystemEvent> sender) {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return Err{os_error(errno)};
  int stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop < 0) {
    // close may change errno, so the reason for the failure is kept first.
    int error = errno;
    close(fd);
    return Err{os_error(error)};
  }
  std::unique_ptr<FileWatcher> watcher(new FileWatcher(fd, stop, std::move(sender)));
  TESMO_TRY_VOID(watcher->add_tree(folder));
  // The thread holds a bare pointer: the watcher keeps its heap address when the unique_ptr moves,
  // and the destructor joins the thread before the members go.
  watcher->thread_ = std::thread([w = watcher.get()] { w->run(); });
  return watcher;
}

Result<void, WatcherError> FileWatcher::add_tree(const std::string& root) {
  std::vector<std::string> stack{root};
  while (!stack.empty()) {
    std::string folder = std::move(stack.back());
    stack.pop_back();
    // The watch comes before the listing, so a subfolder made in between shows up in the listing,
    // as an event or as both.
    int wd = inotify_add_watch(inotify_fd_, folder.c_str(), WATCH_MASK);
    if (wd < 0) {
      // A folder that went away meanwhile is no failure; the root must exist.
      if ((errno == ENOENT || errno == ENOTDIR) && folder != root) continue;
      return Err{os_error(errno)};
    }
    {
      std::lock_guard lock(mutex_);
      // inotify gives the same descriptor for a folder it already watches, so adding one again
      // replaces its path, as after a move within the tree.
      folders_[wd] = folder;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) continue;
    while (dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string path = join(folder, name);
      bool is_dir = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        // lstat does not follow links, so a link to a folder is not descended into and cannot lead
        // the walk in a circle.
        struct stat st {};
        is_dir = lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }
      if (is_dir) stack.push_back(std::move(path));
    }
    closedir(dir);
  }
  return {};
}

size_t FileWatcher::watch_count() const {
  std::lock_guard lock(mutex_);
  return folders_.size();
}

void FileWatcher::run() {
  alignas(inotify_event) char buffer[16 * 1024];
  pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    ssize_t length = read(inotify_fd_, buffer, sizeof buffer);
    if (length <= 0) continue;
    for (char* at = buffer; at < buffer + length;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      // Stepping on here lets each continue below go straight to the next event. With the 16-byte
      // header and a name padded to 16 bytes, that is 32 bytes on.
      at += sizeof(inotify_event) + event->len;
      std::string path;
      {
        // The lock must end with this block: add_tree below takes mutex_ itself and would
        // deadlock.
        std::lock_guard lock(mutex_);
        auto folder = folders_.find(event->wd);
        if (folder == folders_.end()) continue;
        if (event->mask & IN_IGNORED) {
          folders_.erase(folder);
          continue;
        }
        path = event->len ? join(folder->second, event->name) : folder->second;
      }
      FileSystemEvent out{FileSystemEvent::Kind::Modified, path};
      if (event->mask & IN_CREATE) out.kind = FileSystemEvent::Kind::Created;
      else if (event->mask & (IN_DELETE | IN_DELETE_SELF)) out.kind = FileSystemEvent::Kind::Removed;
      else if (event->mask & (IN_MOVED_FROM | IN_MOVED_TO)) out.kind = FileSystemEvent::Kind::Moved;
      if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && (event->mask & IN_ISDIR)) (void)add_tree(path);
      // A receiver that is gone ends nothing here: the owner stops the thread when it drops us.
      (void)sender_.send(std::move(out));
    }
  }
}

FileWatcher::~FileWatcher() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    (void)!write(stop_fd_, &one, sizeof one);
    // run uses both descriptors, so they are closed only after it has ended. There is no thread to
    // join when add_tree failed during the start.
    thread_.join();
  }
  close(stop_fd_);
  close(inotify_fd_);
}

}  // namespace tesmo
