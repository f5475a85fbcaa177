// All resource file access goes through a ResourceIo, so the engine can read from the disk or
// from any other store (tests use one held in memory). Operations that touch files return
// futures (Task) that do their work when first polled; the rest answer at once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/task/task.hpp"
#include "core/visitor/error.hpp"

namespace tesmo {

using Bytes = std::vector<uint8_t>;
template <class T>
using FileResult = Result<T, FileAccessError>;

FileAccessError io_error(std::string message);
FileAccessError custom_error(std::string message);
// An error of the last failed system call, with the errno's text.
FileAccessError errno_error(int error);

// Reads a file piece by piece through a buffer of 8192 bytes.
class FileReader {
 public:
  explicit FileReader(std::FILE* file, uint64_t byte_count);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  uint64_t byte_count() const { return byte_count_; }
  // Reads up to out.size() bytes; gives how many were read (0 at the end).
  FileResult<size_t> read(std::span<uint8_t> out);
  FileResult<void> seek(uint64_t offset);

 private:
  std::FILE* file_;
  uint64_t byte_count_;
};

// Saves that reach the disk together, at one flush: a first scan of thousands of new resources
// must not wait for the disk once per file.
class ResourceSaveBatch {
 public:
  struct Failure {
    std::string path;
    FileAccessError error;
  };
  struct Outcome {
    // The saves that failed, in the order they were asked for.
    std::vector<Failure> failures;
    // Set when the saved files could not all be put on the disk.
    std::optional<FileAccessError> flush_error;
  };

  virtual ~ResourceSaveBatch() = default;
  // Asks for the file at `path` to get the content `bytes`, replaced in one step as
  // ResourceIo::save_file_sync does. The save may be made later, on another thread; the file is
  // put on the disk only by finish(), and until then a power loss may leave it empty or take it
  // away.
  virtual void save(std::string path, Bytes bytes) = 0;
  // Waits for every save asked for, then puts the files saved, and their names, on the disk.
  virtual Outcome finish() = 0;
};

class ResourceIo {
 public:
  virtual ~ResourceIo() = default;

  virtual bool can_write() const { return true; }
  virtual bool can_read_directories() const { return true; }
  virtual Task<FileResult<Bytes>> load_file(std::string path) = 0;
  virtual Task<FileResult<void>> write_file(std::string path, Bytes bytes) = 0;
  virtual FileResult<void> write_file_sync(std::string_view path, std::span<const uint8_t> bytes) = 0;
  // Replaces the file's content in one step: a save that fails leaves the old content. The
  // file system goes through the core's save helper; a store that writes a file in one step
  // anyway has nothing to add to write_file_sync.
  virtual FileResult<void> save_file_sync(std::string_view path, std::span<const uint8_t> bytes) {
    return write_file_sync(path, bytes);
  }
  // A new batch of saves put on the disk together. A store that saves a file in one step and
  // holds nothing back saves each with save_file_sync and has nothing left to flush.
  virtual std::unique_ptr<ResourceSaveBatch> begin_saves();
  // Removes the file at `path` when it is a temporary file that a save killed half way left
  // behind, and tells whether it did. A store whose saves leave no such file has none.
  virtual bool remove_abandoned_save(std::string_view /*path*/) { return false; }
  virtual FileResult<void> create_dir_all(std::string_view path) = 0;
  virtual Task<FileResult<void>> move_file(std::string source, std::string destination) = 0;
  virtual FileResult<void> move_file_sync(std::string_view source, std::string_view destination) = 0;
  virtual Task<FileResult<void>> delete_file(std::string path) = 0;
  virtual FileResult<void> delete_file_sync(std::string_view path) = 0;
  virtual Task<FileResult<void>> copy_file(std::string source, std::string destination) = 0;
  // The one key of a path: relative to the working folder, "/" only.
  virtual FileResult<std::string> canonicalize_path(std::string_view path) const = 0;
  // The folder's direct entries, each joined to the folder's path.
  virtual Task<FileResult<std::vector<std::string>>> read_directory(std::string path) = 0;
  // The tree below `path`, depth first, the start first; never fails.
  virtual Task<std::vector<std::string>> walk_directory(std::string path, size_t max_depth) = 0;
  virtual Task<FileResult<std::unique_ptr<FileReader>>> file_reader(std::string path) = 0;
  virtual bool is_valid_file_name(std::string_view name) const;
  virtual Task<bool> exists(std::string path) = 0;
  virtual bool exists_sync(std::string_view path) const = 0;
  virtual Task<bool> is_file(std::string path) = 0;
  virtual Task<bool> is_dir(std::string path) = 0;
};

// Saves `bytes` over the file at `path` through the core's save helper (core/save_file.hpp),
// failing with the system's error; for writers that have no ResourceIo. The temporary name the
// helper uses has no extension, so a registry scan never takes it for a resource.
FileResult<void> write_file_replacing(std::string_view path, std::span<const uint8_t> bytes);

// Normalises a relative path without touching the disk: "." skipped, ".." removes a name.
// Refuses a root ("Invalid path: ...") and climbing above the start ("Path may not start with ..").
FileResult<std::string> normalize_relative_path(std::string_view path);

class FsResourceIo final : public ResourceIo {
 public:
  Task<FileResult<Bytes>> load_file(std::string path) override;
  Task<FileResult<void>> write_file(std::string path, Bytes bytes) override;
  FileResult<void> write_file_sync(std::string_view path, std::span<const uint8_t> bytes) override;
  FileResult<void> save_file_sync(std::string_view path, std::span<const uint8_t> bytes) override;
  // Saves on threads of its own, writes out what it has saved while it goes on, and flushes
  // each file system once at the end.
  std::unique_ptr<ResourceSaveBatch> begin_saves() override;
  bool remove_abandoned_save(std::string_view path) override;
  FileResult<void> create_dir_all(std::string_view path) override;
  Task<FileResult<void>> move_file(std::string source, std::string destination) override;
  FileResult<void> move_file_sync(std::string_view source, std::string_view destination) override;
  Task<FileResult<void>> delete_file(std::string path) override;
  FileResult<void> delete_file_sync(std::string_view path) override;
  Task<FileResult<void>> copy_file(std::string source, std::string destination) override;
  FileResult<std::string> canonicalize_path(std::string_view path) const override;
  Task<FileResult<std::vector<std::string>>> read_directory(std::string path) override;
  Task<std::vector<std::string>> walk_directory(std::string path, size_t max_depth) override;
  Task<FileResult<std::unique_ptr<FileReader>>> file_reader(std::string path) override;
  Task<bool> exists(std::string path) override;
  bool exists_sync(std::string_view path) const override;
  Task<bool> is_file(std::string path) override;
  Task<bool> is_dir(std::string path) override;

  // The synchronous forms the futures run.
  static FileResult<Bytes> read_all(const std::string& path);
  static FileResult<std::vector<std::string>> list_directory(const std::string& path);
};

}  // namespace tesmo
