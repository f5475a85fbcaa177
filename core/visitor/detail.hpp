// The visitor's own helpers, shared by its readers and writers; not for other modules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/utf8.hpp"
#include "core/visitor/error.hpp"

namespace tesmo {

// Writes the bytes to a temporary file beside `path` and renames it over `path`, so a failed
// save never leaves a truncated file behind. Failures are Io.
VisitResult write_file_replacing(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace tesmo
