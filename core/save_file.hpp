// The one way the engine replaces a file's content: never half written, never lost.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/result.hpp"

namespace tesmo {

// Writes `bytes` to a temporary file beside `path` and renames it over `path`. On failure the
// temporary file is removed, the old file (if any) is left as it was, and the error is the
// system's text.
Result<void, std::string> save_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace tesmo
