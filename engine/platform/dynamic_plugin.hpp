// Plugins in shared libraries, loaded with dlopen. Every version is loaded from a fresh copy of
// the file, so a new version never finds the old one's mapping; the copy is loaded only when it
// is a whole shared library for this machine (a build still writing the file leaves it cut
// short), and removed at once. The library takes the engine's
// symbols from the program (which exports them), so it shares the program's log, registries and
// type ids; it is to be built with -fno-gnu-unique, without which glibc keeps a C++ library with
// unique symbols mapped after dlclose.
//
// A library exports one function that makes its plugin: TESMO_DYNAMIC_PLUGIN(Type) defines it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "engine/plugin.hpp"

#define TESMO_DYNAMIC_PLUGIN_ENTRY "tesmo_create_plugin"
#define TESMO_DYNAMIC_PLUGIN(TYPE) \
  extern "C" __attribute__((visibility("default"))) ::tesmo::Plugin* tesmo_create_plugin() { return new TYPE(); }

namespace tesmo {

class DynamicLibraryPlugin final : public DynamicPlugin {
 public:
  // Loads the library at `path` (from a copy) and makes its plugin.
  static Result<std::unique_ptr<DynamicLibraryPlugin>, std::string> load(std::string path);
  // The plugin goes; the library stays mapped: objects its code made may outlive this (the
  // process is ending when a dynamic plugin is dropped for good).
  ~DynamicLibraryPlugin() override;

  // Due once the file has changed and then stayed unchanged for the settle time, or after
  // request_reload().
  bool reload_due() override;
  const Plugin& plugin() const override { return *plugin_; }
  Plugin& plugin_mut() override { return *plugin_; }
  bool has_plugin() const override { return plugin_ != nullptr; }
  void before_reload() override {}
  // The new version is loaded before the old one goes: a file that does not load leaves the old
  // library and plugin in place.
  Result<void, std::string> reload_library(FunctionRef<void()> before_unload,
                                           FunctionRef<Result<void, std::string>(Plugin&)> on_loaded) override;

  void request_reload() { requested_ = true; }
  // Watching the file for changes; on by default.
  void set_watch_file(bool watch) { watch_file_ = watch; }
  void set_settle_time(std::chrono::milliseconds settle) { settle_ = settle; }
  const std::string& path() const { return path_; }

  struct FileStamp {
    long long modified_ns = 0;
    long long size = 0;
    unsigned long long inode = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
  };

 private:
  struct Library;
  DynamicLibraryPlugin(std::string path, std::unique_ptr<Library> library, std::unique_ptr<Plugin> plugin,
                       FileStamp stamp);

  std::string path_;
  std::unique_ptr<Library> library_;
  std::unique_ptr<Plugin> plugin_;
  FileStamp loaded_stamp_;
  FileStamp seen_stamp_;
  std::chrono::steady_clock::time_point seen_at_{};
  std::chrono::milliseconds settle_{500};
  bool watch_file_ = true;
  bool requested_ = false;
};

}  // namespace tesmo
