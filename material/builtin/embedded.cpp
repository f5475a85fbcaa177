/*
 * Gives access to the table of compiled-in files and finds a text in it by binary search, which
 * relies on the table being sorted by path.
 */
#include "material/builtin/embedded.hpp"

#include <algorithm>
#include <cstddef>

namespace tesmo {

extern const EmbeddedFile BUILTIN_SHADER_FILES[];
extern const std::size_t BUILTIN_SHADER_FILES_COUNT;

std::span<const EmbeddedFile> builtin_shader_files() {
  return {BUILTIN_SHADER_FILES, BUILTIN_SHADER_FILES_COUNT};
}

std::optional<std::string_view> builtin_shader_text(std::string_view path) {
  const auto files = builtin_shader_files();
  // Finds the first path not less than the requested one, so equality is still checked below.
  const auto it = std::lower_bound(files.begin(), files.end(), path,
                                   [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  if (it == files.end() || it->path != path) return std::nullopt;
  return it->bytes;
}

}  // namespace tesmo
