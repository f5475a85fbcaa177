// The executor's command line: one optional text option, "-o <path>" or "--override-scene <path>".
// Parsing never prints and never exits; a command line the parser refuses counts as none.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tesmo {

// The override scene of a command line whose first entry is the program. Unknown options, a
// missing value, a value that is not UTF-8, a repeated option and positional arguments refuse
// the whole line.
std::optional<std::string> parse_override_scene(const std::vector<std::string>& args);

// The process's own command line, program first (from /proc/self/cmdline).
std::vector<std::string> process_command_line();

}  // namespace tesmo
