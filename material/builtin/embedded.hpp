// The definition texts the program carries, compiled in from the .shader files beside this
// header (see cmake/TesmoEmbed.cmake): materials can be drawn without any shader file on disk.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace tesmo {

// One compiled-in file: its path below material/builtin/ ('/'-separated) and its bytes.
struct EmbeddedFile {
  std::string_view path;
  std::string_view bytes;
};

// Every built-in definition file, sorted by path.
std::span<const EmbeddedFile> builtin_shader_files();

// The text of the built-in file at `path` ("standard/standard.shader"), if there is one.
std::optional<std::string_view> builtin_shader_text(std::string_view path);

}  // namespace tesmo
