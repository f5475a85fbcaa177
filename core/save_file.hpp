// The one way the engine replaces a file's content: never half written, never lost.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/result.hpp"

namespace tesmo {

// Writes `bytes` to a fresh temporary file in the target's folder, flushes it to the disk and
// renames it over the target. The target is `path`, or, when `path` is a symbolic link, the file
// the link leads to (the link itself stays). The temporary file gets a name no file has yet, so
// nothing that is already there is overwritten, and takes the permission bits of the old file
// (a new file gets the usual ones). On any failure the temporary file is removed and the old
// file, if any, is left as it was; the error is the system's text.
Result<void, std::string> save_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// The same, failing with the system's error number, for callers that word the error themselves.
Result<void, int> save_file_os_error(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace tesmo
