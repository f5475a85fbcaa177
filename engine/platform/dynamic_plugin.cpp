#include "engine/platform/dynamic_plugin.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tesmo {

struct DynamicLibraryPlugin::Library {
  void* handle = nullptr;
  // Unloads at once; only when no object of its code is left.
  void close() {
    if (handle) dlclose(handle);
    handle = nullptr;
  }
};

namespace {

std::optional<DynamicLibraryPlugin::FileStamp> stamp_of(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return DynamicLibraryPlugin::FileStamp{
      static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec,
      static_cast<long long>(st.st_size), static_cast<unsigned long long>(st.st_ino)};
}

// Copies the file to a new name in the temporary folder; the caller removes the copy once it is
// mapped.
Result<std::string, std::string> fresh_copy(const std::string& path) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) folder = "/tmp";
  std::string name = (folder / "tesmo-plugin-XXXXXX.so").string();
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  int out = mkstemps(buffer.data(), 3);
  if (out < 0) return Err{"Unable to copy plugin " + path + ": " + std::strerror(errno)};
  int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    std::string reason = std::strerror(errno);
    close(out);
    unlink(buffer.data());
    return Err{"Unable to copy plugin " + path + ": " + reason};
  }
  char chunk[64 * 1024];
  for (;;) {
    ssize_t n = read(in, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0 || write(out, chunk, static_cast<size_t>(n)) != n) {
      std::string reason = std::strerror(errno);
      close(in);
      close(out);
      unlink(buffer.data());
      return Err{"Unable to copy plugin " + path + ": " + reason};
    }
  }
  close(in);
  close(out);
  return std::string(buffer.data());
}

struct Loaded {
  void* handle;
  std::unique_ptr<Plugin> plugin;
};

Result<Loaded, std::string> load_library(const std::string& path) {
  auto copy = fresh_copy(path);
  if (copy.is_err()) return Err{copy.error()};
  void* handle = dlopen(copy->c_str(), RTLD_NOW | RTLD_LOCAL);
  std::string error = handle ? std::string() : std::string(dlerror());
  unlink(copy->c_str());
  if (!handle) return Err{"Unable to load plugin " + path + ": " + error};
  using Create = Plugin* (*)();
  auto create = reinterpret_cast<Create>(dlsym(handle, TESMO_DYNAMIC_PLUGIN_ENTRY));
  if (!create) {
    dlclose(handle);
    return Err{"Unable to load plugin " + path + ": it has no " TESMO_DYNAMIC_PLUGIN_ENTRY " function"};
  }
  std::unique_ptr<Plugin> plugin(create());
  if (!plugin) {
    dlclose(handle);
    return Err{"Unable to load plugin " + path + ": it made no plugin"};
  }
  return Loaded{handle, std::move(plugin)};
}

}  // namespace

DynamicLibraryPlugin::DynamicLibraryPlugin(std::string path, std::unique_ptr<Library> library,
                                           std::unique_ptr<Plugin> plugin, FileStamp stamp)
    : path_(std::move(path)),
      library_(std::move(library)),
      plugin_(std::move(plugin)),
      loaded_stamp_(stamp),
      seen_stamp_(stamp) {}

Result<std::unique_ptr<DynamicLibraryPlugin>, std::string> DynamicLibraryPlugin::load(std::string path) {
  FileStamp stamp = stamp_of(path).value_or(FileStamp{});
  auto loaded = load_library(path);
  if (loaded.is_err()) return Err{loaded.error()};
  auto library = std::make_unique<Library>();
  library->handle = loaded->handle;
  return std::unique_ptr<DynamicLibraryPlugin>(
      new DynamicLibraryPlugin(std::move(path), std::move(library), std::move(loaded->plugin), stamp));
}

DynamicLibraryPlugin::~DynamicLibraryPlugin() { plugin_.reset(); }

bool DynamicLibraryPlugin::reload_due() {
  if (requested_) return true;
  if (!watch_file_) return false;
  std::optional<FileStamp> now = stamp_of(path_);
  if (!now || *now == loaded_stamp_) return false;
  auto time = std::chrono::steady_clock::now();
  if (*now != seen_stamp_) {
    seen_stamp_ = *now;
    seen_at_ = time;
    return false;
  }
  return time - seen_at_ >= settle_;
}

Result<void, std::string> DynamicLibraryPlugin::reload_library(
    FunctionRef<void()> before_unload, FunctionRef<Result<void, std::string>(Plugin&)> on_loaded) {
  requested_ = false;
  FileStamp stamp = stamp_of(path_).value_or(FileStamp{});
  auto loaded = load_library(path_);
  if (loaded.is_err()) {
    // Not again until the file changes once more.
    loaded_stamp_ = seen_stamp_ = stamp;
    return Err{loaded.error()};
  }
  before_unload();
  // The old plugin first: its code lives in the old library.
  plugin_.reset();
  library_->close();
  library_->handle = loaded->handle;
  plugin_ = std::move(loaded->plugin);
  loaded_stamp_ = seen_stamp_ = stamp;
  return on_loaded(*plugin_);
}

}  // namespace tesmo
