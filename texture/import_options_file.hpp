// The text form of texture import options and the ".options" file beside a texture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/notation/error.hpp"
#include "core/result.hpp"
#include "texture/import_options.hpp"

namespace tesmo {

// wall.png -> wall.png.options, wall -> wall.options, .hidden -> .hidden.options.
std::string texture_import_options_path(std::string_view resource_path);

// One record, its name optional; absent fields take their defaults, except anisotropy, which
// reads as 0.0 when absent. Any error rejects the whole text.
Result<TextureImportOptions, notation::Error> parse_texture_import_options(std::string_view text);

namespace notation {
class Writer;
}
// The record into a writer of the notation.
void write_texture_import_options_notation(const TextureImportOptions& options, notation::Writer& writer);

// The pretty form: CR LF line ends, four-space indent, no record name.
Result<std::string, notation::Error> texture_import_options_text(const TextureImportOptions& options);

// The bytes of an options file already read: the record, or nothing after a warning
// "Malformed options file <path>, fallback to defaults! Reason: <error>".
std::optional<TextureImportOptions> texture_import_options_from_file(std::string_view options_path,
                                                                     std::span<const uint8_t> bytes);

// Writes the record to the path through a temporary file, so a failure never leaves the file
// empty or half written. On failure logs "Operation failed! Reason: <text>" and returns false.
bool write_texture_import_options(const TextureImportOptions& options, const std::string& path);

}  // namespace tesmo
