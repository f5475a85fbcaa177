// Replacing a file's content without ever leaving it half written. Private to texture/.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/result.hpp"

namespace tesmo {

// Writes the bytes to a temporary file beside the path, flushes it and renames it over the path.
// On failure the temporary file is removed and the old file (if any) is untouched; the error is
// the system's text.
Result<void, std::string> write_file_atomically(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace tesmo
