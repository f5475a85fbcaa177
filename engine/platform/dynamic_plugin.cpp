#include "engine/platform/dynamic_plugin.hpp"

#include "resource/io.hpp"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

// The program's own ELF header, placed by the linker.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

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

// Why `bytes` are no whole shared library for this machine, or none. The loader maps a library's
// segments from its file and faults (SIGBUS) where a mapped page lies past the file's end, so a
// library cut short, as a build still writing it leaves it, has to be caught before loading.
// This machine is the one the program itself was built for.
std::optional<std::string> not_a_whole_library(std::span<const uint8_t> bytes) {
  using Header = ElfW(Ehdr);
  using Segment = ElfW(Phdr);
  using Section = ElfW(Shdr);
  const Header& own = __ehdr_start;
  const uint64_t size = bytes.size();
  auto inside = [&](uint64_t offset, uint64_t count, uint64_t entry) {
    return offset <= size && count <= (size - offset) / entry;
  };
  if (size < SELFMAG || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) return "it is not an ELF file";
  if (size < EI_NIDENT) return "it is cut short";
  if (bytes[EI_CLASS] != own.e_ident[EI_CLASS] || bytes[EI_DATA] != own.e_ident[EI_DATA] ||
      bytes[EI_VERSION] != EV_CURRENT)
    return "it is not built for this machine";
  if (size < sizeof(Header)) return "it is cut short";
  Header header;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (header.e_machine != own.e_machine) return "it is not built for this machine";
  if (header.e_type != ET_DYN) return "it is not a shared library";

  if (header.e_phentsize != sizeof(Segment) || header.e_phnum == 0 || header.e_phnum == PN_XNUM)
    return "its program headers are malformed";
  if (!inside(header.e_phoff, header.e_phnum, sizeof(Segment))) return "it is cut short";
  bool loads = false;
  for (size_t i = 0; i < header.e_phnum; ++i) {
    Segment segment;
    std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type != PT_LOAD) continue;
    loads = true;
    if (segment.p_filesz > segment.p_memsz) return "its program headers are malformed";
    if (!inside(segment.p_offset, segment.p_filesz, 1)) return "it is cut short";
  }
  if (!loads) return "it has no segment to load";

  if (header.e_shoff != 0 || header.e_shnum != 0) {
    if (header.e_shentsize != sizeof(Section)) return "its section headers are malformed";
    uint64_t count = header.e_shnum;
    if (count == 0) {  // more sections than the field holds: the first section header has the count
      if (!inside(header.e_shoff, 1, sizeof(Section))) return "it is cut short";
      Section first;
      std::memcpy(&first, bytes.data() + header.e_shoff, sizeof first);
      count = first.sh_size;
    }
    if (!inside(header.e_shoff, count, sizeof(Section))) return "it is cut short";
  }
  return std::nullopt;
}

// A private copy in the temporary folder; removed when it goes, so on every path: once the
// library is mapped, the file is no longer needed.
class TemporaryCopy {
 public:
  static Result<TemporaryCopy, std::string> write(std::span<const uint8_t> bytes) {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) folder = "/tmp";
    std::string name = (folder / "tesmo-plugin-XXXXXX.so").string();
    int out = mkstemps(name.data(), 3);
    if (out < 0) return Err{std::string(std::strerror(errno))};
    TemporaryCopy copy(std::move(name));
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(out, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        std::string reason = std::strerror(n < 0 ? errno : EIO);
        close(out);
        return Err{std::move(reason)};
      }
      done += static_cast<size_t>(n);
    }
    if (close(out) != 0) return Err{std::string(std::strerror(errno))};
    return copy;
  }
  TemporaryCopy(TemporaryCopy&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TemporaryCopy& operator=(TemporaryCopy&&) = delete;
  ~TemporaryCopy() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  explicit TemporaryCopy(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

struct Loaded {
  void* handle;
  std::unique_ptr<Plugin> plugin;
};

Result<Loaded, std::string> load_library(const std::string& path) {
  // The bytes checked are the bytes loaded: the copy is made from them.
  auto bytes = FsResourceIo::read_all(path);
  if (bytes.is_err()) return Err{"Unable to copy plugin " + path + ": " + bytes.error().message};
  if (auto reason = not_a_whole_library(*bytes)) return Err{"Unable to load plugin " + path + ": " + *reason};
  auto copy = TemporaryCopy::write(*bytes);
  if (copy.is_err()) return Err{"Unable to copy plugin " + path + ": " + copy.error()};
  void* handle = dlopen(copy->path().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return Err{"Unable to load plugin " + path + ": " + dlerror()};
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
  auto loaded = TESMO_TRY(load_library(path));
  auto library = std::make_unique<Library>();
  library->handle = loaded.handle;
  return std::unique_ptr<DynamicLibraryPlugin>(
      new DynamicLibraryPlugin(std::move(path), std::move(library), std::move(loaded.plugin), stamp));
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
