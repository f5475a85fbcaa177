// The one way the engine replaces a file's content: never half written, never lost.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/result.hpp"

namespace tesmo {

// When a save's content reaches the disk.
enum class SaveFlush : uint8_t {
  // Before the save returns: after a power loss the file holds the old content or the new.
  Now,
  // Left to a later flush_saved_files, which puts many saved files on the disk at once. Until
  // then a power loss may leave the file empty or take it away; readers still never see it half
  // written.
  Later,
};

// Writes `bytes` to a fresh temporary file in the target's folder, flushes it to the disk and
// renames it over the target. The target is `path`, or, when `path` is a symbolic link, the file
// the link leads to (the link itself stays). The temporary file gets a name no file has yet, so
// nothing that is already there is overwritten, and takes the permission bits of the old file. A
// new file is written while it has no name at all, where the file system allows it, and then
// given the target's, so it too appears whole or not at all and gets the usual permission bits.
// On any failure the temporary file is removed and the old file, if any, is left as it was; the
// error is the system's text.
Result<void, std::string> save_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// The same, failing with the system's error number, for callers that word the error themselves;
// with SaveFlush::Later the temporary file is renamed without being flushed first.
Result<void, int> save_file_os_error(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                                     SaveFlush flush = SaveFlush::Now);

// Puts the files at `paths` (saved with SaveFlush::Later) and the folder entries naming them on
// the disk: one flush of each file system that holds them, however many files there are. A file
// that is gone has nothing left to flush; the first other failure is given once every file system
// has been flushed.
Result<void, int> flush_saved_files(std::span<const std::string> paths);

}  // namespace tesmo
