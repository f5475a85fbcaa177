// Resource paths: the component rules every part of resource management shares. A path is text;
// "/" and "\" both separate. Only a leading "/" makes a path absolute here (there are no drive
// prefixes on this platform); a leading "\" is a root without a drive, which normalising refuses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.hpp"

namespace tesmo {

struct PathComponents {
  bool absolute = false;  // starts with "/"
  bool has_root = false;  // starts with either separator
  std::vector<std::string_view> names;  // "." and ".." kept as they stand, empty ones dropped
};

PathComponents path_components(std::string_view path);

// Component-wise equality: repeated and trailing separators and inner "." do not matter.
bool path_eq(std::string_view a, std::string_view b);
// The form path_eq compares: two paths are equal exactly when their keys are. For indices.
std::string path_key(std::string_view path);

// The path between double quotes, backslashes, quotes and control characters escaped.
std::string path_quoted(std::string_view path);

// The text of the parent folder: "data" for "data/a.png", "" for "a.png", none for "/" or "".
std::optional<std::string> path_parent(std::string_view path);
// The last normal component, or none (a root, "." or ".." at the end).
std::optional<std::string_view> path_file_name(std::string_view path);
// `base` and `name` joined with "/" ("" and "." as base give `name`).
std::string path_join(std::string_view base, std::string_view name);

// The extension of the path's file name, without the dot; none when the name has no dot or
// only a leading one.
std::optional<std::string_view> extension_of(std::string_view path);

// Case-insensitive equality of two extensions (full Unicode lower-case mapping).
bool eq_ignore_case_utf8(std::string_view a, std::string_view b);

// foo.fbx -> foo.fbx.options; foo -> foo.options.
std::string import_options_path(std::string_view path);
// foo.png -> foo.png.meta.
std::string metadata_path(std::string_view path);

}  // namespace tesmo
